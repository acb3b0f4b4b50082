/*
 * Builds a matching cost volume from a left and a right image of equal shape. The parsers write
 * the disparity range, the steps and the cost domain straight into the descriptor, which is their
 * only copy. calculate() and init() shape the top from it and the left image. init() also records
 * the workspace size, which forward() hands to the operator together with the memory.
 */
#include "nrxwrapper/layers/btcostvolume.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

// The operator reads the right image with the left image's sizes.
void shapeAndCheck(const BTCostVolumeDesc* desc, const std::vector<Tensor*>& bottoms, Tensor& top) {
  // The only test of the right image's shape: the library calls here and in init() are given the
  // left descriptor alone.
  require(sameShape(*bottoms[0], *bottoms[1]));
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_bt_cost_volume_output_shape(desc, &bottoms[0]->desc, rank, dims);
  });
  checkStatus(kl_bt_cost_volume_check(desc, &bottoms[0]->desc, &top.desc));
}

}  // namespace

void BTCostVolumeParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::BTCostVolumeParameter& p = layer.btcostvolume_param();
  // The cost domain goes over as its enum number, in the same argument for which the token parser
  // works out 0, 1 or 2.
  checkStatus(kl_bt_cost_volume_desc_set(descriptor, p.min_disparity(), p.disparity_num(),
                                         p.step_w(), p.step_h(), p.value_6(),
                                         static_cast<uint32_t>(p.cost_domain_type())));
}

void BTCostVolumeParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree b = tokenBlock(tree, "btcostvolume_param");
  int32_t minDisparity = 0, disparityNum = 64, stepW = 1, stepH = 1;
  std::string domain = "SOBEL_AND_IMAGE";
  b.getInt("min_disparity", minDisparity);
  b.getInt("disparity_num", disparityNum);
  b.getInt("step_w", stepW);
  b.getInt("step_h", stepH);
  b.getString("cost_domain_type", domain);
  // Every text other than the two named here gives 2, a misspelt one as well as the default.
  const uint32_t type = domain == "SOBEL_ONLY" ? 0 : domain == "IMAGE_ONLY" ? 1 : 2;
  // Negative counts and steps would wrap to huge unsigned values.
  require(disparityNum >= 0 && stepW >= 0 && stepH >= 0);
  // The minimum disparity stays signed and is left out of the test above, so a range may start
  // below zero.
  checkStatus(kl_bt_cost_volume_desc_set(
      descriptor, minDisparity, static_cast<uint32_t>(disparityNum), static_cast<uint32_t>(stepW),
      static_cast<uint32_t>(stepH), 0, type));
}

void BTCostVolumeParameter::calculate() { shapeAndCheck(descriptor, bottoms, *tops[0]); }

void BTCostVolume::init() {
  const auto* p = paramAs<BTCostVolumeParameter>();
  shapeAndCheck(p->descriptor, bottoms, *tops[0]);
  uint32_t bytes = 0;
  // Needs the top's shape, so it comes after shapeAndCheck().
  checkStatus(kl_bt_cost_volume_workspace_size(p->handle, &bottoms[0]->desc, &tops[0]->desc,
                                               p->descriptor, &bytes));
  requireScratchBytes(bytes);
  workspaceBytes = bytes;
}

void BTCostVolume::forward() {
  const auto* p = paramAs<BTCostVolumeParameter>();
  // Factors in the BLAS manner: the result is taken once and the top's old content not at all, so
  // the top needs no clearing.
  const float alpha = 1.0f, beta = 0.0f;
  // The right image is passed as a bare pointer, read with the left descriptor; the byte count is
  // the one init() recorded.
  checkStatus(kl_bt_cost_volume_forward(
      p->handle, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(), bottoms[1]->floatData(),
      p->descriptor, workspaceBytes, workspace ? workspace->data : nullptr, &beta, &tops[0]->desc,
      tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(BTCostVolume, BTCostVolume)
NRX_DEFINE_PARAMETER_CREATOR(BTCostVolume, BTCostVolumeParameter)
