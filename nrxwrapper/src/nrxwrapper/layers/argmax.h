// "ArgMax": shapes its output and reports doubtful settings; the forward computes nothing.
#ifndef NRXWRAPPER_LAYERS_ARGMAX_H
#define NRXWRAPPER_LAYERS_ARGMAX_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ArgMaxParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ArgMax"; }

  // With warn, the doubtful settings are reported first. An axis outside the four dims is
  // refused: there is no dim to replace.
  void shapeTop(const Tensor& x, Tensor& y, bool warn) const;

  bool out_max_val = false;
  uint32_t top_k = 1;
  bool hasAxis = false;
  int32_t axis = 0;
};

class ArgMax : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
