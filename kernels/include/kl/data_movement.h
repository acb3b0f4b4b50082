/* Operators that move blocks of a tensor without arithmetic beyond an alpha/beta blend:
 * sequence reverse, concatenation, slicing and centred cropping. */
#ifndef KL_DATA_MOVEMENT_H
#define KL_DATA_MOVEMENT_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reverse: every sequence of a (W, H, N, T) batch reversed in time within the span its
 * markers give (marker -L starts a sequence of L frames, 1.0 continues it, 0 ends the column).
 * out = alpha * reversed in + beta * out; beta 0 does not read out. 255 when a sequence's
 * marked length disagrees with its run of continuation markers. */
KernelStatus kl_reverse_check(const TensorDesc* markers, const TensorDesc* input,
                              const TensorDesc* output);
KernelStatus kl_reverse_forward(KernelHandle* handle, const float* alpha,
                                const TensorDesc* markersDesc, const void* markersData,
                                const TensorDesc* inputDesc, const void* inputData,
                                const float* beta, const TensorDesc* outputDesc, void* outputData);

/* Concat: count rank-4 tensors joined along dimension axis (0 .. 3, innermost first).
 * inputs / inDescs are arrays of count descriptor pointers, inData of count data pointers. */
KernelStatus kl_concat_output_shape(uint32_t axis, uint32_t count, const TensorDesc* const* inputs,
                                    uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_concat_check(uint32_t axis, uint32_t count, const TensorDesc* const* inputs,
                             const TensorDesc* output);
KernelStatus kl_concat_forward_check(KernelHandle* handle, uint32_t count,
                                     const TensorDesc* const* inputs, const TensorDesc* output);
KernelStatus kl_concat_forward(KernelHandle* handle, uint32_t axis, const float* alpha,
                               uint32_t count, const TensorDesc* const* inDescs,
                               const void* const* inData, const float* beta,
                               const TensorDesc* outDesc, void* outData);

/* Slice: one tensor cut into count parts along dimension rank - 1 - axis (axis counted from
 * the outermost). With point_count > 0 the parts end at the given points (count must be
 * point_count + 1); with point_count 0 the parts are equal. out_dims receives count groups of
 * four extents. The forward copies elements of any type. */
KernelStatus kl_slice_output_shape(uint32_t axis, uint32_t count, uint32_t point_count,
                                   const uint32_t* points, const TensorDesc* input,
                                   uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_slice_forward(KernelHandle* handle, uint32_t axis, uint32_t count,
                              const TensorDesc* inDesc, const void* inData,
                              const TensorDesc* const* outDescs, void* const* outData);

/* Crop: a centred window of the two innermost dimensions. Mode 0 is the only one computed;
 * mode 1 is refused when set. */
typedef struct CropDesc CropDesc;
KernelStatus kl_crop_desc_create(CropDesc** out);
KernelStatus kl_crop_desc_destroy(CropDesc* desc);
KernelStatus kl_crop_desc_set(CropDesc* desc, uint32_t mode, uint32_t width, uint32_t height);
KernelStatus kl_crop_output_shape(const CropDesc* desc, const TensorDesc* input, uint32_t* out_rank,
                                  uint32_t* out_dims);
KernelStatus kl_crop_check(const CropDesc* desc, const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_crop_forward_check(KernelHandle* handle, const CropDesc* desc,
                                   const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_crop_forward(KernelHandle* handle, const CropDesc* desc, const float* alpha,
                             const TensorDesc* inDesc, const void* inData, const float* beta,
                             const TensorDesc* outDesc, void* outData);

#ifdef __cplusplus
}
#endif

#endif /* KL_DATA_MOVEMENT_H */
