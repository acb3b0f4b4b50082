// "Flatten": merges description axes axis..end_axis into one; shares bottom 0's block.
#ifndef NRXWRAPPER_LAYERS_FLATTEN_H
#define NRXWRAPPER_LAYERS_FLATTEN_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class FlattenParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Flatten"; }
  bool allowsInPlace() const override { return true; }

  // The top's dims (innermost first) for a bottom of these dims.
  void flattenedDims(const Tensor& bottom, uint32_t out[4]) const;

  int32_t axis = 0;  // description axes, 0..3 after parsing
  int32_t end_axis = 0;
};

class Flatten : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
