// "Crop": the centre window of a given width and height of every plane.
#ifndef NRXWRAPPER_LAYERS_CROP_H
#define NRXWRAPPER_LAYERS_CROP_H

#include <vector>

#include "kl/data_movement.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class CropParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Crop"; }
  // Descriptions may name a reference blob as a second bottom; only bottom 0 is read.
  LayerArity arity() const override { return {1, 2, 1, 1}; }

  void shapeTops(const std::vector<Tensor*>& bots, const std::vector<Tensor*>& outs) const;

  KernelDescriptor<CropDesc, kl_crop_desc_create, kl_crop_desc_destroy> desc;
};

class Crop : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
