/* Stand-in declaration for builds with no CUDA toolkit: the one runtime call
   the runner makes besides the profiler controls. */
#ifndef PLAINRUN_STANDIN_CUDA_RUNTIME_API_H
#define PLAINRUN_STANDIN_CUDA_RUNTIME_API_H

#include "driver_types.h"

#ifdef __cplusplus
extern "C" {
#endif

cudaError_t cudaDeviceSynchronize(void);

#ifdef __cplusplus
}
#endif

#endif
