#!/usr/bin/env bash
# Builds the runner from a copy of the source tree that lies under a path
# with a blank and bytes outside ASCII, with another generator than the main
# build's. Then deletes the copy's runner sources, moves the runner away and
# starts it from a third folder: it must still look for the kernel library
# in the copy's examples/vector_add, report it missing while it isn't there,
# and find and call it once it is.
#
# usage: end_to_end.sh SOURCE_TREE WORK_FOLDER KERNEL_LIBRARY [CMAKE_ARGUMENT...]
# The CMake arguments configure the copy as the calling build is (its
# sanitizers, say), so that the kernel library from that build loads.
set -euo pipefail

source_tree=$1
work=$2
kernel_library=$3
shift 3

copy="$work/tree with blank $(printf '\xc3\xa9\xe6\x97\xa5')"
build="$work/build"
elsewhere="$work/elsewhere"
rm -rf "$work"
mkdir -p "$copy" "$elsewhere"

# Everything but build outputs, version control and a built kernel library.
tar -C "$source_tree" --exclude=./build --exclude=./.git \
  --exclude=./examples/vector_add/vector_add.so -cf - . | tar -C "$copy" -xf -

cmake -S "$copy" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
  >"$work/configure.log"
cmake --build "$build" --target plainrun -j 4 >"$work/build.log"

runtime_folder=$(dirname "$(find "$build/platform" -name 'libcudart.so.10.1' -print -quit)")
mv "$build/examples/plainrun/plainrun" "$elsewhere/plainrun"
rm -rf "$copy/examples/plainrun"
cd "$elsewhere"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

library_path="$copy/examples/vector_add/vector_add.so"
expected_line="panic: file $library_path not found. make sure to compile the shared library"
status=0
LD_LIBRARY_PATH=$runtime_folder ./plainrun 2>"$work/stderr" >"$work/stdout" || status=$?
((status == 2)) || fail "missing library: status $status, expected 2"
[[ $(head -n 1 "$work/stderr") == "$expected_line" ]] \
  || fail "missing library: first line is '$(head -n 1 "$work/stderr")', expected '$expected_line'"

cp "$kernel_library" "$library_path"
record="$work/record"
status=0
CUDART_STANDIN_RECORD=$record LD_LIBRARY_PATH=$runtime_folder ./plainrun 2>"$work/stderr" >"$work/stdout" \
  || status=$?
((status == 0)) || fail "library in place: status $status, expected 0"
[[ ! -s $work/stderr ]] || fail "library in place: standard error holds: $(cat "$work/stderr")"
expected_record=$(printf '%s\n' 'cudaProfilerStart 0' VectorAdd 'cudaDeviceSynchronize 0' 'cudaProfilerStop 0')
[[ $(cat "$record") == "$expected_record" ]] || fail "library in place: calls were: $(cat "$record")"

((failures == 0)) && echo "the moved runner finds its library under '$copy'"
exit $((failures > 0))
