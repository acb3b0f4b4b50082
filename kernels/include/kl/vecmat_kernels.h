// Single-threaded float32 vector and matrix helpers. Vector routines take (count, inputs and
// scalars, output); matrix routines take an ignored leading flag, then rows, cols and the
// leading dimension. A beta comparing equal to 0 means the output is written without being
// read. None of them allocates, locks or fails.
#ifndef KL_VECMAT_KERNELS_H
#define KL_VECMAT_KERNELS_H

#include <cstdint>

void vecAdd(uint32_t n, const float* a, const float* b, float* y);
void vecAddScalar(uint32_t n, const float* x, float s, float* y);
void vecMul(uint32_t n, const float* a, const float* b, float* y);
void vecDiv(int32_t n, const float* a, const float* b, float* y);
void vecSqr(uint32_t n, const float* x, float* y);
void vecSqrt(int32_t n, const float* x, float* y);
void vecPow(uint32_t n, const float* x, float e, float* y);
void vecCopy(uint32_t n, const float* src, float* dst);
void vecFill(uint32_t n, float value, float* dst);
void vecAxpy(uint32_t n, float alpha, const float* x, float* y);
void vecAxpby(uint32_t n, float alpha, const float* x, float beta, float* y);
void vecScaleShift(uint32_t n, float alpha, const float* x, float beta, float* y);
/* vecScaleShift whose results take the store rectifier form (kl/rectifier_forms.h) of the given
 * slope, in its vector form on every element. */
void vecScaleShiftRectified(uint32_t n, float alpha, const float* x, float beta, float* y, int form,
                            float slope);
void vecSigmoid(uint32_t n, float alpha, const float* x, float beta, float* y);
void vecTanh(uint32_t n, float alpha, const float* x, float beta, float* y);

void matColSum(int flag, int rows, int cols, int ld, float alpha, const float* A, float beta,
               float* y);
void matRowSum(int flag, int rows, int cols, int ld, float alpha, const float* A, float beta,
               float* y);
void matSubRowMax(int flag, int rows, int cols, int ld, const float* in, float* out);
void matSubRowMean(int flag, int rows, int cols, int ld, const float* in, float* out);
void matSoftmaxRows(int flag, int rows, int cols, int ld, float alpha, const float* in, float beta,
                    float* out);
void matNormalizeRowsRms(int rows, int cols, int ld, float eps, const float* in, float* out);
void matAddRowVector(int flag, int rows, int cols, int ld, float alpha, const float* x, float beta,
                     float* C);
/* matAddRowVector (flag 0) whose results take the store rectifier form (kl/rectifier_forms.h)
 * of the given slope, in its vector form on every element. */
void matAddRowVectorRectified(int rows, int cols, int ld, float alpha, const float* x, float beta,
                              float* C, int form, float slope);
void matAddColVector(int flag, int rows, int cols, int ld, float alpha, const float* x, float beta,
                     float* C);
void matTranspose(int flag, int rows, int cols, int ldIn, const float* in, int ldOut, float* out);
void matTransposeBlocked(int rows, int cols, int ldIn, const float* in, int ldOut, float* out);

void getSumKernel(int flag, int rows, int cols, float scale, const float* in, float beta,
                  float* out);

#endif
