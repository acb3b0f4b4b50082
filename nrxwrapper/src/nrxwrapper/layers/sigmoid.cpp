/*
 * Hands the element-wise work to the kl_sigmoid kernel. init repeats the shaping done by
 * calculate, so the top follows a changed input, and has the kernel check both descriptors before
 * forward passes it any data.
 */
#include "nrxwrapper/layers/sigmoid.h"

#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

const char* SigmoidParameter::getTypeName() const { return "Sigmoid"; }

void SigmoidParameter::calculate() { tops[0]->reshapeLike(*bottoms[0]); }

void Sigmoid::init() {
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_sigmoid_forward_check(param->handle, &bottoms[0]->desc, &tops[0]->desc));
}

void Sigmoid::forward() {
  checkStatus(kl_sigmoid_forward(param->handle, &bottoms[0]->desc, bottoms[0]->floatData(),
                                 &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Sigmoid, hpc::nrxwrapper::Sigmoid)
NRX_DEFINE_PARAMETER_CREATOR(Sigmoid, hpc::nrxwrapper::SigmoidParameter)
