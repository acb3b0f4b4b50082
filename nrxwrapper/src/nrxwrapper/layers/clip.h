// "Clip": shaped and checked; no computation on this platform.
#ifndef NRXWRAPPER_LAYERS_CLIP_H
#define NRXWRAPPER_LAYERS_CLIP_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ClipParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "Clip"; }
  bool writesTops() const override { return false; }
  bool allowsInPlace() const override { return true; }
};

class Clip : public Layer {
 public:
  void init() override;
  void forward() override {}
};

}  // namespace hpc::nrxwrapper

#endif
