#include "nrxwrapper/layers/detectionoutput.h"

#include <algorithm>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

void DetectionOutputParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::DetectionOutputParameter& p = layer.detection_output_param();
  const caffe::NonMaximumSuppressionParameter& nms = p.nms_param();
  checkStatus(kl_detection_output_desc_set(desc, static_cast<int32_t>(p.num_classes()),
                                           p.background_label_id(), nms.nms_threshold(),
                                           nms.top_k(), p.keep_top_k(), p.confidence_threshold()));
}

void DetectionOutputParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "detection_output_param");
  uint32_t numClasses = 0, background = 0, topK = 0, keepTopK = 0;
  float nmsThreshold = 0.3f, confidence = 0.0f;
  block.getUInt("num_classes", numClasses);
  block.getUInt("background_label_id", background);
  const TokenTree nms = tokenBlock(block, "nms_param");
  nms.getUInt("top_k", topK);
  block.getUInt("keep_top_k", keepTopK);
  nms.getFloat("nms_threshold", nmsThreshold);
  block.getFloat("confidence_threshold", confidence);
  // The unsigned readings keep their low 32 bits in the signed fields: "-1" stays -1.
  checkStatus(kl_detection_output_desc_set(
      desc, static_cast<int32_t>(numClasses), static_cast<int32_t>(background), nmsThreshold,
      static_cast<int32_t>(topK), static_cast<int32_t>(keepTopK), confidence));
}

TensorDesc DetectionOutputParameter::planeDesc(const Tensor& t) {
  return makeDesc2d(t.desc.dataType, t.c(), t.n());
}

void DetectionOutputParameter::shapeTops(const std::vector<Tensor*>& bots,
                                         const std::vector<Tensor*>& outs) const {
  const TensorDesc loc = planeDesc(*bots[0]);
  const TensorDesc conf = planeDesc(*bots[1]);
  outs[0]->reshape(7, kMaxRows, 1, 1);
  // The check also holds the location and confidence counts against N x P x 4 and
  // N x P x classes.
  checkStatus(kl_detection_output_check(desc, &loc, &conf, &bots[2]->desc, &outs[0]->desc));
}

void DetectionOutputParameter::calculate() { shapeTops(bottoms, tops); }

void DetectionOutput::init() {
  const auto& p = *paramAs<DetectionOutputParameter>();
  p.shapeTops(bottoms, tops);
  const TensorDesc loc = DetectionOutputParameter::planeDesc(*bottoms[0]);
  const TensorDesc conf = DetectionOutputParameter::planeDesc(*bottoms[1]);
  checkStatus(kl_detection_output_forward_check(p.handle, p.desc, &loc, &conf, &bottoms[2]->desc,
                                                &tops[0]->desc));
}

void DetectionOutput::forward() {
  const auto& p = *paramAs<DetectionOutputParameter>();
  Tensor& top = *tops[0];
  const TensorDesc start = top.desc;
  const bool changedAtStart = top.shapeChanged;
  const TensorDesc loc = DetectionOutputParameter::planeDesc(*bottoms[0]);
  const TensorDesc conf = DetectionOutputParameter::planeDesc(*bottoms[1]);
  // Room for every row the operator may write (the previous pass may have left fewer).
  top.reshape(7, DetectionOutputParameter::kMaxRows, 1, 1);
  TensorDesc out = top.desc;
  checkStatus(kl_detection_output_forward(p.handle, p.desc, &loc, bottoms[0]->floatData(), &conf,
                                          bottoms[1]->floatData(), &bottoms[2]->desc,
                                          bottoms[2]->floatData(), &out, top.floatData()));
  detectionCount = out.dims[2];
  top.reshape(7, std::min(detectionCount, DetectionOutputParameter::kMaxRows), 1, 1);
  // As for every dynamic-shape top: a change made by a re-initialisation before this pass
  // stands even when the row count returns to what the next layers last saw.
  top.shapeChanged = changedAtStart || !kl_tensor_desc_equal(&start, &top.desc);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(DetectionOutput, hpc::nrxwrapper::DetectionOutput)
NRX_DEFINE_PARAMETER_CREATOR(DetectionOutput, hpc::nrxwrapper::DetectionOutputParameter)
