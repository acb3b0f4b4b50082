// "Sigmoid": y = 1 / (1 + exp(-x)), element by element. The type has no settings.
#ifndef NRXWRAPPER_LAYERS_SIGMOID_H
#define NRXWRAPPER_LAYERS_SIGMOID_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class SigmoidParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override;
  bool allowsInPlace() const override { return true; }
};

class Sigmoid : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
