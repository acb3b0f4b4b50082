// "SLLSTM": one LSTM layer (gates i, f, o, g) run over all steps of a batch of sequences.
#ifndef NRXWRAPPER_LAYERS_SLLSTM_H
#define NRXWRAPPER_LAYERS_SLLSTM_H

#include "nrxwrapper/layers/recurrent_common.h"

namespace hpc::nrxwrapper {

class SllstmParameter : public RecurrentParameterBase {
 public:
  SllstmParameter();
  const char* getTypeName() const override { return "SLLSTM"; }
};

class Sllstm : public RecurrentLayerBase {};

}  // namespace hpc::nrxwrapper

#endif
