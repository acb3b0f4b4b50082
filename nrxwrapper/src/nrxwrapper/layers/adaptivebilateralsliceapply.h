// "AdaptiveBilateralSliceApply": per pixel, an affine colour transform looked up in a
// bilateral grid at a depth given by a guide value, mapped by per-cell offsets and scales.
// Bottoms: grid, guide, cell offsets, cell scales, image; top: the transformed image.
#ifndef NRXWRAPPER_LAYERS_ADAPTIVEBILATERALSLICEAPPLY_H
#define NRXWRAPPER_LAYERS_ADAPTIVEBILATERALSLICEAPPLY_H

#include "kl/bilateral.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class AdaptiveBilateralSliceApplyParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "AdaptiveBilateralSliceApply"; }
  LayerArity arity() const override { return {5, 5, 1, 1}; }

  KernelDescriptor<AdaptiveBilateralSliceApplyDesc, kl_adaptive_bilateral_slice_apply_desc_create,
                   kl_adaptive_bilateral_slice_apply_desc_destroy>
      descriptor;
  int32_t depth = 1;  // grid depth D, as given to the descriptor

 private:
  void setDepth(int32_t d);
};

class AdaptiveBilateralSliceApply : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
