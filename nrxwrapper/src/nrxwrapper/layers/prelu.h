// "PReLU": a rectifier whose negative slope is learned, one per channel or one for all.
#ifndef NRXWRAPPER_LAYERS_PRELU_H
#define NRXWRAPPER_LAYERS_PRELU_H

#include <cstdint>

#include "nrxwrapper/layer.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class PReLUParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;
  bool allowsInPlace() const override;

  Tensor slopes{false};  // (1, 1, c, 1), or (1, 1, 1, 1) when shared
  bool channel_shared = false;
};

class PReLU : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
