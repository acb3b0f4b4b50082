/*
 * Runs the kernel library's tanh from one bottom to a top of equal shape. init shapes the top
 * before the forward check, because the check takes both descriptors, and forward then relies on
 * those shapes.
 */
#include "nrxwrapper/layers/tanh.h"

#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

const char* TanHParameter::getTypeName() const { return "TanH"; }

void TanHParameter::calculate() { tops[0]->reshapeLike(*bottoms[0]); }

void TanH::init() {
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_tanh_forward_check(param->handle, &bottoms[0]->desc, &tops[0]->desc));
}

void TanH::forward() {
  checkStatus(kl_tanh_forward(param->handle, &bottoms[0]->desc, bottoms[0]->floatData(),
                              &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(TanH, hpc::nrxwrapper::TanH)
NRX_DEFINE_PARAMETER_CREATOR(TanH, hpc::nrxwrapper::TanHParameter)
