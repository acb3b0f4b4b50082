// "ROIMaskPooling": per region (enlarged about its centre, optionally one half of it) the
// maximum over integer-aligned bins, with an optional inner rectangle read as zero.
#ifndef NRXWRAPPER_LAYERS_ROIMASKPOOLING_H
#define NRXWRAPPER_LAYERS_ROIMASKPOOLING_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ROIMaskPoolingParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ROIMaskPooling"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  int32_t pooled_h = 0;
  int32_t pooled_w = 0;
  int32_t half_part = 0;  // 1 left, 2 right, 3 upper, 4 lower half; else the whole region
  float spatial_scale = 1.0f;
  float roi_scale = 1.0f;
  float mask_scale = 0.0f;  // 0 or less: no inner rectangle
};

class ROIMaskPooling : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
