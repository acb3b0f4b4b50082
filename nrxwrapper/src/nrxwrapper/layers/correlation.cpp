/*
 * Shapes and runs the correlation of two equally sized bottoms through the operator library.
 * Either parser fills the one descriptor, and calculate() and init() both derive the top from it
 * through shapeOutput, so the two set-up steps apply the same rule. init() also records the
 * workspace size that forward() hands to the operator, so it has to run first and again whenever
 * the bottoms change shape.
 */
#include "nrxwrapper/layers/correlation.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

// The operator reads input 1 with input 0's sizes.
void shapeOutput(const CorrelationDesc* desc, const std::vector<Tensor*>& bottoms, Tensor& top) {
  // Has to come before the shape call: the operator is given bottom 0's descriptor alone and
  // cannot notice a mismatch itself.
  require(sameShape(*bottoms[0], *bottoms[1]));
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_correlation_output_shape(desc, &bottoms[0]->desc, rank, dims);
  });
}

}  // namespace

void CorrelationParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::CorrelationParameter& p = layer.correlation_param();
  checkStatus(kl_correlation_desc_set(descriptor, p.pad(), p.kernel_size(), p.stride_1(),
                                      p.stride_2(), p.max_displacement(),
                                      static_cast<uint32_t>(p.correlation_type())));
}

void CorrelationParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree b = tokenBlock(tree, "correlation_param");
  // These values stand for absent keys: strides fall back to 1, the other sizes to 0.
  uint32_t pad = 0, kernel = 0, maxDisplacement = 0, stride1 = 1, stride2 = 1;
  std::string type = "MULTIPLY";
  b.getUInt("pad", pad);
  b.getUInt("kernel_size", kernel);
  b.getUInt("max_displacement", maxDisplacement);
  b.getUInt("stride_1", stride1);
  b.getUInt("stride_2", stride2);
  b.getString("correlation_type", type);
  // MULTIPLY becomes 0 and any other string 1, while parseFromCaffe passes the enum's number
  // through.
  checkStatus(kl_correlation_desc_set(descriptor, pad, kernel, stride1, stride2, maxDisplacement,
                                      type == "MULTIPLY" ? 0 : 1));
}

void CorrelationParameter::calculate() { shapeOutput(descriptor, bottoms, *tops[0]); }

void Correlation::init() {
  const auto* p = paramAs<CorrelationParameter>();
  shapeOutput(p->descriptor, bottoms, *tops[0]);
  uint32_t bytes = 0;
  checkStatus(kl_correlation_workspace_size(p->handle, &bottoms[0]->desc, &tops[0]->desc,
                                            p->descriptor, &bytes));
  requireScratchBytes(bytes);
  workspaceBytes = bytes;
}

void Correlation::forward() {
  const auto* p = paramAs<CorrelationParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  // The size from init() travels beside the pointer, which is null when the layer has no workspace
  // block.
  checkStatus(kl_correlation_forward(p->handle, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                                     bottoms[1]->floatData(), p->descriptor, workspaceBytes,
                                     workspace ? workspace->data : nullptr, &beta, &tops[0]->desc,
                                     tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Correlation, Correlation)
NRX_DEFINE_PARAMETER_CREATOR(Correlation, CorrelationParameter)
