// "Exchange": the innermost axis moved to the outermost place (an M x W to W x M transpose).
#ifndef NRXWRAPPER_LAYERS_EXCHANGE_H
#define NRXWRAPPER_LAYERS_EXCHANGE_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ExchangeParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "Exchange"; }
};

class Exchange : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
