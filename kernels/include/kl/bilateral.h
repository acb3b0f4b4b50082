/* Bilateral-grid operators. Slicing, BilateralSlicing and BilateralSliceApply: descriptor,
 * output shape and check (their layers compute). AdaptiveBilateralSliceApply: per pixel, an
 * affine colour transform sampled from the grid at a depth given by a guide image and a
 * per-cell offset and scale, applied to the input. */
#ifndef KL_BILATERAL_H
#define KL_BILATERAL_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The struct is incomplete here, so callers only hold a pointer and get and release it through the
   create and destroy calls. One type serves three operators, so the setter used has to match the
   shape and check functions called afterwards. */
typedef struct SlicingDesc SlicingDesc;
KernelStatus kl_slicing_desc_create(SlicingDesc** out);
KernelStatus kl_slicing_desc_destroy(SlicingDesc* desc);
KernelStatus kl_slicing_desc_set(SlicingDesc* desc, uint32_t coefficient_len, int32_t depth_d,
                                 float scale_x, float scale_y, int32_t offset_x, int32_t offset_y,
                                 int32_t offset_z);
KernelStatus kl_bilateral_slicing_desc_set(SlicingDesc* desc, uint32_t coefficient_len);
/* Needs the input's descriptor already at set time; the matching shape and check calls take an
   input descriptor again. */
KernelStatus kl_bilateral_slice_apply_desc_set(SlicingDesc* desc, const TensorDesc* input,
                                               uint32_t coefficient_count, uint8_t has_offset);
/* The result goes to caller storage, and no capacity is passed for out_dims, so the array must
   have room for the largest rank. */
KernelStatus kl_slicing_output_shape(const SlicingDesc* desc, const TensorDesc* guide,
                                     uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_bilateral_slice_apply_output_shape(const SlicingDesc* desc, const TensorDesc* guide,
                                                   const TensorDesc* input, uint32_t* out_rank,
                                                   uint32_t* out_dims);
KernelStatus kl_slicing_check(const SlicingDesc* desc, const TensorDesc* guide,
                              const TensorDesc* grid, const TensorDesc* output);
KernelStatus kl_bilateral_slicing_check(const SlicingDesc* desc, const TensorDesc* guide,
                                        const TensorDesc* grid, const TensorDesc* output);
/* Order is guide, grid, input, output. All four share one pointer type, so swapped arguments still
   compile. */
KernelStatus kl_bilateral_slice_apply_check(const SlicingDesc* desc, const TensorDesc* guide,
                                            const TensorDesc* grid, const TensorDesc* input,
                                            const TensorDesc* output);

typedef struct AdaptiveBilateralSliceApplyDesc AdaptiveBilateralSliceApplyDesc;
KernelStatus kl_adaptive_bilateral_slice_apply_desc_create(AdaptiveBilateralSliceApplyDesc** out);
KernelStatus kl_adaptive_bilateral_slice_apply_desc_destroy(AdaptiveBilateralSliceApplyDesc* desc);
/* gd is the grid's depth: its third dimension is C(C+1)gd. With C = 3 and gd = 8 that is 3 * 4 * 8
   = 96, twelve affine coefficients per depth step. */
KernelStatus kl_adaptive_bilateral_slice_apply_desc_set(AdaptiveBilateralSliceApplyDesc* desc,
                                                        uint32_t gd);
KernelStatus kl_adaptive_bilateral_slice_apply_output_shape(
    const AdaptiveBilateralSliceApplyDesc* desc, const TensorDesc* input, uint32_t* out_rank,
    uint32_t* out_dims);
/* Takes no descriptor object, so gd is not available to this check; the forward check below
   receives it. */
KernelStatus kl_adaptive_bilateral_slice_apply_check(const TensorDesc* grid,
                                                     const TensorDesc* input,
                                                     const TensorDesc* output);
/* Takes the forward call's handle and descriptors without its buffers. Guide, offset and scale
   have no descriptors in either call, so the caller must size them from the input and grid
   extents. */
KernelStatus kl_adaptive_bilateral_slice_apply_forward_check(
    const KernelHandle* handle, const AdaptiveBilateralSliceApplyDesc* desc, const TensorDesc* grid,
    const TensorDesc* input, const TensorDesc* output);
/* grid (gw, gh, C(C+1)gd, N); guide W x H per image; offset and scale gw x gh per image. */
KernelStatus kl_adaptive_bilateral_slice_apply_forward(
    KernelHandle* handle, const AdaptiveBilateralSliceApplyDesc* desc, const TensorDesc* grid_desc,
    const TensorDesc* inDesc, const void* grid, const void* guide, const void* offset,
    const void* scale, const void* input, const TensorDesc* outDesc, void* output);

#ifdef __cplusplus
}
#endif

#endif /* KL_BILATERAL_H */
