// Rectifier family over float32 tensors: ReLU, leaky ReLU with one slope, PReLU with one slope
// per channel of an NCHW tensor. The output may be the input buffer.
#ifndef KL_ACTIVATION_KERNELS_H
#define KL_ACTIVATION_KERNELS_H

#include <cstdint>

void reluKernel(const float* input, int32_t count, float* output);
void leakyReluKernel(const float* input, int32_t count, float slope, float* output);
void preluKernel(const float* input, int32_t n, int32_t C, int32_t planeSize, const float* slopes,
                 float* output);

#endif
