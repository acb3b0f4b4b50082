// ROIPooling and PSROIPooling.
#include "kl/roi_pooling.h"

#include <cmath>
#include <cstdlib>

#include "op_util.h"
#include "ov/coordinates.h"

using namespace kl::detail;

// Max-pools regions of interest from a feature map into a fixed grid, and holds the descriptor,
// shape and check functions for a second, position-sensitive variant. A descriptor is created
// zeroed, filled by its set call, and then read by the shape rule and the pooling forward. That
// forward scales each region to feature-map pixels, splits it into bins, and records each bin's
// maximum and its position in two caller-supplied workspaces. Only after all regions are done are
// the values blended into the output with alpha and beta.
struct ROIPoolingDesc {
  uint32_t pooled_w;
  uint32_t pooled_h;
  float spatial_scale;
};

// Unlike the plain variant, this carries its own output channel count, which the shape rule
// reports in place of the input's.
struct PSROIPoolingDesc {
  uint32_t output_dim;
  uint32_t pooled_w;
  uint32_t pooled_h;
  float spatial_scale;
};

namespace {

// Shared by both descriptor types. calloc leaves each field 0, so a descriptor that was never set
// yields an output shape with zero width and height. The destroy calls release the memory with
// free.
template <class D>
KernelStatus createDesc(D** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<D*>(std::calloc(1, sizeof(D)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *out = d;
  return KL_STATUS_SUCCESS;
}

// ROI coordinates are network outputs: keep them in a range where the bin arithmetic
// below is exact in 64-bit integers, and round halves away from zero.
int64_t scaledCoordinate(float scale, float v) {
  // With scale 0.0625, v = 40 gives 2.5 and rounds to 3, while v = -40 rounds to -3. The limit is
  // applied before the cast because converting an out-of-range float to an integer is undefined.
  return static_cast<int64_t>(std::round(ov::limitCoordinate(scale * v)));
}

// hi itself is allowed, because the results serve as bounds of half-open ranges.
int64_t clampTo(int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

}  // namespace

extern "C" {

KernelStatus kl_roi_pooling_desc_create(ROIPoolingDesc** out) { return createDesc(out); }

KernelStatus kl_roi_pooling_desc_destroy(ROIPoolingDesc* desc) {
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_roi_pooling_desc_set(ROIPoolingDesc* desc, uint32_t pooled_w, uint32_t pooled_h,
                                     float spatial_scale) {
  // Written as a negated comparison so that a NaN scale is refused too.
  if (!desc || pooled_w == 0 || pooled_h == 0 || !(spatial_scale > 0.0f))
    return KL_STATUS_BAD_PARAM;
  *desc = {pooled_w, pooled_h, spatial_scale};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_roi_pooling_desc_get(const ROIPoolingDesc* desc, uint32_t* pooled_w,
                                     uint32_t* pooled_h, float* spatial_scale) {
  if (!desc || !pooled_w || !pooled_h || !spatial_scale) return KL_STATUS_BAD_PARAM;
  *pooled_w = desc->pooled_w;
  *pooled_h = desc->pooled_h;
  *spatial_scale = desc->spatial_scale;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_roi_pooling_desc_copy(const ROIPoolingDesc* src, ROIPoolingDesc* dst) {
  if (!src || !dst) return KL_STATUS_BAD_PARAM;
  *dst = *src;
  return KL_STATUS_SUCCESS;
}

// The result holds one PW x PH grid per channel and region: channels come from the input, and the
// last extent is the number of regions, not the batch size.
KernelStatus kl_roi_pooling_output_shape(const ROIPoolingDesc* desc, const TensorDesc* input,
                                         const TensorDesc* rois, uint32_t* out_rank,
                                         uint32_t* out_dims) {
  if (!desc || !input || !rois || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  *out_rank = 4;
  out_dims[0] = desc->pooled_w;
  out_dims[1] = desc->pooled_h;
  out_dims[2] = dim4(input, 2);
  out_dims[3] = dim4(rois, 1);
  return KL_STATUS_SUCCESS;
}

// Covers ranks and the input and region types only. The forward compares the output's extents and
// type itself.
KernelStatus kl_roi_pooling_check(const ROIPoolingDesc* desc, const TensorDesc* input,
                                  const TensorDesc* rois, const TensorDesc* output) {
  if (!desc || !input || !rois || !output) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || rois->rank != 2 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || rois->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_roi_pooling_workspace_size(const KernelHandle* handle, const ROIPoolingDesc* desc,
                                           const TensorDesc* input, const TensorDesc* rois,
                                           const TensorDesc* output, uint32_t* value_bytes,
                                           uint32_t* index_bytes) {
  // Null arguments give success with neither size written, so the caller cannot take the status as
  // proof that the sizes are set.
  if (!handle || !desc || !input || !rois || !output || !value_bytes || !index_bytes)
    return KL_STATUS_SUCCESS;
  const uint64_t k = output->count;
  // Each output element needs one value of the output's type and one 4-byte index.
  const uint64_t v = k * kl_data_type_size(output->dataType), i = k * 4;
  if (v > UINT32_MAX || i > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *index_bytes = static_cast<uint32_t>(i);
  *value_bytes = static_cast<uint32_t>(v);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_roi_pooling_forward(KernelHandle* /*handle*/, const ROIPoolingDesc* desc,
                                    const float* alpha, const TensorDesc* input_desc,
                                    const void* input_data, const TensorDesc* rois_desc,
                                    const void* rois_data, const float* beta,
                                    const TensorDesc* output_desc, void* output_data,
                                    void* value_workspace, void* index_workspace) {
  if (!desc || !alpha || !beta || !input_desc || !rois_desc || !output_desc)
    return KL_STATUS_BAD_PARAM;
  if (input_desc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // Everything is addressed through the extents: the output must be the shape rule's.
  if (KernelStatus st = kl_roi_pooling_check(desc, input_desc, rois_desc, output_desc)) return st;
  if (!descConsistent(input_desc) || !descConsistent(rois_desc) || !descConsistent(output_desc) ||
      output_desc->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  const uint32_t W = input_desc->dims[0], H = input_desc->dims[1], C = input_desc->dims[2],
                 N = input_desc->dims[3];
  const uint32_t PW = desc->pooled_w, PH = desc->pooled_h;
  // Each region is a row of R floats: image index, x1, y1, x2, y2. Values beyond the fifth are
  // skipped by the stride but not read.
  const uint32_t R = rois_desc->dims[0], NR = rois_desc->dims[1];
  if (output_desc->dims[0] != PW || output_desc->dims[1] != PH || output_desc->dims[2] != C ||
      output_desc->dims[3] != NR || (NR > 0 && R < 5))
    return KL_STATUS_BAD_PARAM;
  const size_t K = output_desc->count;
  // An empty output returns before the pointer tests, so data and workspaces may be null then.
  if (K == 0) return KL_STATUS_SUCCESS;
  if (!input_data || !rois_data || !output_data || !value_workspace || !index_workspace)
    return KL_STATUS_BAD_PARAM;

  const float* in = static_cast<const float*>(input_data);
  const float* rois = static_cast<const float*>(rois_data);
  float* out = static_cast<float*>(output_data);
  float* val = static_cast<float*>(value_workspace);
  int32_t* idx = static_cast<int32_t*>(index_workspace);
  for (size_t i = 0; i < K; ++i) {
    // Starting at the lowest finite float lets negative maxima win, which a start at 0 would hide.
    // Index -1 stands for no maximum found.
    val[i] = -3.4028235e38f;
    idx[i] = -1;
  }
  const size_t plane = size_t(W) * H;
  const float scale = desc->spatial_scale;
  for (uint32_t n = 0; n < NR; ++n) {
    const float* roi = rois + size_t(n) * R;
    float* v = val + size_t(n) * C * PH * PW;
    int32_t* ix = idx + size_t(n) * C * PH * PW;
    // An ROI that names no image of the batch, or has NaN corners, pools nothing.
    const float bf = roi[0];
    // The bounds match the truncating cast below: values above -1 and below 0 become image 0, and
    // with N = 2 an index of 1.9 becomes image 1. A NaN index fails both comparisons and counts as
    // empty.
    bool empty = !(bf > -1.0f && bf < float(N));
    for (int k = 1; k < 5; ++k) empty = empty || std::isnan(roi[k]);
    if (empty) {
      // Replaces the starting value, which would otherwise reach the output as a huge negative
      // number. The indices already hold -1 from the initial fill.
      for (size_t i = 0; i < size_t(C) * PH * PW; ++i) v[i] = 0.0f;
      continue;
    }
    const uint32_t b = static_cast<uint32_t>(bf);
    const int64_t x1 = scaledCoordinate(scale, roi[1]), y1 = scaledCoordinate(scale, roi[2]);
    const int64_t x2 = scaledCoordinate(scale, roi[3]), y2 = scaledCoordinate(scale, roi[4]);
    // Both corners are inclusive, hence the + 1: x1 = 2 and x2 = 8 span 7 columns. Reversed
    // corners are raised to a size of 1 so that the bin sizes stay positive.
    const int64_t roiH = std::max<int64_t>(y2 - y1 + 1, 1),
                  roiW = std::max<int64_t>(x2 - x1 + 1, 1);
    // Bins keep a fractional size, so a 7-wide region pooled to 3 has bins of about 2.33 columns.
    const float binH = float(roiH) / float(PH), binW = float(roiW) / float(PW);
    for (uint32_t c = 0; c < C; ++c) {
      const float* p = in + (size_t(b) * C + c) * plane;
      for (uint32_t ph = 0; ph < PH; ++ph) {
        // Rounding the start down and the end up covers every pixel a bin touches, so neighbours
        // may overlap. The offset is added as an integer after rounding, and clamping then cuts
        // the bin to the image.
        const int64_t hs = clampTo(int64_t(std::floor(float(ph) * binH)) + y1, H);
        const int64_t he = clampTo(int64_t(std::ceil(float(ph + 1) * binH)) + y1, H);
        for (uint32_t pw = 0; pw < PW; ++pw) {
          // Continuing the example with x1 = 2 and a wide enough image, bin 0 covers columns 2 to
          // 4 and bin 1 covers columns 4 to 6, sharing column 4.
          const int64_t ws = clampTo(int64_t(std::floor(float(pw) * binW)) + x1, W);
          const int64_t we = clampTo(int64_t(std::ceil(float(pw + 1) * binW)) + x1, W);
          const size_t o = (size_t(c) * PH + ph) * PW + pw;
          // Clamping can leave nothing of a bin that lies outside the image. It then pools to 0
          // with no index.
          if (he <= hs || we <= ws) {
            v[o] = 0.0f;
            ix[o] = -1;
            continue;
          }
          for (int64_t h = hs; h < he; ++h)
            for (int64_t w = ws; w < we; ++w) {
              const float x = p[size_t(h) * W + size_t(w)];
              // The strict comparison keeps the first maximum in row order on ties, and a NaN
              // pixel is passed over because it never compares greater.
              if (x > v[o]) {
                v[o] = x;
                // The position is relative to its own channel plane, so a reader has to add the
                // image and channel offset.
                ix[o] = static_cast<int32_t>(h * W + w);
              }
            }
        }
      }
    }
  }
  const float a = *alpha, be = *beta;
  // With beta 0 the old output is not read, so uninitialised or NaN contents cannot leak into the
  // result. The value workspace keeps the maxima without alpha applied.
  for (size_t i = 0; i < K; ++i) out[i] = be == 0.0f ? a * val[i] : be * out[i] + a * val[i];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_psroi_pooling_desc_create(PSROIPoolingDesc** out) { return createDesc(out); }

KernelStatus kl_psroi_pooling_desc_destroy(PSROIPoolingDesc* desc) {
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

// All three sizes must be non-zero and the scale positive. A refused call leaves the descriptor
// unchanged.
KernelStatus kl_psroi_pooling_desc_set(PSROIPoolingDesc* desc, uint32_t output_dim,
                                       uint32_t pooled_w, uint32_t pooled_h, float spatial_scale) {
  if (!desc || output_dim == 0 || pooled_w == 0 || pooled_h == 0 || !(spatial_scale > 0.0f))
    return KL_STATUS_BAD_PARAM;
  *desc = {output_dim, pooled_w, pooled_h, spatial_scale};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_psroi_pooling_desc_get(const PSROIPoolingDesc* desc, uint32_t* output_dim,
                                       uint32_t* pooled_w, uint32_t* pooled_h,
                                       float* spatial_scale) {
  if (!desc || !output_dim || !pooled_w || !pooled_h || !spatial_scale) return KL_STATUS_BAD_PARAM;
  *output_dim = desc->output_dim;
  *pooled_w = desc->pooled_w;
  *pooled_h = desc->pooled_h;
  *spatial_scale = desc->spatial_scale;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_psroi_pooling_desc_copy(const PSROIPoolingDesc* src, PSROIPoolingDesc* dst) {
  if (!src || !dst) return KL_STATUS_BAD_PARAM;
  *dst = *src;
  return KL_STATUS_SUCCESS;
}

// The channel extent comes from the descriptor, and the input is only tested for null.
KernelStatus kl_psroi_pooling_output_shape(const PSROIPoolingDesc* desc, const TensorDesc* input,
                                           const TensorDesc* rois, uint32_t* out_rank,
                                           uint32_t* out_dims) {
  if (!desc || !input || !rois || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  *out_rank = 4;
  out_dims[0] = desc->pooled_w;
  out_dims[1] = desc->pooled_h;
  out_dims[2] = desc->output_dim;
  out_dims[3] = dim4(rois, 1);
  return KL_STATUS_SUCCESS;
}

// Stricter than the plain variant in that the output type must match as well. Extents are not
// compared with the descriptor, so agreement with the shape rule is left to the caller.
KernelStatus kl_psroi_pooling_check(const PSROIPoolingDesc* desc, const TensorDesc* input,
                                    const TensorDesc* rois, const TensorDesc* output) {
  if (!desc || !input || !rois || !output) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || rois->rank != 2 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || rois->dataType != input->dataType ||
      output->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
