/*
 * Runs the rectifier through the operator library, plain or with a slope for negative inputs.
 * Parsing picks the mode together with the slope, and calculate describes that slope as a
 * one-element tensor, which both the check in init and the forward call need.
 */
#include "nrxwrapper/layers/relu.h"

#include <cmath>

#include "caffe.pb.h"
#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {

// Slopes too small to matter run the plain rectifier.
uint32_t modeFor(float slope) { return std::fabs(static_cast<double>(slope)) >= 1e-30 ? 1 : 0; }

}  // namespace

void ReLUParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  negative_slope = layer.relu_param().negative_slope();
  mode = modeFor(negative_slope);
}

void ReLUParameter::parseFromTokens(const TokenTree& tree) {
  float slope = 0.0f;
  if (tokenBlock(tree, "relu_param").getFloat("negative_slope", slope)) {
    negative_slope = slope;
    mode = modeFor(slope);
  } else {
    // Slope and mode are reset together, so parsing again cannot leave a leaky mode behind.
    negative_slope = 0.0f;
    mode = 0;
  }
}

void ReLUParameter::calculate() {
  slopeDesc = makeDesc4d(static_cast<DataTypeCode>(dataType), 1, 1, 1, 1);
  tops[0]->reshapeLike(*bottoms[0]);
}

void ReLU::init() {
  const auto* p = paramAs<ReLUParameter>();
  // Follows the bottom's current dims before the check compares both descriptors.
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_relu_forward_check(p->handle, &bottoms[0]->desc, &p->slopeDesc, &tops[0]->desc));
}

void ReLU::forward() {
  const auto* p = paramAs<ReLUParameter>();
  // The slope is passed as tensor data by the address of the member, matching the single element
  // of slopeDesc.
  checkStatus(kl_relu_forward(p->handle, p->mode, &bottoms[0]->desc, bottoms[0]->floatData(),
                              &p->slopeDesc, &p->negative_slope, &tops[0]->desc,
                              tops[0]->floatData()));
}

bool rectifiesInPlace(const Layer& producer, const Layer& next) {
  const auto* relu = dynamic_cast<const ReLU*>(&next);
  // The parameter must exist before its mode is read below, and a producer with several tops is
  // turned down.
  if (!relu || !relu->param || relu->bottoms.size() != 1 || relu->tops.size() != 1 ||
      producer.tops.size() != 1)
    return false;
  const auto* r = relu->paramAs<ReLUParameter>();
  // Compares tensor pointers, so equal shapes are not enough: the rectifier must read and write
  // the very tensor the producer fills.
  return relu->bottoms[0] == producer.tops[0] && relu->tops[0] == producer.tops[0] &&
         r->mode <= KL_RELU_LEAKY;
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ReLU, ReLU)
NRX_DEFINE_PARAMETER_CREATOR(ReLU, ReLUParameter)
