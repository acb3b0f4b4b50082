// "PriorVBox": fixed-width anchor boxes of several heights centred on every cell of a feature
// map, in coordinates normalised by the input image, followed by their variances.
#ifndef NRXWRAPPER_LAYERS_EXT_PRIOR_VBOX_LAYER_H
#define NRXWRAPPER_LAYERS_EXT_PRIOR_VBOX_LAYER_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

class PriorVBoxLayerParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const hpc::nrxwrapper::TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "PriorVBox"; }
  // Bottom 0 the feature map, bottom 1 the input image (only their sizes are read).
  hpc::nrxwrapper::LayerArity arity() const override { return {2, 2, 1, 1}; }

  std::vector<float> height;
  std::vector<float> variance;
  float width = 0.0f;
  float step = 0.0f;
  int32_t heightCount = 0;
  float offset = 0.0f;
};

class PriorVBoxLayer : public hpc::nrxwrapper::Layer {
 public:
  void init() override;
  void forward() override;
};

#endif
