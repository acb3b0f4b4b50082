#include "nrxwrapper/layers/argmax.h"

#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

#define ARGMAX_WARN(fmt, ...) \
  std::fprintf(stderr, "[%s: %d] " fmt, __FILE__, __LINE__, ##__VA_ARGS__)

namespace hpc::nrxwrapper {

void ArgMaxParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ArgMaxParameter& p = layer.argmax_param();
  out_max_val = p.out_max_val();
  top_k = p.top_k();
  hasAxis = p.has_axis();
  axis = p.axis() < 0 ? p.axis() + 4 : p.axis();
}

void ArgMaxParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "argmax_param");
  out_max_val = false;
  top_k = 1;
  block.getBool("out_max_val", out_max_val);
  block.getUInt("top_k", top_k);
  int32_t v = 0;
  hasAxis = block.getInt("axis", v);
  axis = hasAxis ? (v < 0 ? v + 4 : v) : 3;
}

void ArgMaxParameter::shapeTop(const Tensor& x, Tensor& y, bool warn) const {
  if (warn && static_cast<int32_t>(top_k) < 1) ARGMAX_WARN("top_k must not be less than 1.\n");
  if (hasAxis) {
    const bool axisValid = axis >= 0 && axis < 4;
    // Reported also when the model is built, since the refusal stops it there.
    if (!axisValid)
      ARGMAX_WARN("after canonical axis must be a value from [0, 4). But actually it is %d.\n",
                  axis);
    require(axisValid);
    uint32_t dims[4] = {x.w(), x.h(), x.c(), x.n()};
    if (warn && top_k > dims[3 - axis])
      ARGMAX_WARN("top_k must be less than or equal to the dimension of the axis.\n");
    dims[3 - axis] = top_k;
    y.reshapeDims(dims);
    return;
  }
  if (warn && uint64_t(top_k) > uint64_t(x.w()) * x.h() * x.c())
    ARGMAX_WARN(
        "top_k must be less than or equal to the dimension of the flattened bottom blob per "
        "instance.\n");
  y.reshape(1, top_k, out_max_val ? 2 : 1, x.n());
}

void ArgMaxParameter::calculate() { shapeTop(*bottoms[0], *tops[0], false); }

void ArgMax::init() { paramAs<ArgMaxParameter>()->shapeTop(*bottoms[0], *tops[0], true); }

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ArgMax, hpc::nrxwrapper::ArgMax)
NRX_DEFINE_PARAMETER_CREATOR(ArgMax, hpc::nrxwrapper::ArgMaxParameter)
