#!/usr/bin/env bash
# Checks how a built runner binds the CUDA runtime: libcudart.so.10.1 listed
# as needed, its three calls bound under the symbol version
# libcudart.so.10.1, and no library search path of the runner's own.
# With a second argument, also checks the stand-in runtime library exports
# exactly those three calls under that version and carries that soname.
#
# usage: check_cudart_binding.sh RUNNER [STANDIN_LIBRARY]
set -euo pipefail

runner=$1
standin=${2:-}
calls=(cudaDeviceSynchronize cudaProfilerStart cudaProfilerStop)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dynamic=$(readelf -d -W "$runner")
grep -q '(NEEDED).*\[libcudart\.so\.10\.1\]$' <<<"$dynamic" || fail "libcudart.so.10.1 is not needed"
if grep -Eq '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  fail "the runner carries a search path: $(grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic")"
fi

versions=$(readelf -V -W "$runner")
grep -Eq 'File: libcudart\.so\.10\.1 +Cnt: 1$' <<<"$versions" \
  || fail "no version needed from libcudart.so.10.1"
grep -Eq 'Name: libcudart\.so\.10\.1 +Flags' <<<"$versions" \
  || fail "version libcudart.so.10.1 is not needed"

symbols=$(readelf --dyn-syms -W "$runner")
for call in "${calls[@]}"; do
  grep -Eq " UND ${call}@libcudart\.so\.10\.1( |$)" <<<"$symbols" \
    || fail "$call is not bound under libcudart.so.10.1"
done

if [[ -n $standin ]]; then
  readelf -d -W "$standin" | grep -q '(SONAME).*\[libcudart\.so\.10\.1\]$' \
    || fail "the stand-in's soname is not libcudart.so.10.1"
  # Every defined dynamic symbol is an export, whatever its binding (but
  # LOCAL) or section, save the version definition's own symbol: an ABS
  # OBJECT named for the version node.
  exported=$(readelf --dyn-syms -W "$standin" | awk '
    $1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" &&
      !($4 == "OBJECT" && $5 == "GLOBAL" && $7 == "ABS" && $8 == "libcudart.so.10.1") { print $8 }' | sort)
  expected=$(printf '%s@@libcudart.so.10.1\n' "${calls[@]}" | sort)
  [[ $exported == "$expected" ]] || fail "the stand-in exports:"$'\n'"$exported"
fi

((failures == 0)) && echo "binding of the CUDA runtime 10.1 as required"
exit $((failures > 0))
