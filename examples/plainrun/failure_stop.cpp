#include "failure_stop.h"

#include <atomic>
#include <csignal>

#include "leave_action.h"
#include "system_calls.h"
#include "worker_trace.h"

namespace plainrun {
namespace {

constinit std::atomic<bool> failureIsUnderWay{false};

// Both public entry points funnel here, each passing its own return address,
// so the trace starts exactly at the caller's frame whatever got inlined.
[[noreturn, gnu::noinline]] void stop(std::string_view text, const void* failurePoint) noexcept {
  // Set before the leave actions run: the worker's signal is what lets the
  // main thread look at the flag, so the main thread can never find it clear
  // once a failure has begun.
  failureIsUnderWay.store(true);

  runPendingLeaveActions();

  // A standard error whose reader has gone must cost the report, not the
  // exit status.
  std::signal(SIGPIPE, SIG_IGN);

  // The first line goes out straight from where its pieces lie: nothing is
  // allocated or formatted before it.
  writeToStandardError("panic: ");
  writeToStandardError(text);
  writeToStandardError("\n");
  writeToStandardError("\n");

  writeWorkerTrace(failurePoint);

  exitGroup(2);
}

}  // namespace

[[gnu::noinline]] void failureStop(std::string_view text) noexcept {
  stop(text, __builtin_return_address(0));
}

[[gnu::noinline]] void failureStop(const LoaderError& error) noexcept {
  stop(error.message, __builtin_return_address(0));
}

bool failureUnderWay() noexcept { return failureIsUnderWay.load(); }

}  // namespace plainrun
