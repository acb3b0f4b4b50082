// "RpnProposal": anchors over the feature map, box decoding, clipping, score and size tests,
// pre-NMS selection, greedy suppression; one row (0, x1, y1, x2, y2, score) per proposal. The
// proposal count is known only after forward, so the top is reshaped there.
#ifndef NRXWRAPPER_LAYERS_RPNPROPOSAL_H
#define NRXWRAPPER_LAYERS_RPNPROPOSAL_H

#include <cstdint>
#include <vector>

#include "kl/prior_box.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

struct AnchorBox {
  float x1, y1, x2, y2;
};

// The anchor set of a feature stride: ratio-major, scale-minor.
std::vector<AnchorBox> buildAnchors(int32_t featStride, const std::vector<float>& ratios,
                                    const std::vector<int32_t>& scales);

class RpnProposalParameter : public LayerParameter {
 public:
  RpnProposalParameter();
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "RpnProposal"; }
  bool hasDynamicShape() const override { return true; }
  LayerArity arity() const override { return {3, 3, 1, 1}; }

  // Output shape and tensor checks shared by calculate and the layer's init.
  void shapeTops(const std::vector<Tensor*>& bots, const std::vector<Tensor*>& outs) const;

  int32_t feat_stride = 16;
  int32_t allowed_border = 0;
  float score = 0.0f;
  bool withOutSoftmax = false;
  std::vector<AnchorBox> anchors;
  std::vector<int32_t> anchor_scales;
  std::vector<float> anchor_ratios;
  KernelDescriptor<RpnProposalDesc, kl_rpn_proposal_desc_create, kl_rpn_proposal_desc_destroy>
      testDesc;
  KernelDescriptor<RpnProposalDesc, kl_rpn_proposal_desc_create, kl_rpn_proposal_desc_destroy>
      trainDesc;
  int32_t rpn_pre_nms_top_n = 6000;
  int32_t rpn_post_nms_top_n = 300;
  int32_t rpn_min_size = 16;
  float rpn_nms_thresh = 0.7f;

 private:
  void setDescriptors(int32_t trainPre, int32_t trainPost, int32_t trainMin, float trainNms);
};

class RpnProposal : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
