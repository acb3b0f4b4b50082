// "Slice": the bottom cut along one axis into consecutive parts, one per top (own copy loop).
#ifndef NRXWRAPPER_LAYERS_SLICE_H
#define NRXWRAPPER_LAYERS_SLICE_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class SliceParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  LayerArity arity() const override;

  int32_t axis = 0;       // engine dim from the description's axis
  int32_t slice_dim = 0;  // engine dim from slice_dim, -1 when absent; the axis in effect
                          // once calculate has run
  std::vector<int32_t> slice_point;
};

class Slice : public Layer {
 public:
  void init() override;
  void forward() override;

  uint32_t axis = 0;  // the axis in effect for this layer's input
};

}  // namespace hpc::nrxwrapper

#endif
