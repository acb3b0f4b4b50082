#include "nrxwrapper/layers/normalize.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

void shapeTop(const NormalizeDesc* desc, const Tensor& x, Tensor* top) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_normalize_output_shape(desc, &x.desc, &rank, dims));
  top->reshapeDims(dims);
}

}  // namespace

const char* NormalizeParameter::getTypeName() const { return "Normalize"; }

// An absent coefficient is the schema's 0, so such a layer outputs zeros.
void NormalizeParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::NormalizeParameter p(layer.normalize_param());
  checkStatus(kl_normalize_desc_set(desc, p.coeff()));
}

void NormalizeParameter::parseFromTokens(const TokenTree& layerTree) {
  float coeff = 0.0f;
  if (!tokenBlock(layerTree, "normalize_param").getFloat("coeff", coeff)) coeff = 0.0f;
  checkStatus(kl_normalize_desc_set(desc, coeff));
}

void NormalizeParameter::calculate() { shapeTop(desc, *bottoms[0], tops[0]); }

void Normalize::init() {
  const NormalizeParameter* p = paramAs<NormalizeParameter>();
  shapeTop(p->desc, *bottoms[0], tops[0]);
  checkStatus(kl_normalize_forward_check(p->handle, p->desc, &bottoms[0]->desc, &tops[0]->desc));
}

void Normalize::forward() {
  const NormalizeParameter* p = paramAs<NormalizeParameter>();
  checkStatus(kl_normalize_forward(p->handle, p->desc, &bottoms[0]->desc, bottoms[0]->floatData(),
                                   &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Normalize, hpc::nrxwrapper::Normalize)
NRX_DEFINE_PARAMETER_CREATOR(Normalize, hpc::nrxwrapper::NormalizeParameter)
