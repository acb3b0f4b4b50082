/*
 * Binds the shared recurrent base to the kl_slgrnn kernel: the constructor passes on a table of
 * its shape, check, workspace and forward functions.
 */
#include "nrxwrapper/layers/slgrnn.h"

#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {
const RecurrentOperator kGru = {3, kl_slgrnn_output_shape, kl_slgrnn_check,
                                kl_slgrnn_workspace_size, kl_slgrnn_forward};
}  // namespace

SlgrnnParameter::SlgrnnParameter() : RecurrentParameterBase(kGru) {}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Slgrnn, Slgrnn)
NRX_DEFINE_PARAMETER_CREATOR(SLGRNN, SlgrnnParameter)
