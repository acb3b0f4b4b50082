// "PoolingSpecific": pooling to a fixed number of output bins.
#ifndef NRXWRAPPER_LAYERS_BINNED_POOLING_H
#define NRXWRAPPER_LAYERS_BINNED_POOLING_H

#include <cstdint>

#include "kl/ops_pooling.h"
#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class PoolingSpecificParameter : public LayerParameter {
 public:
  PoolingSpecificParameter();
  ~PoolingSpecificParameter() override;
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;

  PoolingSpecificDesc* poolingSpecificDesc = nullptr;
  uint32_t method = KL_POOL_SPECIFIC_MAX;
  uint32_t spe_w = 0;
  uint32_t spe_h = 0;
};

// Window, pad and stride follow the input: kept per layer, since nets on one
// model may run on other threads with other input sizes.
class PoolingSpecific : public Layer {
 public:
  PoolingSpecific();
  ~PoolingSpecific() override;
  void init() override;
  void forward() override;

  PoolingSpecificDesc* desc = nullptr;
};

}  // namespace hpc::nrxwrapper

#endif
