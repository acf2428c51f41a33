// Runs a program as a child process with a chosen environment and standard
// streams, shows which system calls its threads are in while it runs, and
// collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace plainrun::blackbox {

// A file descriptor of ours, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// Both ends are close-on-exec, so a child holds only the end it is handed:
// a pipe ends for its reader when the one child writing to it does.
struct Pipe {
  FileDescriptor reader;
  FileDescriptor writer;
};
Pipe makePipe();

// How a child's standard output or error is set up.
class StreamSetup {
 public:
  // Through a pipe that ChildProcess::finish() drains.
  static StreamSetup captured() noexcept { return StreamSetup(kCaptured); }
  // As a descriptor of the caller's, which stays the caller's to close.
  static StreamSetup given(int fd) noexcept { return StreamSetup(fd); }
  // Not open at all.
  static StreamSetup closed() noexcept { return StreamSetup(kClosed); }

  bool isCaptured() const noexcept { return fd_ == kCaptured; }
  bool isClosed() const noexcept { return fd_ == kClosed; }
  int givenFd() const noexcept { return fd_; }

 private:
  static constexpr int kCaptured = -2;
  static constexpr int kClosed = -1;
  explicit StreamSetup(int fd) noexcept : fd_(fd) {}
  int fd_;
};

// Name to value; the child gets exactly these variables.
using Environment = std::map<std::string, std::string>;

struct Outcome {
  pid_t pid;
  int waitStatus;
  std::string out;  // empty unless captured
  std::string err;  // empty unless captured or drained

  // "exited with status N" or "killed by signal N (name)": reads well in a
  // failed expectation.
  std::string howItEnded() const;
};

// The system call a thread is in, as /proc/<pid>/task/<tid>/syscall shows it.
struct SystemCall {
  long number;                             // SYS_write, say
  std::array<unsigned long, 6> arguments;  // as the call's registers hold them
};

// Each thread of a process by its id, with the system call it is in, or
// nothing while it runs or waits outside one.
using ThreadCalls = std::map<pid_t, std::optional<SystemCall>>;

class ChildProcess {
 public:
  // Starts `program` with no arguments and standard input from /dev/null.
  // Every signal starts at its default disposition and none is blocked,
  // whatever the test process inherited, so that for instance an ignored
  // SIGPIPE can't be the child's by inheritance.
  ChildProcess(const std::string& program, const Environment& environment, StreamSetup out,
               StreamSetup err);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child never finished (a test that stopped early) is killed and reaped.
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }

  // Whether the child has not ended yet. An ended child is left for finish()
  // to reap.
  bool stillRunning() const;

  // The system call each of the child's threads is in now. A thread that
  // ends while they are read is left out.
  ThreadCalls threadCalls() const;

  // Drains `reader` as the child's standard error in finish(): for a pipe
  // handed over with StreamSetup::given().
  void drainAsError(FileDescriptor reader) noexcept { errReader_ = std::move(reader); }

  // Reads the captured streams to their end, both at once so that neither
  // pipe can fill while the other is read, then waits for the child to end.
  Outcome finish();

 private:
  pid_t pid_ = -1;
  FileDescriptor outReader_;
  FileDescriptor errReader_;
  bool reaped_ = false;
};

// Runs `program` to its end with both streams captured.
Outcome run(const std::string& program, const Environment& environment);

}  // namespace plainrun::blackbox
