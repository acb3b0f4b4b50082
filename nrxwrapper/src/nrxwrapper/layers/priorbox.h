// "PriorBox": the default boxes of every feature-map cell with their variances, in coordinates
// normalised to the input image. Row 0 of the top holds the boxes, row 1 the variances.
#ifndef NRXWRAPPER_LAYERS_PRIORBOX_H
#define NRXWRAPPER_LAYERS_PRIORBOX_H

#include <cstdint>
#include <vector>

#include "kl/prior_box.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class PriorBoxParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "PriorBox"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  void shapeTops(const std::vector<Tensor*>& bots, const std::vector<Tensor*>& outs) const;

  // Owned for the parameter's whole life, zero until a parse sets it.
  KernelDescriptor<PriorBoxDesc, kl_prior_box_desc_create, kl_prior_box_desc_destroy> desc;

 private:
  void setDesc(float minSize, float maxSize, const std::vector<float>& ratios,
               const std::vector<float>& variances, bool flip, bool clip);
};

class PriorBox : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
