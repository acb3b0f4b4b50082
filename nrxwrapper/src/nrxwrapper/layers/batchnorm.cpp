#include "nrxwrapper/layers/batchnorm.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

void check(const BatchNormParameter& p, const Tensor& x, const Tensor& y) {
  checkStatus(kl_batch_norm_check(p.desc, &x.desc, &p.mean.desc, &p.variance.desc,
                                  &p.scaleFactor.desc, &y.desc));
}

}  // namespace

const char* BatchNormParameter::getTypeName() const { return "BatchNorm"; }

void BatchNormParameter::setTypes() {
  for (Tensor* t : {&mean, &variance, &scaleFactor})
    t->desc.dataType = static_cast<DataTypeCode>(dataType);
}

void BatchNormParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  setTypes();
  const caffe::BatchNormParameter& p = layer.batch_norm_param();
  const float eps = p.has_eps() ? p.eps() : 1e-5f;
  const float fraction = p.has_moving_average_fraction() ? p.moving_average_fraction() : 0.999f;
  // Unlike the schema, stored statistics are the default.
  const bool global = p.has_use_global_stats() ? p.use_global_stats() : true;
  checkStatus(kl_batch_norm_desc_set(desc, eps, fraction, global ? 1 : 0));
}

void BatchNormParameter::parseFromTokens(const TokenTree& layerTree) {
  setTypes();
  const TokenTree t = tokenBlock(layerTree, "batch_norm_param");
  float eps = 1e-5f, fraction = 0.999f;
  bool global = true;
  t.getFloat("eps", eps);
  t.getBool("use_global_stats", global);
  t.getFloat("moving_average_fraction", fraction);
  checkStatus(kl_batch_norm_desc_set(desc, eps, fraction, global ? 1 : 0));
}

void BatchNormParameter::calculate() {
  const uint32_t c = bottoms[0]->c();
  mean.reshape1D(c);
  variance.reshape1D(c);
  scaleFactor.reshape1D(1);
  tops[0]->reshapeLike(*bottoms[0]);
  check(*this, *bottoms[0], *tops[0]);
}

uint32_t BatchNormParameter::getWeightCount() const {
  return mean.desc.count + variance.desc.count + scaleFactor.desc.count;
}

void BatchNormParameter::loadWeights(const float* w) {
  mean.copyFrom(w);
  w += mean.desc.count;
  variance.copyFrom(w);
  w += variance.desc.count;
  scaleFactor.copyFrom(w);
}

void BatchNorm::init() {
  const BatchNormParameter* p = paramAs<BatchNormParameter>();
  tops[0]->reshapeLike(*bottoms[0]);
  check(*p, *bottoms[0], *tops[0]);
  uint32_t bytes = 0;
  checkStatus(kl_batch_norm_workspace_size(p->handle, p->desc, &bottoms[0]->desc, &p->mean.desc,
                                           &p->variance.desc, &p->scaleFactor.desc, &tops[0]->desc,
                                           &bytes));
  requireScratchBytes(bytes);
  workspaceBytes = bytes;
}

void BatchNorm::forward() {
  const BatchNormParameter* p = paramAs<BatchNormParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_batch_norm_forward(
      p->handle, p->desc, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(), &p->mean.desc,
      p->mean.floatData(), &p->variance.desc, p->variance.floatData(), &p->scaleFactor.desc,
      p->scaleFactor.floatData(), &beta, &tops[0]->desc, tops[0]->floatData(),
      workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(BatchNorm, hpc::nrxwrapper::BatchNorm)
NRX_DEFINE_PARAMETER_CREATOR(BatchNorm, hpc::nrxwrapper::BatchNormParameter)
