// PriorBox and RpnProposal.
#include "kl/prior_box.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "op_util.h"

using namespace kl::detail;

// Places a fixed set of boxes at the centre of each feature map cell and writes their corners,
// relative to the image size, followed by a second row of variances. A descriptor is created
// zeroed, must be set before the check or the forward accepts it, and owns its ratio and variance
// lists until it is destroyed. Output shape, check and forward all take the row length from one
// helper, so they agree on the layout. For region proposals the code only keeps settings, derives
// shapes and checks descriptors.
struct PriorBoxDesc {
  float min_size;
  float max_size;
  // Allocated with malloc and owned by the descriptor. Once set, entry 0 is the implicit ratio 1,
  // and ratio_count includes it.
  float* ratios;
  int32_t ratio_count;
  // Equal to ratio_count, or one more when max_size adds a second square box.
  int32_t priors_per_cell;
  // Owned like ratios. Holds either one value for all coordinates or four, one per coordinate.
  float* variances;
  int32_t variance_count;
  uint8_t clip;
  uint8_t flip;
};

// Owns no memory, so a plain assignment or free is enough. Of these settings only
// rpn_post_nms_top_n is read here, for the output shape.
struct RpnProposalDesc {
  int32_t rpn_pre_nms_top_n;
  int32_t rpn_post_nms_top_n;
  float rpn_min_size;
  float rpn_nms_thresh;
};

namespace {

// Both float widths pass the checks, but kl_prior_box_forward writes 32-bit output only.
bool priorType(DataTypeCode t) { return t == KL_DATA_FLOAT64 || t == KL_DATA_FLOAT32; }

// The caller owns the returned copy; null means the allocation failed.
float* copyList(const float* src, int32_t n) {
  auto* p = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
  if (p) std::memcpy(p, src, sizeof(float) * size_t(n));
  return p;
}

// Floats of one output row, A x Wl x Hl x 4; UINT64_MAX when that exceeds 32 bits.
uint64_t rowFloats(const PriorBoxDesc* d, const TensorDesc* feature) {
  const uint64_t cells = uint64_t(dim4(feature, 0)) * dim4(feature, 1);
  // A descriptor that was never set has 0 priors per cell and so gets an empty row.
  const uint64_t a = d->priors_per_cell > 0 ? uint64_t(d->priors_per_cell) : 0;
  if (cells > UINT32_MAX || a > UINT32_MAX) return UINT64_MAX;
  // Four corner values per box: a 38 x 38 map with 6 priors needs 1444 * 6 * 4 = 34656 floats.
  const uint64_t n = cells * a * 4;
  return n > UINT32_MAX ? UINT64_MAX : n;
}

}  // namespace

