// "Softmax": normalises exponentials along one axis (innermost-first count).
#ifndef NRXWRAPPER_LAYERS_SOFTMAX_H
#define NRXWRAPPER_LAYERS_SOFTMAX_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class SoftMaxParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Softmax"; }
  LayerArity arity() const override { return {1, LayerArity::kAnyCount, 1, LayerArity::kAnyCount}; }

  uint32_t algorithm = 1;  // 1: subtract each slice's maximum first
  uint32_t mode = 1;       // 1: along the axis at every (inner, outer) position
  uint32_t axis = 2;       // 0 = w, 1 = h, 2 = c, 3 = n
};

class SoftMax : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
