// "BTCostVolume": a stereo matching cost volume of input 0 (left) against input 1 (right)
// over a range of disparities.
#ifndef NRXWRAPPER_LAYERS_BTCOSTVOLUME_H
#define NRXWRAPPER_LAYERS_BTCOSTVOLUME_H

#include "kl/cost_volume.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class BTCostVolumeParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "BTCostVolume"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<BTCostVolumeDesc, kl_bt_cost_volume_desc_create, kl_bt_cost_volume_desc_destroy>
      descriptor;
};

class BTCostVolume : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
