/* Correlation operators: Correlation (2-D displacement search between two feature maps),
 * Correlation1d (along the width, optionally one-sided and mean-normalised) and Correlation2d
 * (shape and check only). */
#ifndef KL_CORRELATION_OPS_H
#define KL_CORRELATION_OPS_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C entry points of three correlation operators, each reporting through a
   KernelStatus. Correlation and Correlation1d keep their parameters in an opaque descriptor that
   is created, filled by its set function and destroyed by the caller. The shape, workspace and
   forward calls take that descriptor as const, so one configured descriptor can serve repeated
   runs. A caller gets the output shape first, then the workspace size for that input and output,
   and passes both buffer and byte count to the forward. */
typedef struct CorrelationDesc CorrelationDesc;
KernelStatus kl_correlation_desc_create(CorrelationDesc** out);
KernelStatus kl_correlation_desc_destroy(CorrelationDesc* desc);
KernelStatus kl_correlation_desc_set(CorrelationDesc* desc, uint32_t pad, uint32_t kernel_size,
                                     uint32_t stride_1, uint32_t stride_2,
                                     uint32_t max_displacement, uint32_t type);
/* Needs the input's description but no data, so the output can be sized before either feature map
   exists. The rank and extents go to storage the caller provides. */
KernelStatus kl_correlation_output_shape(const CorrelationDesc* desc, const TensorDesc* input,
                                         uint32_t* out_rank, uint32_t* out_dims);
/* The byte count depends on the handle and both tensor descriptors as well as the parameters, so
   ask again when one of them changes. The forward receives it as workspaceBytes. */
KernelStatus kl_correlation_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                           const TensorDesc* output, const CorrelationDesc* desc,
                                           uint32_t* bytes);
/* Both inputs share inDesc. */
KernelStatus kl_correlation_forward(KernelHandle* handle, const float* alpha,
                                    const TensorDesc* inDesc, const void* in1Data,
                                    const void* in2Data, const CorrelationDesc* desc,
                                    uint32_t workspaceBytes, void* workspace, const float* beta,
                                    const TensorDesc* outDesc, void* outData);

/* A separate type from CorrelationDesc, so the two families' descriptors cannot be interchanged. */
typedef struct Correlation1dDesc Correlation1dDesc;
KernelStatus kl_correlation1d_desc_create(Correlation1dDesc** out);
KernelStatus kl_correlation1d_desc_destroy(Correlation1dDesc* desc);
KernelStatus kl_correlation1d_desc_set(Correlation1dDesc* desc, uint32_t pad, uint32_t kernel_size,
                                       uint32_t stride_1, uint32_t stride_2,
                                       uint32_t max_displacement, int32_t single_direction,
                                       uint32_t pad_shift, uint8_t mvn, uint32_t type);
KernelStatus kl_correlation1d_check(const Correlation1dDesc* desc, const TensorDesc* input,
                                    const TensorDesc* output);
KernelStatus kl_correlation1d_output_shape(const Correlation1dDesc* desc, const TensorDesc* input,
                                           uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_correlation1d_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                             const TensorDesc* output,
                                             const Correlation1dDesc* desc, uint32_t* bytes);
/* in1Data and in2Data are both read through inDesc, so the two maps must agree in shape and
   element type. */
KernelStatus kl_correlation1d_forward(KernelHandle* handle, const float* alpha,
                                      const TensorDesc* inDesc, const void* in1Data,
                                      const void* in2Data, const Correlation1dDesc* desc,
                                      uint32_t workspaceBytes, void* workspace, const float* beta,
                                      const TensorDesc* outDesc, void* outData);

/* Takes no descriptor: the result shape follows from the input and filter descriptions alone. */
KernelStatus kl_correlation2d_output_shape(const TensorDesc* input, const TensorDesc* filter,
                                           uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_correlation2d_check(const TensorDesc* input, const TensorDesc* filter,
                                    const TensorDesc* output);

#ifdef __cplusplus
}
#endif

#endif /* KL_CORRELATION_OPS_H */
