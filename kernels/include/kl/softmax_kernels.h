// Vector exponential and the per-thread steps of the instance-wise softmax.
#ifndef KL_SOFTMAX_KERNELS_H
#define KL_SOFTMAX_KERNELS_H

#include <cstdint>

// y[i] = exp(x[i]) for 0 <= i < n (x may equal y). Four-lane groups from index 0 use a float
// polynomial and flush results below the smallest normal float to 0; the 0 to 3 remaining
// values use a double polynomial, so they may differ from a lane in the last bit.
void vecExp(int n, const float* x, float* y);

void softmaxMaxKernel(uint32_t n, const float* x, float* out);
void softmaxSubtractKernel(uint32_t n, float s, const float* x, float* y);
void softmaxExpSumKernel(uint32_t n, const float* x, float* y, float* sumOut);
void softmaxScaleKernel(uint32_t n, float s, float* y);

#endif
