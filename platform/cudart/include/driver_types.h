/* Stand-in declaration of the CUDA runtime's status code, for builds with no
   CUDA toolkit. Only the value the runner's contract names is declared. */
#ifndef PLAINRUN_STANDIN_DRIVER_TYPES_H
#define PLAINRUN_STANDIN_DRIVER_TYPES_H

#ifdef __cplusplus
enum cudaError : unsigned int {
#else
/* With no negative enumerator GCC and Clang give the enumeration unsigned int. */
enum cudaError {
#endif
  cudaSuccess = 0
};
typedef enum cudaError cudaError_t;

#ifdef __cplusplus
static_assert(sizeof(cudaError_t) == 4, "cudaError_t is 32 bits");
#else
_Static_assert(sizeof(cudaError_t) == 4, "cudaError_t is 32 bits");
#endif

#endif
