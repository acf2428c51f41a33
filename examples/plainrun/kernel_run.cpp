// The kernel library is found by text alone, from the folder this file was
// compiled in, which the build writes byte for byte into the header
// runner_source_folder.h as PLAINRUN_SRC_DIR. Neither the current folder,
// the executable's place nor the environment changes it.
#include "kernel_run.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "failure_stop.h"
#include "library_path.h"
#include "runner_source_folder.h"

namespace plainrun {
namespace {

constexpr std::string_view srcDir = PLAINRUN_SRC_DIR;

// The library's entry point, exported undecorated as "VectorAdd".
using KernelEntry = void (*)();
// The library as dlopen() gave it. It is never closed: the library stays
// loaded until the process ends.
using KernelLibrary = void*;

// dlerror()'s text belongs to the loader and changes with its next call, so
// it is copied straight after the call that failed.
LoaderError takeLoaderError() {
  const char* message = ::dlerror();
  return LoaderError{message != nullptr ? message : ""};
}

}  // namespace

// Out of line so that failure traces show it as a frame of its own.
[[gnu::noinline]] void vectorAdd() {
  const std::string vectorAddLibraryPath = vectorAddLibraryPathFor(srcDir);

  // Follows links. Anything that exists and is not a folder passes; what it
  // holds is for the loader to judge.
  struct stat status {};
  if (::stat(vectorAddLibraryPath.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
    failureStop("file " + vectorAddLibraryPath +
                " not found. make sure to compile the shared library");
  }

  // RTLD_NOW alone: every symbol is bound before the call, and the library's
  // symbols stay local to it.
  const KernelLibrary dlib = ::dlopen(vectorAddLibraryPath.c_str(), RTLD_NOW);
  if (dlib == nullptr) failureStop(takeLoaderError());

  KernelEntry entry = nullptr;
  void* const entryAddress = ::dlsym(dlib, "VectorAdd");
  // A symbol found at address zero fails too, with dlerror() then giving no
  // text at all.
  if (entryAddress == nullptr) failureStop(takeLoaderError());
  entry = reinterpret_cast<KernelEntry>(entryAddress);

  entry();
}

}  // namespace plainrun
