// The kernel run: find, check, load and bind the kernel library, then call
// its entry point once.
#pragma once

namespace plainrun {

// Calls VectorAdd of the kernel library that lies at
// <source tree>/examples/vector_add/vector_add.so, the source tree being the
// one this runner was built from. Returns only when the call has returned;
// any failure ends the process through the failure stop instead.
void vectorAdd();

}  // namespace plainrun
