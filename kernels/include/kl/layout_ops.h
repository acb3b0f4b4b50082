/* Operators that rearrange or re-describe a tensor: Permute, Exchange, Subpixel, and the shape
 * rules of Reshape and Tile. The computing forwards run on the caller's thread and compute
 * 32-bit floats only. */
#ifndef KL_LAYOUT_OPS_H
#define KL_LAYOUT_OPS_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Permute: order[k] is the input dimension that becomes output dimension k (innermost
 * first). The workspace holds the two stride arrays (rank * 8 bytes). */
KernelStatus kl_permute_output_shape(uint32_t rank, const uint32_t* order, const TensorDesc* input,
                                     uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_permute_check(uint32_t rank, const uint32_t* order, const TensorDesc* input,
                              const TensorDesc* output);
KernelStatus kl_permute_workspace_size(KernelHandle* handle, uint32_t rank, const uint32_t* order,
                                       const TensorDesc* input, const TensorDesc* output,
                                       uint32_t* bytes);
KernelStatus kl_permute_forward(KernelHandle* handle, uint32_t rank, const uint32_t* order,
                                const float* alpha, const TensorDesc* inDesc, const void* inData,
                                const float* beta, const TensorDesc* outDesc, void* outData,
                                void* workspace);

/* Exchange: the innermost dimension becomes the outermost (an R x W to W x R transpose). */
KernelStatus kl_exchange_output_shape(const TensorDesc* input, uint32_t* out_rank,
                                      uint32_t* out_dims);
KernelStatus kl_exchange_check(const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_exchange_forward_check(KernelHandle* handle, const TensorDesc* input,
                                       const TensorDesc* output);
KernelStatus kl_exchange_forward(KernelHandle* handle, const TensorDesc* inDesc, const void* inData,
                                 const TensorDesc* outDesc, void* outData);

/* Subpixel: direction 0 moves depth to space (channels / s^2, planes * s), direction 1 the
 * reverse. */
typedef struct SubpixelDesc SubpixelDesc;
KernelStatus kl_subpixel_desc_create(SubpixelDesc** out);
KernelStatus kl_subpixel_desc_destroy(SubpixelDesc* desc);
KernelStatus kl_subpixel_desc_set(SubpixelDesc* desc, uint32_t direction, uint32_t scale);
KernelStatus kl_subpixel_output_shape(const SubpixelDesc* desc, const TensorDesc* input,
                                      uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_subpixel_check(const SubpixelDesc* desc, const TensorDesc* input,
                               const TensorDesc* output);
KernelStatus kl_subpixel_forward_check(KernelHandle* handle, const SubpixelDesc* desc,
                                       const TensorDesc* input, const TensorDesc* output);
KernelStatus kl_subpixel_forward(KernelHandle* handle, const SubpixelDesc* desc,
                                 const TensorDesc* inDesc, const void* inData,
                                 const TensorDesc* outDesc, void* outData);

/* Reshape: shape holds shape_count values outermost first (positive: a dimension; 0: copy the
 * input's; -1 once: inferred) replacing num_axes input dimensions from axis (num_axes -1: to
 * the end). The new shape must hold exactly the input's elements. */
KernelStatus kl_reshape_output_shape(int32_t axis, int32_t num_axes, uint32_t shape_count,
                                     const int32_t* shape, const TensorDesc* input,
                                     uint32_t* out_rank, uint32_t* out_dims);

/* Tile: dimension axis (innermost first, default 2) repeated tiles times (default 2). */
typedef struct TileDesc TileDesc;
KernelStatus kl_tile_desc_create(TileDesc** out);
KernelStatus kl_tile_desc_destroy(TileDesc* desc);
KernelStatus kl_tile_desc_set(TileDesc* desc, uint32_t axis, uint32_t tiles);
KernelStatus kl_tile_output_shape(const TileDesc* desc, const TensorDesc* input, uint32_t* out_rank,
                                  uint32_t* out_dims);
KernelStatus kl_tile_check(const TileDesc* desc, const TensorDesc* input, const TensorDesc* output);

#ifdef __cplusplus
}
#endif

#endif /* KL_LAYOUT_OPS_H */
