#include "nrxwrapper/layers/power.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

const char* PowerParameter::getTypeName() const { return "Power"; }

void PowerParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PowerParameter& p = layer.power_param();
  checkStatus(kl_power_desc_set(desc, p.has_power() ? p.power() : 1.0f,
                                p.has_scale() ? p.scale() : 1.0f,
                                p.has_shift() ? p.shift() : 0.0f));
}

void PowerParameter::parseFromTokens(const TokenTree& layerTree) {
  const TokenTree t = tokenBlock(layerTree, "power_param");
  float power = 1.0f, scale = 1.0f, shift = 0.0f;
  if (!t.getFloat("power", power)) power = 1.0f;
  if (!t.getFloat("scale", scale)) scale = 1.0f;
  if (!t.getFloat("shift", shift)) shift = 0.0f;
  checkStatus(kl_power_desc_set(desc, power, scale, shift));
}

void PowerParameter::calculate() { tops[0]->reshapeLike(*bottoms[0]); }

void Power::init() {
  const PowerParameter* p = paramAs<PowerParameter>();
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_power_forward_check(p->handle, p->desc, &bottoms[0]->desc, &tops[0]->desc));
}

void Power::forward() {
  const PowerParameter* p = paramAs<PowerParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_power_forward(p->handle, p->desc, &alpha, &bottoms[0]->desc,
                               bottoms[0]->floatData(), &beta, &tops[0]->desc,
                               tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Power, hpc::nrxwrapper::Power)
NRX_DEFINE_PARAMETER_CREATOR(Power, hpc::nrxwrapper::PowerParameter)
