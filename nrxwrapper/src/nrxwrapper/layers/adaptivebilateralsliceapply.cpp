#include "nrxwrapper/layers/adaptivebilateralsliceapply.h"

#include "caffe.pb.h"
#include "ov/checked.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

// The forward reads the grid, guide, offsets and scales with the sizes the image and the
// grid imply; each must hold exactly that, and the depth must name at least one level.
void shapeAndCheck(const AdaptiveBilateralSliceApplyParameter& p,
                   const std::vector<Tensor*>& bottoms, Tensor& top) {
  const Tensor &grid = *bottoms[0], &guide = *bottoms[1], &offsets = *bottoms[2],
               &scales = *bottoms[3], &image = *bottoms[4];
  const uint64_t W = image.desc.dims[0], H = image.desc.dims[1], C = image.desc.dims[2],
                 N = image.desc.dims[3];
  const uint64_t gw = grid.desc.dims[0], gh = grid.desc.dims[1];
  require(p.depth >= 1 && gw >= 1 && gh >= 1);
  const ov::CheckedSize planes =
      ov::CheckedSize(static_cast<int64_t>(C) + 1).mul(static_cast<int64_t>(C)).mul(p.depth);
  require(planes.ok() && hasDims(grid, gw, gh, static_cast<uint64_t>(planes.value()), N));
  require(hasDims(guide, W, H, 1, N));
  require(hasDims(offsets, gw, gh, 1, N) && hasDims(scales, gw, gh, 1, N));
  for (const Tensor* t : {&grid, &guide, &offsets, &scales})
    require(t->desc.dataType == KL_DATA_FLOAT32);
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_adaptive_bilateral_slice_apply_output_shape(p.descriptor, &image.desc, rank, dims);
  });
  checkStatus(kl_adaptive_bilateral_slice_apply_check(&grid.desc, &image.desc, &top.desc));
}

}  // namespace

void AdaptiveBilateralSliceApplyParameter::setDepth(int32_t d) {
  depth = d;
  checkStatus(kl_adaptive_bilateral_slice_apply_desc_set(descriptor, static_cast<uint32_t>(d)));
}

void AdaptiveBilateralSliceApplyParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  setDepth(layer.slicing_param().depth_d());
}

void AdaptiveBilateralSliceApplyParameter::parseFromTokens(const TokenTree& tree) {
  int32_t d = 1;
  tree.getInt("depth_d", d);
  setDepth(d);
}

void AdaptiveBilateralSliceApplyParameter::calculate() { shapeAndCheck(*this, bottoms, *tops[0]); }

void AdaptiveBilateralSliceApply::init() {
  const auto* p = paramAs<AdaptiveBilateralSliceApplyParameter>();
  shapeAndCheck(*p, bottoms, *tops[0]);
  checkStatus(kl_adaptive_bilateral_slice_apply_forward_check(
      p->handle, p->descriptor, &bottoms[0]->desc, &bottoms[4]->desc, &tops[0]->desc));
}

void AdaptiveBilateralSliceApply::forward() {
  const auto* p = paramAs<AdaptiveBilateralSliceApplyParameter>();
  checkStatus(kl_adaptive_bilateral_slice_apply_forward(
      p->handle, p->descriptor, &bottoms[0]->desc, &bottoms[4]->desc, bottoms[0]->floatData(),
      bottoms[1]->floatData(), bottoms[2]->floatData(), bottoms[3]->floatData(),
      bottoms[4]->floatData(), &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(AdaptiveBilateralSliceApply, AdaptiveBilateralSliceApply)
NRX_DEFINE_PARAMETER_CREATOR(AdaptiveBilateralSliceApply, AdaptiveBilateralSliceApplyParameter)
