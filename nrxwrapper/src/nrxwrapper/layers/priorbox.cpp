#include "nrxwrapper/layers/priorbox.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

void PriorBoxParameter::setDesc(float minSize, float maxSize, const std::vector<float>& ratios,
                                const std::vector<float>& variances, bool flip, bool clip) {
  // The lists keep the length the description gives: the operator refuses variance counts
  // other than 0, 1 and 4, and any ratio count fits its own list.
  require(ratios.size() <= INT32_MAX && variances.size() <= INT32_MAX);
  checkStatus(kl_prior_box_desc_set(
      desc, minSize, maxSize, ratios.data(), static_cast<int32_t>(ratios.size()), variances.data(),
      static_cast<int32_t>(variances.size()), flip ? 1 : 0, clip ? 1 : 0));
}

void PriorBoxParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PriorBoxParameter& p = layer.prior_box_param();
  const std::vector<float> ratios(p.aspect_ratio().begin(), p.aspect_ratio().end());
  const std::vector<float> variances(p.variance().begin(), p.variance().end());
  setDesc(p.min_size(), p.has_max_size() ? p.max_size() : 0.0f, ratios, variances, p.flip(),
          p.clip());
}

void PriorBoxParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "prior_box_param");
  float minSize = 0.0f, maxSize = 0.0f;
  bool flip = true, clip = true;
  block.getFloat("min_size", minSize);
  block.getFloat("max_size", maxSize);
  std::vector<float> ratios, variances;
  for (uint32_t i = 0, n = block.count("aspect_ratio"); i < n; ++i) {
    float v = 0.0f;
    if (block.getFloatAt("aspect_ratio", i, v)) ratios.push_back(v);
  }
  block.getBool("flip", flip);
  block.getBool("clip", clip);
  for (uint32_t i = 0, n = block.count("variance"); i < n; ++i) {
    float v = 0.0f;
    if (block.getFloatAt("variance", i, v)) variances.push_back(v);
  }
  setDesc(minSize, maxSize, ratios, variances, flip, clip);
}

void PriorBoxParameter::shapeTops(const std::vector<Tensor*>& bots,
                                  const std::vector<Tensor*>& outs) const {
  uint32_t rank = 0, dims[4] = {1, 1, 1, 1};
  checkStatus(kl_prior_box_output_shape(desc, &bots[0]->desc, &bots[1]->desc, &rank, dims));
  dims[3] = 1;
  outs[0]->reshapeDims(dims);
  checkStatus(kl_prior_box_check(desc, &bots[0]->desc, &bots[1]->desc, &outs[0]->desc));
}

void PriorBoxParameter::calculate() { shapeTops(bottoms, tops); }

void PriorBox::init() {
  const auto& p = *paramAs<PriorBoxParameter>();
  p.shapeTops(bottoms, tops);
  checkStatus(kl_prior_box_forward_check(p.handle, p.desc, &bottoms[0]->desc, &bottoms[1]->desc,
                                         &tops[0]->desc));
}

void PriorBox::forward() {
  const auto& p = *paramAs<PriorBoxParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_prior_box_forward(p.handle, p.desc, &alpha, &bottoms[0]->desc, &bottoms[1]->desc,
                                   &beta, &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(PriorBox, hpc::nrxwrapper::PriorBox)
NRX_DEFINE_PARAMETER_CREATOR(PriorBox, hpc::nrxwrapper::PriorBoxParameter)
