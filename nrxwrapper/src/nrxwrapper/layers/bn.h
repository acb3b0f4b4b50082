// "BN": per-channel normalisation followed by a learned scale and shift; the statistics are the
// stored ones (moving_average) or the batch's own.
#ifndef NRXWRAPPER_LAYERS_BN_H
#define NRXWRAPPER_LAYERS_BN_H

#include <cstdint>

#include "kl/norm_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class BNParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;
  // Statistics are complete before any output is written.
  bool allowsInPlace() const override { return true; }

  Tensor scale{false};       // (1, 1, C, 1)
  Tensor shift{false};       // (1, 1, C, 1)
  Tensor statistics{false};  // (1, 1, 2C, 1): C means, then C variances
  KernelDescriptor<BNDesc, kl_bn_desc_create, kl_bn_desc_destroy> desc;

 private:
  void setTypes();
  void setDescriptor(float varEps, float decay, bool movingAverage);
};

class BN : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
