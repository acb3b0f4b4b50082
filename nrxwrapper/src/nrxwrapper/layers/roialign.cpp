#include "nrxwrapper/layers/roialign.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/roi_rows.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

constexpr float kLowest = -3.4028235e38f;

void shape(const ROIAlignLayerParameter& p, const Tensor& features, const Tensor& rois,
           Tensor& output) {
  require(uint64_t(rois.w()) * rois.h() * rois.c() >= roi::kRowValues);
  require(p.pooled_w > 0 && p.pooled_h > 0);
  output.reshape(static_cast<uint32_t>(p.pooled_w), static_cast<uint32_t>(p.pooled_h), features.c(),
                 rois.n());
}

// One channel plane of the region's image, read with every index clamped into the map.
struct Plane {
  const float* data;
  int64_t W, H;
  float at(int64_t i, int64_t j) const {
    return data[roi::clampIndex(i, 0, H - 1) * W + roi::clampIndex(j, 0, W - 1)];
  }
};

// One coordinate of a corner: the one or two rows (columns) it lies between and their weights.
struct Axis {
  int64_t index[2];
  double weight[2];
  int count;
};

// The lower bin edge lo: fractional edges blend cells ceil(lo) - 1 and ceil(lo).
Axis lowerEdge(float lo, int64_t start) {
  if (lo < static_cast<float>(start)) {
    const float a = static_cast<float>(start) - lo;
    return {{start - 1, start}, {double(a), 1.0 - double(a)}, 2};
  }
  return {{start, start}, {1.0, 0.0}, 1};
}

// The upper bin edge hi: fractional edges blend cells floor(hi) and floor(hi) + 1.
Axis upperEdge(float hi, int64_t end) {
  if (hi > static_cast<float>(end)) {
    const float a = static_cast<float>(end + 1) - hi;
    return {{end, end + 1}, {double(a), 1.0 - double(a)}, 2};
  }
  return {{end, end}, {1.0, 0.0}, 1};
}

float corner(const Plane& s, const Axis& y, const Axis& x) {
  double v = 0.0;
  for (int r = 0; r < y.count; ++r)
    for (int c = 0; c < x.count; ++c)
      v += y.weight[r] * x.weight[c] * double(s.at(y.index[r], x.index[c]));
  return static_cast<float>(v);
}

float blend(float a, float near, float far) {
  return static_cast<float>(double(a) * double(near) + (1.0 - double(a)) * double(far));
}

// Keeps a bin coordinate within two cells of the map. Outside the map every index clamps to
// the border row or column, so this changes no candidate value; it keeps the integer bounds
// and the loops below small whatever the region holds.
float limitTo(float v, int64_t extent) {
  const float lo = -2.0f, hi = static_cast<float>(extent) + 1.0f;
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void ROIAlignLayerParameter::checkCounts() const {
  if (bottoms.size() != 2) throw std::invalid_argument("ROIAlign: The number of bottoms must be 2");
  if (tops.size() != 1) throw std::invalid_argument("ROIAlign: The number of tops must be 1");
}

void ROIAlignLayerParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ROIAlignParameter& p = layer.roi_align_param();
  pooled_h = static_cast<int32_t>(p.pooled_h());
  pooled_w = static_cast<int32_t>(p.pooled_w());
  spatial_scale = p.spatial_scale();
  checkCounts();
}

void ROIAlignLayerParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "roi_align_param");
  if (!block.getInt("pooled_h", pooled_h)) pooled_h = 0;
  if (!block.getInt("pooled_w", pooled_w)) pooled_w = 0;
  if (!block.getFloat("spatial_scale", spatial_scale)) spatial_scale = 1.0f;
  checkCounts();
}

void ROIAlignLayerParameter::calculate() { shape(*this, *bottoms[0], *bottoms[1], *tops[0]); }

void ROIAlignLayer::init() {
  shape(*paramAs<ROIAlignLayerParameter>(), *bottoms[0], *bottoms[1], *tops[0]);
}

