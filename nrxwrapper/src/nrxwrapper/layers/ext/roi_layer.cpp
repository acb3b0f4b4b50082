#include "nrxwrapper/layers/ext/roi_layer.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/ext/ext_common.h"
#include "nrxwrapper/tokenparser.h"

using hpc::nrxwrapper::Tensor;
using hpc::nrxwrapper::TokenTree;

namespace {

// Reports of the text form, as the log gives them.
constexpr const char* kReportSource = "sdk_model/src/NRX_ext/roi_layer";
constexpr nrx_ext::Report kCropH{117, "crop_h get value failed"};
constexpr nrx_ext::Report kCropW{121, "crop_w get value failed"};
constexpr nrx_ext::Report kWrongType{131, ": roi_paramter type got wrong!"};
constexpr nrx_ext::Report kCenterX{140, "center_x get value failed"};
constexpr nrx_ext::Report kCenterY{149, "center_y get value failed"};

constexpr int32_t kBilinear = 0;
constexpr int32_t kNearest = 1;

[[noreturn]] void unknownType() { throw std::runtime_error("Unknown interpolation type.\n"); }

// The number of windows per sample, after refusing what would read outside the settings or the
// inputs: an empty window, fewer y than x centres, or centres that bottom 1 lacks.
uint32_t windowCount(const ROIParameter& p, const std::vector<Tensor*>& bottoms) {
  if (p.crop_w <= 0 || p.crop_h <= 0) nrx_ext::refuse("ROI: crop_w and crop_h must be above 0");
  if (!p.center_x.empty()) {
    if (p.center_y.size() < p.center_x.size())
      nrx_ext::refuse("ROI: center_y needs a value for every center_x");
    return static_cast<uint32_t>(p.center_x.size());
  }
  if (bottoms.size() < 2) nrx_ext::refuse("ROI: without fixed centres bottom 1 holds them");
  const Tensor& centres = *bottoms[1];
  const uint64_t n = (uint64_t(centres.w()) * centres.h() * centres.c()) / 2;
  if (uint64_t(centres.desc.count) < 2 * n * bottoms[0]->n())
    nrx_ext::refuse("ROI: bottom 1 must hold the centres of every sample");
  return static_cast<uint32_t>(n);
}

void shapeTops(const ROIParameter& p, const std::vector<Tensor*>& bottoms,
               const std::vector<Tensor*>& tops, uint32_t n) {
  const Tensor& image = *bottoms[0];
  const uint32_t channels = hpc::nrxwrapper::requireCount({n, image.c()});
  hpc::nrxwrapper::requireCount({p.crop_w, p.crop_h, channels, image.n()});
  tops[0]->reshape(static_cast<uint32_t>(p.crop_w), static_cast<uint32_t>(p.crop_h), channels,
                   image.n());
  if (p.type == kNearest && tops.size() >= 2)
    tops[1]->reshape(1, 1, hpc::nrxwrapper::requireCount({2, n}), image.n());
}

// An integer from a floored or rounded coordinate; far-away values are pulled in to +-2^40,
// where every window built from them still lies wholly outside any image.
int64_t toIndex(double v) {
  constexpr double kLimit = 1099511627776.0;
  if (v > kLimit) v = kLimit;
  if (v < -kLimit) v = -kLimit;
  return static_cast<int64_t>(v);
}

int32_t readInt(const TokenTree& block, const char* key, const nrx_ext::Report& failure) {
  int32_t v = 0;
  if (!block.getInt(key, v)) {
    nrx_ext::reportError(kReportSource, failure);
    v = 0;
  }
  return v;
}

void readList(const TokenTree& block, const char* key, const nrx_ext::Report& failure,
              std::vector<float>& out) {
  const uint32_t n = block.count(key);
  for (uint32_t i = 0; i < n; ++i) {
    float v = 0.0f;
    if (!block.getFloatAt(key, i, v)) {
      nrx_ext::reportError(kReportSource, failure);
      v = 0.0f;
    }
    out.push_back(v);
  }
}

}  // namespace

void ROIParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ROIParameter& p = layer.roi_param();
  center_x.assign(p.center_x().begin(), p.center_x().end());
  center_y.assign(p.center_y().begin(), p.center_y().end());
  crop_h = static_cast<int32_t>(p.crop_h());
  crop_w = static_cast<int32_t>(p.crop_w());
  type = static_cast<int32_t>(p.type());
}

void ROIParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = hpc::nrxwrapper::tokenBlock(tree, "roi_param");
  crop_h = readInt(block, "crop_h", kCropH);
  crop_w = readInt(block, "crop_w", kCropW);
  std::string text;
  if (!block.getString("type", text)) {
    type = kBilinear;
  } else if (text == "INTERP_NEAREST") {
    type = kNearest;
  } else if (text == "INTERP_BILINEAR") {
    type = kBilinear;
  } else {
    nrx_ext::reportError(kReportSource, kWrongType);
  }
  readList(block, "center_x", kCenterX, center_x);
  readList(block, "center_y", kCenterY, center_y);
}

void ROIParameter::calculate() { shapeTops(*this, bottoms, tops, windowCount(*this, bottoms)); }

