// "ChannelNormalize": every channel plane of every sample to zero mean and unit deviation.
#ifndef NRXWRAPPER_LAYERS_EXT_CHANNEL_NORMALIZE_LAYER_H
#define NRXWRAPPER_LAYERS_EXT_CHANNEL_NORMALIZE_LAYER_H

#include "nrxwrapper/layer.h"

class ChannelNormalizeParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "ChannelNormalize"; }
  // Each plane is summed before any of it is written.
  bool allowsInPlace() const override { return true; }
};

class ChannelNormalize : public hpc::nrxwrapper::Layer {
 public:
  void init() override;
  void forward() override;
};

#endif
