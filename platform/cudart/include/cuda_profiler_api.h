/* Stand-in declarations for builds with no CUDA toolkit: the profiler's
   collection window controls. */
#ifndef PLAINRUN_STANDIN_CUDA_PROFILER_API_H
#define PLAINRUN_STANDIN_CUDA_PROFILER_API_H

#include "driver_types.h"

#ifdef __cplusplus
extern "C" {
#endif

cudaError_t cudaProfilerStart(void);
cudaError_t cudaProfilerStop(void);

#ifdef __cplusplus
}
#endif

#endif
