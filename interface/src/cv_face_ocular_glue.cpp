#include "cv_face_ocular_glue.h"

#include <cstdint>
#include <memory>
#include <new>

#include "cv_common.h"
#include "grey_view.h"
#include "orientation.h"
#include "cv_common_image_utilities.h"
#include "ovsdk/Common/Exception.h"

namespace {

bool usable(const cv_landmarks_ext_t* lm) {
  return lm != nullptr && lm->points_array != nullptr && lm->points_count == 106;
}

}  // namespace

int cv_common_alignment_eyestate_create(protector::ModelPack* pack, ovsdk::EyeStateAnalyzer** out) {
  if (pack == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  try {
    std::unique_ptr<ovsdk::EyeStateAnalyzer> a(new ovsdk::EyeStateAnalyzer());
    if (!a->Init(pack)) return CV_ERR_UNSUPPORTED;
    *out = a.release();
    return CV_OK;
  } catch (const ovsdk::core::CV_Common_Exception& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_UNSUPPORTED;
  }
}

void cv_common_alignment_eyestate_destroy(ovsdk::EyeStateAnalyzer* analyser) { delete analyser; }

int cv_common_alignment_eyestate_set_config(ovsdk::EyeStateAnalyzer* analyser, int type, int value,
                                            int* applied) {
  if (analyser == nullptr) return CV_ERR_NULL_HANDLE;
  int taken;
  switch (type) {
    case 1:
      taken = analyser->SetOpenThreshold(value);
      break;
    case 2:
      taken = analyser->SetValidThreshold(value);
      break;
    case 3:
      taken = analyser->SetHistoryLength(value);
      break;
    default:
      return CV_ERR_INVALID_ARG;
  }
  if (applied != nullptr) *applied = taken;
  return CV_OK;
}

void cv_common_alignment_eyestate_reset(ovsdk::EyeStateAnalyzer* analyser) {
  if (analyser != nullptr) analyser->Reset();
}

int cv_common_alignment_eyestate_align_quad(ovsdk::EyeStateAnalyzer* analyser,
                                            const cv_image_t* image,
                                            const cv_landmarks_ext_t* landmarks, float* left_open,
                                            float* left_valid, float* right_open,
                                            float* right_valid) {
  if (analyser == nullptr) return CV_ERR_NULL_HANDLE;
  if (image == nullptr || !usable(landmarks) || left_open == nullptr || left_valid == nullptr ||
      right_open == nullptr || right_valid == nullptr)
    return CV_ERR_INVALID_ARG;
  try {
    GreyView grey;
    const int code = grey.Make(image);
    if (code != CV_OK) return code;
    return analyser->DetectWithRect(grey.get(), landmarks, left_open, left_valid, right_open,
                                    right_valid)
               ? CV_OK
               : CV_ERR_FAILED;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

int cv_common_alignment_eyestate_align_quad_unlock(ovsdk::EyeStateAnalyzer* analyser,
                                                   const cv_image_t* image,
                                                   const cv_landmarks_ext_t* landmarks,
                                                   float* left_open, float* left_valid,
                                                   float* right_open, float* right_valid,
                                                   int* left_result, int* right_result) {
  if (analyser == nullptr) return CV_ERR_NULL_HANDLE;
  if (image == nullptr || !usable(landmarks) || left_open == nullptr || left_valid == nullptr ||
      right_open == nullptr || right_valid == nullptr || left_result == nullptr ||
      right_result == nullptr)
    return CV_ERR_INVALID_ARG;
  try {
    GreyView grey;
    const int code = grey.Make(image);
    if (code != CV_OK) return code;
    int32_t l = 0, r = 0;
    if (!analyser->DetectWithRectMultiFrame(grey.get(), landmarks, left_open, left_valid,
                                            right_open, right_valid, &l, &r))
      return CV_ERR_FAILED;
    *left_result = l;
    *right_result = r;
    return CV_OK;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

cv_rect_t ocularUprightRect(cv_rect_t rect, int orientation, int W, int H) {
  const int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  switch (orientation) {
    case 2:
      return {saturateInt(H - b), saturateInt(l), saturateInt(H - t), saturateInt(r)};
    case 4:
      return {saturateInt(W - r), saturateInt(H - b), saturateInt(W - l), saturateInt(H - t)};
    case 8:
      return {saturateInt(t), saturateInt(W - r), saturateInt(b), saturateInt(W - l)};
    default:
      return rect;
  }
}
