// "Split": every top is bottom 0 under another name (shares its block).
#ifndef NRXWRAPPER_LAYERS_SPLIT_H
#define NRXWRAPPER_LAYERS_SPLIT_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class SplitParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "Split"; }
  LayerArity arity() const override { return {1, 1, 1, LayerArity::kAnyCount}; }
  bool allowsInPlace() const override { return true; }
};

class Split : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
