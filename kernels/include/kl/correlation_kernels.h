// Correlation and Correlation1d: two feature maps compared patch by patch over a grid of
// displacements, one output plane per displacement, by products (type 0) or absolute
// differences (type 1). One image per call; the workspace comes from the matching size query.
#ifndef KL_CORRELATION_KERNELS_H
#define KL_CORRELATION_KERNELS_H

#include <cstdint>

#include "kl/handle.h"

// Sizes derived from the descriptor. valid is false for parameters the kernels cannot run
// safely: strides below 1, a kernel size that is even or below 1, a negative pad or
// displacement, |pad_shift| > pad (1-d), an empty output or sizes that do not fit 32 bits.
struct CorrelationShape {
  bool valid;
  int32_t kr, border, outW, outH, r, D, channels, Hp, Wp;
};
CorrelationShape correlationShape(int W, int H, int C, int kernel_size, int pad,
                                  int max_displacement, int stride_1, int stride_2);
CorrelationShape correlation1dShape(int W, int H, int C, int kernel_size, int pad,
                                    int max_displacement, int single_direction, int stride_1,
                                    int stride_2, int pad_shift);

// Both return 0 for parameters that correlationShape / correlation1dShape find invalid; the
// kernels then compute nothing.
uint32_t correlationWorkspaceSize(int W, int H, int C, int kernel_size, int pad,
                                  int max_displacement, int stride_1, int stride_2);
void correlationKernel(int pad, int max_displacement, int kernel_size, int stride_1, int stride_2,
                       int W, int H, int C, float alpha, const float* x1, const float* x2,
                       float beta, float* y, void* workspace, int correlation_type);

uint32_t correlation1dWorkspaceSize(int T, int W, int H, int C, int kernel_size, int pad,
                                    int max_displacement, int single_direction, int stride_1,
                                    int stride_2);

// T is the handle's thread count; the pool is used when T > 1.
void correlation1dKernel(KernelThreadPool* pool, int T, int mvn, int pad, int max_displacement,
                         int kernel_size, int stride_1, int stride_2, int single_direction,
                         int pad_shift, int W, int H, int C, float alpha, const float* x1,
                         const float* x2, float beta, float* y, void* workspace,
                         int correlation_type);

// dst[j][i] = alpha * src[i][j] + beta * dst[j][i] (beta == 0: dst not read), i < M, j < N.
void matTransposeScaled(int M, int N, int ldSrc, float alpha, const float* src, int ldDst,
                        float beta, float* dst);

#endif
