/* BTCostVolume: a stereo matching cost volume from a left and a right image, by the
 * sampling-insensitive dissimilarity of a clipped horizontal Sobel image and of the grey
 * image, summed over a 3 x 3 neighbourhood of the output grid; one plane per disparity. */
#ifndef KL_COST_VOLUME_H
#define KL_COST_VOLUME_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BTCostVolumeDesc BTCostVolumeDesc;
KernelStatus kl_bt_cost_volume_desc_create(BTCostVolumeDesc** out);
KernelStatus kl_bt_cost_volume_desc_destroy(BTCostVolumeDesc* desc);
/* type: 0 Sobel only, 1 image only, 2 both (image weighted 0.25). */
KernelStatus kl_bt_cost_volume_desc_set(BTCostVolumeDesc* desc, int32_t min_disparity,
                                        uint32_t disparity_num, uint32_t step_w, uint32_t step_h,
                                        uint32_t accumulate, uint32_t type);
KernelStatus kl_bt_cost_volume_output_shape(const BTCostVolumeDesc* desc, const TensorDesc* input,
                                            uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_bt_cost_volume_check(const BTCostVolumeDesc* desc, const TensorDesc* input,
                                     const TensorDesc* output);
KernelStatus kl_bt_cost_volume_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                              const TensorDesc* output,
                                              const BTCostVolumeDesc* desc, uint32_t* bytes);
/* Both images share inDesc. A pair whose right-image column falls outside the image costs the
 * largest value a pair can cost. */
KernelStatus kl_bt_cost_volume_forward(KernelHandle* handle, const float* alpha,
                                       const TensorDesc* inDesc, const void* leftData,
                                       const void* rightData, const BTCostVolumeDesc* desc,
                                       uint32_t workspaceBytes, void* workspace, const float* beta,
                                       const TensorDesc* outDesc, void* outData);

#ifdef __cplusplus
}
#endif

#endif /* KL_COST_VOLUME_H */
