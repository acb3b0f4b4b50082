// "DetectionOutput": decodes per-prior offsets against the priors, scores every class,
// suppresses overlaps per class and writes rows (image, label, score, xmin, ymin, xmax, ymax).
// The top holds exactly the rows written, so its shape is known only after forward.
#ifndef NRXWRAPPER_LAYERS_DETECTIONOUTPUT_H
#define NRXWRAPPER_LAYERS_DETECTIONOUTPUT_H

#include <cstdint>
#include <vector>

#include "kl/detection_output.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class DetectionOutputParameter : public LayerParameter {
 public:
  // Rows the operator writes at most.
  static constexpr uint32_t kMaxRows = 64;

  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "DetectionOutput"; }
  bool hasDynamicShape() const override { return true; }
  LayerArity arity() const override { return {3, 3, 1, 1}; }

  // The location and confidence inputs seen as (c, n) planes, without touching the producers'
  // tensors.
  static TensorDesc planeDesc(const Tensor& t);
  // Shapes the top to the full row capacity and runs the operator check.
  void shapeTops(const std::vector<Tensor*>& bots, const std::vector<Tensor*>& outs) const;

  KernelDescriptor<DetectionOutputDesc, kl_detection_output_desc_create,
                   kl_detection_output_desc_destroy>
      desc;
};

class DetectionOutput : public Layer {
 public:
  void init() override;
  void forward() override;

  // Detections that survived in all images at the last forward (rows beyond kMaxRows are not
  // written).
  uint32_t detectionCount = 0;
};

}  // namespace hpc::nrxwrapper

#endif
