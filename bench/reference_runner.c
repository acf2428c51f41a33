/* The floor the runner is measured against: the same steps in plain C, with
 * nothing else. One worker thread does the profiled run while the main
 * thread waits on a semaphore; the worker's post is the runner's signal, and
 * the main thread ends the process as the runner's does: SIGPIPE ignored,
 * stdio flushed, exit_group. A missing library ends the worker with the
 * runner's first line and status 2, with no trace.
 *
 * The library path is fixed at build time, in the generated header
 * kernel_library_path.h, already clean, as the runner's is once it has
 * cleaned the text it was built with. */
#include <cuda_profiler_api.h>
#include <cuda_runtime_api.h>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kernel_library_path.h"

static const char kernelLibraryPath[] = KERNEL_LIBRARY_PATH;
static const char missingLibraryLine[] =
    "panic: file " KERNEL_LIBRARY_PATH " not found. make sure to compile the shared library\n";

static sem_t workerDone;

/* exit_group and not exit, as in the runner: no exit-time handler of the
 * runtime or the library may run. */
static _Noreturn void exitGroup(int status) {
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

static _Noreturn void stopWithLoaderError(void) {
  const char* message = dlerror();
  if (message == NULL) message = "";
  signal(SIGPIPE, SIG_IGN);
  ssize_t written = write(STDERR_FILENO, "panic: ", 7);
  written = write(STDERR_FILENO, message, strlen(message));
  written = write(STDERR_FILENO, "\n", 1);
  (void)written;
  exitGroup(2);
}

static void* profiledRun(void* unused) {
  (void)unused;
  (void)cudaProfilerStart();

  struct stat status;
  if (stat(kernelLibraryPath, &status) != 0 || S_ISDIR(status.st_mode)) {
    signal(SIGPIPE, SIG_IGN);
    ssize_t written = write(STDERR_FILENO, missingLibraryLine, sizeof missingLibraryLine - 1);
    (void)written;
    exitGroup(2);
  }
  void* library = dlopen(kernelLibraryPath, RTLD_NOW);
  if (library == NULL) stopWithLoaderError();
  void (*entry)(void) = (void (*)(void))dlsym(library, "VectorAdd");
  if (entry == NULL) stopWithLoaderError();
  entry();

  (void)cudaDeviceSynchronize();
  (void)cudaProfilerStop();
  sem_post(&workerDone);
  return NULL;
}

int main(void) {
  sem_init(&workerDone, 0, 0);
  pthread_t worker;
  if (pthread_create(&worker, NULL, profiledRun, NULL) != 0) {
    static const char refused[] = "panic: couldn't start the worker thread\n";
    ssize_t written = write(STDERR_FILENO, refused, sizeof refused - 1);
    (void)written;
    exitGroup(2);
  }
  pthread_detach(worker);
  while (sem_wait(&workerDone) != 0) {
  }
  signal(SIGPIPE, SIG_IGN);
  fflush(NULL);
  exitGroup(0);
}
