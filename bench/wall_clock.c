/* Median wall time of whole runs of programs, each started with no
 * arguments, its standard streams on /dev/null, and the environment this
 * program has. The programs take turns run by run, so that a change of the
 * machine's pace during the measurement falls on all of them alike. A few
 * unmeasured turns come first, to fill the page cache and settle the clock.
 *
 * usage: bench_wall_clock STATUS RUNS PROGRAM...
 * Prints one line per program: its median in microseconds, with three
 * decimals. Fails if any run ends otherwise than with exit status STATUS. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { unmeasuredTurns = 5 };

static long long nowNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* The run's wall time in nanoseconds, from just before the spawn to the
 * reaping of the process; -1 when it did not end with `expectedStatus`. */
static long long timedRun(const char* program, const posix_spawn_file_actions_t* streams,
                          int expectedStatus) {
  char* const arguments[] = {(char*)program, NULL};
  const long long start = nowNanoseconds();
  pid_t child;
  if (posix_spawn(&child, program, streams, NULL, arguments, environ) != 0) return -1;
  int status;
  if (waitpid(child, &status, 0) != child) return -1;
  const long long elapsed = nowNanoseconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) return -1;
  return elapsed;
}

static int byValue(const void* left, const void* right) {
  const long long a = *(const long long*)left;
  const long long b = *(const long long*)right;
  return (a > b) - (a < b);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s STATUS RUNS PROGRAM...\n", argv[0]);
    return 2;
  }
  const int expectedStatus = atoi(argv[1]);
  const int runs = atoi(argv[2]);
  const int programCount = argc - 3;
  char** const programs = argv + 3;
  if (runs < 1) {
    fprintf(stderr, "%s: RUNS must be at least 1\n", argv[0]);
    return 2;
  }

  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&streams, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  long long* const times = malloc(sizeof *times * (size_t)runs * (size_t)programCount);
  if (times == NULL) return 2;
  for (int turn = -unmeasuredTurns; turn < runs; ++turn) {
    for (int program = 0; program < programCount; ++program) {
      const long long elapsed = timedRun(programs[program], &streams, expectedStatus);
      if (elapsed < 0) {
        fprintf(stderr, "%s: %s did not end with status %d\n", argv[0], programs[program],
                expectedStatus);
        return 1;
      }
      if (turn >= 0) times[program * runs + turn] = elapsed;
    }
  }

  for (int program = 0; program < programCount; ++program) {
    long long* const own = times + program * runs;
    qsort(own, (size_t)runs, sizeof *own, byValue);
    const long long median = runs % 2 ? own[runs / 2] : (own[runs / 2 - 1] + own[runs / 2]) / 2;
    printf("%lld.%03lld\n", median / 1000, median % 1000);
  }
  return 0;
}
