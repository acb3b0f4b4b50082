// "HeatMap2Coord": shapes three values per input channel; the forward computes nothing.
#ifndef NRXWRAPPER_LAYERS_HEATMAP2COORD_H
#define NRXWRAPPER_LAYERS_HEATMAP2COORD_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

struct HeatMap2CoordSettings {
  int32_t coord_h;
  int32_t coord_w;
  uint32_t coord_reposition;
};

// Not registered: descriptions of this type are refused by the network model.
class HeatMap2CoordParameter : public LayerParameter {
 public:
  HeatMap2CoordParameter();
  ~HeatMap2CoordParameter() override;
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "HeatMap2Coord"; }

  HeatMap2CoordSettings* settings = nullptr;
};

class HeatMap2Coord : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
