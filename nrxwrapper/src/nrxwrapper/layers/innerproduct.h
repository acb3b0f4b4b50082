// "InnerProduct": every sample flattened to K = w x h x c values times a num_output x K matrix,
// plus a bias; the weights are packed once at load.
#ifndef NRXWRAPPER_LAYERS_INNERPRODUCT_H
#define NRXWRAPPER_LAYERS_INNERPRODUCT_H

#include <cstdint>

#include "kl/ops_fc.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class FCParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;

  Tensor weights{false};  // (K, num_output); its memory is released once packed
  Tensor bias{false};     // (num_output, 1)
  uint32_t num_output = 0;
  uint32_t axis = 1;  // 1, 2 or 3: where the outputs go in the top shape
  bool bias_term = true;
  MemoryBlock packedWeights;
};

class FC : public Layer {
 public:
  FC();
  ~FC() override;
  void init() override;
  void forward() override;
  // A ReLU or leaky ReLU in place on this layer's only top runs in the bias step.
  bool canRunWithNext(const Layer& next) const override;
  void forwardWithNext(Layer& next) override;

  TensorDesc* xDesc = nullptr;
  TensorDesc* yDesc = nullptr;
};

}  // namespace hpc::nrxwrapper

#endif
