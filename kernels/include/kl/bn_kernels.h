// Per-channel batch normalisation of NCHW float32 tensors:
// y = (x - mean[c]) * scale[c] / sqrt(var[c] + eps) + shift[c], with given statistics or with
// the batch's own (biased) statistics.
#ifndef KL_BN_KERNELS_H
#define KL_BN_KERNELS_H

#include <cstdint>

// factor: C floats of workspace.
void bnGlobalStatsKernel(int N, int C, int H, int W, float eps, const float* x, const float* scale,
                         const float* shift, float* y, const float* mean, const float* var,
                         float* factor);
// mean, var: C floats of workspace each; var ends up holding the per-channel factor.
void bnBatchStatsKernel(int N, int C, int H, int W, float eps, const float* x, const float* scale,
                        const float* shift, float* y, float* mean, float* var);

#endif