extern "C" {

KernelStatus kl_prior_box_desc_create(PriorBoxDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  // Zeroed memory gives null lists and zero counts. kl_prior_box_check refuses that state, while
  // destroy can free it as it is.
  auto* d = static_cast<PriorBoxDesc*>(std::calloc(1, sizeof(PriorBoxDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *out = d;
  return KL_STATUS_SUCCESS;
}

// Null is accepted and counts as success, and free ignores lists that were never set.
KernelStatus kl_prior_box_desc_destroy(PriorBoxDesc* desc) {
  if (desc) {
    std::free(desc->ratios);
    std::free(desc->variances);
    std::free(desc);
  }
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_prior_box_desc_set(PriorBoxDesc* desc, float min_size, float max_size,
                                   const float* ratios, int32_t ratio_count, const float* variances,
                                   int32_t variance_count, uint8_t flip, uint8_t clip) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->min_size = min_size;
  desc->max_size = max_size;
  desc->clip = clip;
  desc->flip = flip;

  // Ratios come from a model pack: a negative count, or a ratio that is not a positive finite
  // number (its boxes would have infinite or NaN sides), is refused.
  if (ratio_count < 0 || (ratio_count > 0 && !ratios) || ratio_count > (1 << 24))
    return KL_STATUS_BAD_PARAM;
  const int32_t given = ratios ? ratio_count : 0;
  for (int32_t i = 0; i < given; ++i)
    if (!(ratios[i] > 0.0f) || !std::isfinite(ratios[i]) || !std::isfinite(1.0f / ratios[i]))
      return KL_STATUS_BAD_PARAM;
  // One entry for the implicit ratio 1, then each given ratio, doubled when flip adds the
  // reciprocals. The limit of 1 << 24 on the count keeps this sum inside int32_t.
  const int32_t n = 1 + (flip ? 2 * given : given);
  auto* list = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
  if (!list) return KL_STATUS_ALLOC_FAILED;
  list[0] = 1.0f;
  for (int32_t i = 0; i < given; ++i) {
    // Each ratio is followed directly by its reciprocal: ratios 2 and 4 with flip give the list 1,
    // 2, 0.5, 4, 0.25.
    if (flip) {
      list[1 + 2 * i] = ratios[i];
      list[2 + 2 * i] = 1.0f / ratios[i];
    } else {
      list[1 + i] = ratios[i];
    }
  }
  // Compares all pairs, as a duplicate would produce the same box twice. Giving 1 explicitly is
  // refused, because it is already entry 0, and so is giving both 2 and 0.5 with flip, since each
  // yields the other.
  for (int32_t j = 1; j < n; ++j)
    for (int32_t k = 0; k < j; ++k)
      if (static_cast<double>(std::fabs(list[j] - list[k])) < 1e-6) {
        std::free(list);
        return KL_STATUS_BAD_PARAM;
      }
  // A repeated set replaces the previous lists.
  std::free(desc->ratios);
  desc->ratios = list;
  desc->ratio_count = n;
  // A max_size above min_size adds one square box per cell. The forward repeats this condition,
  // and the two must stay the same or the boxes written would not match the row length.
  desc->priors_per_cell = (max_size > 0.0f && min_size < max_size) ? n + 1 : n;

  // With a variance_count of 0, a single 0.1 is used for all coordinates.
  float var[4] = {0.1f, 0.0f, 0.0f, 0.0f};
  int32_t vn = 1;
  if (variance_count == 1 || variance_count == 4) {
    if (!variances) return KL_STATUS_BAD_PARAM;
    for (int32_t i = 0; i < variance_count; ++i) {
      // NaN is no valid variance either.
      if (!(variances[i] >= 0.0f)) return KL_STATUS_BAD_PARAM;
      var[i] = variances[i];
    }
    vn = variance_count;
  } else if (variance_count != 0) {
    return KL_STATUS_BAD_PARAM;
  }
  // The copy is made before the old list is freed, so a failed allocation leaves the descriptor
  // with a valid list.
  float* v = copyList(var, vn);
  if (!v) return KL_STATUS_ALLOC_FAILED;
  std::free(desc->variances);
  desc->variances = v;
  desc->variance_count = vn;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_prior_box_desc_copy(const PriorBoxDesc* src, PriorBoxDesc* dst) {
  if (!src || !dst) return KL_STATUS_BAD_PARAM;
  float* r = nullptr;
  float* v = nullptr;
  // Both lists are copied before dst is touched, so a failed allocation leaves dst as it was. A
  // list missing in src stays null in dst.
  if (src->ratios && !(r = copyList(src->ratios, src->ratio_count))) return KL_STATUS_ALLOC_FAILED;
  if (src->variances && !(v = copyList(src->variances, src->variance_count))) {
    std::free(r);
    return KL_STATUS_ALLOC_FAILED;
  }
  std::free(dst->ratios);
  std::free(dst->variances);
  *dst = *src;
  // The struct assignment has copied the pointers of src. They are replaced by the fresh copies,
  // since otherwise both descriptors would free the same memory.
  dst->ratios = r;
  dst->variances = v;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_prior_box_output_shape(const PriorBoxDesc* desc, const TensorDesc* feature,
                                       const TensorDesc* image, uint32_t* out_rank,
                                       uint32_t* out_dims) {
  if (!desc || !feature || !image) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 3;
  // A caller that passes no out_dims gets the rank alone, without any look at the size.
  if (!out_dims) return KL_STATUS_SUCCESS;
  const uint64_t row = rowFloats(desc, feature);
  // The shape holds two rows, so both together must fit 32 bits. The overflow marker is caught
  // too: doubled it wraps to UINT64_MAX - 1, still far above the limit.
  if (row * 2 > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  // dims[0] is the length of one row; of the two rows in dims[1], the first holds the boxes and
  // the second the variances.
  out_dims[0] = static_cast<uint32_t>(row);
  out_dims[1] = 2;
  out_dims[2] = 1;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_prior_box_check(const PriorBoxDesc* desc, const TensorDesc* feature,
                                const TensorDesc* image, const TensorDesc* output) {
  if (!desc || !feature || !image || !output) return KL_STATUS_BAD_PARAM;
  // Refuses a descriptor that was created but never set. The negated comparison also turns away a
  // NaN min_size.
  if (!(desc->min_size > 0.0f) || !desc->ratios || desc->ratio_count == 0 ||
      desc->priors_per_cell == 0 || !desc->variances || desc->variance_count == 0)
    return KL_STATUS_BAD_PARAM;
  if (!priorType(feature->dataType) || image->dataType != feature->dataType ||
      output->dataType != feature->dataType)
    return KL_STATUS_BAD_PARAM;
  // The rank is tested first, so dims[2] belongs to the shape when it is read. An overflowing row
  // size cannot equal a 32-bit extent and fails here as well.
  if (output->rank < 3 || output->dims[2] != 1 || output->dims[1] != 2 ||
      uint64_t(output->dims[0]) != rowFloats(desc, feature))
    return KL_STATUS_BAD_PARAM;
  // Box coordinates are divided by the image extents.
  if (dim4(image, 0) == 0 || dim4(image, 1) == 0) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Looks for null arguments only; types, shapes and the descriptor's contents are the business of
// kl_prior_box_check.
KernelStatus kl_prior_box_forward_check(const KernelHandle* handle, const PriorBoxDesc* desc,
                                        const TensorDesc* feature, const TensorDesc* image,
                                        const TensorDesc* output) {
  if (!handle || !desc || !feature || !image || !output) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_prior_box_forward(KernelHandle* /*handle*/, const PriorBoxDesc* desc,
                                  const float* /*alpha*/, const TensorDesc* feature,
                                  const TensorDesc* image, const float* /*beta*/,
                                  const TensorDesc* output_desc, void* output_data) {
  if (!desc || !feature || !image || !output_desc) return KL_STATUS_BAD_PARAM;
  if (output_desc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The rows are written from the descriptor's lists and the feature grid: the output must
  // hold both rows of that size.
  if (!desc->ratios || !desc->variances || desc->priors_per_cell <= 0) return KL_STATUS_BAD_PARAM;
  const uint64_t row = rowFloats(desc, feature);
  if (row == UINT64_MAX || uint64_t(output_desc->count) < 2 * row ||
      uint64_t(output_desc->dims[0]) != row)
    return KL_STATUS_BAD_PARAM;
  const uint32_t Wl = dim4(feature, 0), Hl = dim4(feature, 1);
  const uint32_t Wi = dim4(image, 0), Hi = dim4(image, 1);
  // Priors per cell are positive here, so a row of 0 means an empty feature map. Returning now
  // keeps the divisions by Wl and Hl below away from zero.
  if (row == 0) return KL_STATUS_SUCCESS;
  if (Wi == 0 || Hi == 0 || !output_data) return KL_STATUS_BAD_PARAM;

  float* out = static_cast<float*>(output_data);
  // Image pixels per feature cell. An image 300 wide over 3 cells gives a step of 100 and centres
  // at 50, 150 and 250.
  const float stepW = float(Wi) / float(Wl), stepH = float(Hi) / float(Hl);
  const double wi = Wi, hi = Hi;
  const float minS = desc->min_size, maxS = desc->max_size;
  // Same condition as in kl_prior_box_desc_set, where it decided the number of priors per cell.
  const bool second = maxS > 0.0f && minS < maxS;
  float* o = out;
  // Turns a centre and a size in pixels into left, top, right and bottom as fractions of the
  // image, then moves on by four floats. Centre 150 and width 60 in a 300 wide image give 0.4 and
  // 0.6.
  auto put = [&](float cx, float cy, float bw, float bh) {
    o[0] = float((double(cx) - double(bw) / 2.0) / wi);
    o[1] = float((double(cy) - double(bh) / 2.0) / hi);
    o[2] = float((double(cx) + double(bw) / 2.0) / wi);
    o[3] = float((double(cy) + double(bh) / 2.0) / hi);
    o += 4;
  };
  // Boxes are laid out row by row, cell by cell, with all priors of a cell together. Each cell
  // starts with the min_size square, then the optional larger square, then the other ratios.
  for (uint32_t h = 0; h < Hl; ++h)
    for (uint32_t w = 0; w < Wl; ++w) {
      const float cx = float((double(w) + 0.5) * double(stepW));
      const float cy = float((double(h) + 0.5) * double(stepH));
      put(cx, cy, minS, minS);
      if (second) {
        // The side is the geometric mean of both sizes: 20 and 80 give sqrt(1600) = 40.
        const float s = std::sqrt(minS * maxS);
        put(cx, cy, s, s);
      }
      // Starts at 1 because entry 0, the ratio 1, is the min_size square already written.
      for (int32_t j = 1; j < desc->ratio_count; ++j) {
        const float r = desc->ratios[j];
        if (std::fabs(double(r) - 1.0) < 1e-6) continue;
        const double s = std::sqrt(double(r));
        // Width grows and height shrinks by the root of the ratio, so the area stays min_size
        // squared. A min_size of 30 with ratio 4 gives a box of 60 by 15.
        put(cx, cy, float(double(minS) * s), float(double(minS) / s));
      }
    }
  // Limits the box row to the image, 0 to 1. It runs before the variances are written and does not
  // touch their row.
  if (desc->clip)
    for (uint64_t i = 0; i < row; ++i) {
      if (out[i] < 0.0f) out[i] = 0.0f;
      if (out[i] > 1.0f) out[i] = 1.0f;
    }
  float* var = out + row;
  // The row length is a multiple of 4, so i % 4 is the coordinate within a box, in the order that
  // put writes them.
  for (uint64_t i = 0; i < row; ++i)
    var[i] = desc->variance_count == 1 ? desc->variances[0] : desc->variances[i % 4];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_rpn_proposal_desc_create(RpnProposalDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<RpnProposalDesc*>(std::calloc(1, sizeof(RpnProposalDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *out = d;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_rpn_proposal_desc_destroy(RpnProposalDesc* desc) {
  // Null is an error here, whereas kl_prior_box_desc_destroy accepts it.
  if (!desc) return KL_STATUS_BAD_PARAM;
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

// Stores the settings as given. A negative rpn_post_nms_top_n is refused only when the output
// shape is asked for.
KernelStatus kl_rpn_proposal_desc_set(RpnProposalDesc* desc, int32_t rpn_pre_nms_top_n,
                                      int32_t rpn_post_nms_top_n, float rpn_min_size,
                                      float rpn_nms_thresh) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = {rpn_pre_nms_top_n, rpn_post_nms_top_n, rpn_min_size, rpn_nms_thresh};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_rpn_proposal_output_shape(const TensorDesc* input, const RpnProposalDesc* desc,
                                          uint32_t count_a, uint32_t count_b, uint32_t* out_rank,
                                          uint32_t* proposal_dims, uint32_t* anchor_dims) {
  if (!input || !desc || input->rank != 4) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  // Both arrays are needed for the extents; if either is missing, only the rank is reported.
  if (!proposal_dims || !anchor_dims) return KL_STATUS_SUCCESS;
  // The counts become a tensor extent: refuse what no descriptor could hold.
  const uint64_t anchors = uint64_t(count_a) * count_b;
  if (desc->rpn_post_nms_top_n < 0 || anchors * 4 > UINT32_MAX ||
      uint64_t(desc->rpn_post_nms_top_n) * 6 > UINT32_MAX)
    return KL_STATUS_BAD_PARAM;
  // Six values for each proposal kept: with rpn_post_nms_top_n at 300 the shape is 1 x 1 x 6 x
  // 300.
  proposal_dims[0] = 1;
  proposal_dims[1] = 1;
  proposal_dims[2] = 6;
  proposal_dims[3] = static_cast<uint32_t>(desc->rpn_post_nms_top_n);
  // Four values per anchor, with count_a * count_b anchors: 9 and 100 give 4 x 900 x 1 x 1.
  anchor_dims[0] = 4;
  anchor_dims[1] = static_cast<uint32_t>(anchors);
  anchor_dims[2] = 1;
  anchor_dims[3] = 1;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_rpn_proposal_check(const RpnProposalDesc* desc, const TensorDesc* input1,
                                   const TensorDesc* input2, const TensorDesc* input3,
                                   const TensorDesc* output) {
  if (!desc || !input1 || !input2 || !input3 || !output) return KL_STATUS_BAD_PARAM;
  if (!priorType(input1->dataType) || !priorType(input2->dataType) || !priorType(input3->dataType))
    return KL_STATUS_BAD_PARAM;
  // The first two inputs must share the output's type. The third may be either float width, and
  // its rank is not restricted below.
  if (input1->dataType != output->dataType || input2->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  if (input1->rank != 4 || input2->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
