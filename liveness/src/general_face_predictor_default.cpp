#include "live/general_face_predictor_default.h"

#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include "live/frame.h"

namespace live {

GeneralFacePredictorDefault::~GeneralFacePredictorDefault() { releaseImage(); }

void GeneralFacePredictorDefault::releaseImage() {
  cv_image_release(image_);
  image_ = nullptr;
}

int GeneralFacePredictorDefault::Init(protector::ModelPack* pack) {
  predictor.reset();
  predictor = std::make_shared<FramePredictorAntispoofingDefault>();
  return predictor->Init(pack);
}

int GeneralFacePredictorDefault::SetImage(const cv_image_t* image) {
  releaseImage();
  if (image == nullptr) return CV_ERR_INVALID_ARG;
  cv_image_t* copy = nullptr;
  int rc = cv_image_allocate(image->width, image->height, image->pixel_format, &copy);
  if (rc != CV_OK) return rc;
  rc = cv_common_color_convert(image, copy);
  if (rc != CV_OK) {
    cv_image_release(copy);
    return rc;
  }
  image_ = copy;
  return 0;
}

int GeneralFacePredictorDefault::Predict(const cv_landmarks_t* landmarks,
                                         std::vector<float>* scores) {
  // A point count the array cannot back would leave the face's points unset.
  const bool points_ok = landmarks != nullptr && landmarks->points_count >= 0 &&
                         (landmarks->points_count == 0 || landmarks->points_array != nullptr);
  if (image_ == nullptr || !points_ok || scores == nullptr || !predictor) {
    releaseImage();
    return CV_ERR_INVALID_ARG;
  }
  int rc;
  {
    Frame frame;
    frame.SetImage(*image_);
    frame.SetFaceCount(1, landmarks->points_count);
    frame.SetFaceLandmarks(0, landmarks);
    std::vector<std::vector<float>> results;
    rc = predictor->Predict(&frame, &results);
    // Success promises a liveness score at element 0.
    if (rc == 0 && (results.empty() || results[0].empty())) rc = CV_ERR_INVALID_ARG;
    if (rc == 0) *scores = results[0];
  }
  // Each frame is scored once: the next call brings its own.
  releaseImage();
  return rc;
}

int GeneralFacePredictorDefault::Reset() {
  if (predictor) predictor->Reset();
  return 0;
}

void GeneralFacePredictorDefault::ReleaseNets() {
  if (predictor) predictor->ReleaseNets();
}

}  // namespace live
