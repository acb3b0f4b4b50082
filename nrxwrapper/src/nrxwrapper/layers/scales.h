// "Scales": y = alpha * x + beta with two scalars.
#ifndef NRXWRAPPER_LAYERS_SCALES_H
#define NRXWRAPPER_LAYERS_SCALES_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

// Holds the two scalars that the kernel reads by address at every forward. The zeros below last
// only until a parser runs; the token parser uses 1 and 0 for absent values.
class ScalesParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  bool allowsInPlace() const override { return true; }

  float alpha = 0.0f;
  float beta = 0.0f;
};

class Scales : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
