// "ReLU": max(x, 0), or leaky with a negative slope.
#ifndef NRXWRAPPER_LAYERS_RELU_H
#define NRXWRAPPER_LAYERS_RELU_H

#include "kl/tensor.h"
#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ReLUParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ReLU"; }
  bool allowsInPlace() const override { return true; }

  uint32_t mode = 0;  // 0 plain, 1 leaky
  float negative_slope = 0.0f;
  TensorDesc slopeDesc{};
};

class ReLU : public Layer {
 public:
  void init() override;
  void forward() override;
};

// Whether next is a ReLU or leaky ReLU in place on producer's only top, so that nothing reads
// that top before the rectifier: the producer's own output step may then apply it.
bool rectifiesInPlace(const Layer& producer, const Layer& next);

}  // namespace hpc::nrxwrapper

#endif
