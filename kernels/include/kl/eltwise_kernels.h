// Element-wise kernels of the Eltwise operator over n equally long inputs, on the index range
// [begin, end) so that the operator can cut one array over several threads. The Scaled forms
// store alpha * r (beta == 0, out not read) or alpha * r + beta * out.
#ifndef KL_ELTWISE_KERNELS_H
#define KL_ELTWISE_KERNELS_H

#include <cstdint>

void eltwiseMaxN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs, float* out);
void eltwiseMaxNScaled(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                       float* out, float alpha, float beta);
void eltwiseWeightedSumN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                         float* out, const float* coeffs);
void eltwiseWeightedSumNScaled(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                               float* out, const float* coeffs, float alpha, float beta);
void eltwiseProdN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs, float* out);
void eltwiseProdNScaled(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                        float* out, float alpha, float beta);

// One pass of the unscaled operation op (0 maximum, 1 weighted sum, 2 product) over [0, count)
// with a rectifier on each result (ReLU, or leaky ReLU with slope): bit for bit the Eltwise
// kernel over [0, count) followed by reluKernel / leakyReluKernel over the same count (their
// groups of four start at 0 in both, their scalar tails are the same elements).
void eltwiseRectifiedN(uint32_t op, uint32_t n, uint32_t count, const float* const* inputs,
                       float* out, const float* coeffs, bool leaky, float slope);

#endif
