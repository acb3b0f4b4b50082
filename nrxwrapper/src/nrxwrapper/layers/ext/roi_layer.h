// "ROI": cuts a crop_w x crop_h window centred on each given point out of every channel of an
// image tensor, bilinearly or at the nearest whole pixel, with zeros where the window leaves the
// image. The centres are fixed settings or, per sample, interleaved pairs of a second input.
#ifndef NRXWRAPPER_LAYERS_EXT_ROI_LAYER_H
#define NRXWRAPPER_LAYERS_EXT_ROI_LAYER_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

class ROIParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const hpc::nrxwrapper::TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ROI"; }
  // Bottom 1 holds the centres when there are no fixed ones; top 1 the rounding offsets of the
  // nearest mode.
  hpc::nrxwrapper::LayerArity arity() const override {
    return {1, 2, 1, hpc::nrxwrapper::LayerArity::kAnyCount};
  }

  std::vector<float> center_x;
  std::vector<float> center_y;
  int32_t crop_h = 0;
  int32_t crop_w = 0;
  int32_t type = 0;  // 0 bilinear, 1 nearest
};

class ROI : public hpc::nrxwrapper::Layer {
 public:
  void init() override;
  void forward() override;
  // The window tables of the centres in centerX and centerY.
  void buildTables();

  // One entry per window centre. Pads and starts are kept in 64 bits: centres are data and can
  // lie anywhere.
  std::vector<float> centerX, centerY;
  std::vector<int64_t> padLeft, padTop;
  std::vector<int64_t> startX, startY;
  std::vector<int64_t> copyWidth, copyHeight;
  std::vector<float> roundX, roundY;
  std::vector<float> weight00, weight01, weight10, weight11;
};

#endif
