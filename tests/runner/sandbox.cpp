/*
 * Prepares the folders and files a sandboxed run works on, and checks what such a run wrote to
 * standard error. The paths come from macros fixed at build time, so resetSandbox, the file
 * helpers and the expected texts all work on the same places. State is kept on disk between calls,
 * which is why resetSandbox has to run before a case writes its files, not after. isFailureReport
 * peels the report from the front: first the panic text, then the trace split into lines, with one
 * small parser each for the header, the frames and the start line.
 */
#include "sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "sandbox_paths.h"

namespace plainrun::blackbox {

std::string sandboxedRunner() { return PLAINRUN_SANDBOXED_RUNNER; }

std::string kernelLibraryPath() { return PLAINRUN_SANDBOX_LIBRARY; }

std::string fixtureFolder() { return PLAINRUN_FIXTURE_FOLDER; }

std::string fixtureLibrary(std::string_view name) {
  return fixtureFolder() + "/" + std::string(name) + ".so";
}

std::string scratchPath(std::string_view name) {
  return std::string(PLAINRUN_SANDBOX_SCRATCH) + "/" + std::string(name);
}

void resetSandbox() {
  namespace fs = std::filesystem;
  // remove_all takes a link away, never what it points to.
  fs::remove_all(kernelLibraryPath());
  fs::remove_all(PLAINRUN_SANDBOX_SCRATCH);
  // Creation comes after both removals, so the result holds even if one path lies inside the
  // other. A folder that already exists is no error here.
  fs::create_directories(fs::path(kernelLibraryPath()).parent_path());
  fs::create_directories(PLAINRUN_SANDBOX_SCRATCH);
}

Environment runnerEnvironment() {
  Environment environment{{"LD_LIBRARY_PATH", PLAINRUN_RUNTIME_FOLDER}};
  // A variable that is not set is left out of the map rather than passed on as an empty string.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  return environment;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the function returns. Earlier content is replaced, and a missing parent folder is not
  // created.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string notFoundText() {
  return "file " + kernelLibraryPath() + " not found. make sure to compile the shared library";
}

namespace {

constexpr std::string_view kDecimalDigits = "0123456789";

// Refuses empty text, signs and blanks, so std::stol finds a digit at the start and consumes the
// whole text.
bool isNumber(std::string_view text, std::string_view digits) {
  return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

// "failing worker, thread <id>:" gives the thread's id.
std::optional<long> threadOfHeader(std::string_view line) {
  constexpr std::string_view prefix = "failing worker, thread ";
  if (!line.starts_with(prefix) || !line.ends_with(':')) return std::nullopt;
  // The two checks above guarantee at least the prefix and the colon, so the length cannot wrap
  // below zero. For "failing worker, thread 12:" it is 26 - 23 - 1 = 2, which gives "12".
  const std::string_view id = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  if (!isNumber(id, kDecimalDigits)) return std::nullopt;
  return std::stol(std::string(id));
}

// "  <name>+0x<offset>"
bool isFrame(std::string_view line) {
  // The last "+0x" counts, so a name may hold that text itself. The indent has to be exactly two
  // blanks, and the offset lowercase hexadecimal.
  const std::size_t offset = line.rfind("+0x");
  return line.starts_with("  ") && line.size() > 2 && line[2] != ' ' &&
         offset != std::string_view::npos && isNumber(line.substr(offset + 3), "0123456789abcdef");
}

struct SourcePlace {
  std::string file;
  long line;
};

// "started by <function> at <file>:<line>", naming plainrun::runWorkers,
// gives the place.
std::optional<SourcePlace> startInRunWorkers(std::string_view line) {
  constexpr std::string_view separator = " at ";
  const std::size_t at = line.find(separator);
  // Searching from the end lets the file name contain colons. In a line with no ":<line>" the last
  // colon is one from "plainrun::runWorkers", which lies before " at " and is refused below.
  // "started by plainrun::runWorkers() at run.cpp:42" gives "run.cpp" and 42.
  const std::size_t colon = line.rfind(':');
  if (!line.starts_with("started by ") || at == std::string_view::npos ||
      !line.substr(0, at).ends_with("plainrun::runWorkers()") || colon < at ||
      !isNumber(line.substr(colon + 1), kDecimalDigits)) {
    return std::nullopt;
  }
  const std::size_t file = at + separator.size();
  return SourcePlace{std::string(line.substr(file, colon - file)),
                     std::stol(std::string(line.substr(colon + 1)))};
}

// Line `place.line` of `place.file`, counted from 1; empty when there is no
// such line.
std::string sourceLine(const SourcePlace& place) {
  std::ifstream file(place.file);
  std::string text;
  for (long number = 1; std::getline(file, text); ++number) {
    if (number == place.line) return text;
  }
  return {};
}

}  // namespace

::testing::AssertionResult isFailureReport(std::string_view err, std::string_view text, pid_t pid) {
  // Each call makes a new failure that already quotes the whole of standard error; the caller
  // appends its reason.
  auto failure = [err]() -> ::testing::AssertionResult {
    return ::testing::AssertionFailure() << "standard error was:\n" << err << "\n";
  };
  const std::string firstLines = "panic: " + std::string(text) + "\n\n";
  if (!err.starts_with(firstLines)) return failure() << "expected it to begin with: " << firstLines;
  std::string_view trace = err.substr(firstLines.size());
  if (!trace.ends_with('\n')) return failure() << "the trace does not end with a newline";
  // Exactly one newline goes. A second one would leave an empty last line, which startInRunWorkers
  // refuses.
  trace.remove_suffix(1);

  std::vector<std::string_view> lines;
  for (std::size_t begin = 0;;) {
    const std::size_t end = trace.find('\n', begin);
    // For the last line `end` is npos, and substr cuts the oversized length down to what is left.
    lines.push_back(trace.substr(begin, end - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  // With four lines or more, lines[1] and lines[size - 2] below are two different frames.
  if (lines.size() < 4)
    return failure() << "the trace is not a header, two frames or more and a start";

  const std::optional<long> thread = threadOfHeader(lines.front());
  if (!thread) return failure() << "bad header line";
  // On Linux the main thread's id equals the process id.
  if (*thread == pid) return failure() << "the trace is the main thread's, not the worker's";
  for (std::size_t ii = 1; ii + 1 < lines.size(); ++ii) {
    if (!isFrame(lines[ii])) return failure() << "bad frame line: " << lines[ii];
  }
  if (!lines[1].starts_with("  plainrun::vectorAdd()")) {
    return failure() << "the first frame is not plainrun::vectorAdd";
  }
  if (!lines[lines.size() - 2].starts_with("  plainrun::profiledRun(")) {
    return failure() << "the last frame is not plainrun::profiledRun";
  }
  const std::optional<SourcePlace> start = startInRunWorkers(lines.back());
  if (!start) return failure() << "bad line of the worker's start";
  // The source file has to be readable from the test's working directory under the name given in
  // the trace. An unreadable file or a line past its end gives empty text and so fails here too.
  if (const std::string named = sourceLine(*start);
      named.find("std::thread(") == std::string::npos) {
    return failure() << "the line named as the worker's start does not start a thread: " << named;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace plainrun::blackbox
