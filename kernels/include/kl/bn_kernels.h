// Per-channel batch normalisation of NCHW float32 tensors:
// y = (x - mean[c]) * scale[c] / sqrt(var[c] + eps) + shift[c], with given statistics or with
// the batch's own (biased) statistics.
#ifndef KL_BN_KERNELS_H
#define KL_BN_KERNELS_H

#include <cstdint>

#include "kl/handle.h"

// factor: C floats of workspace.
void bnGlobalStatsKernel(int N, int C, int H, int W, float eps, const float* x, const float* scale,
                         const float* shift, float* y, const float* mean, const float* var,
                         float* factor);
// mean, var: C floats of workspace each; var ends up holding the per-channel factor.
void bnBatchStatsKernel(int N, int C, int H, int W, float eps, const float* x, const float* scale,
                        const float* shift, float* y, float* mean, float* var);

// One task's channel range (60 bytes on the 32-bit target); records live in the workspace after
// its 2*C floats.
struct BnTaskRecord {
  int32_t N, C, first, end, H, W;
  float eps;
  const float* x;
  const float* scale;
  const float* shift;
  float* y;
  float* mean;    // given mode: the caller's means
  float* var;     // given mode: the caller's variances
  float* factor;  // given mode only
  int32_t spare;  // keeps the 60-byte record that the workspace size reserves per thread
};
#if defined(__arm__)
static_assert(sizeof(BnTaskRecord) == 60, "BnTaskRecord layout");
#endif

// Workspace bytes: 2*C floats, plus T records when T is at least 2.
uint32_t bnWorkspaceSize(int T, int C);

// Channels split over T threads; all T tasks are queued, also those without channels.
void bnGlobalStatsKernelMt(KernelThreadPool* pool, int T, int N, int C, int H, int W, float eps,
                           const float* x, const float* scale, const float* shift, float* y,
                           const float* mean, const float* var, float* factor,
                           BnTaskRecord* records);
void bnBatchStatsKernelMt(KernelThreadPool* pool, int T, int N, int C, int H, int W, float eps,
                          const float* x, const float* scale, const float* shift, float* y,
                          float* mean, float* var, BnTaskRecord* records);
void bnGlobalStatsTask(void* record, uint32_t threadIndex);
void bnBatchStatsTask(void* record, uint32_t threadIndex);

#endif
