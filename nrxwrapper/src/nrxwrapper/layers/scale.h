// "Scale": multiplies the input by values covering one or more axes (its own weights, or a
// second input) and optionally adds a learned bias; computed in its own loop.
#ifndef NRXWRAPPER_LAYERS_SCALE_H
#define NRXWRAPPER_LAYERS_SCALE_H

#include <cstdint>

#include "nrxwrapper/layer.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class ScaleParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;
  LayerArity arity() const override { return {1, 2, 1, 1}; }
  // Element by element; the multipliers of a second input must not be the output.
  bool allowsInPlace() const override { return true; }

  int32_t axis = 1;     // description order; made non-negative by calculate
  int32_t numAxes = 1;  // negative: to the last axis (made explicit by calculate)
  bool biasTerm = false;
  Tensor scale{false};  // one-input form only
  Tensor bias{false};
};

class Scale : public Layer {
 public:
  void init() override;
  void forward() override;
  // An in-place ReLU or leaky ReLU on the only top in the scale step (one-thread rectifier).
  bool canRunWithNext(const Layer& next) const override;
  void forwardWithNext(Layer& next) override;

  uint32_t outerCount = 0;
  uint32_t scaleCount = 0;
  uint32_t innerCount = 0;
};

}  // namespace hpc::nrxwrapper

#endif
