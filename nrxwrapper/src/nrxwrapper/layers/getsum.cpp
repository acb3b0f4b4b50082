#include "nrxwrapper/layers/getsum.h"

#include "kl/ops_fc.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

void GetSumParameter::calculate() { tops[0]->reshape(1, 1, 1, bottoms[0]->n()); }

void GetSum::init() { tops[0]->reshape(1, 1, 1, bottoms[0]->n()); }

void GetSum::forward() {
  const Tensor& x = *bottoms[0];
  const DataTypeCode type = x.desc.dataType;
  const uint32_t sample = requireCount({x.w(), x.h(), x.c()});
  const TensorDesc a = makeDesc2d(type, sample, x.n());
  const TensorDesc b = makeDesc2d(type, 1, x.n());
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_get_sum_forward(param->handle, &alpha, &a, x.floatData(), &beta, &b,
                                 tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(GetSum, hpc::nrxwrapper::GetSum)
NRX_DEFINE_PARAMETER_CREATOR(GetSum, hpc::nrxwrapper::GetSumParameter)
