/* PriorBox: the fixed prior boxes of every feature-map cell with their variances. RpnProposal:
 * the parameter record and output shapes of a region-proposal step (computed by its layer). */
#ifndef KL_PRIOR_BOX_H
#define KL_PRIOR_BOX_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives C callers two operators whose descriptors are opaque, so they are held by pointer and
   created, filled and destroyed through calls. A PriorBox descriptor is created and set, then
   passed with the feature and image tensor descriptors to the shape query, the checks and the
   forward. The region-proposal descriptor has the same life cycle but feeds a shape query and a
   check, with no forward here. */
typedef struct PriorBoxDesc PriorBoxDesc;

KernelStatus kl_prior_box_desc_create(PriorBoxDesc** out);
KernelStatus kl_prior_box_desc_destroy(PriorBoxDesc* desc);
/* ratios may be null with ratio_count 0; variances null with variance_count 0 (0.1). */
KernelStatus kl_prior_box_desc_set(PriorBoxDesc* desc, float min_size, float max_size,
                                   const float* ratios, int32_t ratio_count, const float* variances,
                                   int32_t variance_count, uint8_t flip, uint8_t clip);
/* The struct is incomplete for callers, so plain assignment does not compile and copies go through
   here. The source comes first, the reverse of memcpy, and dst must already point to a descriptor. */
KernelStatus kl_prior_box_desc_copy(const PriorBoxDesc* src, PriorBoxDesc* dst);
KernelStatus kl_prior_box_output_shape(const PriorBoxDesc* desc, const TensorDesc* feature,
                                       const TensorDesc* image, uint32_t* out_rank,
                                       uint32_t* out_dims);
KernelStatus kl_prior_box_check(const PriorBoxDesc* desc, const TensorDesc* feature,
                                const TensorDesc* image, const TensorDesc* output);
KernelStatus kl_prior_box_forward_check(const KernelHandle* handle, const PriorBoxDesc* desc,
                                        const TensorDesc* feature, const TensorDesc* image,
                                        const TensorDesc* output);
/* Takes the handle non-const, unlike the check above: code holding a const handle can check but
   not run. */
KernelStatus kl_prior_box_forward(KernelHandle* handle, const PriorBoxDesc* desc,
                                  const float* alpha, const TensorDesc* feature,
                                  const TensorDesc* image, const float* beta,
                                  const TensorDesc* output_desc, void* output_data);

typedef struct RpnProposalDesc RpnProposalDesc;

KernelStatus kl_rpn_proposal_desc_create(RpnProposalDesc** out);
KernelStatus kl_rpn_proposal_desc_destroy(RpnProposalDesc* desc);
/* The two counts are neighbours of one type, as are the two floats, so swapped arguments still
   compile. */
KernelStatus kl_rpn_proposal_desc_set(RpnProposalDesc* desc, int32_t rpn_pre_nms_top_n,
                                      int32_t rpn_post_nms_top_n, float rpn_min_size,
                                      float rpn_nms_thresh);
/* A single out_rank is returned beside the two extent arrays. The tensor precedes the descriptor
   here, unlike in the PriorBox query. */
KernelStatus kl_rpn_proposal_output_shape(const TensorDesc* input, const RpnProposalDesc* desc,
                                          uint32_t count_a, uint32_t count_b, uint32_t* out_rank,
                                          uint32_t* proposal_dims, uint32_t* anchor_dims);
KernelStatus kl_rpn_proposal_check(const RpnProposalDesc* desc, const TensorDesc* input1,
                                   const TensorDesc* input2, const TensorDesc* input3,
                                   const TensorDesc* output);

#ifdef __cplusplus
}
#endif

#endif /* KL_PRIOR_BOX_H */
