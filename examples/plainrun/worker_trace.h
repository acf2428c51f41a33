// The trace in a failure report: the failing worker's own call stack.
//
// It reads the real stack with the unwinder that is linked into the runner,
// so no library is loaded for it, and names frames with dladdr(), which
// only knows symbols in the dynamic symbol table: the build exports the
// runner's own namespace for that, and nothing else of the executable.
#pragma once

namespace plainrun {

// Where and how the worker was started, recorded by the main thread before
// the worker exists (so the worker reads it with no lock) and never changed.
struct WorkerStart {
  const void* body;       // the worker's outermost function of ours
  const char* startedIn;  // the function that started it, as __PRETTY_FUNCTION__
  const char* file;       // and the place, as __FILE__ and __LINE__
  int line;
};

void recordWorkerStart(const WorkerStart& start) noexcept;

// Writes the trace to standard error, starting at the frame that holds the
// return address `failurePoint` (the call into the failure stop) and going
// outward to the worker's body, then the place that started the worker.
// May allocate (demangling), so it runs only once the report's first line
// is out.
void writeWorkerTrace(const void* failurePoint) noexcept;

}  // namespace plainrun
