// Black-box tests of the runner: the sandboxed runner is started as a real
// process against whatever each case puts at its kernel library path, and
// judged by its exit status, the bytes of its two streams and the record the
// stand-in runtime and the fixtures keep of their calls.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "sandbox.h"

namespace plainrun::blackbox {
namespace {

namespace fs = std::filesystem;

// What the stand-in runtime and good_kernel record of a good run: each of the
// stand-in's calls with the status it returned, cudaSuccess (0) unless
// `chosenCall` was made to return `chosenStatus`, and the fixture's own line.
std::string goodRunRecord(std::string_view chosenCall = {}, int chosenStatus = 0) {
  auto call = [&](std::string_view name) {
    return std::string(name) + " " + std::to_string(name == chosenCall ? chosenStatus : 0) + "\n";
  };
  return call("cudaProfilerStart") + "VectorAdd\n" + call("cudaDeviceSynchronize") +
         call("cudaProfilerStop");
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSandbox(); }

  static std::string recordPath() { return scratchPath("record"); }
  static std::string recorded() { return readFile(recordPath()); }

  static Environment environmentWith(const Environment& extra = {}) {
    Environment environment = runnerEnvironment();
    environment["CUDART_STANDIN_RECORD"] = recordPath();
    for (const auto& [name, value] : extra) environment[name] = value;
    return environment;
  }

  // A run of good_kernel, wherever it lies.
  static void expectGoodRun(const Outcome& outcome, const std::string& record = goodRunRecord()) {
    EXPECT_EQ(outcome.howItEnded(), "exited with status 0");
    EXPECT_EQ(outcome.err, "");
    // The fixture's line reached the pipe, though the fixture never flushed,
    // and names the path the runner gave the loader.
    EXPECT_EQ(outcome.out, "VectorAdd ran from " + kernelLibraryPath() + "\n");
    // Exactly these lines: no exit handler of the fixture's ran.
    EXPECT_EQ(recorded(), record);
  }

