// The trace is written line by line with raw writes to standard error, like
// the rest of the report. Frames are walked with _Unwind_Backtrace, which the
// build links statically (libgcc_eh), so unlike glibc's backtrace() nothing
// is dlopen()ed on first use. Frames below the failure point (the failure
// stop's own) and above the worker's body (the thread start-up machinery)
// are left out: they say nothing about where the run failed.
#include "worker_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>
#include <unwind.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system_calls.h"

namespace plainrun {
namespace {

// A bound for a stack that is corrupt or unexpectedly deep.
constexpr int maxFrames = 64;

constinit WorkerStart workerStart{};

void writeNumber(std::uintmax_t number, int base) noexcept {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number, base).ptr;
  writeToStandardError(
      std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

void writeOffset(std::uintptr_t address, const void* base) noexcept {
  writeToStandardError("+0x");
  writeNumber(address - reinterpret_cast<std::uintptr_t>(base), 16);
}

// "  name+0xoffset", demangled where the name is a C++ one.
void writeFrame(std::uintptr_t returnAddress, const Dl_info& symbol) {
  writeToStandardError("  ");
  if (symbol.dli_sname == nullptr) {
    writeToStandardError("?? ");
    writeToStandardError(symbol.dli_fname != nullptr ? symbol.dli_fname : "??");
    writeOffset(returnAddress, symbol.dli_fbase);
  } else {
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.dli_sname, nullptr, nullptr, &status);
    writeToStandardError(demangled != nullptr ? demangled : symbol.dli_sname);
    std::free(demangled);
    writeOffset(returnAddress, symbol.dli_saddr);
  }
  writeToStandardError("\n");
}

struct Walk {
  const void* failurePoint;
  bool reachedFailurePoint = false;
  int framesWritten = 0;
};

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  int isBeforeInstruction = 0;
  const std::uintptr_t returnAddress = _Unwind_GetIPInfo(context, &isBeforeInstruction);

  if (!walk.reachedFailurePoint) {
    if (reinterpret_cast<const void*>(returnAddress) != walk.failurePoint) return _URC_NO_REASON;
    walk.reachedFailurePoint = true;
  }

  // A return address can lie just past the end of its caller (a call of a
  // noreturn function may be the caller's last instruction), so the caller
  // is looked up one byte back.
  const std::uintptr_t lookupAddress = isBeforeInstruction != 0 ? returnAddress : returnAddress - 1;
  Dl_info symbol{};
  if (::dladdr(reinterpret_cast<void*>(lookupAddress), &symbol) == 0) symbol = Dl_info{};
  writeFrame(returnAddress, symbol);

  const bool reachedWorkerBody =
      symbol.dli_sname != nullptr && symbol.dli_saddr == workerStart.body;
  if (reachedWorkerBody || ++walk.framesWritten == maxFrames) return _URC_END_OF_STACK;
  return _URC_NO_REASON;
}

}  // namespace

void recordWorkerStart(const WorkerStart& start) noexcept { workerStart = start; }

// Kept out of line so that the walk always begins in a frame of its own,
// below the failure point it looks for.
[[gnu::noinline]] void writeWorkerTrace(const void* failurePoint) noexcept {
  writeToStandardError("failing worker, thread ");
  writeNumber(static_cast<std::uintmax_t>(::gettid()), 10);
  writeToStandardError(":\n");

  Walk walk{failurePoint};
  _Unwind_Backtrace(visitFrame, &walk);

  writeToStandardError("started by ");
  writeToStandardError(workerStart.startedIn);
  writeToStandardError(" at ");
  writeToStandardError(workerStart.file);
  writeToStandardError(":");
  writeNumber(static_cast<std::uintmax_t>(workerStart.line), 10);
  writeToStandardError("\n");
}

}  // namespace plainrun
