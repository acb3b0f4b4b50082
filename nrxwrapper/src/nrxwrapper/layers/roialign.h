// "ROIAlign": per region and bin (not rounded to whole cells), the maximum over the integer
// points inside the bin and over values interpolated on its edges and corners.
#ifndef NRXWRAPPER_LAYERS_ROIALIGN_H
#define NRXWRAPPER_LAYERS_ROIALIGN_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ROIAlignLayerParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ROIAlign"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  int32_t pooled_h = 0;
  int32_t pooled_w = 0;
  float spatial_scale = 1.0f;

 private:
  void checkCounts() const;
};

class ROIAlignLayer : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
