// The failure stop: how every failure of the kernel run ends the process.
//
// It never returns. On the failing worker thread it marks a failure as under
// way, runs the worker's pending leave actions (which releases the main
// thread), writes the report to standard error and ends the process with
// status 2. The report is
//   "panic: " <the failure's text> "\n" "\n" <trace of the failing worker>
#pragma once

#include <string>
#include <string_view>

namespace plainrun {

// A failure of the dynamic loader, carrying the text dlerror() gave for it,
// copied at once, so that no later loader call can replace it. Empty when
// dlerror() gave none.
struct LoaderError {
  std::string message;
};

// Stops with a plain text as the failure's text.
[[noreturn]] void failureStop(std::string_view text) noexcept;

// Stops with the loader error's message as the failure's text.
[[noreturn]] void failureStop(const LoaderError& error) noexcept;

// Whether a failure stop has begun. Once true, it stays true until the
// process ends with status 2.
bool failureUnderWay() noexcept;

}  // namespace plainrun
