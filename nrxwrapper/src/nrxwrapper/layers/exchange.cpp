/*
 * Has the operator library derive the exchanged shape, check it and move the data. calculate and
 * init both shape the top, so init follows a bottom whose shape has changed since calculate.
 */
#include "nrxwrapper/layers/exchange.h"

#include "kl/layout_ops.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {

void shapeTop(const Tensor& x, Tensor& y) {
  // The whole array goes to reshapeDims, so an axis the call leaves unset counts as size 1.
  uint32_t rank = 0, dims[KL_MAX_RANK] = {1, 1, 1, 1, 1, 1};
  checkStatus(kl_exchange_output_shape(&x.desc, &rank, dims));
  y.reshapeDims(dims);
}

}  // namespace

void ExchangeParameter::calculate() {
  shapeTop(*bottoms[0], *tops[0]);
  checkStatus(kl_exchange_check(&bottoms[0]->desc, &tops[0]->desc));
}

void Exchange::init() {
  shapeTop(*bottoms[0], *tops[0]);
  // Unlike the check in calculate, this one takes the handle that forward will use.
  checkStatus(kl_exchange_forward_check(param->handle, &bottoms[0]->desc, &tops[0]->desc));
}

void Exchange::forward() {
  checkStatus(kl_exchange_forward(param->handle, &bottoms[0]->desc, bottoms[0]->floatData(),
                                  &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Exchange, hpc::nrxwrapper::Exchange)
NRX_DEFINE_PARAMETER_CREATOR(Exchange, hpc::nrxwrapper::ExchangeParameter)
