// "BatchNorm": per-channel normalisation by stored running statistics (divided by a stored
// scale factor) or by the batch's own statistics; no scale or shift of its own.
#ifndef NRXWRAPPER_LAYERS_BATCHNORM_H
#define NRXWRAPPER_LAYERS_BATCHNORM_H

#include <cstdint>

#include "kl/norm_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class BatchNormParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;
  // Statistics are complete before any output is written.
  bool allowsInPlace() const override { return true; }

  Tensor mean{false};         // (C)
  Tensor variance{false};     // (C)
  Tensor scaleFactor{false};  // (1): the stored statistics are divided by it
  KernelDescriptor<BatchNormDesc, kl_batch_norm_desc_create, kl_batch_norm_desc_destroy> desc;

 private:
  void setTypes();
};

// The scratch lives in the net's shared workspace: it is only used within one forward.
class BatchNorm : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
