/* Fully connected operator (rows of inN inputs times an outN x inN weight matrix, packed once)
 * and GetSum (thresholded row sums). Tensors are rank 2, extents innermost first:
 * input (inN, batch), weight (inN, outN), output (outN, batch). */
#ifndef KL_OPS_FC_H
#define KL_OPS_FC_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

KernelStatus kl_fc_check(const TensorDesc* input, const TensorDesc* weight,
                         const TensorDesc* output);
/* 7 also when a size does not fit 32 bits. */
KernelStatus kl_fc_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                  const TensorDesc* weight, const TensorDesc* output,
                                  uint32_t* bytes);
KernelStatus kl_fc_weight_size(const KernelHandle* handle, const TensorDesc* weight,
                               uint32_t* bytes);
KernelStatus kl_fc_pack_weights(const KernelHandle* handle, const TensorDesc* weight,
                                const float* raw, float* packed);
/* out_b = W x_b for every row b (overwritten), then alpha * bias added to every row when
 * biasData is given. rawWeights is not read. 2 for data other than float32. */
/* kl_fc_forward with alpha 1 and beta 0, then kl_relu_forward(reluHandle, reluMode, output,
 * outData, slopeDesc, slope, output, outData) in place: the rectifier in the bias step when
 * there is a bias, reluHandle runs one thread, the mode is KL_RELU_PLAIN or KL_RELU_LEAKY
 * (slope[0]) and the output count is a multiple of 4, with the two calls' result bit for bit;
 * else the two calls, with the first failing status. */
KernelStatus kl_fc_relu_forward(const KernelHandle* handle, const TensorDesc* input,
                                const float* inData, const TensorDesc* weight,
                                const float* packedWeights, const float* biasData,
                                const KernelHandle* reluHandle, uint32_t reluMode,
                                const TensorDesc* slopeDesc, const float* slope,
                                const TensorDesc* output, float* outData, void* workspace);
KernelStatus kl_fc_forward(const KernelHandle* handle, const float* alpha, const TensorDesc* input,
                           const float* inData, const TensorDesc* weight, const float* rawWeights,
                           const float* packedWeights, const float* biasData, const float* beta,
                           const TensorDesc* output, float* outData, void* workspace);
KernelStatus kl_get_sum_forward(const KernelHandle* handle, const float* scale,
                                const TensorDesc* input, const float* inData, const float* beta,
                                const TensorDesc* output, float* outData);

#ifdef __cplusplus
}
#endif

#endif /* KL_OPS_FC_H */
