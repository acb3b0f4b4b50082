// "Correlation": a patch of input 0 against patches of input 1 displaced over a 2-D grid; one
// output channel per displacement.
#ifndef NRXWRAPPER_LAYERS_CORRELATION_H
#define NRXWRAPPER_LAYERS_CORRELATION_H

#include "kl/correlation_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class CorrelationParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Correlation"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<CorrelationDesc, kl_correlation_desc_create, kl_correlation_desc_destroy>
      descriptor;
};

class Correlation : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
