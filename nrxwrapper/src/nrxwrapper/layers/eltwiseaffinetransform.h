// "EltwiseAffineTransform": shaped and checked; no computation on this platform. Bottoms:
// coefficients, input.
#ifndef NRXWRAPPER_LAYERS_ELTWISEAFFINETRANSFORM_H
#define NRXWRAPPER_LAYERS_ELTWISEAFFINETRANSFORM_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class EltwiseAffineTransformParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "EltwiseAffineTransform"; }
  bool writesTops() const override { return false; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }
};

class EltwiseAffineTransform : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