void ROIAlignLayer::forward() {
  const auto* p = paramAs<ROIAlignLayerParameter>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  Tensor& output = *tops[0];
  if (output.desc.count == 0) return;
  const int64_t PW = p->pooled_w, PH = p->pooled_h;
  const int64_t W = features.w(), H = features.h();
  const uint32_t C = features.c(), N = features.n();
  const size_t stride = size_t(rois.w()) * rois.h() * rois.c();
  const uint32_t R = output.n();
  const float scale = p->spatial_scale;
  const size_t plane = size_t(W) * size_t(H), bins = size_t(PW) * size_t(PH);
  const float* in = features.floatData();
  const float* rows = rois.floatData();
  float* out = output.floatData();

  for (uint32_t r = 0; r < R; ++r) {
    const float* row = rows + size_t(r) * stride;
    float* o = out + size_t(r) * C * bins;
    uint32_t b = 0;
    const float sx = scale * row[1], sy = scale * row[2];
    float roiW = scale * row[3] - sx, roiH = scale * row[4] - sy;
    if (roiW < 0.0f) roiW = 0.0f;
    if (roiH < 0.0f) roiH = 0.0f;
    // A region that names no image, or whose scaled corners are not finite, pools nothing.
    if (!roi::batchIndex(row[0], N, &b) || !std::isfinite(sx) || !std::isfinite(sy) ||
        !std::isfinite(roiW) || !std::isfinite(roiH) || plane == 0) {
      std::memset(o, 0, size_t(C) * bins * sizeof(float));
      continue;
    }
    const float binW = roiW / static_cast<float>(PW), binH = roiH / static_cast<float>(PH);
    for (uint32_t c = 0; c < C; ++c) {
      const Plane s{in + (size_t(b) * C + c) * plane, W, H};
      for (int64_t ph = 0; ph < PH; ++ph) {
        const float ya = limitTo(sy + binH * static_cast<float>(ph), H);
        const float yb = limitTo(sy + binH * static_cast<float>(ph + 1), H);
        const int64_t hs = static_cast<int64_t>(std::ceil(ya));
        const int64_t he = static_cast<int64_t>(std::floor(yb));
        for (int64_t pw = 0; pw < PW; ++pw) {
          const float xa = limitTo(sx + binW * static_cast<float>(pw), W);
          const float xb = limitTo(sx + binW * static_cast<float>(pw + 1), W);
          const int64_t ws = static_cast<int64_t>(std::ceil(xa));
          const int64_t we = static_cast<int64_t>(std::floor(xb));
          float m = kLowest;
          auto take = [&m](float v) {
            if (v > m) m = v;
          };
          // Each range below is visited with its ends clamped into the map: clamping is
          // monotone, so the values seen are those of the clamped indices of the full range.
          const int64_t i0 = roi::clampIndex(hs, 0, H - 1), i1 = roi::clampIndex(he, 0, H - 1);
          const int64_t j0 = roi::clampIndex(ws, 0, W - 1), j1 = roi::clampIndex(we, 0, W - 1);
          const bool rowsInside = hs <= he, colsInside = ws <= we;
          if (rowsInside && colsInside)
            for (int64_t i = i0; i <= i1; ++i)
              for (int64_t j = j0; j <= j1; ++j) take(s.at(i, j));
          if (colsInside) {
            if (ya < static_cast<float>(hs)) {
              const float a = static_cast<float>(hs) - ya;
              for (int64_t j = j0; j <= j1; ++j) take(blend(a, s.at(hs - 1, j), s.at(hs, j)));
            }
            if (yb > static_cast<float>(he)) {
              const float a = static_cast<float>(he + 1) - yb;
              for (int64_t j = j0; j <= j1; ++j) take(blend(a, s.at(he, j), s.at(he + 1, j)));
            }
          }
          if (rowsInside) {
            if (xa < static_cast<float>(ws)) {
              const float a = static_cast<float>(ws) - xa;
              for (int64_t i = i0; i <= i1; ++i) take(blend(a, s.at(i, ws - 1), s.at(i, ws)));
            }
            if (xb > static_cast<float>(we)) {
              const float a = static_cast<float>(we + 1) - xb;
              for (int64_t i = i0; i <= i1; ++i) take(blend(a, s.at(i, we), s.at(i, we + 1)));
            }
          }
          const Axis top = lowerEdge(ya, hs), bottom = upperEdge(yb, he);
          const Axis left = lowerEdge(xa, ws), right = upperEdge(xb, we);
          take(corner(s, top, left));
          take(corner(s, bottom, left));
          take(corner(s, top, right));
          take(corner(s, bottom, right));
          o[(size_t(c) * PH + ph) * PW + pw] = m <= kLowest ? 0.0f : m;
        }
      }
    }
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ROIAlign, hpc::nrxwrapper::ROIAlignLayer)
NRX_DEFINE_PARAMETER_CREATOR(ROIAlign, hpc::nrxwrapper::ROIAlignLayerParameter)
