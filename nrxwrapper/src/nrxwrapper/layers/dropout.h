// "Dropout": inference is the identity; the top shares bottom 0's block.
#ifndef NRXWRAPPER_LAYERS_DROPOUT_H
#define NRXWRAPPER_LAYERS_DROPOUT_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class DropOutParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Dropout"; }
  bool allowsInPlace() const override { return true; }

  float dropout_ratio = 0.0f;  // only validated
};

class DropOut : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
