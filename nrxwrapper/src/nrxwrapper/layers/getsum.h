// "GetSum": one thresholded sum per sample (0 below 1.0).
#ifndef NRXWRAPPER_LAYERS_GETSUM_H
#define NRXWRAPPER_LAYERS_GETSUM_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class GetSumParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "GetSum"; }
};

class GetSum : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
