// The runner's entry: main starts one worker and waits for its signal; the
// worker frames one kernel run with the CUDA profiler's window.
//
// The process always ends through exit_group: with status 0 here, once main's
// work is done and no failure is under way, or with status 2 from the failure
// stop. It never returns from main, because exit() would run exit-time
// handlers that the CUDA runtime and the kernel library registered.
#include <cuda_profiler_api.h>
#include <cuda_runtime_api.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "failure_stop.h"
#include "kernel_run.h"
#include "leave_action.h"
#include "system_calls.h"
#include "wait_group.h"
#include "worker_trace.h"

namespace plainrun {

// Out of line so that failure traces show it as a frame of its own.
[[gnu::noinline]] void profiledRun(WaitGroup& wg) {
  // First, so that every later step, a failure stop included, is covered.
  const ScopedLeaveAction signalDone([&wg] { wg.done(); });

  // The CUDA results are dropped on purpose: no status of these calls is a
  // failure of the run.
  static_cast<void>(cudaProfilerStart());
  vectorAdd();
  // Waits for the GPU work that VectorAdd left running.
  static_cast<void>(cudaDeviceSynchronize());
  static_cast<void>(cudaProfilerStop());
}

namespace {

// A refused thread start has no failure text of the run's, nor a worker to
// trace: it is reported in one line from the main thread.
[[noreturn]] void stopOnRefusedStart(const std::system_error& refusal) noexcept {
  std::signal(SIGPIPE, SIG_IGN);
  writeToStandardError("panic: couldn't start the worker thread: ");
  writeToStandardError(refusal.what());
  writeToStandardError("\n");
  exitGroup(2);
}

// The main thread's end once the workers have signalled. With a failure
// under way the failing worker owns the end: it is still writing its report,
// so this thread must not end the process and sleeps until it does.
[[noreturn]] void endAfterRun() {
  if (failureUnderWay()) {
    for (;;) ::pause();
  }
  // exit_group drops what stdio still buffers, so a kernel library's output
  // (and the device printf output the CUDA runtime hands to stdout) is
  // flushed first; SIGPIPE is ignored so a stdout nobody reads costs that
  // output, not status 0.
  std::signal(SIGPIPE, SIG_IGN);
  static_cast<void>(std::fflush(nullptr));
  exitGroup(0);
}

// The worker's body, once the place that starts it is recorded for the
// failure trace. Called in the statement that starts the worker thread, so
// that the place recorded is that statement's line, and before the thread
// exists, so that the worker reads the record with no lock.
auto recordedWorker(std::shared_ptr<WaitGroup> wg, const char* startedIn, const char* file,
                    int line) {
  recordWorkerStart({reinterpret_cast<const void*>(&profiledRun), startedIn, file, line});
  return [wg = std::move(wg)] { profiledRun(*wg); };
}

}  // namespace

// Out of line so that failure traces can name the place that started the
// worker.
[[gnu::noinline]] void runWorkers() {
  // Shared by this thread and the worker: the wait below can return while the
  // worker's done() is still inside the group, so the last holder frees it.
  const auto wg = std::make_shared<WaitGroup>();

  for (int ii = 0; ii < 1; ++ii) {
    // Counted in before the worker exists, so the wait cannot see zero first.
    wg->add();
    try {
      // Detached: the main thread waits for the worker's signal, not for the
      // thread, which may still be winding down when the process ends.
      std::thread(recordedWorker(wg, __PRETTY_FUNCTION__, __FILE__, __LINE__)).detach();
    } catch (const std::system_error& refusal) {
      stopOnRefusedStart(refusal);
    }
  }

  wg->wait();
}

}  // namespace plainrun

int main() {
  plainrun::runWorkers();
  plainrun::endAfterRun();
}
