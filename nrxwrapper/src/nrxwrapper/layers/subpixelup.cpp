/*
 * Holds the shaping, checking and forward that both subpixel directions use, plus the parsing of
 * the up direction. Parsing must come first: setScale puts direction and scale into the kernel
 * descriptor, from which calculate, init and forward take their settings. init shapes the top
 * again from the layer's own bottom and so does not rely on the tensors that calculate saw.
 */
#include "nrxwrapper/layers/subpixelup.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

void shapeTop(const SubpixelDesc* desc, const Tensor& x, Tensor* top) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  // The operator derives the dims from the descriptor, so no branch on the direction is needed
  // here; the rank it returns is not used.
  checkStatus(kl_subpixel_output_shape(desc, &x.desc, &rank, dims));
  top->reshapeDims(dims);
  // Refuses channel counts and sizes that the scale does not divide.
  checkStatus(kl_subpixel_check(desc, &x.desc, &top->desc));
}

}  // namespace

void SubpixelParameterBase::setScale(uint32_t scale) {
  checkStatus(kl_subpixel_desc_set(descriptor, direction_, scale));
}

void SubpixelParameterBase::calculate() { shapeTop(descriptor, *bottoms[0], tops[0]); }

void SubpixelLayerBase::init() {
  const auto* p = paramAs<SubpixelParameterBase>();
  shapeTop(p->descriptor, *bottoms[0], tops[0]);
  // A second check, this time with the handle, which the one in shapeTop does not receive.
  checkStatus(
      kl_subpixel_forward_check(p->handle, p->descriptor, &bottoms[0]->desc, &tops[0]->desc));
}

void SubpixelLayerBase::forward() {
  const auto* p = paramAs<SubpixelParameterBase>();
  checkStatus(kl_subpixel_forward(p->handle, p->descriptor, &bottoms[0]->desc,
                                  bottoms[0]->floatData(), &tops[0]->desc, tops[0]->floatData()));
}

const char* SubpixelUpParameter::getTypeName() const { return "SubpixelUp"; }

void SubpixelUpParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::SubpixelUpParameter& p = layer.subpixel_up_param();
  setScale(p.has_upsample() ? p.upsample() : 1);
}

void SubpixelUpParameter::parseFromTokens(const TokenTree& layerTree) {
  int32_t s = 1;
  if (!tokenBlock(layerTree, "subpixel_up_param").getInt("upsample", s)) s = 1;
  setScale(static_cast<uint32_t>(s));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(SubpixelUp, hpc::nrxwrapper::SubpixelUp)
NRX_DEFINE_PARAMETER_CREATOR(SubpixelUp, hpc::nrxwrapper::SubpixelUpParameter)
