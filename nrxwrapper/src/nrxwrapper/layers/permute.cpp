#include "nrxwrapper/layers/permute.h"

#include "caffe.pb.h"
#include "kl/layout_ops.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

void PermuteParameter::setOrder(const std::vector<uint32_t>& description) {
  // The list holds four axes; a longer one has no axes to name.
  require(description.size() <= 4);
  const uint32_t n = static_cast<uint32_t>(description.size());
  axisCount = n;
  // Entries that name no axis wrap to large values, which the operator check refuses.
  for (uint32_t i = 0; i < n; ++i) order[i] = n - 1 - description[n - 1 - i];
}

void PermuteParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const auto& o = layer.permute_param().order();
  setOrder(std::vector<uint32_t>(o.begin(), o.end()));
}

void PermuteParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "permute_param");
  const uint32_t n = block.count("order");
  std::vector<uint32_t> description(n, 0);
  for (uint32_t i = 0; i < n; ++i) block.getUIntAt("order", i, description[i]);
  setOrder(description);
}

void PermuteParameter::shapeTops(const std::vector<Tensor*>& bots,
                                 const std::vector<Tensor*>& outs) const {
  const TensorDesc& x = bots[0]->desc;
  uint32_t rank = 0, dims[KL_MAX_RANK] = {1, 1, 1, 1, 1, 1};
  checkStatus(kl_permute_output_shape(axisCount, order, &x, &rank, dims));
  outs[0]->reshapeDims(dims);
  checkStatus(kl_permute_check(axisCount, order, &x, &outs[0]->desc));
}

void PermuteParameter::calculate() { shapeTops(bottoms, tops); }

void Permute::init() {
  const auto& p = *paramAs<PermuteParameter>();
  p.shapeTops(bottoms, tops);
  uint32_t bytes = 0;
  checkStatus(kl_permute_workspace_size(p.handle, p.axisCount, p.order, &bottoms[0]->desc,
                                        &tops[0]->desc, &bytes));
  workspaceBytes = bytes;
}

void Permute::forward() {
  const auto& p = *paramAs<PermuteParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_permute_forward(p.handle, p.axisCount, p.order, &alpha, &bottoms[0]->desc,
                                 bottoms[0]->floatData(), &beta, &tops[0]->desc,
                                 tops[0]->floatData(), workspace->data));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Permute, hpc::nrxwrapper::Permute)
NRX_DEFINE_PARAMETER_CREATOR(Permute, hpc::nrxwrapper::PermuteParameter)
