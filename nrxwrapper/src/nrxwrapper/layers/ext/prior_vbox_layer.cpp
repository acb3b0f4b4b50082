#include "nrxwrapper/layers/ext/prior_vbox_layer.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/ext/ext_common.h"
#include "nrxwrapper/tokenparser.h"

using hpc::nrxwrapper::Tensor;
using hpc::nrxwrapper::TokenTree;

namespace {

// Reports of the text form, as the log gives them.
constexpr const char* kReportSource = "sdk_model/src/NRX_ext/prior_vbox_layer";
constexpr nrx_ext::Report kHeight{132, "height get value failed"};
constexpr nrx_ext::Report kOffset{139, "offset get value failed"};
constexpr nrx_ext::Report kWidth{145, "width get value failed"};
constexpr nrx_ext::Report kStep{151, "step get value failed"};
constexpr nrx_ext::Report kVariance{162, "variance get value failed"};

// Four variance values are written for every box, and the boxes are divided by the image size:
// both are needed as soon as there is a box.
void shape(const PriorVBoxLayerParameter& p, const std::vector<Tensor*>& bottoms, Tensor& top) {
  const uint32_t values =
      hpc::nrxwrapper::requireCount({p.heightCount, bottoms[0]->w(), bottoms[0]->h(), 4, 2});
  if (values > 0 && p.variance.size() < 4) nrx_ext::refuse("PriorVBox: variance needs four values");
  if (values > 0 && (bottoms[1]->w() == 0 || bottoms[1]->h() == 0))
    nrx_ext::refuse("PriorVBox: the image must not be empty");
  top.reshape(1, values / 2, 2, 1);
}

float valueAt(const TokenTree& block, const char* key, const nrx_ext::Report& failure) {
  float v = 0.0f;
  if (!block.getFloatAt(key, 0, v)) {
    nrx_ext::reportError(kReportSource, failure);
    v = 0.0f;
  }
  return v;
}

void readList(const TokenTree& block, const char* key, const nrx_ext::Report& failure,
              std::vector<float>& out) {
  out.clear();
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

void PriorVBoxLayerParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PriorVBoxParameter& p = layer.prior_vbox_param();
  height.assign(p.height().begin(), p.height().end());
  offset = p.offset();
  width = p.width();
  step = p.step();
  heightCount = static_cast<int32_t>(height.size());
  variance.assign(p.variance().begin(), p.variance().end());
}

void PriorVBoxLayerParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = hpc::nrxwrapper::tokenBlock(tree, "prior_vbox_param");
  readList(block, "height", kHeight, height);
  offset = valueAt(block, "offset", kOffset);
  width = valueAt(block, "width", kWidth);
  step = valueAt(block, "step", kStep);
  heightCount = static_cast<int32_t>(height.size());
  readList(block, "variance", kVariance, variance);
}

void PriorVBoxLayerParameter::calculate() { shape(*this, bottoms, *tops[0]); }

void PriorVBoxLayer::init() { shape(*paramAs<PriorVBoxLayerParameter>(), bottoms, *tops[0]); }

void PriorVBoxLayer::forward() {
  const auto* p = paramAs<PriorVBoxLayerParameter>();
  const uint32_t w = bottoms[0]->w(), h = bottoms[0]->h();
  const float W = static_cast<float>(bottoms[1]->w()), H = static_cast<float>(bottoms[1]->h());
  float* boxes = tops[0]->floatData();
  const size_t count = size_t(p->heightCount) * w * h * 4;
  float* o = boxes;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float cy = p->step * (p->offset + static_cast<float>(y));
      const float cx = (static_cast<float>(x) + p->offset) * p->step;
      for (int32_t k = 0; k < p->heightCount; ++k) {
        const float hk = p->height[k];
        o[0] = (cx - p->width * 0.5f) / W;
        o[1] = (cy - hk * 0.5f) / H;
        o[2] = (cx + p->width * 0.5f) / W;
        o[3] = (hk * 0.5f + cy) / H;
        o += 4;
      }
    }
  float* v = boxes + count;
  for (size_t i = 0; i < count; i += 4) {
    v[i] = p->variance[0];
    v[i + 1] = p->variance[1];
    v[i + 2] = p->variance[2];
    v[i + 3] = p->variance[3];
  }
}

NRX_DEFINE_LAYER_CREATOR(PriorVBox, ::PriorVBoxLayer)
NRX_DEFINE_PARAMETER_CREATOR(PriorVBox, ::PriorVBoxLayerParameter)
