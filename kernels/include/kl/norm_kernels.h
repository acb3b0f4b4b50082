// Normalisation arithmetic over dense NCHW float32 tensors, (W, H, C, N) as the operator
// library passes them: batch normalisation by given or measured statistics, LRN across and
// within channels, and L2 normalisation of rows. The operator library checks the shapes,
// pointers and work sizes; these only compute.
#ifndef KL_NORM_KERNELS_H
#define KL_NORM_KERNELS_H

#include <cstddef>
#include <cstdint>

// y = alpha (x - mean_c) / sqrt(var_c + eps) (+ beta y when beta is not 0). With
// globalStats, mean_c and var_c are the given ones times 1 / scaleFactor (0 for a factor of 0);
// otherwise the plane's mean and biased variance over the batch. workspace: 2 C floats.
// Each element is ((x - mean_c) / root_c) times alpha, then plus beta y, rounded at every step;
// groups of four from each plane's start run in vector lanes (which flush subnormal operands
// and results on ARMv7), the 0 to 3 last elements of a plane in the scalar unit.
void batchNormPlanes(size_t W, size_t H, size_t C, size_t N, const float* x, bool globalStats,
                     const float* meanData, const float* varData, float scaleFactor, float eps,
                     float alpha, float beta, float* y, float* workspace);

// LRN across L channels: out = alpha x (k + lrnAlpha / L * sum of squares)^-lrnBeta (+ beta
// out). scale: count floats; workspace: (C + L - 1) planes and count floats.
void lrnAcrossChannels(size_t W, size_t H, size_t C, size_t N, const float* x, uint32_t L,
                       float lrnAlpha, float lrnBeta, float k, float alpha, float beta, float* out,
                       float* scale, float* workspace);

// LRN within a channel over an odd L x L window (the padded average of the squares):
// out = alpha x (1 + lrnAlpha avg)^-lrnBeta (+ beta out). scale: 4 count floats.
void lrnWithinChannel(size_t W, size_t H, size_t C, size_t N, const float* x, uint32_t L,
                      float lrnAlpha, float lrnBeta, float alpha, float beta, float* out,
                      float* scale);

// Each of n rows of len values times scale / sqrt(sum of squares + 1e-12).
void normalizeRows(size_t n, size_t len, float scale, const float* x, float* y);

#endif
