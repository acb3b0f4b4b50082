/*
 * Shapes the top of a two-bottom correlation and has the operator check it, without computing
 * values. calculate() and init() share shapeAndCheck, so both accept the same shapes.
 */
#include "nrxwrapper/layers/correlation2d.h"

#include "kl/correlation_ops.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

// The image is bottom 1, the filter bottom 0.
void shapeAndCheck(const std::vector<Tensor*>& bottoms, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_correlation2d_output_shape(&bottoms[1]->desc, &bottoms[0]->desc, rank, dims);
  });
  // Follows the reshape because the check reads the top's new descriptor.
  checkStatus(kl_correlation2d_check(&bottoms[1]->desc, &bottoms[0]->desc, &top.desc));
}

}  // namespace

void Correlation2dParameter::calculate() { shapeAndCheck(bottoms, *tops[0]); }

void Correlation2d::init() {
  shapeAndCheck(bottoms, *tops[0]);
  // forward() is empty, so no scratch is requested.
  workspaceBytes = 0;
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Correlation2d, Correlation2d)
NRX_DEFINE_PARAMETER_CREATOR(Correlation2d, Correlation2dParameter)
