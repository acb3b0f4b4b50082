// "Correlation2d": shaped and checked; no computation on this platform. Bottoms: filter,
// image.
#ifndef NRXWRAPPER_LAYERS_CORRELATION2D_H
#define NRXWRAPPER_LAYERS_CORRELATION2D_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class Correlation2dParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter&) override {}
  void parseFromTokens(const TokenTree&) override {}
  void calculate() override;
  const char* getTypeName() const override { return "Correlation2d"; }
  bool writesTops() const override { return false; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }
};

class Correlation2d : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
