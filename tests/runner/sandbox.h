// The sandboxed runner, what it looks at and what it reports: the kernel
// library path, which each test fills as its case needs, the fixture
// libraries, a scratch folder for the files around a case, and the shape of
// a failure report.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "child_process.h"

namespace plainrun::blackbox {

std::string sandboxedRunner();
// Where the sandboxed runner looks for its kernel library.
std::string kernelLibraryPath();
// The folder of the fixture libraries built by tests/fixtures, and one of
// them by target name.
std::string fixtureFolder();
std::string fixtureLibrary(std::string_view name);
std::string scratchPath(std::string_view name);

// Leaves nothing at the kernel library path and an empty scratch folder.
void resetSandbox();

// What a runner needs here: the stand-in runtime on the library search path,
// and the sanitizer options this test was given.
Environment runnerEnvironment();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

// The failure text of a missing kernel library.
std::string notFoundText();

// Whether `err` is the whole failure report for `text` from the runner
// process `pid`: "panic: " text, a blank line, then the failing worker's
// trace (its header naming a thread other than the main one, its frames from
// plainrun::vectorAdd out to plainrun::profiledRun, and the line naming
// plainrun::runWorkers as the place that started it, a line of the
// runner's source that starts a thread), ending in a newline.
::testing::AssertionResult isFailureReport(std::string_view err, std::string_view text, pid_t pid);

}  // namespace plainrun::blackbox
