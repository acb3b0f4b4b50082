/* Interp: bilinear resampling of every plane with the corner samples aligned, to an explicit
 * size (mode 0), by a zoom (mode 1) or a shrink factor (mode 2). NNUpsample: enlargement by an
 * integer factor, each value repeated over a square block. */
#ifndef KL_RESAMPLE_H
#define KL_RESAMPLE_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InterpDesc InterpDesc;

KernelStatus kl_interp_desc_create(InterpDesc** out);
KernelStatus kl_interp_desc_destroy(InterpDesc* desc);
/* Both pads must be 0. */
KernelStatus kl_interp_desc_set(InterpDesc* desc, uint32_t mode, uint32_t zoom, uint32_t shrink,
                                uint32_t width, uint32_t height, int32_t pad_begin,
                                int32_t pad_end);
KernelStatus kl_interp_output_shape(const InterpDesc* desc, const TensorDesc* input,
                                    uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_interp_check(const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_interp_workspace_size(const KernelHandle* handle, const InterpDesc* desc,
                                      const TensorDesc* input, const TensorDesc* output,
                                      uint32_t* bytes);
/* workspace: the size the query gave (output width x 20 bytes), float aligned. */
KernelStatus kl_interp_forward(KernelHandle* handle, const InterpDesc* desc,
                               const TensorDesc* inDesc, const void* inData,
                               uint32_t workspaceBytes, void* workspace, const TensorDesc* outDesc,
                               void* outData);

KernelStatus kl_nn_upsample_output_shape(const TensorDesc* input, uint32_t scale,
                                         uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_nn_upsample_check(const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_nn_upsample_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                          const TensorDesc* output);
KernelStatus kl_nn_upsample_forward(KernelHandle* handle, const float* alpha,
                                    const TensorDesc* inDesc, const void* inData, uint32_t scale,
                                    const float* beta, const TensorDesc* outDesc, void* outData);

#ifdef __cplusplus
}
#endif

#endif /* KL_RESAMPLE_H */
