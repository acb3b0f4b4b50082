// "Reverse": with one bottom, the outermost axis reversed; with two (sequence markers, data),
// every marked sequence of every stream reversed in time.
#ifndef NRXWRAPPER_LAYERS_REVERSE_H
#define NRXWRAPPER_LAYERS_REVERSE_H

#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ReverseParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "Reverse"; }
  LayerArity arity() const override { return {1, 2, 1, 1}; }
};

class Reverse : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
