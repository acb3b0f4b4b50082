// "Permute": reorders the axes of its input; the output's axis i is the input's axis order[i]
// (both counted innermost first).
#ifndef NRXWRAPPER_LAYERS_PERMUTE_H
#define NRXWRAPPER_LAYERS_PERMUTE_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class PermuteParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Permute"; }

  // Top 0 from bottom 0 and the operator check.
  void shapeTops(const std::vector<Tensor*>& bots, const std::vector<Tensor*>& outs) const;

  uint32_t axisCount = 0;
  uint32_t order[4] = {0, 0, 0, 0};

 private:
  // Description order (outermost first) to the innermost-first list; refuses more than four.
  void setOrder(const std::vector<uint32_t>& description);
};

class Permute : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
