// The runner's thin seam to the kernel for its two raw system calls.
//
// Both are safe anywhere, on any thread, at any point of a failure: neither
// allocates, locks or touches the C library's buffered streams.
#pragma once

#include <string_view>

namespace plainrun {

// Writes `bytes` to file descriptor 2 with a single write(2). The result is
// deliberately not looked at: a short or failed write is not retried, and
// whatever could not be written is lost.
void writeToStandardError(std::string_view bytes) noexcept;

// Ends the whole process, every thread at once, through exit_group(2). No
// exit-time handler runs and no stdio buffer is flushed.
[[noreturn]] void exitGroup(int status) noexcept;

}  // namespace plainrun
