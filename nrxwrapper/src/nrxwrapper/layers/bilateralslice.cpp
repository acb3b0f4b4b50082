/*
 * Reads coefficients out of a bilateral grid at each guide pixel. Either parser fills the
 * settings, calculate() and init() then size the top through the same shape(), and forward()
 * settles the two scales and leaves the arithmetic to sliceAtCentres(). The layer holds no state
 * of its own, so the scales are worked out again from the current shapes on each run.
 */
#include "nrxwrapper/layers/bilateralslice.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {

// The grid's depth is always its channels over coefficient_len: a given scale_y scales the
// height only, so no setting can make the lookup leave the grid.
void shape(const BilateralSliceParameter& p, const std::vector<Tensor*>& bottoms, Tensor& top) {
  const Tensor& guide = *bottoms[0];
  // Comes before the reshape, so refused tensors leave the top's shape as it was.
  requireSliceable(guide, *bottoms[1], p.coefficient_len);
  top.reshape(guide.desc.dims[0], guide.desc.dims[1], static_cast<uint32_t>(p.coefficient_len),
              guide.desc.dims[3]);
}

}  // namespace

void BilateralSliceParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  readCaffe(layer.slicing_param());
}

void BilateralSliceParameter::parseFromTokens(const TokenTree& tree) { readTokens(tree); }

void BilateralSliceParameter::calculate() { shape(*this, bottoms, *tops[0]); }

void BilateralSlice::init() { shape(*paramAs<BilateralSliceParameter>(), bottoms, *tops[0]); }

void BilateralSlice::forward() {
  const auto* p = paramAs<BilateralSliceParameter>();
  const Tensor &guide = *bottoms[0], &grid = *bottoms[1];
  // Grid cells per guide pixel: 16 cells under 256 pixels give 0.0625. Only a negative setting is
  // derived; 0 counts as given.
  const float sx = p->scale_x >= 0.0f ? p->scale_x
                                      : static_cast<float>(grid.desc.dims[0]) /
                                            static_cast<float>(guide.desc.dims[0]);
  const float sy = p->scale_y >= 0.0f ? p->scale_y
                                      : static_cast<float>(grid.desc.dims[1]) /
                                            static_cast<float>(guide.desc.dims[1]);
  sliceAtCentres(guide, grid, *tops[0], static_cast<uint32_t>(p->coefficient_len), sx, sy);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(BilateralSlice, BilateralSlice)
NRX_DEFINE_PARAMETER_CREATOR(BilateralSlice, BilateralSliceParameter)
