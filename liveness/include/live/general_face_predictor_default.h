// The general face predictor of packs without a versioned "config.json": the default
// anti-spoofing frame predictor ("hackness_conf") fed one frame with one face.
#ifndef OV_LIVE_GENERAL_FACE_PREDICTOR_DEFAULT_H
#define OV_LIVE_GENERAL_FACE_PREDICTOR_DEFAULT_H

#include <memory>
#include <vector>

#include "live/frame_predictor_antispoofing_default.h"
#include "live/general_face_predictor.h"

namespace live {

class GeneralFacePredictorDefault final : public GeneralFacePredictorBase {
 public:
  GeneralFacePredictorDefault() = default;
  ~GeneralFacePredictorDefault();

  int Init(protector::ModelPack* pack) override;
  // Holds a copy of the image for the next Predict. 0; -1 for a null image; the copy's code
  // when it cannot be made (nothing held then).
  int SetImage(const cv_image_t* image) override;
  // Scores the held image with the landmarks and lets it go, whatever the result. -1 without a
  // held image, landmarks (or with a point count its array cannot back) or scores; otherwise the
  // frame predictor's code (scores untouched on failure).
  int Predict(const cv_landmarks_t* landmarks, std::vector<float>* scores) override;
  int Reset() override;
  void ReleaseNets() override;

  std::shared_ptr<FramePredictorAntispoofingDefault> predictor;

 private:
  void releaseImage();
  cv_image_t* image_ = nullptr;  // owned
};

}  // namespace live

#endif
