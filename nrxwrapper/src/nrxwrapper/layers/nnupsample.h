// "NNUpsample": enlargement by an integer factor, each value repeated over a square block.
#ifndef NRXWRAPPER_LAYERS_NNUPSAMPLE_H
#define NRXWRAPPER_LAYERS_NNUPSAMPLE_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class NNUpsampleParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;

  uint32_t scale = 0;
};

class NNUpsample : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
