// "Power": y = (shift + scale * x)^power, element by element.
#ifndef NRXWRAPPER_LAYERS_POWER_H
#define NRXWRAPPER_LAYERS_POWER_H

#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class PowerParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  bool allowsInPlace() const override { return true; }

  KernelDescriptor<PowerDesc, kl_power_desc_create, kl_power_desc_destroy> desc;
};

class Power : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
