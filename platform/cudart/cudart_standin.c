/* Stand-in for the CUDA runtime 10.1 (libcudart.so.10.1) on machines that
 * have none. It exports the three calls the runner binds, under the runtime's
 * own symbol version (see libcudart.ld), and each returns cudaSuccess.
 *
 * Tests can watch and steer it through the environment; unless told to, it
 * does nothing at all:
 *   CUDART_STANDIN_RECORD=FILE          append a line to FILE for each call,
 *                                       in call order: the call's name, a
 *                                       blank and the status it returned
 *                                       (decimal), e.g. "cudaProfilerStop 999"
 *   CUDART_STANDIN_STATUS_<call>=N      make <call> return status N
 *                                       (decimal), e.g.
 *                                       CUDART_STANDIN_STATUS_cudaProfilerStop=999
 *
 * This file is platform layer: plain C, no allocation, no state kept between
 * calls, so it adds nothing to the runner's start-up. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "cuda_profiler_api.h"
#include "cuda_runtime_api.h"

#define STATUS_VARIABLE_PREFIX "CUDART_STANDIN_STATUS_"

static void recordCall(const char* name, cudaError_t status) {
  const char* recordPath = getenv("CUDART_STANDIN_RECORD");
  if (recordPath == NULL) return;
  int fd = open(recordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char statusText[sizeof " 4294967295\n"];
  int statusLength = snprintf(statusText, sizeof statusText, " %u\n", (unsigned)status);
  /* One write per line, so a line is never split between two writers. */
  struct iovec line[] = {{(void*)name, strlen(name)}, {statusText, (size_t)statusLength}};
  ssize_t written = writev(fd, line, 2);
  (void)written;
  close(fd);
}

static cudaError_t chosenStatus(const char* name) {
  char variable[sizeof STATUS_VARIABLE_PREFIX + 32] = STATUS_VARIABLE_PREFIX;
  strncat(variable, name, sizeof variable - sizeof STATUS_VARIABLE_PREFIX);
  const char* status = getenv(variable);
  return status == NULL ? cudaSuccess : (cudaError_t)strtoul(status, NULL, 10);
}

/* The record shows the very value returned, so a test can tell that the
 * status it chose reached the caller. */
static cudaError_t standInCall(const char* name) {
  const cudaError_t status = chosenStatus(name);
  recordCall(name, status);
  return status;
}

cudaError_t cudaProfilerStart(void) { return standInCall("cudaProfilerStart"); }
cudaError_t cudaDeviceSynchronize(void) { return standInCall("cudaDeviceSynchronize"); }
cudaError_t cudaProfilerStop(void) { return standInCall("cudaProfilerStop"); }
