/* Element-wise and activation operators: Eltwise (max, weighted sum, product of n inputs),
 * ReLU / leaky ReLU / PReLU, Power, Sigmoid, TanH and Scales. */
#ifndef KL_OPS_ELTWISE_H
#define KL_OPS_ELTWISE_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KL_ELTWISE_MAX = 0, KL_ELTWISE_SUM = 1, KL_ELTWISE_PROD = 2 };

KernelStatus kl_eltwise_check(uint32_t operation, const TensorDesc* a, const TensorDesc* b);
KernelStatus kl_eltwise_workspace_size(const KernelHandle* handle, uint32_t operation, uint32_t n,
                                       const TensorDesc* input, const TensorDesc* output,
                                       uint32_t* bytes);
KernelStatus kl_eltwise_forward(const KernelHandle* handle, uint32_t operation, uint32_t n,
                                const float* coeff, const float* alpha, const TensorDesc* input,
                                const float* const* inputs, const float* beta,
                                const TensorDesc* output, float* outData, void* workspace);

enum { KL_RELU_PLAIN = 0, KL_RELU_LEAKY = 1, KL_RELU_PRELU = 2 };

KernelStatus kl_prelu_check(const TensorDesc* input, const TensorDesc* slope,
                            const TensorDesc* output);
KernelStatus kl_relu_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                   const TensorDesc* slope, const TensorDesc* output);
/* 7 when PReLU's slope count does not cover the channels; 1 for another mode. outData may
 * equal inData. */
KernelStatus kl_relu_forward(const KernelHandle* handle, uint32_t mode, const TensorDesc* input,
                             const float* inData, const TensorDesc* slopeDesc,
                             const float* slopeData, const TensorDesc* output, float* outData);

/* kl_eltwise_forward with alpha 1 and beta 0 into outData, then kl_relu_forward of mode
 * KL_RELU_PLAIN or KL_RELU_LEAKY (slope[0]) over output in place: one pass when the handle runs
 * one thread and both calls would succeed on these arguments, with their result bit for bit;
 * else the two calls, with the first failing status. */
KernelStatus kl_eltwise_relu_forward(const KernelHandle* handle, uint32_t operation, uint32_t n,
                                     const float* coeff, const TensorDesc* input,
                                     const float* const* inputs, uint32_t reluMode,
                                     const TensorDesc* slopeDesc, const float* slope,
                                     const TensorDesc* output, float* outData);

typedef struct PowerDesc {
  float power;
  float scale;
  float shift;
} PowerDesc;

#ifdef __cplusplus
static_assert(sizeof(PowerDesc) == 12, "PowerDesc is three floats");
#endif

KernelStatus kl_power_desc_create(PowerDesc** out);
KernelStatus kl_power_desc_destroy(PowerDesc* desc);
KernelStatus kl_power_desc_set(PowerDesc* desc, float power, float scale, float shift);
KernelStatus kl_power_check(const PowerDesc* desc, const TensorDesc* input,
                            const TensorDesc* output);
KernelStatus kl_power_forward_check(const KernelHandle* handle, const PowerDesc* desc,
                                    const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_power_forward(const KernelHandle* handle, const PowerDesc* desc, const float* alpha,
                              const TensorDesc* input, const float* inData, const float* beta,
                              const TensorDesc* output, float* outData);

KernelStatus kl_sigmoid_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                      const TensorDesc* output);
KernelStatus kl_tanh_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                   const TensorDesc* output);
KernelStatus kl_sigmoid_forward(const KernelHandle* handle, const TensorDesc* input,
                                const float* inData, const TensorDesc* output, float* outData);
/* 2 for data other than float32, as Sigmoid. */
KernelStatus kl_tanh_forward(const KernelHandle* handle, const TensorDesc* input,
                             const float* inData, const TensorDesc* output, float* outData);

KernelStatus kl_scales_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                      const TensorDesc* output, uint32_t* bytes);
KernelStatus kl_scales_forward(const KernelHandle* handle, const float* scale,
                               const TensorDesc* input, const float* inData, const float* shift,
                               const TensorDesc* output, float* outData, void* workspace);

#ifdef __cplusplus
}
#endif

#endif /* KL_OPS_ELTWISE_H */
