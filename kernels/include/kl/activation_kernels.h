// Rectifier family over float32 tensors: ReLU, leaky ReLU with one slope, PReLU with one slope
// per channel of an NCHW tensor. The output may be the input buffer.
#ifndef KL_ACTIVATION_KERNELS_H
#define KL_ACTIVATION_KERNELS_H

#include <cstdint>

#include "kl/handle.h"

// Task records, one per pool thread, in the driver's stack frame (12, 16 and 28 bytes on the
// 32-bit target).
struct ReluTaskRecord {
  const float* input;
  int32_t count;
  float* output;
};
struct LeakyReluTaskRecord {
  const float* input;
  int32_t count;
  float slope;
  float* output;
};
struct PreluTaskRecord {
  const float* input;
  int32_t n;
  int32_t channels;
  int32_t planeSize;
  int32_t imageStride;  // C * plane size of the whole tensor, in elements
  const float* slopes;
  float* output;
};
#if defined(__arm__)
static_assert(sizeof(ReluTaskRecord) == 12 && sizeof(LeakyReluTaskRecord) == 16 &&
                  sizeof(PreluTaskRecord) == 28,
              "rectifier task records");
#endif

void reluKernel(const float* input, int32_t count, float* output);
void leakyReluKernel(const float* input, int32_t count, float slope, float* output);
void preluKernel(const float* input, int32_t n, int32_t C, int32_t planeSize, const float* slopes,
                 float* output);

// Threaded drivers: the thread count comes from the pool; every thread gets a task, also one
// with nothing to do. PReLU is split by channels.
void reluKernelMt(KernelThreadPool* pool, const float* input, int32_t count, float* output);
void leakyReluKernelMt(KernelThreadPool* pool, const float* input, int32_t count, float slope,
                       float* output);
void preluKernelMt(KernelThreadPool* pool, const float* input, int32_t n, int32_t C,
                   int32_t planeSize, const float* slopes, float* output);
void reluTask(void* record, uint32_t threadIndex);
void leakyReluTask(void* record, uint32_t threadIndex);
void preluTask(void* record, uint32_t threadIndex);

#endif
