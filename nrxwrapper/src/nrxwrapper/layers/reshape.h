// "Reshape": the same elements under new dims; shares bottom 0's block.
#ifndef NRXWRAPPER_LAYERS_RESHAPE_H
#define NRXWRAPPER_LAYERS_RESHAPE_H

#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ReshapeParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Reshape"; }
  bool allowsInPlace() const override { return true; }

  // The top's dims (innermost first) for a bottom of these dims; a shape that does not fit
  // the bottom is reported and refused with the engine's error.
  void reshapedDims(const Tensor& bottom, uint32_t out[4]) const;

  std::vector<int32_t> shape;  // description order; 0 copies, -1 infers
  int32_t axis = 0;
  int32_t num_axes = 0;
};

class Reshape : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
