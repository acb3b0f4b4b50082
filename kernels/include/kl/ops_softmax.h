/* Softmax operator over each image (axis 0) or over the channels of each pixel (axis 1);
 * mode 1 subtracts the group maximum first. out = alpha * softmax + beta * out. */
#ifndef KL_OPS_SOFTMAX_H
#define KL_OPS_SOFTMAX_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

KernelStatus kl_softmax_check(uint32_t mode, uint32_t axis, const TensorDesc* input,
                              const TensorDesc* output);
KernelStatus kl_softmax_workspace_size(const KernelHandle* handle, uint32_t mode, uint32_t axis,
                                       const TensorDesc* input, const TensorDesc* output,
                                       uint32_t* bytes);
KernelStatus kl_softmax_forward(const KernelHandle* handle, uint32_t mode, uint32_t axis,
                                const float* alpha, const TensorDesc* input, const float* inData,
                                const float* beta, const TensorDesc* output, float* outData,
                                void* workspace);

#ifdef __cplusplus
}
#endif

#endif /* KL_OPS_SOFTMAX_H */
