/* ROIPooling: max pooling of each region of interest into a fixed grid of bins, per channel.
 * PSROIPooling: parameter record, shape and check (its layer computes). */
#ifndef KL_ROI_POOLING_H
#define KL_ROI_POOLING_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares a C interface built on opaque parameter records: a record is created, given its values,
   then passed with tensor descriptors to the shape, check, workspace and forward calls. A caller
   derives the output shape first, asks for the sizes of both workspaces, and hands those buffers
   to forward with the same descriptors. Tensor data enters only in forward, so the earlier calls
   work from shapes alone. */
typedef struct ROIPoolingDesc ROIPoolingDesc;

/* The return value carries the status, so the new record comes back through out; use it only after
   KL_STATUS_SUCCESS. */
KernelStatus kl_roi_pooling_desc_create(ROIPoolingDesc** out);
KernelStatus kl_roi_pooling_desc_destroy(ROIPoolingDesc* desc);
/* Width comes before height and both are uint32_t, so a swapped pair still compiles. */
KernelStatus kl_roi_pooling_desc_set(ROIPoolingDesc* desc, uint32_t pooled_w, uint32_t pooled_h,
                                     float spatial_scale);
KernelStatus kl_roi_pooling_desc_get(const ROIPoolingDesc* desc, uint32_t* pooled_w,
                                     uint32_t* pooled_h, float* spatial_scale);
/* Source first, destination second, the reverse of memcpy. dst is a plain pointer, so it must name
   a record that already exists. */
KernelStatus kl_roi_pooling_desc_copy(const ROIPoolingDesc* src, ROIPoolingDesc* dst);
KernelStatus kl_roi_pooling_output_shape(const ROIPoolingDesc* desc, const TensorDesc* input,
                                         const TensorDesc* rois, uint32_t* out_rank,
                                         uint32_t* out_dims);
KernelStatus kl_roi_pooling_check(const ROIPoolingDesc* desc, const TensorDesc* input,
                                  const TensorDesc* rois, const TensorDesc* output);
/* Values and indices have separate byte counts because forward takes two buffers; both are void
   pointers there, so the compiler cannot catch an exchange. */
KernelStatus kl_roi_pooling_workspace_size(const KernelHandle* handle, const ROIPoolingDesc* desc,
                                           const TensorDesc* input, const TensorDesc* rois,
                                           const TensorDesc* output, uint32_t* value_bytes,
                                           uint32_t* index_bytes);
/* An ROI whose batch index is not an image of the input, or whose coordinates are NaN,
 * pools nothing: its bins read 0 (times alpha) with index -1. */
KernelStatus kl_roi_pooling_forward(KernelHandle* handle, const ROIPoolingDesc* desc,
                                    const float* alpha, const TensorDesc* input_desc,
                                    const void* input_data, const TensorDesc* rois_desc,
                                    const void* rois_data, const float* beta,
                                    const TensorDesc* output_desc, void* output_data,
                                    void* value_workspace, void* index_workspace);

/* A type distinct from ROIPoolingDesc, so the records are not interchangeable although both carry
   pooled sizes and a spatial scale. */
typedef struct PSROIPoolingDesc PSROIPoolingDesc;

KernelStatus kl_psroi_pooling_desc_create(PSROIPoolingDesc** out);
KernelStatus kl_psroi_pooling_desc_destroy(PSROIPoolingDesc* desc);
/* output_dim precedes the pooled sizes, one argument more than kl_roi_pooling_desc_set takes. */
KernelStatus kl_psroi_pooling_desc_set(PSROIPoolingDesc* desc, uint32_t output_dim,
                                       uint32_t pooled_w, uint32_t pooled_h, float spatial_scale);
KernelStatus kl_psroi_pooling_desc_get(const PSROIPoolingDesc* desc, uint32_t* output_dim,
                                       uint32_t* pooled_w, uint32_t* pooled_h,
                                       float* spatial_scale);
KernelStatus kl_psroi_pooling_desc_copy(const PSROIPoolingDesc* src, PSROIPoolingDesc* dst);
KernelStatus kl_psroi_pooling_output_shape(const PSROIPoolingDesc* desc, const TensorDesc* input,
                                           const TensorDesc* rois, uint32_t* out_rank,
                                           uint32_t* out_dims);
KernelStatus kl_psroi_pooling_check(const PSROIPoolingDesc* desc, const TensorDesc* input,
                                    const TensorDesc* rois, const TensorDesc* output);

#ifdef __cplusplus
}
#endif

#endif /* KL_ROI_POOLING_H */
