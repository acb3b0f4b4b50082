/*
 * Reads the down-sampling scale from either form of description and hands it to setScale, which
 * stores it in the kernel descriptor. Shaping, checking and the forward come from the shared
 * subpixel bases.
 */
#include "nrxwrapper/layers/subpixeldown.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

const char* SubpixelDownParameter::getTypeName() const { return "SubpixelDown"; }

void SubpixelDownParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::SubpixelDownParameter& p = layer.subpixel_down_param();
  setScale(p.has_downsample() ? p.downsample() : 1);
}

void SubpixelDownParameter::parseFromTokens(const TokenTree& layerTree) {
  int32_t s = 1;
  // Set back to 1 when getInt reports no value, the same default as the other route.
  if (!tokenBlock(layerTree, "subpixel_down_param").getInt("downsample", s)) s = 1;
  setScale(static_cast<uint32_t>(s));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(SubpixelDown, hpc::nrxwrapper::SubpixelDown)
NRX_DEFINE_PARAMETER_CREATOR(SubpixelDown, hpc::nrxwrapper::SubpixelDownParameter)
