// "AlignmentToRoi": 106 facial landmarks per image to three square regions (mouth, two eyes),
// written as region rows (index, x1, y1, x2, y2) for the ROI pooling types.
#ifndef NRXWRAPPER_LAYERS_ALIGNMENTTOROI_H
#define NRXWRAPPER_LAYERS_ALIGNMENTTOROI_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class AlignmentToRoiParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "AlignmentToRoi"; }
  LayerArity arity() const override { return {1, 1, 3, 3}; }

  float mouth_scale = 1.0f;
  float eye_scale = 1.0f;
  int32_t max_width = 256;
  int32_t max_height = 256;
};

class AlignmentToRoi : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
