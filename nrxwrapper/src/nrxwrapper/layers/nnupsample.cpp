#include "nrxwrapper/layers/nnupsample.h"

#include "caffe.pb.h"
#include "kl/resample.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

void shapeTop(uint32_t scale, const Tensor& x, Tensor* top) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_nn_upsample_output_shape(&x.desc, scale, &rank, dims));
  top->reshapeDims(dims);
  checkStatus(kl_nn_upsample_check(&x.desc, &top->desc));
}

}  // namespace

const char* NNUpsampleParameter::getTypeName() const { return "NNUpsample"; }

// A factor of 0 has no output and would be divided by when indexing.
void NNUpsampleParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  scale = layer.nn_upsample_param().resize();
  require(scale != 0);
}

void NNUpsampleParameter::parseFromTokens(const TokenTree& layerTree) {
  uint32_t s = 2;
  if (!tokenBlock(layerTree, "nn_upsample_param").getUInt("resize", s)) s = 2;
  scale = s;
  require(scale != 0);
}

void NNUpsampleParameter::calculate() { shapeTop(scale, *bottoms[0], tops[0]); }

void NNUpsample::init() {
  const NNUpsampleParameter* p = paramAs<NNUpsampleParameter>();
  shapeTop(p->scale, *bottoms[0], tops[0]);
  checkStatus(kl_nn_upsample_forward_check(p->handle, &bottoms[0]->desc, &tops[0]->desc));
}

void NNUpsample::forward() {
  const NNUpsampleParameter* p = paramAs<NNUpsampleParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_nn_upsample_forward(p->handle, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                                     p->scale, &beta, &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(NNUpsample, hpc::nrxwrapper::NNUpsample)
NRX_DEFINE_PARAMETER_CREATOR(NNUpsample, hpc::nrxwrapper::NNUpsampleParameter)
