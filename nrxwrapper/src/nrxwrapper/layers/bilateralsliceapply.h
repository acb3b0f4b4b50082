// "BilateralSliceApply": shaped and checked; no computation on this platform. Bottoms: guide,
// grid, input.
#ifndef NRXWRAPPER_LAYERS_BILATERALSLICEAPPLY_H
#define NRXWRAPPER_LAYERS_BILATERALSLICEAPPLY_H

#include "kl/bilateral.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class BilateralSliceApplyParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "BilateralSliceApply"; }
  // Has to agree with the empty forward() of the layer: the top gets a shape but no values.
  bool writesTops() const override { return false; }
  // Exactly three bottoms and one top, which lets the shaping code index bottoms[2] and tops[0]
  // without a test.
  LayerArity arity() const override { return {3, 3, 1, 1}; }

  // Set by calculate() only; init() works on the descriptor of the layer.
  KernelDescriptor<SlicingDesc, kl_slicing_desc_create, kl_slicing_desc_destroy> descriptor;
  // These defaults matter for token input; parseFromCaffe() overwrites both.
  int32_t coefficient_len = 12;
  bool has_offset = true;
};

class BilateralSliceApply : public Layer {
 public:
  void init() override;
  void forward() override {}

  KernelDescriptor<SlicingDesc, kl_slicing_desc_create, kl_slicing_desc_destroy> descriptor;
};

}  // namespace hpc::nrxwrapper

#endif
