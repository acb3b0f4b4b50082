/*
 * Gives the top the shape the library derives from the bottom and has the pair checked, once in
 * calculate() and again in init(). Values are not computed, and no clipping bounds are read.
 */
#include "nrxwrapper/layers/clip.h"

#include <cstdio>

#include "kl/shape_only_ops.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const Tensor& bottom, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_clip_output_shape(&bottom.desc, rank, dims);
  });
  checkStatus(kl_clip_check(&bottom.desc, &top.desc));
}

}  // namespace

void ClipParameter::calculate() { shapeAndCheck(*bottoms[0], *tops[0]); }

void Clip::init() {
  shapeAndCheck(*bottoms[0], *tops[0]);
  // Printed at each init(), since the empty forward() reports nothing.
  std::fputs("not support clip layer in arm\n", stderr);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Clip, Clip)
NRX_DEFINE_PARAMETER_CREATOR(Clip, ClipParameter)
