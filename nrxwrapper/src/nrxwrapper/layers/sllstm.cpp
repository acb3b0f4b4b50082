#include "nrxwrapper/layers/sllstm.h"

#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {
// Hands the shared recurrent base a table of this operator's shape, check, workspace and forward
// functions; the control flow lives in that base.
const RecurrentOperator kLstm = {4, kl_sllstm_output_shape, kl_sllstm_check,
                                 kl_sllstm_workspace_size, kl_sllstm_forward};
}  // namespace

SllstmParameter::SllstmParameter() : RecurrentParameterBase(kLstm) {}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(SLLSTM, Sllstm)
NRX_DEFINE_PARAMETER_CREATOR(SLLSTM, SllstmParameter)
