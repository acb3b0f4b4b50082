#include "live/general_face_predictor.h"

namespace live {

GeneralFacePredictorAdapter::GeneralFacePredictorAdapter(
    std::vector<GeneralFacePredictorFactory> candidates)
    : candidates_(std::move(candidates)) {}

int GeneralFacePredictorAdapter::Init(protector::ModelPack* pack) {
  int rc = CV_ERR_UNSUPPORTED;
  for (const GeneralFacePredictorFactory& make : candidates_) {
    // The rejected candidate goes (with what it loaded) as the next one replaces it.
    predictor.reset();
    predictor = make ? make() : nullptr;
    if (!predictor) {
      rc = CV_ERR_UNSUPPORTED;
      continue;
    }
    rc = predictor->Init(pack);
    if (rc == 0) return 0;
  }
  // Nothing usable is held after a failure.
  predictor.reset();
  return rc;
}

int GeneralFacePredictorAdapter::SetImage(const cv_image_t* image) {
  return predictor ? predictor->SetImage(image) : CV_ERR_INVALID_ARG;
}

int GeneralFacePredictorAdapter::Predict(const cv_landmarks_t* landmarks,
                                         std::vector<float>* scores) {
  return predictor ? predictor->Predict(landmarks, scores) : CV_ERR_INVALID_ARG;
}

int GeneralFacePredictorAdapter::Reset() { return predictor ? predictor->Reset() : 0; }

void GeneralFacePredictorAdapter::ReleaseNets() {
  if (predictor) predictor->ReleaseNets();
}

}  // namespace live
