// The example kernel library: a vector addition, C = A + B, run by the kernel
// runner through its exported entry point VectorAdd.
//
// VectorAdd allocates and fills the vectors, queues the copies, the kernel
// and a check of the result on the default stream, and returns with that work
// still running: the runner's cudaDeviceSynchronize is what waits for it. The
// check runs as a host function behind the kernel, once the GPU is done, and
// writes one line saying how it went. Any CUDA error (on a machine with no
// GPU or driver, the first call already fails) writes one line naming it.
#include <cuda_runtime.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int elementCount = 50000;
constexpr int threadsPerBlock = 256;

// Expects A, B and C to hold `count` elements each; threads past the end do
// nothing, since the grid is rounded up to whole blocks.
__global__ void vectorAddKernel(const float* a, const float* b, float* c, int count) {
  const int index = blockDim.x * blockIdx.x + threadIdx.x;
  if (index < count) c[index] = a[index] + b[index];
}

// The vectors outlive VectorAdd: the GPU still works on them after it has
// returned. They are never freed; the library stays loaded until the process
// ends, and no CUDA call may be made from the host function that checks them.
struct Vectors {
  float* hostA;
  float* hostB;
  float* hostC;
  float* deviceA;
  float* deviceB;
  float* deviceC;
};
Vectors vectors;

bool succeeded(cudaError_t status, const char* call) {
  if (status == cudaSuccess) return true;
  std::printf("vector_add: %s failed: %s (%s)\n", call, cudaGetErrorString(status),
              cudaGetErrorName(status));
  return false;
}

void CUDART_CB checkResult(void*) {
  for (int i = 0; i < elementCount; ++i) {
    if (std::fabs(vectors.hostA[i] + vectors.hostB[i] - vectors.hostC[i]) > 1e-5f) {
      std::printf("vector_add: FAILED, element %d is %f, expected %f\n", i, vectors.hostC[i],
                  vectors.hostA[i] + vectors.hostB[i]);
      return;
    }
  }
  std::printf("vector_add: PASSED, %d elements added on the GPU\n", elementCount);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void VectorAdd(void) {
  constexpr size_t bytes = elementCount * sizeof(float);
  if (!succeeded(cudaMallocHost(&vectors.hostA, bytes), "cudaMallocHost") ||
      !succeeded(cudaMallocHost(&vectors.hostB, bytes), "cudaMallocHost") ||
      !succeeded(cudaMallocHost(&vectors.hostC, bytes), "cudaMallocHost") ||
      !succeeded(cudaMalloc(&vectors.deviceA, bytes), "cudaMalloc") ||
      !succeeded(cudaMalloc(&vectors.deviceB, bytes), "cudaMalloc") ||
      !succeeded(cudaMalloc(&vectors.deviceC, bytes), "cudaMalloc")) {
    return;
  }
  for (int i = 0; i < elementCount; ++i) {
    vectors.hostA[i] = static_cast<float>(i) / elementCount;
    vectors.hostB[i] = 1.0f - static_cast<float>(i) / elementCount;
  }

  if (!succeeded(cudaMemcpyAsync(vectors.deviceA, vectors.hostA, bytes, cudaMemcpyHostToDevice),
                 "cudaMemcpyAsync") ||
      !succeeded(cudaMemcpyAsync(vectors.deviceB, vectors.hostB, bytes, cudaMemcpyHostToDevice),
                 "cudaMemcpyAsync")) {
    return;
  }
  constexpr int blocks = (elementCount + threadsPerBlock - 1) / threadsPerBlock;
  vectorAddKernel<<<blocks, threadsPerBlock>>>(vectors.deviceA, vectors.deviceB, vectors.deviceC,
                                               elementCount);
  if (!succeeded(cudaGetLastError(), "the kernel launch") ||
      !succeeded(cudaMemcpyAsync(vectors.hostC, vectors.deviceC, bytes, cudaMemcpyDeviceToHost),
                 "cudaMemcpyAsync") ||
      !succeeded(cudaLaunchHostFunc(nullptr, checkResult, nullptr), "cudaLaunchHostFunc")) {
    return;
  }
}
