#include "cv_face_hackness_glue.h"

#include <memory>
#include <new>
#include <vector>

#include "live/general_face_predictor_candidates.h"

namespace {

// The first score of a successful prediction, written only then.
int predictInto(live::GeneralFacePredictorAdapter& adapter, const cv_landmarks_t* landmarks,
                float* score) {
  std::vector<float> scores;
  const int rc = adapter.Predict(landmarks, &scores);
  if (rc != 0) return rc;
  // A predictor that claims success with nothing to report has not scored the face.
  if (scores.empty()) return CV_ERR_FAILED;
  *score = scores[0];
  return 0;
}

}  // namespace

int cv_common_hackness_create(protector::ModelPack* pack, live::PredictorHolder** holder) {
  if (pack == nullptr || holder == nullptr) return CV_ERR_INVALID_ARG;
  try {
    std::unique_ptr<live::PredictorHolder> h(new live::PredictorHolder);
    h->adapter =
        std::make_shared<live::GeneralFacePredictorAdapter>(live::GeneralFacePredictorCandidates());
    if (h->adapter->Init(pack) != 0) return CV_ERR_UNSUPPORTED;
    *holder = h.release();
    return 0;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_UNSUPPORTED;
  }
}

void cv_common_hackness_destroy(live::PredictorHolder* holder) { delete holder; }

int cv_common_hackness_reset(live::PredictorHolder* holder) {
  if (holder == nullptr || !holder->adapter) return CV_ERR_NULL_HANDLE;
  try {
    return holder->adapter->Reset();
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

int cv_common_hackness_detect(live::PredictorHolder* holder, const cv_image_t* image,
                              const cv_landmarks_t* landmarks, float* score) {
  if (holder == nullptr || !holder->adapter) return CV_ERR_NULL_HANDLE;
  if (image == nullptr) return CV_ERR_INVALID_ARG;
  try {
    const int rc = holder->adapter->SetImage(image);
    if (rc != 0) return rc;
    if (landmarks == nullptr || score == nullptr) return CV_ERR_INVALID_ARG;
    return predictInto(*holder->adapter, landmarks, score);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

int cv_common_hackness_predict(live::PredictorHolder* holder, const cv_landmarks_t* landmarks,
                               float* score) {
  if (holder == nullptr || !holder->adapter) return CV_ERR_NULL_HANDLE;
  if (landmarks == nullptr || score == nullptr) return CV_ERR_INVALID_ARG;
  try {
    return predictInto(*holder->adapter, landmarks, score);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

int cv_common_hackness_release_nets(live::PredictorHolder* holder) {
  if (holder == nullptr || !holder->adapter) return CV_ERR_NULL_HANDLE;
  holder->adapter->ReleaseNets();
  return 0;
}