void ROI::init() {
  const auto* p = paramAs<ROIParameter>();
  const uint32_t n = windowCount(*p, bottoms);
  for (auto* v : {&padLeft, &padTop, &startX, &startY, &copyWidth, &copyHeight}) v->resize(n);
  for (auto* v : {&roundX, &roundY, &weight00, &weight01, &weight10, &weight11}) v->resize(n);
  if (!p->center_x.empty()) {
    centerX.assign(p->center_x.begin(), p->center_x.end());
    centerY.assign(p->center_y.begin(), p->center_y.begin() + n);
    buildTables();
  } else {
    centerX.resize(n);
    centerY.resize(n);
  }
  shapeTops(*p, bottoms, tops, static_cast<uint32_t>(centerX.size()));
}

void ROI::buildTables() {
  const auto* p = paramAs<ROIParameter>();
  if (p->type != kBilinear && p->type != kNearest) unknownType();
  for (size_t i = 0; i < centerX.size(); ++i) {
    const float fx = static_cast<float>(double(centerX[i]) - double(p->crop_w) * 0.5);
    const float fy = static_cast<float>(double(centerY[i]) - double(p->crop_h) * 0.5);
    double x0, y0;
    if (p->type == kBilinear) {
      x0 = std::floor(fx);
      y0 = std::floor(fy);
      const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
      weight00[i] = (1.0f - ax) * (1.0f - ay);
      weight01[i] = ax * (1.0f - ay);
      weight10[i] = ay * (1.0f - ax);
      weight11[i] = ax * ay;
    } else {
      x0 = std::round(fx);
      y0 = std::round(fy);
      roundX[i] = static_cast<float>(x0) - fx;
      roundY[i] = static_cast<float>(y0) - fy;
    }
    if (std::isnan(fx) || std::isnan(fy)) {
      // A centre that is not a number copies nothing: its window stays 0.
      padLeft[i] = p->crop_w;
      padTop[i] = p->crop_h;
      startX[i] = startY[i] = 0;
      continue;
    }
    const int64_t ix = toIndex(x0), iy = toIndex(y0);
    padLeft[i] = ix < 0 ? -ix : 0;
    startX[i] = ix < 0 ? 0 : ix;
    padTop[i] = iy < 0 ? -iy : 0;
    startY[i] = iy < 0 ? 0 : iy;
  }
}

void ROI::forward() {
  const auto* p = paramAs<ROIParameter>();
  const Tensor& image = *bottoms[0];
  Tensor& out = *tops[0];
  const size_t n = centerX.size();
  const bool fixed = !p->center_x.empty();
  const int64_t W = image.w(), H = image.h();
  const uint32_t C = image.c();
  const int64_t cw = p->crop_w, ch = p->crop_h;
  const size_t window = size_t(cw) * size_t(ch), plane = size_t(W) * size_t(H);
  float* dst = out.floatData();
  const float* src = image.floatData();
  if (out.desc.count > 0) std::memset(dst, 0, size_t(out.desc.count) * sizeof(float));
  // The bilinear mode reads one column and one row beyond each copied element.
  int64_t edge = 0;
  if (p->type == kBilinear) {
    edge = 1;
  } else if (p->type != kNearest) {
    unknownType();
  }
  const bool offsets = p->type == kNearest && tops.size() >= 2;
  for (uint32_t b = 0; b < image.n(); ++b) {
    if (!fixed) {
      const float* pairs = bottoms[1]->floatData() + 2 * n * b;
      for (size_t i = 0; i < n; ++i) {
        centerX[i] = pairs[2 * i];
        centerY[i] = pairs[2 * i + 1];
      }
      buildTables();
    }
    for (size_t i = 0; i < n; ++i) {
      const int64_t w = cw - padLeft[i], wi = W - edge - startX[i];
      const int64_t h = ch - padTop[i], hi = H - edge - startY[i];
      copyWidth[i] = w < wi ? w : wi;
      copyHeight[i] = h < hi ? h : hi;
    }
    if (offsets) {
      float* o = tops[1]->floatData() + 2 * n * b;
      for (size_t i = 0; i < n; ++i) {
        o[2 * i] = roundX[i];
        o[2 * i + 1] = roundY[i];
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (copyWidth[i] <= 0 || copyHeight[i] <= 0) continue;
      for (uint32_t c = 0; c < C; ++c) {
        float* o = dst + ((size_t(b) * n + i) * C + c) * window;
        const float* s = src + (size_t(b) * C + c) * plane;
        for (int64_t r = 0; r < copyHeight[i]; ++r) {
          float* orow = o + size_t(padTop[i] + r) * size_t(cw) + size_t(padLeft[i]);
          const float* srow = s + size_t(startY[i] + r) * size_t(W) + size_t(startX[i]);
          if (p->type == kNearest) {
            for (int64_t q = 0; q < copyWidth[i]; ++q) orow[q] = srow[q];
          } else {
            const float w00 = weight00[i], w01 = weight01[i], w10 = weight10[i], w11 = weight11[i];
            for (int64_t q = 0; q < copyWidth[i]; ++q) {
              float v = orow[q];
              v += w00 * srow[q];
              v += w01 * srow[q + 1];
              v += w10 * srow[q + W];
              v += w11 * srow[q + W + 1];
              orow[q] = v;
            }
          }
        }
      }
    }
  }
}

NRX_DEFINE_LAYER_CREATOR(ROI, ::ROI)
NRX_DEFINE_PARAMETER_CREATOR(ROI, ::ROIParameter)
