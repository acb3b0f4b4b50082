// "Slicing": coefficients read out of a bilateral grid at every guide pixel, trilinear with
// cell corners at integer grid positions. Bottoms: guide, grid.
#ifndef NRXWRAPPER_LAYERS_SLICING_H
#define NRXWRAPPER_LAYERS_SLICING_H

#include "kl/bilateral.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layers/bilateral_grid.h"

namespace hpc::nrxwrapper {

class SlicingParameter : public LayerParameter, public SlicingSettings {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Slicing"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<SlicingDesc, kl_slicing_desc_create, kl_slicing_desc_destroy> descriptor;

 private:
  void setDescriptor();
};

class Slicing : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
