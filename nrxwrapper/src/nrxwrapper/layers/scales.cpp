/*
 * Passes the two scalars and the tensors to the kl_scales kernel. init shapes the top first, since
 * the workspace size is asked for with both descriptors, and forward relies on that shape and on
 * the workspace provided for it.
 */
#include "nrxwrapper/layers/scales.h"

#include "caffe.pb.h"
#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

const char* ScalesParameter::getTypeName() const { return "Scales"; }

void ScalesParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  alpha = layer.scales_param().alpha();
  beta = layer.scales_param().beta();
}

void ScalesParameter::parseFromTokens(const TokenTree& layerTree) {
  const TokenTree t = tokenBlock(layerTree, "scales_param");
  alpha = 1.0f;
  beta = 0.0f;
  // Set again after a failed lookup, so an absent value means the identity, y = x, whatever the
  // lookup left behind.
  if (!t.getFloat("alpha", alpha)) alpha = 1.0f;
  if (!t.getFloat("beta", beta)) beta = 0.0f;
}

void ScalesParameter::calculate() { tops[0]->reshapeLike(*bottoms[0]); }

void Scales::init() {
  tops[0]->reshapeLike(*bottoms[0]);
  uint32_t bytes = 0;
  checkStatus(kl_scales_workspace_size(param->handle, &bottoms[0]->desc, &tops[0]->desc, &bytes));
  workspaceBytes = bytes;
}

void Scales::forward() {
  const ScalesParameter* p = paramAs<ScalesParameter>();
  // A null workspace pointer is passed when the layer has none.
  checkStatus(kl_scales_forward(p->handle, &p->alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                                &p->beta, &tops[0]->desc, tops[0]->floatData(),
                                workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Scales, hpc::nrxwrapper::Scales)
NRX_DEFINE_PARAMETER_CREATOR(Scales, hpc::nrxwrapper::ScalesParameter)
