/* Normalisation operators: BN (per-channel scale and shift with given or batch statistics),
 * BatchNorm (stored running statistics or batch statistics), LRN (across channels or within a
 * channel) and Normalize (each image to unit L2 norm times a factor). */
#ifndef KL_NORM_OPS_H
#define KL_NORM_OPS_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares four normalisation operators that share one pattern: an opaque descriptor holds the
   parameters, a check or shape call validates the tensors, a size call reports scratch memory
   where the operator needs it, and the forward computes. The caller owns the descriptors and all
   buffers, so the size call has to come before the forward with the same tensors. BatchNorm and
   LRN blend with the old output through alpha and beta, while BN and Normalize take no such
   factors. */
typedef struct BNDesc BNDesc;
KernelStatus kl_bn_desc_create(BNDesc** out);
KernelStatus kl_bn_desc_destroy(BNDesc* desc);
KernelStatus kl_bn_desc_set(BNDesc* desc, float eps, uint32_t value, uint32_t use_global_stats,
                            uint8_t flag);
KernelStatus kl_bn_check(const BNDesc* desc, const TensorDesc* input, const TensorDesc* scale,
                         const TensorDesc* shift, const TensorDesc* output);
/* Reports two sizes through separate pointers. For scale, the statistics the forward reads for 64
   channels are means at index 0 to 63 and variances at 64 to 127, which is 512 bytes as 32-bit
   floats. */
KernelStatus kl_bn_workspace_size(const KernelHandle* handle, const BNDesc* desc,
                                  const TensorDesc* input, const TensorDesc* scale,
                                  const TensorDesc* shift, const TensorDesc* output,
                                  uint32_t* statBytes, uint32_t* bytes);
/* stats: c means then c variances, read when the descriptor asks for given statistics. */
KernelStatus kl_bn_forward(KernelHandle* handle, const BNDesc* desc, const TensorDesc* inDesc,
                           const void* inData, const TensorDesc* scaleDesc, const void* scaleData,
                           const TensorDesc* shiftDesc, const void* shiftData,
                           const TensorDesc* outDesc, void* outData, const void* stats,
                           void* workspace);

/* Differs from BN in its inputs: mean, variance and scale factor arrive as described tensors
   instead of one raw array, and there is no learned scale or shift. */
typedef struct BatchNormDesc BatchNormDesc;
KernelStatus kl_batch_norm_desc_create(BatchNormDesc** out);
KernelStatus kl_batch_norm_desc_destroy(BatchNormDesc* desc);
/* moving_average_fraction does not make the forward update the running statistics, since those are
   passed as const and only read. use_global_stats picks between them and the batch's own. */
KernelStatus kl_batch_norm_desc_set(BatchNormDesc* desc, float eps, float moving_average_fraction,
                                    uint8_t use_global_stats);
/* The scale factor is a divisor for the stored statistics. In batchNormPlanes a stored mean of 6
   with a factor of 2 gives 3, and a factor of 0 gives a mean and variance of 0 instead of a
   division by zero. */
KernelStatus kl_batch_norm_check(const BatchNormDesc* desc, const TensorDesc* input,
                                 const TensorDesc* mean, const TensorDesc* variance,
                                 const TensorDesc* scaleFactor, const TensorDesc* output);
KernelStatus kl_batch_norm_workspace_size(const KernelHandle* handle, const BatchNormDesc* desc,
                                          const TensorDesc* input, const TensorDesc* mean,
                                          const TensorDesc* variance, const TensorDesc* scaleFactor,
                                          const TensorDesc* output, uint32_t* bytes);
/* The stored mean, variance and scale factor are only read: without global statistics the
 * batch's own statistics are used and nothing stored changes. */
KernelStatus kl_batch_norm_forward(KernelHandle* handle, const BatchNormDesc* desc,
                                   const float* alpha, const TensorDesc* inDesc, const void* inData,
                                   const TensorDesc* meanDesc, const void* meanData,
                                   const TensorDesc* varDesc, const void* varData,
                                   const TensorDesc* scaleFactorDesc, const void* scaleFactorData,
                                   const float* beta, const TensorDesc* outDesc, void* outData,
                                   void* workspace);

typedef struct LRNDesc LRNDesc;
KernelStatus kl_lrn_desc_create(LRNDesc** out);
KernelStatus kl_lrn_desc_destroy(LRNDesc* desc);
/* alpha and beta here are the LRN coefficient and exponent, not the blend factors of the forward.
   Across channels, local_size 5, alpha 1, k 1 and a sum of squares of 15 give 1 + 15 / 5 = 4, and
   beta 0.5 then scales the element by 0.5. The within-channel kernel has a fixed 1 in place of k
   and needs an odd local_size. */
KernelStatus kl_lrn_desc_set(LRNDesc* desc, uint32_t norm_region, uint32_t local_size, float alpha,
                             float beta, float k);
KernelStatus kl_lrn_check(const LRNDesc* desc, const TensorDesc* input, const TensorDesc* output);
/* The two regions need different buffers. For a 2 x 2 x 3 x 1 input (12 elements) and local_size
   3, lrnAcrossChannels wants 12 floats of scale and 5 planes of 4 plus 12, so 32 floats, of
   workspace; lrnWithinChannel wants 48 floats of scale and takes no workspace. */
KernelStatus kl_lrn_workspace_size(const KernelHandle* handle, const LRNDesc* desc,
                                   const TensorDesc* input, const TensorDesc* output,
                                   uint32_t* scaleBytes, uint32_t* bytes);
KernelStatus kl_lrn_forward(KernelHandle* handle, const LRNDesc* desc, const float* alpha,
                            const TensorDesc* inDesc, const void* inData, const float* beta,
                            const TensorDesc* outDesc, void* outData, void* scaleBuffer,
                            void* workspace);

/* The across-channel computation without descriptor: extents (w, h, c, n), the input, the LRN
 * parameters, then the blend and the buffers of kl_lrn_workspace_size. 2 unless float32. */
KernelStatus kl_lrn_across_channels(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c,
                                    uint32_t n, const float* alpha, const void* input,
                                    uint32_t local_size, float lrn_alpha, float lrn_beta, float k,
                                    const float* beta, void* output, void* scaleBuffer,
                                    void* workspace);

typedef struct NormalizeDesc NormalizeDesc;
KernelStatus kl_normalize_desc_create(NormalizeDesc** out);
KernelStatus kl_normalize_desc_destroy(NormalizeDesc* desc);
/* scale is the length each image ends up with. In normalizeRows a row (3, 4) with scale 10 is
   multiplied by 10 / 5 and becomes (6, 8); the 1e-12 under the root keeps a row of zeros at zero
   instead of dividing by zero. */
KernelStatus kl_normalize_desc_set(NormalizeDesc* desc, float scale);
KernelStatus kl_normalize_output_shape(const NormalizeDesc* desc, const TensorDesc* input,
                                       uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_normalize_forward_check(const KernelHandle* handle, const NormalizeDesc* desc,
                                        const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_normalize_forward(KernelHandle* handle, const NormalizeDesc* desc,
                                  const TensorDesc* inDesc, const void* inData,
                                  const TensorDesc* outDesc, void* outData);

#ifdef __cplusplus
}
#endif

#endif /* KL_NORM_OPS_H */
