// "KRVBN": batch normalisation with stored statistics and a per-channel scale and shift,
// computed in the layer: every per-channel value is broadcast through two rank-1 products into
// full-size work tensors, and each step rounds on its own (x - mean, times the inverse root,
// times gamma, plus beta).
#ifndef NRXWRAPPER_LAYERS_KRVBN_H
#define NRXWRAPPER_LAYERS_KRVBN_H

#include <cstdint>

#include "nrxwrapper/layer.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class KRVBNParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;
  // The input is read once, by the first step; later steps work on the output only.
  bool allowsInPlace() const override { return true; }

  uint32_t gemmThreads = 0;
  uint32_t frozen = 0;
  float momentum = 0.0f;  // kept, not used in computing
  float eps = 0.0f;
  Tensor gamma{false};            // (1, C)
  Tensor beta{false};             // (1, C)
  Tensor runningMean{false};      // (1, C)
  Tensor runningVariance{false};  // (1, C)

 private:
  void setTypes();
};

class KRVBN : public Layer {
 public:
  void setup() override;
  void init() override;
  void forward() override;

  Tensor broadcast{false};    // (W, H, C, N)
  Tensor perSample{false};    // (1, 1, C, N)
  Tensor perChannel{false};   // (1, 1, C, 1)
  Tensor spatialOnes{false};  // (W, H, 1, 1)
  Tensor batchOnes{false};    // (1, 1, 1, N)
};

}  // namespace hpc::nrxwrapper

#endif
