// "TanH": y = tanh(x), element by element. The type has no settings.
#ifndef NRXWRAPPER_LAYERS_TANH_H
#define NRXWRAPPER_LAYERS_TANH_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class TanHParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override;
  bool allowsInPlace() const override { return true; }
};

class TanH : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
