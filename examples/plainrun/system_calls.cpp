/*
 * Hands both requests straight to the kernel and keeps no state.
 */
#include "system_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace plainrun {

void writeToStandardError(std::string_view bytes) noexcept {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
}

void exitGroup(int status) noexcept {
  ::syscall(SYS_exit_group, status);
  // syscall() is declared as returning, which a noreturn function must not do.
  __builtin_unreachable();
}

}  // namespace plainrun
