// "Mirror": every row of every plane reversed left to right.
#ifndef NRXWRAPPER_LAYERS_MIRROR_H
#define NRXWRAPPER_LAYERS_MIRROR_H

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class MirrorParameter : public LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "Mirror"; }
};

class Mirror : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
