// "Unpooling": spreads each input value over a larger output map, by an index map or to the
// window's corner (max), or over the window (averaged or summed).
#ifndef NRXWRAPPER_LAYERS_UNPOOLING_H
#define NRXWRAPPER_LAYERS_UNPOOLING_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class UnpoolingParameter : public LayerParameter {
 public:
  enum Method : int32_t { kMax = 0, kAverage = 1, kSum = 2 };

  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Unpooling"; }
  // Data, then the optional index map, then the optional size reference.
  LayerArity arity() const override { return {1, 3, 1, 1}; }

  int32_t unpool = kMax;
  int32_t kernel_h = 0, kernel_w = 0;
  int32_t pad_h = 0, pad_w = 0;
  int32_t stride_h = 1, stride_w = 1;
  int32_t unpool_h = -1, unpool_w = -1;
};

class Unpooling : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
