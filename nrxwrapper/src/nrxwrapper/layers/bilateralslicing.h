// "BilateralSlicing": coefficients read out of a bilateral grid at every guide pixel, with
// cell centres at half-integer positions, indices clamped to the grid and a smoothed depth
// weight. Bottoms: guide, grid.
#ifndef NRXWRAPPER_LAYERS_BILATERALSLICING_H
#define NRXWRAPPER_LAYERS_BILATERALSLICING_H

#include "kl/bilateral.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class BilateralSlicingParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "BilateralSlicing"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<SlicingDesc, kl_slicing_desc_create, kl_slicing_desc_destroy> descriptor;
  int32_t coefficient_len = 1;
};

class BilateralSlicing : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
