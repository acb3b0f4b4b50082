// Chooses the anti-spoofing frame predictor by the kind of the pack's "hackness_conf": the
// face-data-layer predictor when it accepts the pack, else the default one.
#ifndef OV_LIVE_FRAME_PREDICTOR_ANTISPOOFING_ADAPTER_H
#define OV_LIVE_FRAME_PREDICTOR_ANTISPOOFING_ADAPTER_H

#include <memory>
#include <vector>

#include "live/frame_predictor.h"

namespace live {

class FramePredictorAntispoofingAdapter : public FramePredictorBase {
 public:
  FramePredictorAntispoofingAdapter() = default;
  ~FramePredictorAntispoofingAdapter() = default;

  // The face-data-layer predictor's 0, else the default predictor's code as it is.
  int Init(protector::ModelPack* pack) override;
  // Forward to the held predictor; -1 before Init.
  int PredictFlat(const Frame* frame, std::vector<float>* scores) override;
  int Predict(const Frame* frame, std::vector<std::vector<float>>* results) override;

  std::shared_ptr<FramePredictorBase> predictor;
};

}  // namespace live

#endif
