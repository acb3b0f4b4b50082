/*
 * Cuts a window out of bottom 0 through the operator library. Either parser stores the mode and
 * window size in the descriptor, and shapeTops, shared by calculate() and init(), turns that into
 * a checked top shape. init() adds the check for the forward itself, and forward() then runs on
 * the same descriptors.
 */
#include "nrxwrapper/layers/crop.h"

#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

void CropParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::CropParameter& p = layer.crop_param();
  // Only the centre crop (type 1, or no type) is computed; another type is refused here.
  const uint32_t mode = (p.has_type() && p.type() != caffe::CropParameter::CENTER) ? 1 : 0;
  // An unset width or height is passed as 0, the same value parseFromTokens starts from.
  checkStatus(kl_crop_desc_set(desc, mode, p.has_crop_w() ? p.crop_w() : 0,
                               p.has_crop_h() ? p.crop_h() : 0));
}

void CropParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "crop_param");
  uint32_t width = 0, height = 0;
  std::string type = "CENTER";
  block.getUInt("crop_w", width);
  block.getUInt("crop_h", height);
  block.getString("type", type);
  // Any string but CENTER gives mode 1, as a non-centre type does in parseFromCaffe.
  checkStatus(kl_crop_desc_set(desc, type == "CENTER" ? 0 : 1, width, height));
}

void CropParameter::shapeTops(const std::vector<Tensor*>& bots,
                              const std::vector<Tensor*>& outs) const {
  const TensorDesc& x = bots[0]->desc;
  // Starting from 1 keeps an entry the operator does not write from making the top empty.
  uint32_t rank = 0, dims[KL_MAX_RANK] = {1, 1, 1, 1, 1, 1};
  checkStatus(kl_crop_output_shape(desc, &x, &rank, dims));
  outs[0]->reshapeDims(dims);
  checkStatus(kl_crop_check(desc, &x, &outs[0]->desc));
}

void CropParameter::calculate() { shapeTops(bottoms, tops); }

void Crop::init() {
  const auto& p = *paramAs<CropParameter>();
  p.shapeTops(bottoms, tops);
  // Needs the top already shaped, since its descriptor is one of the inputs.
  checkStatus(kl_crop_forward_check(p.handle, p.desc, &bottoms[0]->desc, &tops[0]->desc));
}

void Crop::forward() {
  const auto& p = *paramAs<CropParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_crop_forward(p.handle, p.desc, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                              &beta, &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Crop, hpc::nrxwrapper::Crop)
NRX_DEFINE_PARAMETER_CREATOR(Crop, hpc::nrxwrapper::CropParameter)
