// "Normalize": every sample scaled to unit L2 norm, times a coefficient.
#ifndef NRXWRAPPER_LAYERS_NORMALIZE_H
#define NRXWRAPPER_LAYERS_NORMALIZE_H

#include "kl/norm_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class NormalizeParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;

  KernelDescriptor<NormalizeDesc, kl_normalize_desc_create, kl_normalize_desc_destroy> desc;
};

class Normalize : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
