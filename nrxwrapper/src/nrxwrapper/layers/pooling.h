// "Pooling": max or average over a window, with an optional global window and index output.
#ifndef NRXWRAPPER_LAYERS_POOLING_H
#define NRXWRAPPER_LAYERS_POOLING_H

#include <cstdint>

#include "kl/ops_pooling.h"
#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class PoolingParameter : public LayerParameter {
 public:
  PoolingParameter();
  ~PoolingParameter() override;
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  LayerArity arity() const override;

  PoolingDesc* poolingDesc = nullptr;
  uint32_t global_pooling = 0;
  uint32_t method = KL_POOL_MAX;
};

// Nets on one model may run on other threads with other input sizes: each layer derives the
// global window into a descriptor of its own.
class Pooling : public Layer {
 public:
  Pooling();
  ~Pooling() override;
  void init() override;
  void forward() override;

  PoolingDesc* desc = nullptr;
};

}  // namespace hpc::nrxwrapper

#endif
