// "CTC": decodes per-step class probabilities (class 0 blank) into label sequences; tops are
// the labels (-1 where none), each label's step and its score, all (N, T).
#ifndef NRXWRAPPER_LAYERS_CTC_H
#define NRXWRAPPER_LAYERS_CTC_H

#include "kl/tensor.h"
#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class CTCParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "CTC"; }
  // Probabilities alone, or markers then probabilities; labels, steps, scores.
  LayerArity arity() const override { return {1, 2, 3, 3}; }

  float threshold = 0.7f;
  uint32_t decodeMode = 0;  // 0 best path, 1 best path with threshold, 2 prefix search
};

class CTC : public Layer {
 public:
  void init() override;
  void forward() override;

  Tensor sequenceMarkers{false};  // built for a layer without a markers bottom
  TensorDesc markerDesc{};
  TensorDesc probDesc{};
};

}  // namespace hpc::nrxwrapper

#endif
