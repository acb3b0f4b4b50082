#include "nrxwrapper/layers/ctc.h"

#include <vector>

#include "caffe.pb.h"
#include "kl/ctc.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

struct Sizes {
  uint32_t K, N, T;
};

// (K, N, T) from the bottoms. The operator reads K·N·T probabilities and N·T markers, so the
// tensors must hold exactly (1, K, N, T) and, for markers, (1, 1, N, T).
Sizes sizesOf(const std::vector<Tensor*>& bottoms) {
  const Tensor& b0 = *bottoms[0];
  if (bottoms.size() == 1) {
    require(b0.desc.dims[0] == 1);
    return {b0.desc.dims[1], b0.desc.dims[2], b0.desc.dims[3]};
  }
  const Tensor& prob = *bottoms[1];
  const Sizes s = {prob.desc.dims[1], b0.desc.dims[2], b0.desc.dims[3]};
  require(b0.desc.dims[0] == 1 && b0.desc.dims[1] == 1);
  require(hasDims(prob, 1, s.K, s.N, s.T));
  return s;
}

void shapeTops(const std::vector<Tensor*>& tops, const Sizes& s) {
  for (size_t i = 0; i < 3; ++i) tops[i]->reshape2D(s.N, s.T);
}

}  // namespace

void CTCParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::CTCParameter& p = layer.ctc_param();
  threshold = p.has_threshold() ? p.threshold() : 0.7f;
  decodeMode = 0;
  if (p.has_type() && p.type() == 1) decodeMode = 1;
  if (p.has_type() && p.type() == 2) decodeMode = 2;
}

void CTCParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "ctc_param");
  threshold = 0.7f;
  block.getFloat("threshold", threshold);
  std::string type = "best_path";
  block.getString("type", type);
  decodeMode = type == "best_path" ? 0 : type == "best_path_thres" ? 1 : 2;
}

void CTCParameter::calculate() {
  const Sizes s = sizesOf(bottoms);
  const DataTypeCode type = bottoms[0]->desc.dataType;
  const TensorDesc markers = makeDesc2d(type, s.N, s.T);
  TensorDesc prob{};
  requireCount({s.K, s.N, s.T});
  checkStatus(kl_tensor_desc_set_3d(type, s.K, s.N, s.T, &prob));
  shapeTops(tops, s);
  checkStatus(kl_ctc_check(&markers, &prob, &tops[0]->desc));
}

void CTC::init() {
  const Sizes s = sizesOf(bottoms);
  const DataTypeCode type = bottoms[0]->desc.dataType;
  if (bottoms.size() == 1) {
    // Every stream is one sequence of T steps: -T at step 0, 1.0 at every later step.
    sequenceMarkers.desc.dataType = KL_DATA_FLOAT32;
    sequenceMarkers.reshape2D(s.N, s.T);
    std::vector<float> markers(static_cast<size_t>(s.N) * s.T, 1.0f);
    for (uint32_t b = 0; b < s.N; ++b) markers[b] = -static_cast<float>(s.T);
    if (!markers.empty()) sequenceMarkers.copyFrom(markers.data());
  }
  shapeTops(tops, s);
  markerDesc = makeDesc2d(type, s.N, s.T);
  requireCount({s.K, s.N, s.T});
  checkStatus(kl_tensor_desc_set_3d(type, s.K, s.N, s.T, &probDesc));
  checkStatus(kl_ctc_check(&markerDesc, &probDesc, &tops[0]->desc));
  checkStatus(kl_ctc_forward_check(paramAs<CTCParameter>()->handle, &markerDesc, &probDesc,
                                   &tops[0]->desc));
}

void CTC::forward() {
  const auto* p = paramAs<CTCParameter>();
  const bool own = bottoms.size() == 1;
  const void* markers = own ? sequenceMarkers.floatData() : bottoms[0]->floatData();
  const void* prob = own ? bottoms[0]->floatData() : bottoms[1]->floatData();
  // Markers whose runs disagree with their lengths stop the decoding; the operator reports
  // it, and a half-decoded result is not passed on as a success.
  checkStatus(kl_ctc_forward(p->handle, static_cast<int32_t>(p->decodeMode), p->threshold,
                             &markerDesc, markers, &probDesc, prob, &tops[0]->desc,
                             tops[0]->floatData(), tops[1]->floatData(), tops[2]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(CTC, CTC)
NRX_DEFINE_PARAMETER_CREATOR(CTC, CTCParameter)
