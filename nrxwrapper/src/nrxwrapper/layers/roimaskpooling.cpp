/*
 * Max-pools each region row into a fixed grid of pooled_w x pooled_h bins per channel. Either
 * parser fills the parameter fields; calculate() and init() both size the output through shape(),
 * and forward() then relies on those checked sizes. For each row it derives an outer and an inner
 * rectangle from the same centre, scales both to map cells and rounds them. Each bin takes the
 * largest cell of the outer one, with cells of the inner one counted as zero.
 */
#include "nrxwrapper/layers/roimaskpooling.h"

#include <cmath>
#include <cstring>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/roi_rows.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// Rows are w x h x c values apart and must hold five; the bins divide by the pooled sizes.
void shape(const ROIMaskPoolingParameter& p, const Tensor& features, const Tensor& rois,
           Tensor& output) {
  // Widening the first factor forms the product in 64 bits, where a 32-bit one could wrap to a
  // small value.
  require(uint64_t(rois.w()) * rois.h() * rois.c() >= roi::kRowValues);
  // Tested while still signed: after the casts below a negative size would pass as a huge one.
  require(p.pooled_w > 0 && p.pooled_h > 0);
  output.reshape(static_cast<uint32_t>(p.pooled_w), static_cast<uint32_t>(p.pooled_h), features.c(),
                 rois.n());
}

}  // namespace

void ROIMaskPoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ROIMaskPoolingParameter& p = layer.roi_mask_pooling_param();
  pooled_h = p.pooled_h();
  pooled_w = p.pooled_w();
  spatial_scale = p.spatial_scale();
  half_part = p.half_part();
  roi_scale = p.roi_scale();
  mask_scale = p.mask_scale();
}

void ROIMaskPoolingParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "roi_mask_pooling_param");
  // A missing pooled size becomes 0, which parses but then fails the check in shape().
  if (!block.getInt("pooled_h", pooled_h)) pooled_h = 0;
  if (!block.getInt("pooled_w", pooled_w)) pooled_w = 0;
  if (!block.getInt("half_part", half_part)) half_part = 0;
  if (!block.getFloat("spatial_scale", spatial_scale)) spatial_scale = 1.0f;
  if (!block.getFloat("roi_scale", roi_scale)) roi_scale = 1.0f;
  if (!block.getFloat("mask_scale", mask_scale)) mask_scale = 0.0f;
}

void ROIMaskPoolingParameter::calculate() { shape(*this, *bottoms[0], *bottoms[1], *tops[0]); }

void ROIMaskPooling::init() {
  shape(*paramAs<ROIMaskPoolingParameter>(), *bottoms[0], *bottoms[1], *tops[0]);
}

