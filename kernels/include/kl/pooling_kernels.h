// Two-dimensional max, average and max-with-index pooling over dense NCHW float32 tensors, the
// PoolingSpecific bin kernels and the plane padding copy.
//
// Geometry, always in this order: images n, planes per image C, H, W, outH, outW, winH, winW,
// strideH, strideW, padH, padW. Windows and strides are at least 1, paddings at least 0.
// Padding never supplies a tap; the average divides by the window's area inside the padded
// input. Index outputs hold y * W + x within the unpadded plane.
#ifndef KL_POOLING_KERNELS_H
#define KL_POOLING_KERNELS_H

#include <cstdint>

#include "kl/handle.h"

void maxPoolKernel(int n, int C, int H, int W, int outH, int outW, int winH, int winW, int strideH,
                   int strideW, int padH, int padW, const float* input, void* workspace,
                   float* output);
void avePoolKernel(int n, int C, int H, int W, int outH, int outW, int winH, int winW, int strideH,
                   int strideW, int padH, int padW, const float* input, float* output);
void maxPoolIndexKernel(int n, int C, int H, int W, int outH, int outW, int winH, int winW,
                        int strideH, int strideW, int padH, int padW, const float* input,
                        int32_t* index, float* output);

// Always supported and needs no workspace: sets *supported = 1, *size = 0, returns 1.
int poolingKernelWorkspaceSize(int threadCount, int H, int W, int outH, int outW, int winH,
                               int winW, int strideH, int strideW, int padH, int padW, int n,
                               int* supported, int* size);

// Inner kernels: pool planes 0 .. planes-1 of each of n images lying planesPerImage planes apart.
#define KL_POOL_INNER_ARGS                                                                     \
  int n, int planes, int planesPerImage, int H, int W, int outH, int outW, int winH, int winW, \
      int strideH, int strideW, int padH, int padW, const float *input
void maxPoolGeneralKernel(KL_POOL_INNER_ARGS, float* output);
void maxPool3x3s2Kernel(KL_POOL_INNER_ARGS, float* output);
void maxPoolStride1Kernel(KL_POOL_INNER_ARGS, float* output);
void maxPoolStride2Kernel(KL_POOL_INNER_ARGS, float* output);
void maxPoolStride3Kernel(KL_POOL_INNER_ARGS, float* output);
void maxPoolStride4Kernel(KL_POOL_INNER_ARGS, float* output);
void avePoolGeneralKernel(KL_POOL_INNER_ARGS, float* output);
void avePool3x3s2Kernel(KL_POOL_INNER_ARGS, float* output);
void avePoolStride1Kernel(KL_POOL_INNER_ARGS, float* output);
void avePoolStride2Kernel(KL_POOL_INNER_ARGS, float* output);
void avePoolStride3Kernel(KL_POOL_INNER_ARGS, float* output);
void avePoolStride4Kernel(KL_POOL_INNER_ARGS, float* output);
void maxPoolIndexGeneralKernel(KL_POOL_INNER_ARGS, int32_t* index, float* output);
void maxPoolIndex3x3s2Kernel(KL_POOL_INNER_ARGS, int32_t* index, float* output);
void maxPoolIndexStride1Kernel(KL_POOL_INNER_ARGS, int32_t* index, float* output);
void maxPoolIndexStride2Kernel(KL_POOL_INNER_ARGS, int32_t* index, float* output);
void maxPoolIndexStride3Kernel(KL_POOL_INNER_ARGS, int32_t* index, float* output);
void maxPoolIndexStride4Kernel(KL_POOL_INNER_ARGS, int32_t* index, float* output);

// PoolingSpecific: fixed bins, window = stride, run on the calling thread.
void poolingSpecificMaxKernel(KL_POOL_INNER_ARGS, float* output);
void poolingSpecificAveKernel(KL_POOL_INNER_ARGS, float* output);

// Copies each H x W plane into a plane of (top + H + bottom) rows of (left + W + right) floats
// with zero borders; a negative right or bottom crops that many columns or rows.
void padCopyKernel(const float* input, int H, int W, int planes, int left, int right, int bottom,
                   int top, float* output);

// Task record of the threaded pooling drivers (64 bytes on the 32-bit target).
struct PoolTaskRecord {
  int32_t n, planes, planesPerImage, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW;
  const float* input;  // at the task's first plane of image 0
  int32_t* index;      // like the output; max-with-index family only
  float* output;       // at the task's first plane of image 0
};
#if defined(__arm__)
static_assert(sizeof(PoolTaskRecord) == 64, "PoolTaskRecord layout");
#endif

// Planes split over T threads; a thread left without planes gets no task.
void maxPoolKernelMt(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH, int outW,
                     int winH, int winW, int strideH, int strideW, int padH, int padW,
                     const float* input, float* output);
void avePoolKernelMt(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH, int outW,
                     int winH, int winW, int strideH, int strideW, int padH, int padW,
                     const float* input, float* output);
void maxPoolIndexKernelMt(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH,
                          int outW, int winH, int winW, int strideH, int strideW, int padH,
                          int padW, const float* input, int32_t* index, float* output);
void maxPoolTask(void* record, uint32_t threadIndex);
void avePoolTask(void* record, uint32_t threadIndex);
void maxPoolIndexTask(void* record, uint32_t threadIndex);

struct PadCopyTaskRecord {
  const float* input;
  int32_t H, W, planes, left, right, bottom, top;
  float* output;
};
#if defined(__arm__)
static_assert(sizeof(PadCopyTaskRecord) == 36, "PadCopyTaskRecord layout");
#endif
// Planes split in ceil chunks, the first T * chunk - planes tasks one plane short; all T tasks
// are queued. records: T records owned by the caller.
void padCopyKernelMt(KernelThreadPool* pool, int T, const float* input, int H, int W, int planes,
                     int left, int right, int bottom, int top, float* output,
                     PadCopyTaskRecord* records);
void padCopyTask(void* record, uint32_t threadIndex);

#endif
