// "Eltwise": bottoms of one shape combined element by element (weighted sum, product, maximum).
#ifndef NRXWRAPPER_LAYERS_ELTWISE_H
#define NRXWRAPPER_LAYERS_ELTWISE_H

#include <cstdint>

#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class EltwiseParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  LayerArity arity() const override;

  Tensor coefficients{false};  // one float per bottom
  uint32_t operation = KL_ELTWISE_SUM;
};

class Eltwise : public Layer {
 public:
  void init() override;
  void forward() override;
  // A ReLU or leaky ReLU in place on the top runs in the sum's own pass.
  bool canRunWithNext(const Layer& next) const override;
  void forwardWithNext(Layer& next) override;

  MemoryBlock inputPointers;  // the bottoms' data pointers, in bottom order

 private:
  const float** bottomPointers();
};

}  // namespace hpc::nrxwrapper

#endif
