/*
 * Starts a program with posix_spawn, looks at it through /proc while it runs, and gathers its
 * output and wait status. The constructor turns the two stream setups into spawn actions and keeps
 * the read ends of captured pipes as members. finish() reads those to end of file and only then
 * waits for the process. The calls that watch the child leave it unreaped, so they belong between
 * construction and finish(), which comes last and once: after it the pid no longer names this
 * child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace plainrun::blackbox {
namespace {

[[noreturn]] void throwSystemError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// For the posix_spawn family, which returns the error number instead of setting errno. Calls that
// do set errno pass it to throwSystemError() themselves.
void check(int result, const std::string& what) {
  if (result != 0) throwSystemError(result, what);
}

// posix_spawn's file actions and attributes, destroyed however the start ends.
struct SpawnSetup {
  SpawnSetup() {
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Returns the writer of a captured stream's pipe, which the child gets as
  // `slot`; the parent's copy must go once the child has started.
  FileDescriptor setUpStream(StreamSetup setup, int slot, FileDescriptor& reader) {
    if (setup.isClosed()) {
      check(posix_spawn_file_actions_addclose(&actions, slot), "posix_spawn_file_actions_addclose");
      return {};
    }
    if (!setup.isCaptured()) {
      check(posix_spawn_file_actions_adddup2(&actions, setup.givenFd(), slot),
            "posix_spawn_file_actions_adddup2");
      return {};
    }
    Pipe pipe = makePipe();
    // The action stores only the descriptor's number and acts on it during posix_spawn, so the
    // writer has to stay open until then. That is why it is returned rather than closed here.
    check(posix_spawn_file_actions_adddup2(&actions, pipe.writer.get(), slot),
          "posix_spawn_file_actions_adddup2");
    reader = std::move(pipe.reader);
    return std::move(pipe.writer);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Parses one thread's /proc syscall line: "running" while it runs, "-1 ..."
// while it waits outside a system call, else the call's number in decimal,
// its six arguments in hex, then the stack and instruction pointers.
std::optional<SystemCall> parseSystemCall(const std::string& line) {
  std::istringstream fields(line);
  SystemCall call{};
  // "running" fails to parse as a number and "-1" parses as a negative one, so both give nothing,
  // as does an empty line.
  if (!(fields >> call.number) || call.number < 0) return std::nullopt;
  for (unsigned long& argument : call.arguments) {
    std::string field;
    fields >> field;
    // from_chars takes no "0x" prefix, so it is checked and skipped: "0x2" is parsed from "2" and
    // gives 2. A missing field is left empty and fails the prefix check.
    if (!field.starts_with("0x") ||
        std::from_chars(field.data() + 2, field.data() + field.size(), argument, 16).ec !=
            std::errc{}) {
      throw std::runtime_error("unexpected /proc syscall line: " + line);
    }
  }
  return call;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileDescriptor::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second reset(), or the destructor after one, do nothing; the old number may by then
  // belong to another open file.
  fd_ = -1;
}

Pipe makePipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throwSystemError(errno, "pipe2");
  return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// On Linux a raw status of 512 gives "exited with status 2", and 9 gives "killed by signal 9" with
// the signal's name.
std::string Outcome::howItEnded() const {
  if (WIFEXITED(waitStatus)) return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    const int signal = WTERMSIG(waitStatus);
    return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  return "wait status " + std::to_string(waitStatus);
}

ChildProcess::ChildProcess(const std::string& program, const Environment& environment,
                           StreamSetup out, StreamSetup err) {
  SpawnSetup setup;
  check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        "posix_spawn_file_actions_addopen");
  // Both writers live until the constructor returns, past the spawn, and then close. If this
  // process kept one, its pipe would never reach end of file and finish() would poll forever.
  const FileDescriptor outWriter = setup.setUpStream(out, STDOUT_FILENO, outReader_);
  const FileDescriptor errWriter = setup.setUpStream(err, STDERR_FILENO, errReader_);

  sigset_t everySignal;
  sigfillset(&everySignal);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  check(posix_spawnattr_setsigdefault(&setup.attributes, &everySignal),
        "posix_spawnattr_setsigdefault");
  check(posix_spawnattr_setsigmask(&setup.attributes, &noSignal), "posix_spawnattr_setsigmask");
  // posix_spawn ignores the two signal sets stored above unless these flags are set.
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
        "posix_spawnattr_setflags");

  std::vector<std::string> variables;
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once `variables` is complete: a push_back that reallocates could move
  // the strings and leave earlier pointers dangling.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string programName = program;
  std::array<char*, 2> argv{programName.data(), nullptr};

  check(posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    envp.data()),
        "posix_spawn " + program);
}

ChildProcess::~ChildProcess() {
  // pid_ is always a started child's here; the check keeps a slip from
  // becoming kill(-1), which signals every process we may signal.
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::stillRunning() const {
  siginfo_t info{};
  // WNOHANG returns at once, and WNOWAIT leaves an ended child waitable. With nothing to report
  // the call still succeeds and si_pid stays 0.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    throwSystemError(errno, "waitid");
  }
  return info.si_pid == 0;
}

ThreadCalls ChildProcess::threadCalls() const {
  namespace fs = std::filesystem;
  ThreadCalls calls;
  const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const fs::directory_entry& task : fs::directory_iterator(tasks)) {
    const fs::path path = task.path() / "syscall";
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::array<char, 256> buffer{};
    // A failed open counts as a failed read, with errno still from open(), so one check below
    // handles both.
    const ssize_t got = file.valid() ? ::read(file.get(), buffer.data(), buffer.size()) : -1;
    if (got < 0) {
      // A thread that ended since the folder was listed has nothing left to
      // read.
      if (errno == ENOENT || errno == ESRCH) continue;
      throwSystemError(errno, path);
    }
    calls[std::stoi(task.path().filename())] =
        parseSystemCall(std::string(buffer.data(), static_cast<std::size_t>(got)));
  }
  return calls;
}

Outcome ChildProcess::finish() {
  Outcome outcome{pid_, 0, {}, {}};
  // poll() passes over a negative descriptor: a stream that isn't captured,
  // or one that has reached its end.
  std::array<pollfd, 2> readers{{{outReader_.get(), POLLIN, 0}, {errReader_.get(), POLLIN, 0}}};
  const std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
  std::array<char, 65536> buffer{};
  while (readers[0].fd >= 0 || readers[1].fd >= 0) {
    if (::poll(readers.data(), readers.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throwSystemError(errno, "poll");
    }
    for (std::size_t ii = 0; ii < readers.size(); ++ii) {
      // Any event leads to a read, not just POLLIN: a closed, emptied pipe may report only
      // POLLHUP, and it takes the read returning 0 to retire it.
      if (readers[ii].fd < 0 || readers[ii].revents == 0) continue;
      const ssize_t got = ::read(readers[ii].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[ii]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0) {
        // Retires only the poll entry; the member still owns the descriptor until the reset below.
        readers[ii].fd = -1;
      } else if (errno != EINTR) {
        throwSystemError(errno, "read");
      }
    }
  }
  outReader_.reset();
  errReader_.reset();

  while (::waitpid(pid_, &outcome.waitStatus, 0) < 0) {
    if (errno != EINTR) throwSystemError(errno, "waitpid");
  }
  // Set only after a successful wait, so if anything above throws, the destructor still kills and
  // reaps the child. Once set, it keeps the destructor from signalling a pid that may have been
  // reused.
  reaped_ = true;
  return outcome;
}

Outcome run(const std::string& program, const Environment& environment) {
  return ChildProcess(program, environment, StreamSetup::captured(), StreamSetup::captured())
      .finish();
}

}  // namespace plainrun::blackbox
