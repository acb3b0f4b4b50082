/*
 * Binds the kernel library's slicing operator to a layer. Both parse routes fill the settings
 * first and then push them into the kernel descriptor, which shaping, checking and the
 * output-shape query read. calculate and init run the same helper on the bottoms of their own
 * object, so parsing must come before either; forward leaves the sampling to sliceAtCorners.
 */
#include "nrxwrapper/layers/slicing.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const SlicingParameter& p, const std::vector<Tensor*>& bottoms, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_slicing_output_shape(p.descriptor, &bottoms[0]->desc, rank, dims);
  });
  // The top must have its dims by now, since the check takes its descriptor along with those of
  // both bottoms.
  checkStatus(kl_slicing_check(p.descriptor, &bottoms[0]->desc, &bottoms[1]->desc, &top.desc));
  requireSliceable(*bottoms[0], *bottoms[1], p.coefficient_len);
}

}  // namespace

void SlicingParameter::setDescriptor() {
  checkStatus(kl_slicing_desc_set(descriptor, static_cast<uint32_t>(coefficient_len),
                                  floatToInt32(depth_d), scale_x, scale_y, offset_x, offset_y,
                                  offset_z));
}

void SlicingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  readCaffe(layer.slicing_param());
  setDescriptor();
}

void SlicingParameter::parseFromTokens(const TokenTree& tree) {
  readTokens(tree);
  setDescriptor();
}

void SlicingParameter::calculate() { shapeAndCheck(*this, bottoms, *tops[0]); }

void Slicing::init() { shapeAndCheck(*paramAs<SlicingParameter>(), bottoms, *tops[0]); }

void Slicing::forward() {
  sliceAtCorners(*bottoms[0], *bottoms[1], *tops[0], *paramAs<SlicingParameter>());
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Slicing, Slicing)
NRX_DEFINE_PARAMETER_CREATOR(Slicing, SlicingParameter)
