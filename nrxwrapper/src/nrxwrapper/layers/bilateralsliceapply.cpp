/*
 * Sizes and validates the top of a three-input layer, without computing its values. The parsers
 * read the coefficient count and the offset flag, and calculate() and init() put both through
 * shapeAndCheck(). Each of them passes a descriptor of its own object, which is set anew on every
 * call.
 */
#include "nrxwrapper/layers/bilateralsliceapply.h"

#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

// The descriptor takes its coefficient count from the input, so it is set on every shape.
void shapeAndCheck(const BilateralSliceApplyParameter& p, SlicingDesc* desc,
                   const std::vector<Tensor*>& bottoms, Tensor& top) {
  // The descriptor must be set first, because the shape query and the final check both work from
  // it.
  checkStatus(kl_bilateral_slice_apply_desc_set(
      desc, &bottoms[2]->desc, static_cast<uint32_t>(p.coefficient_len), p.has_offset ? 1 : 0));
  // The output shape is asked for with guide and input only; the grid is first looked at by the
  // check below, which also needs the top already reshaped.
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_bilateral_slice_apply_output_shape(desc, &bottoms[0]->desc, &bottoms[2]->desc, rank,
                                                 dims);
  });
  checkStatus(kl_bilateral_slice_apply_check(desc, &bottoms[0]->desc, &bottoms[1]->desc,
                                             &bottoms[2]->desc, &top.desc));
}

}  // namespace

void BilateralSliceApplyParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::BilateralSliceApplyParameter& p = layer.bilateral_slice_apply_param();
  coefficient_len = static_cast<int32_t>(p.coefficient_len());
  has_offset = p.has_offset();
}

void BilateralSliceApplyParameter::parseFromTokens(const TokenTree& tree) {
  // Keys absent from the block leave the defaults of the header, 12 and true.
  const TokenTree b = tokenBlock(tree, "bilateral_slice_apply_param");
  b.getInt("coefficient_len", coefficient_len);
  b.getBool("has_offset", has_offset);
}

void BilateralSliceApplyParameter::calculate() {
  shapeAndCheck(*this, descriptor, bottoms, *tops[0]);
}

void BilateralSliceApply::init() {
  // A descriptor of the layer's own: the parameter is shared by every net of the model.
  shapeAndCheck(*paramAs<BilateralSliceApplyParameter>(), descriptor, bottoms, *tops[0]);
  // forward() is empty and raises no error, so this message is the only sign at run time that the
  // top is not computed.
  std::fputs("not support BilateralSliceApply layer in x86/ARM/CUDA\n", stderr);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(BilateralSliceApply, BilateralSliceApply)
NRX_DEFINE_PARAMETER_CREATOR(BilateralSliceApply, BilateralSliceApplyParameter)
