/*
 * Makes the top a second view of bottom 0's memory, so a forward pass has no values to move.
 * calculate sets the shape and declares the aliasing, and init does the actual sharing.
 */
#include "nrxwrapper/layers/dropout.h"

#include "caffe.pb.h"
#include "kl/shape_only_ops.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

void DropOutParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  dropout_ratio = layer.dropout_param().dropout_ratio();
}

void DropOutParameter::parseFromTokens(const TokenTree& tree) {
  // Overrides the member's initial 0, so a missing key means 0.5.
  dropout_ratio = 0.5f;
  tokenBlock(tree, "dropout_param").getFloat("dropout_ratio", dropout_ratio);
}

void DropOutParameter::calculate() {
  tops[0]->reshapeLike(*bottoms[0]);
  // Entry 0 of both lists pairs bottom 0 with top 0.
  aliasedBottoms.assign(1, 0);
  aliasedTops.assign(1, 0);
}

void DropOut::init() {
  tops[0]->shareMemory(bottoms[0]->memory, true);
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_dropout_check(paramAs<DropOutParameter>()->dropout_ratio, &bottoms[0]->desc,
                               &tops[0]->desc));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Dropout, DropOut)
NRX_DEFINE_PARAMETER_CREATOR(Dropout, DropOutParameter)
