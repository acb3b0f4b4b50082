/*
 * Looks up grid coefficients for each guide pixel, using the operator library for the shape and
 * the checks and sliceAtCentres() for the arithmetic. The parsers store the coefficient count both
 * in a field and in the descriptor. calculate() and init() shape the top from the descriptor,
 * while forward() reads the field, so the two must stay equal.
 */
#include "nrxwrapper/layers/bilateralslicing.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/bilateral_grid.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const BilateralSlicingParameter& p, const std::vector<Tensor*>& bottoms,
                   Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_slicing_output_shape(p.descriptor, &bottoms[0]->desc, rank, dims);
  });
  checkStatus(
      kl_bilateral_slicing_check(p.descriptor, &bottoms[0]->desc, &bottoms[1]->desc, &top.desc));
  // The lookup indexes the tensors itself, so its own demands on their form are checked on top of
  // those of the library.
  requireSliceable(*bottoms[0], *bottoms[1], p.coefficient_len);
}

}  // namespace

void BilateralSlicingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  coefficient_len = static_cast<int32_t>(layer.bilateral_slicing_param().coefficient_len());
  // Set once while parsing, since nothing in it depends on the input; init() can therefore use the
  // shared descriptor without setting it.
  checkStatus(kl_bilateral_slicing_desc_set(descriptor, static_cast<uint32_t>(coefficient_len)));
}

void BilateralSlicingParameter::parseFromTokens(const TokenTree& tree) {
  tokenBlock(tree, "bilateral_slicing_param").getInt("coefficient_len", coefficient_len);
  checkStatus(kl_bilateral_slicing_desc_set(descriptor, static_cast<uint32_t>(coefficient_len)));
}

void BilateralSlicingParameter::calculate() { shapeAndCheck(*this, bottoms, *tops[0]); }

void BilateralSlicing::init() {
  shapeAndCheck(*paramAs<BilateralSlicingParameter>(), bottoms, *tops[0]);
}

void BilateralSlicing::forward() {
  const Tensor &guide = *bottoms[0], &grid = *bottoms[1];
  // Grid cells per guide pixel, always taken from the shapes: 8 cells over 64 pixels give 0.125.
  const float sx = static_cast<float>(grid.desc.dims[0]) / static_cast<float>(guide.desc.dims[0]);
  const float sy = static_cast<float>(grid.desc.dims[1]) / static_cast<float>(guide.desc.dims[1]);
  sliceAtCentres(guide, grid, *tops[0],
                 static_cast<uint32_t>(paramAs<BilateralSlicingParameter>()->coefficient_len), sx,
                 sy);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(BilateralSlicing, BilateralSlicing)
NRX_DEFINE_PARAMETER_CREATOR(BilateralSlicing, BilateralSlicingParameter)
