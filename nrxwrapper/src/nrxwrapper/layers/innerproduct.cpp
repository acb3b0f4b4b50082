#include "nrxwrapper/layers/innerproduct.h"

#include <cstdio>
#include <stdexcept>

#include "caffe.pb.h"
#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/relu.h"
#include "nrxwrapper/shape_guard.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// Samples of x as rows of K values; the product is checked against the size limit.
void flatViews(const FCParameter& p, const Tensor& x, TensorDesc* xd, TensorDesc* yd) {
  uint32_t k = requireCount({x.w(), x.h(), x.c()});
  checkStatus(kl_tensor_desc_set_2d(static_cast<DataTypeCode>(p.dataType), k, x.n(), xd));
  checkStatus(
      kl_tensor_desc_set_2d(static_cast<DataTypeCode>(p.dataType), p.num_output, x.n(), yd));
}

void shapeTop(const FCParameter& p, uint32_t n, Tensor* top) {
  switch (p.axis) {
    case 1:
      top->reshape(1, 1, p.num_output, n);
      break;
    case 2:
      top->reshape(1, p.num_output, 1, n);
      break;
    case 3:
      top->reshape(p.num_output, 1, 1, n);
      break;
    default: {
      char text[128];
      std::snprintf(text, sizeof(text), "[%s] FCParameter: Invalid axis number: %d\n", getVersion(),
                    static_cast<int32_t>(p.axis));
      throw std::runtime_error(text);
    }
  }
}

}  // namespace

const char* FCParameter::getTypeName() const { return "InnerProduct"; }

void FCParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::InnerProductParameter& p = layer.inner_product_param();
  weights.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  num_output = p.num_output();
  bias_term = p.bias_term();
  axis = static_cast<uint32_t>(p.axis());
}

void FCParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("inner_product_param", t);
  weights.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  int32_t n = 0, a = 1;
  t.getInt("num_output", n);
  t.getInt("axis", a);
  bool b = true;
  t.getBool("bias_term", b);
  num_output = static_cast<uint32_t>(n);
  axis = static_cast<uint32_t>(a);
  bias_term = b;
}

void FCParameter::calculate() {
  const Tensor& x = *bottoms[0];
  uint32_t k = requireCount({x.w(), x.h(), x.c()});
  weights.reshape2D(k, num_output);
  bias.reshape2D(num_output, 1);
  TensorDesc xd, yd;
  flatViews(*this, x, &xd, &yd);
  checkStatus(kl_fc_check(&xd, &weights.desc, &yd));
  shapeTop(*this, x.n(), tops[0]);
}

uint32_t FCParameter::getWeightCount() const { return weights.desc.count + bias.desc.count; }

void FCParameter::loadWeights(const float* w) {
  weights.copyFrom(w);
  bias.copyFrom(w + weights.desc.count);
  uint32_t bytes = 0;
  checkStatus(kl_fc_weight_size(handle, &weights.desc, &bytes));
  requireScratchBytes(bytes);
  packedWeights.allocate(bytes);
  checkStatus(kl_fc_pack_weights(handle, &weights.desc, weights.floatData(),
                                 static_cast<float*>(packedWeights.data)));
  // Only the packed form is read from here on; the descriptor stays for the checks.
  weights.memory->reset();
}

FC::FC() {
  checkStatus(kl_tensor_desc_create(&xDesc));
  checkStatus(kl_tensor_desc_create(&yDesc));
}

FC::~FC() {
  if (xDesc) kl_tensor_desc_destroy(xDesc);
  if (yDesc) kl_tensor_desc_destroy(yDesc);
}

void FC::init() {
  FCParameter* p = paramAs<FCParameter>();
  flatViews(*p, *bottoms[0], xDesc, yDesc);
  checkStatus(kl_fc_check(xDesc, &p->weights.desc, yDesc));
  shapeTop(*p, bottoms[0]->n(), tops[0]);
  uint32_t bytes = 0;
  checkStatus(kl_fc_workspace_size(p->handle, xDesc, &p->weights.desc, yDesc, &bytes));
  workspaceBytes = bytes;
}

void FC::forward() {
  FCParameter* p = paramAs<FCParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_fc_forward(
      p->handle, &alpha, xDesc, bottoms[0]->floatData(), &p->weights.desc, p->weights.floatData(),
      static_cast<const float*>(p->packedWeights.data), p->bias.floatData(), &beta, yDesc,
      tops[0]->floatData(), workspace ? workspace->data : nullptr));
}

bool FC::canRunWithNext(const Layer& next) const { return rectifiesInPlace(*this, next); }

void FC::forwardWithNext(Layer& next) {
  FCParameter* p = paramAs<FCParameter>();
  const auto* r = next.paramAs<ReLUParameter>();
  checkStatus(kl_fc_relu_forward(p->handle, xDesc, bottoms[0]->floatData(), &p->weights.desc,
                                 static_cast<const float*>(p->packedWeights.data),
                                 p->bias.floatData(), r->handle, r->mode, &r->slopeDesc,
                                 &r->negative_slope, yDesc, tops[0]->floatData(),
                                 workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(InnerProduct, hpc::nrxwrapper::FC)
NRX_DEFINE_PARAMETER_CREATOR(InnerProduct, hpc::nrxwrapper::FCParameter)
