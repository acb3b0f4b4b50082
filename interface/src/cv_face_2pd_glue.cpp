/*
 * Wraps a dual-pixel adapter in a predictor holder and runs it for one score. Creation hands the
 * holder out only after the adapter's Init has succeeded, and detection goes through that same
 * adapter. Both calls turn standard exceptions into return codes.
 */
#include "cv_face_2pd_glue.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "live/dual_pd.h"

int cv_common_2pd_create(protector::ModelPack* pack, live::PredictorHolder** out) {
  if (pack == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  try {
    auto holder = std::make_unique<live::PredictorHolder>();
    holder->dual_pd = std::make_shared<live::DualPDFramePredictorAdapter>();
    const int rc = holder->dual_pd->Init(pack);
    if (rc != 0) return rc;  // the holder and the adapter go with it
    *out = holder.release();
    return CV_OK;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    // A standard exception other than a failed allocation is reported here as an unsupported pack,
    // while detection reports CV_ERR_FAILED for the same case.
    return CV_ERR_UNSUPPORTED;
  }
}

void cv_common_predictor_holder_release(live::PredictorHolder* holder) { delete holder; }

int cv_common_2pd_detect(live::PredictorHolder* holder, const cv_image_t* color,
                         const cv_image_t* left, const cv_image_t* right, const cv_image_t* depth,
                         const cv_landmarks_t* color_landmarks,
                         const cv_landmarks_t* left_landmarks, const void* reserved, float* score) {
  if (holder == nullptr || !holder->dual_pd) return CV_ERR_NULL_HANDLE;
  if (score == nullptr) return CV_ERR_INVALID_ARG;
  try {
    std::vector<float> scores;
    const int rc = holder->dual_pd->Predict(color, left, right, depth, color_landmarks,
                                            left_landmarks, reserved, &scores);
    if (rc != 0) return rc;
    // A success code with an empty vector would make scores[0] an out-of-range read, so it counts
    // as a failure and score is left untouched.
    if (scores.empty()) return CV_ERR_FAILED;
    *score = scores[0];
    return CV_OK;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}
