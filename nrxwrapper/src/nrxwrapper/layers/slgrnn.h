// "SLGRNN": one GRU layer (gates z, r, n) run over all steps of a batch of sequences. The
// description names the type "SLGRNN"; the layer is registered as "Slgrnn", the name the
// parameter reports.
#ifndef NRXWRAPPER_LAYERS_SLGRNN_H
#define NRXWRAPPER_LAYERS_SLGRNN_H

#include "nrxwrapper/layers/recurrent_common.h"

namespace hpc::nrxwrapper {

class SlgrnnParameter : public RecurrentParameterBase {
 public:
  SlgrnnParameter();
  const char* getTypeName() const override { return "Slgrnn"; }
};

class Slgrnn : public RecurrentLayerBase {};

}  // namespace hpc::nrxwrapper

#endif
