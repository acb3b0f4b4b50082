// "Tile": parsed, shaped (one dim repeated) and checked; no computation on this platform.
#ifndef NRXWRAPPER_LAYERS_TILE_H
#define NRXWRAPPER_LAYERS_TILE_H

#include "kl/layout_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class TileParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Tile"; }
  bool writesTops() const override { return false; }

  KernelDescriptor<TileDesc, kl_tile_desc_create, kl_tile_desc_destroy> descriptor;
};

class Tile : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
