/*
 * Shapes the top from bottom 1 and checks it together with the coefficients in bottom 0, without
 * computing values. calculate and init share one helper for this, and init also prints a notice.
 */
#include "nrxwrapper/layers/eltwiseaffinetransform.h"

#include <cstdio>

#include "kl/shape_only_ops.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const std::vector<Tensor*>& bottoms, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_eltwise_affine_transform_output_shape(&bottoms[1]->desc, rank, dims);
  });
  checkStatus(kl_eltwise_affine_transform_check(&bottoms[0]->desc, &bottoms[1]->desc, &top.desc));
}

}  // namespace

void EltwiseAffineTransformParameter::calculate() { shapeAndCheck(bottoms, *tops[0]); }

void EltwiseAffineTransform::init() {
  shapeAndCheck(bottoms, *tops[0]);
  // The notice does not fail init: the net still builds, and the empty forward leaves the top's
  // contents as they were.
  std::fputs("not support eltwiseAffineTransform layer in ARM\n", stderr);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(EltwiseAffineTransform, EltwiseAffineTransform)
NRX_DEFINE_PARAMETER_CREATOR(EltwiseAffineTransform, EltwiseAffineTransformParameter)