void ROIMaskPooling::forward() {
  const auto* p = paramAs<ROIMaskPoolingParameter>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  Tensor& output = *tops[0];
  if (output.desc.count == 0) return;
  const int64_t PW = p->pooled_w, PH = p->pooled_h;
  const int64_t W = features.w(), H = features.h();
  const uint32_t C = features.c(), N = features.n();
  const size_t stride = size_t(rois.w()) * rois.h() * rois.c();
  const uint32_t R = output.n();
  const float scale = p->spatial_scale, rs = p->roi_scale, ms = p->mask_scale;
  const size_t plane = size_t(W) * size_t(H), bins = size_t(PW) * size_t(PH);
  const float* in = features.floatData();
  const float* rows = rois.floatData();
  float* out = output.floatData();

  for (uint32_t r = 0; r < R; ++r) {
    const float* row = rows + size_t(r) * stride;
    float* o = out + size_t(r) * C * bins;
    uint32_t b = 0;
    // Must come before b is used to find the image. The whole C x bins block is zeroed, since the
    // loops below are skipped.
    if (!roi::batchIndex(row[0], N, &b) || !roi::cornersAreNumbers(row)) {
      std::memset(o, 0, size_t(C) * bins * sizeof(float));
      continue;
    }
    const float x1 = row[1], y1 = row[2], x2 = row[3], y2 = row[4];
    // Corners are inclusive: x1 = 10, x2 = 19 gives w = 10. Reversed corners count as size 1.
    float h = y2 - y1 + 1.0f, w = x2 - x1 + 1.0f;
    if (h < 1.0f) h = 1.0f;
    if (w < 1.0f) w = 1.0f;
    const float cy = (y1 + y2) * 0.5f, cx = (x1 + x2) * 0.5f;
    float xs = cx - w * rs * 0.5f, xe = cx + w * rs * 0.5f;
    float ys = cy - h * rs * 0.5f, ye = cy + h * rs * 0.5f;
    // The cut follows the enlargement: with corners 10 and 19 and roi_scale 2 the span is 4.5 to
    // 24.5, and half 1 keeps 4.5 to 14.5.
    switch (p->half_part) {
      case 1:
        xe = cx;
        break;
      case 2:
        xs = cx;
        break;
      case 3:
        ye = cy;
        break;
      case 4:
        ys = cy;
        break;
      default:
        break;
    }
    // Infinite corners or scales make NaN from here on; such a region pools nothing.
    const float fsw = xs * scale, few = xe * scale, fsh = ys * scale, feh = ye * scale;
    // Built from the centre and the unscaled size, so neither roi_scale nor half_part moves the
    // inner rectangle.
    const float fmsw = (cx - w * ms * 0.5f) * scale, fmew = (cx + w * ms * 0.5f) * scale;
    const float fmsh = (cy - h * ms * 0.5f) * scale, fmeh = (cy + h * ms * 0.5f) * scale;
    // roundCoordinate() must not see NaN. The inner edges count even when no mask is in use.
    if (std::isnan(fsw) || std::isnan(few) || std::isnan(fsh) || std::isnan(feh) ||
        std::isnan(fmsw) || std::isnan(fmew) || std::isnan(fmsh) || std::isnan(fmeh)) {
      std::memset(o, 0, size_t(C) * bins * sizeof(float));
      continue;
    }
    const int64_t rsw = roi::roundCoordinate(fsw), rew = roi::roundCoordinate(few);
    const int64_t rsh = roi::roundCoordinate(fsh), reh = roi::roundCoordinate(feh);
    const int64_t msw = roi::roundCoordinate(fmsw), mew = roi::roundCoordinate(fmew);
    const int64_t msh = roi::roundCoordinate(fmsh), meh = roi::roundCoordinate(fmeh);
    // Needed because a mask_scale of 0 still rounds to a rectangle one cell wide and high, which
    // would blank the centre cell.
    const bool masked = ms > 0.0f;
    // Both end cells belong to the region, and it spans at least one cell: 2 to 8 gives 7.
    const float roiW = static_cast<float>(rew - rsw + 1 > 1 ? rew - rsw + 1 : 1);
    const float roiH = static_cast<float>(reh - rsh + 1 > 1 ? reh - rsh + 1 : 1);
    const float binW = roiW / static_cast<float>(PW), binH = roiH / static_cast<float>(PH);
    const float* image = in + size_t(b) * C * plane;
    for (int64_t ph = 0; ph < PH; ++ph) {
      // The start rounds down and the end up, so neighbouring bins may share cells: 7 cells in 2
      // bins give offsets [0, 4) and [3, 7). The end is exclusive, hence the clamp to H and not H
      // - 1. A bin wholly off the map gets two equal ends and is empty.
      const int64_t hs =
          roi::clampIndex(roi::floorCoordinate(static_cast<float>(ph) * binH) + rsh, 0, H);
      const int64_t he =
          roi::clampIndex(roi::ceilCoordinate(static_cast<float>(ph + 1) * binH) + rsh, 0, H);
      for (int64_t pw = 0; pw < PW; ++pw) {
        const int64_t ws =
            roi::clampIndex(roi::floorCoordinate(static_cast<float>(pw) * binW) + rsw, 0, W);
        const int64_t we =
            roi::clampIndex(roi::ceilCoordinate(static_cast<float>(pw + 1) * binW) + rsw, 0, W);
        const size_t k = size_t(ph * PW + pw);
        const bool empty = he <= hs || we <= ws;
        for (uint32_t c = 0; c < C; ++c) {
          if (empty) {
            o[c * bins + k] = 0.0f;
            continue;
          }
          const float* s = image + size_t(c) * plane;
          // Starting this low lets a bin of negative cells keep its negative maximum.
          float m = -3.4028235e38f;
          for (int64_t y = hs; y < he; ++y) {
            // Mask bounds are inclusive at both ends, unlike the bin's.
            const bool rowMasked = masked && y >= msh && y <= meh;
            for (int64_t x = ws; x < we; ++x) {
              // A masked cell takes part as 0 and is not skipped: cells -3 and -1 plus a masked
              // one give 0.
              const float v = rowMasked && x >= msw && x <= mew ? 0.0f : s[y * W + x];
              if (v > m) m = v;
            }
          }
          o[c * bins + k] = m;
        }
      }
    }
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ROIMaskPooling, hpc::nrxwrapper::ROIMaskPooling)
NRX_DEFINE_PARAMETER_CREATOR(ROIMaskPooling, hpc::nrxwrapper::ROIMaskPoolingParameter)