  static void expectFailure(const Outcome& outcome, std::string_view text) {
    EXPECT_EQ(outcome.howItEnded(), "exited with status 2");
    EXPECT_TRUE(isFailureReport(outcome.err, text, outcome.pid));
    EXPECT_EQ(outcome.out, "");
    // Nothing after the window opened, exit handlers included.
    EXPECT_EQ(recorded(), "cudaProfilerStart 0\n");
  }
};

void placeCopy(const std::string& from) { fs::copy_file(from, kernelLibraryPath()); }

void placeLink(const std::string& target) { fs::create_symlink(target, kernelLibraryPath()); }

// good_kernel with one byte of its ELF header changed.
void placePatchedGoodKernel(std::size_t offset, unsigned char byte) {
  std::string image = readFile(fixtureLibrary("good_kernel"));
  ASSERT_GT(image.size(), offset);
  image[offset] = static_cast<char>(byte);
  writeFile(kernelLibraryPath(), image);
}

// What the loader says of the library at the kernel library path, opened and
// bound as the runner does: dlopen()'s text if it refuses the library, else
// dlsym()'s for VectorAdd, empty when dlerror() has none. Nothing when the
// library binds. Asked in a child process, so that nothing the library does
// stays in this one, and no library opened earlier at the same path answers
// in place of the file that lies there now.
std::optional<std::string> loaderText() {
  Pipe pipe = makePipe();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    const char* text = nullptr;
    void* const library = ::dlopen(kernelLibraryPath().c_str(), RTLD_NOW);
    if (library == nullptr || ::dlsym(library, "VectorAdd") == nullptr) {
      text = ::dlerror();
      if (text == nullptr) text = "";
    }
    if (text != nullptr) {
      [[maybe_unused]] const ssize_t written = ::write(pipe.writer.get(), text, std::strlen(text));
    }
    ::_exit(text != nullptr ? 0 : 1);
  }
  pipe.writer.reset();
  std::string text;
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = ::read(pipe.reader.get(), buffer.data(), buffer.size())) != 0;) {
    if (got > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "read");
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

enum class Verdict { kRuns, kNotFound, kRefusedByLoader };

struct LibraryCase {
  std::string name;
  std::function<void()> place;  // what to put at the kernel library path
  Verdict verdict;
};

void PrintTo(const LibraryCase& row, std::ostream* out) { *out << row.name; }

class KernelLibrary : public RunnerTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(KernelLibrary, DecidesTheRun) {
  GetParam().place();
  ASSERT_FALSE(HasFatalFailure());
  const Outcome outcome = run(sandboxedRunner(), environmentWith());
  switch (GetParam().verdict) {
    case Verdict::kRuns:
      expectGoodRun(outcome);
      break;
    case Verdict::kNotFound:
      expectFailure(outcome, notFoundText());
      break;
    case Verdict::kRefusedByLoader: {
      const std::optional<std::string> text = loaderText();
      ASSERT_TRUE(text.has_value()) << "the loader takes this library";
      expectFailure(outcome, *text);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelLibrary,
    ::testing::Values(
        LibraryCase{"NothingThere", [] {}, Verdict::kNotFound},
        LibraryCase{"Folder", [] { fs::create_directory(kernelLibraryPath()); },
                    Verdict::kNotFound},
        LibraryCase{"DanglingLink", [] { placeLink(scratchPath("nowhere.so")); },
                    Verdict::kNotFound},
        LibraryCase{"LinkToFolder",
                    [] {
                      fs::create_directory(scratchPath("folder"));
                      placeLink(scratchPath("folder"));
                    },
                    Verdict::kNotFound},
        LibraryCase{"LoopOfLinks",
                    [] {
                      fs::create_symlink(kernelLibraryPath(), scratchPath("loop"));
                      placeLink(scratchPath("loop"));
                    },
                    Verdict::kNotFound},
        LibraryCase{"LinkToGoodLibrary", [] { placeLink(fixtureLibrary("good_kernel")); },
                    Verdict::kRuns},
        LibraryCase{"LinkToDevNull", [] { placeLink("/dev/null"); }, Verdict::kRefusedByLoader},
        LibraryCase{"EmptyFile", [] { writeFile(kernelLibraryPath(), ""); },
                    Verdict::kRefusedByLoader},
        // Shorter than an ELF header, and longer than one.
        LibraryCase{"ShortText", [] { writeFile(kernelLibraryPath(), "not a library\n"); },
                    Verdict::kRefusedByLoader},
        LibraryCase{
            "LongText",
            [] { writeFile(kernelLibraryPath(), std::string(100, '#') + "\nnot a library\n"); },
            Verdict::kRefusedByLoader},
        LibraryCase{"WrongElfClass", [] { placePatchedGoodKernel(EI_CLASS, ELFCLASS32); },
                    Verdict::kRefusedByLoader},
        // The high byte of e_machine set: a machine that isn't this one.
        LibraryCase{"WrongMachine",
                    [] { placePatchedGoodKernel(offsetof(Elf64_Ehdr, e_machine) + 1, 0x80); },
                    Verdict::kRefusedByLoader},
        LibraryCase{"MissingNeededLibrary", [] { placeCopy(fixtureLibrary("missing_needed")); },
                    Verdict::kRefusedByLoader},
        LibraryCase{"UndefinedSymbol", [] { placeCopy(fixtureLibrary("undefined_symbol")); },
                    Verdict::kRefusedByLoader},
        LibraryCase{"NoVectorAdd", [] { placeCopy(fixtureLibrary("no_entry")); },
                    Verdict::kRefusedByLoader},
        // Found at address 0, with no loader text: the first line is "panic: ".
        LibraryCase{"NullVectorAdd", [] { placeCopy(fixtureLibrary("null_entry")); },
                    Verdict::kRefusedByLoader},
        LibraryCase{"GoodLibrary", [] { placeCopy(fixtureLibrary("good_kernel")); },
                    Verdict::kRuns}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

// No status of the three CUDA calls is a failure of the run.
class CudaCallStatus : public RunnerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CudaCallStatus, ChangesNothing) {
  placeCopy(fixtureLibrary("good_kernel"));
  constexpr int kUnknownError = 999;  // cudaErrorUnknown
  // The record shows that the call did return the chosen status.
  expectGoodRun(
      run(sandboxedRunner(), environmentWith({{std::string("CUDART_STANDIN_STATUS_") + GetParam(),
                                               std::to_string(kUnknownError)}})),
      goodRunRecord(GetParam(), kUnknownError));
}

INSTANTIATE_TEST_SUITE_P(Calls, CudaCallStatus,
                         ::testing::Values("cudaProfilerStart", "cudaDeviceSynchronize",
                                           "cudaProfilerStop"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.param;
                         });

TEST_F(RunnerTest, GoodRunEndsWithStatusZeroWhenNobodyReadsItsOutput) {
  placeCopy(fixtureLibrary("good_kernel"));
  Pipe out = makePipe();
  out.reader.reset();
  ChildProcess runner(sandboxedRunner(), environmentWith(), StreamSetup::given(out.writer.get()),
                      StreamSetup::captured());
  out.writer.reset();
  const Outcome outcome = runner.finish();
  EXPECT_EQ(outcome.howItEnded(), "exited with status 0");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(recorded(), goodRunRecord());
}

TEST_F(RunnerTest, OpensTheKernelLibraryWithLocalScope) {
  placeCopy(fixtureLibrary("local_scope"));
  const Outcome outcome = run(sandboxedRunner(), environmentWith());
  EXPECT_EQ(outcome.howItEnded(), "exited with status 0");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(recorded(),
            "cudaProfilerStart 0\nscope probe refused\nscope probe bound\n"
            "cudaDeviceSynchronize 0\ncudaProfilerStop 0\n");
}

TEST_F(RunnerTest, ReportsARefusedThreadStart) {
  placeCopy(fixtureLibrary("good_kernel"));
  // LD_PRELOAD splits its value at blanks and colons, which the fixture's
  // path may hold, so the fixture goes in by its bare file name, which the
  // dynamic linker looks up on LD_LIBRARY_PATH.
  Environment environment = environmentWith({{"LD_PRELOAD", "refuse_thread_start.so"}});
  environment["LD_LIBRARY_PATH"].append(":").append(fixtureFolder());
  // A preloaded library comes before the AddressSanitizer runtime, which
  // otherwise refuses to start.
  environment["ASAN_OPTIONS"] += ":verify_asan_link_order=0";
  const Outcome outcome = run(sandboxedRunner(), environment);
  EXPECT_EQ(outcome.howItEnded(), "exited with status 2");
  EXPECT_EQ(outcome.err, std::string("panic: couldn't start the worker thread: ") +
                             std::strerror(EAGAIN) + "\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(recorded(), "");
}

// A standard error that takes the report badly or not at once, on a missing
// library. None may change the status.
struct FaultyStandardError {
  FileDescriptor given;         // the runner's fd 2; closed when not valid
  FileDescriptor fullReader{};  // for a full pipe: drained once the worker is seen blocked on it
  std::size_t fillerSize = 0;   // what the full pipe held before the runner started
};

struct StandardErrorCase {
  std::string name;
  std::function<FaultyStandardError()> make;
};

void PrintTo(const StandardErrorCase& row, std::ostream* out) { *out << row.name; }

// Fills the pipe until not one more byte fits. Returns how many went in, all
// 'x'.
std::size_t fill(const FileDescriptor& writer) {
  const int flags = ::fcntl(writer.get(), F_GETFL);
  ::fcntl(writer.get(), F_SETFL, flags | O_NONBLOCK);
  const std::string filler(65536, 'x');
  std::size_t filled = 0;
  // Smaller writes fill what larger ones left: a write of up to PIPE_BUF
  // bytes goes in whole or not at all.
  for (std::size_t size = filler.size(); size > 0; size /= 2) {
    for (ssize_t written; (written = ::write(writer.get(), filler.data(), size)) > 0;) {
      filled += static_cast<std::size_t>(written);
    }
    if (errno != EAGAIN) throw std::system_error(errno, std::generic_category(), "write");
  }
  // The flag belongs to the open pipe, which the runner will share: cleared,
  // so that the runner's writes block as on any full pipe.
  ::fcntl(writer.get(), F_SETFL, flags);
  return filled;
}

// Generous for a loaded machine and the sanitizer builds: only a runner that
// never comes to the state watched for waits it out.
constexpr auto kThreadWatchBound = std::chrono::seconds(30);

std::string describe(const ThreadCalls& calls) {
  std::ostringstream text;
  for (const auto& [thread, call] : calls) {
    text << "\n  thread " << thread << ": ";
    if (call) {
      text << "system call " << call->number << ", first argument " << std::showbase << std::hex
           << call->arguments[0] << std::dec;
    } else {
      text << "not in a system call";
    }
  }
  return text.str();
}

// Polls the runner's threads until `holds` is true of them: fails, with the
// last sight of them, if the runner ends or kThreadWatchBound passes first.
::testing::AssertionResult threadsCome(const ChildProcess& runner, std::string_view state,
                                       const std::function<bool(const ThreadCalls&)>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadWatchBound;
  for (;;) {
    if (!runner.stillRunning()) {
      return ::testing::AssertionFailure() << "the runner ended before " << state;
    }
    const ThreadCalls calls = runner.threadCalls();
    if (holds(calls)) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "no " << state << " within " << kThreadWatchBound.count()
             << " s; the threads were:" << describe(calls);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class StandardErrorFault : public RunnerTest,
                           public ::testing::WithParamInterface<StandardErrorCase> {};

TEST_P(StandardErrorFault, CostsAtMostTheReport) {
  FaultyStandardError faulty = GetParam().make();
  ChildProcess runner(
      sandboxedRunner(), environmentWith(), StreamSetup::captured(),
      faulty.given.valid() ? StreamSetup::given(faulty.given.get()) : StreamSetup::closed());
  faulty.given.reset();

  if (faulty.fullReader.valid()) {
    // The worker blocks on the full pipe at the report's first write. Any
    // thread but the main one may be it: a sanitizer adds threads of its own.
    const ::testing::AssertionResult workerBlocked =
        threadsCome(runner, "worker blocked writing to standard error", [&](const auto& calls) {
          return std::ranges::any_of(calls, [&](const auto& thread) {
            const auto& [id, call] = thread;
            return id != runner.pid() && call && call->number == SYS_write &&
                   call->arguments[0] == STDERR_FILENO;
          });
        });
    EXPECT_TRUE(workerBlocked);
    // The worker can't get past that write until the pipe is drained, so a
    // main thread seen in pause() now was released before the report and
    // holds rather than end the process.
    if (workerBlocked) {
      EXPECT_TRUE(threadsCome(runner, "main thread holding in pause()", [&](const auto& calls) {
        const auto main = calls.find(runner.pid());
        return main != calls.end() && main->second && main->second->number == SYS_pause;
      }));
    }
    runner.drainAsError(std::move(faulty.fullReader));
  }
  const Outcome outcome = runner.finish();

  EXPECT_EQ(outcome.howItEnded(), "exited with status 2");
  EXPECT_EQ(outcome.out, "");
  if (faulty.fillerSize > 0) {
    EXPECT_EQ(outcome.err.substr(0, faulty.fillerSize), std::string(faulty.fillerSize, 'x'));
    EXPECT_TRUE(isFailureReport(std::string_view(outcome.err).substr(faulty.fillerSize),
                                notFoundText(), outcome.pid));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StandardErrorFault,
    ::testing::Values(
        StandardErrorCase{"Closed", [] { return FaultyStandardError{}; }},
        StandardErrorCase{"DevFull",
                          [] {
                            FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
                            if (!full.valid()) {
                              throw std::system_error(errno, std::generic_category(), "/dev/full");
                            }
                            return FaultyStandardError{.given = std::move(full)};
                          }},
        StandardErrorCase{
            "PipeWithoutReader",
            [] { return FaultyStandardError{.given = std::move(makePipe().writer)}; }},
        StandardErrorCase{
            "FullPipe",
            [] {
              Pipe pipe = makePipe();
              const std::size_t filled = fill(pipe.writer);
              return FaultyStandardError{std::move(pipe.writer), std::move(pipe.reader), filled};
            }}),
    [](const ::testing::TestParamInfo<StandardErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace plainrun::blackbox
