// "Correlation1D": correlation of input 0 against input 1 displaced along the width only,
// optionally one-sided and on mean-and-variance normalised features.
#ifndef NRXWRAPPER_LAYERS_CORRELATION1D_H
#define NRXWRAPPER_LAYERS_CORRELATION1D_H

#include "kl/correlation_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class Correlation1dParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Correlation1D"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<Correlation1dDesc, kl_correlation1d_desc_create, kl_correlation1d_desc_destroy>
      descriptor;
};

class Correlation1d : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
