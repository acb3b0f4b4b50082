// The eye-state family of the C interface: a handle holding the 106-point aligner and the
// eye-state analyser; single-frame eye values and multi-frame open verdicts for one face.
#include <ov/trace.h>
#include <ovfaceunlock.h>

#include <new>

#include "caller_frame.h"
#include "cv_common.h"
#include "cv_common_image_utilities.h"
#include "cv_common_model.h"
#include "cv_face_alignment_glue.h"
#include "cv_face_ocular_glue.h"
#include "orientation.h"
#include "ovsdk/Common/Exception.h"

struct OcularHandle {
  ovsdk::AlignerBase* aligner;
  ovsdk::EyeStateAnalyzer* analyser;
  protector::ModelPack* align_pack;
  protector::ModelPack* eye_pack;
};

namespace {

void releaseModel(OcularHandle* h) {
  if (h->align_pack != nullptr) {
    ov_trace("FACE_SDK releaseModel unload ocular_algin_model\n");
    cv_common_unload_model(h->align_pack);
    h->align_pack = nullptr;
  }
  if (h->eye_pack != nullptr) {
    ov_trace("FACE_SDK releaseModel unload ocular_quorbel_model model\n");
    cv_common_unload_model(h->eye_pack);
    h->eye_pack = nullptr;
  }
}

// The images of one call: the caller's record, and the grey and upright copies when the call
// made them (released on every way out).
struct CallImages {
  cv_image_t input{};
  cv_image_t* grey = nullptr;
  cv_image_t* upright = nullptr;
  const cv_image_t* up = nullptr;
  ~CallImages() {
    cv_image_release(upright);
    cv_image_release(grey);
  }
};

struct OneRecord {
  cv_landmarks_t* lm = nullptr;
  ~OneRecord() { cv_common_alignment_occlusion_release_result(lm, 1); }
};

// The shared flow of both detect calls up to the aligned record: grey, upright, the rectangle
// in the upright frame, the two alignment passes.
int alignOne(OcularHandle* h, const cv_image_t& frame, cv_rect_t rect, int orientation,
             const char* who, CallImages& images, OneRecord& second) {
  ov_trace("FACE_SDK %s rect{%d, %d, %d, %d}\n", who, rect.left, rect.right, rect.bottom, rect.top);
  images.input = frame;
  const cv_image_t* grey = &images.input;
  if (frame.pixel_format != CV_PIX_FMT_GRAY8) {
    int code = cv_image_allocate(frame.width, frame.height, CV_PIX_FMT_GRAY8, &images.grey);
    if (code != CV_OK) return code;
    code = cv_common_color_convert(&images.input, images.grey);
    if (code != CV_OK) return code;
    grey = images.grey;
  }
  const int W = grey->width, H = grey->height;
  images.up = grey;
  if (orientation != 1) {
    const bool same = orientation == 4;
    int code = cv_image_allocate(same ? W : H, same ? H : W, grey->pixel_format, &images.upright);
    if (code != CV_OK) return code;
    code = cv_common_image_rotate(grey, images.upright, orientationDegree(orientation));
    if (code != CV_OK) return code;
    images.up = images.upright;
  }
  const cv_rect_t mapped = ocularUprightRect(rect, orientation, W, H);
  ov_trace("FACE_SDK %s rect{%d, %d, %d, %d}\n", who, mapped.left, mapped.right, mapped.bottom,
           mapped.top);
  OneRecord first;
  int code =
      cv_common_alignment_occlusion_align_by_rect(h->aligner, images.up, &mapped, 1, &first.lm);
  ov_trace("FACE_SDK cv_common_alignment_deep_align_by_rect : %d, lms: %p\n", code,
           static_cast<void*>(first.lm));
  if (first.lm != nullptr)
    ov_trace("FACE_SDK cv_common_alignment_deep_align_by_rect : %d, lms: %d\n", code,
             first.lm->points_count);
  if (code != CV_OK) return code;
  code = cv_common_alignment_deep_align_by_pose(h->aligner, images.up, first.lm, 1, &second.lm);
  ov_trace("FACE_SDK cv_common_alignment_deep_align_by_pose : %d\n", code);
  return code;
}

}  // namespace

cv_result cv_face_ocular_create(OcularHandle** handle, const char* eye_model_path,
                                const char* align_model_path) {
  if (handle == nullptr) return CV_ERR_INVALID_ARG;
  OcularHandle* h = new (std::nothrow) OcularHandle();
  if (h == nullptr) return CV_ERR_OUT_OF_MEMORY;
  int code = cv_common_load_model(align_model_path, &h->align_pack);
  ov_trace("FACE_SDK cv_face_ocular_create load ocular algin model return %d, align_model %s\n",
           code, align_model_path != nullptr ? align_model_path : "(null)");
  if (code != CV_OK) {
    cv_face_ocular_destroy(h);
    *handle = nullptr;
    return code;
  }
  code = cv_common_load_model(eye_model_path, &h->eye_pack);
  ov_trace("FACE_SDK cv_face_ocular_create eye model: %s\n",
           eye_model_path != nullptr ? eye_model_path : "(null)");
  if (code == CV_OK) {
    code = cv_common_alignment_deep_create(h->align_pack, &h->aligner);
    ov_trace("FACE_SDK cv_common_alignment_deep_create return %d\n", code);
  }
  if (code != CV_OK) {
    releaseModel(h);
    cv_face_ocular_destroy(h);
    *handle = nullptr;
    return code;
  }
  code = cv_common_alignment_eyestate_create(h->eye_pack, &h->analyser);
  if (code != CV_OK) {
    cv_face_ocular_destroy(h);
    return code;
  }
  *handle = h;
  releaseModel(h);
  return CV_OK;
}

void cv_face_ocular_destroy(OcularHandle* handle) {
  if (handle == nullptr) return;
  cv_common_alignment_deep_destroy(handle->aligner);
  cv_common_alignment_eyestate_destroy(handle->analyser);
  releaseModel(handle);
  delete handle;
}

cv_result cv_face_ocular_set_config(OcularHandle* handle, int type, int value, int* applied_value) {
  if (handle == nullptr || applied_value == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect invalid param detector handle\n");
    return handle == nullptr ? CV_ERR_NULL_HANDLE : CV_ERR_INVALID_ARG;
  }
  return cv_common_alignment_eyestate_set_config(handle->analyser, type, value, applied_value);
}

void cv_face_ocular_detect_reset(OcularHandle* handle) {
  if (handle == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect_reset invalid param ocular handle\n");
    return;
  }
  cv_common_alignment_eyestate_reset(handle->analyser);
}

cv_result cv_face_ocular_detect_with_rect(OcularHandle* handle, const unsigned char* image,
                                          cv_pixel_format pixel_format, int width, int height,
                                          int stride, cv_rect_t rect, float* result,
                                          int orientation) {
  // Without a result array there is nowhere to write the defined values.
  if (result == nullptr) return CV_ERR_INVALID_ARG;
  result[0] = 0.0f;
  result[1] = 0.0f;
  if (handle == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect invalid param detector handle\n");
    return CV_ERR_NULL_HANDLE;
  }
  if (image == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect invalid param image\n");
    return CV_ERR_INVALID_ARG;
  }
  // A grey upright frame is aligned in place: its record is checked before anything reads it.
  const cv_image_t frame = callerFrame(image, pixel_format, width, height, stride);
  if (const int refused = checkCallerFrame(frame); refused != CV_OK) {
    ov_trace("FACE_SDK cv_face_ocular_detect invalid param image\n");
    return refused;
  }
  try {
    CallImages images;
    OneRecord second;
    int code = alignOne(handle, frame, rect, orientation, "cv_face_ocular_detect", images, second);
    if (code != CV_OK) return code;
    float lo = 0, lv = 0, ro = 0, rv = 0;
    code = cv_common_alignment_eyestate_align_quad(handle->analyser, images.up,
                                                   second.lm != nullptr ? second.lm->ext : nullptr,
                                                   &lo, &lv, &ro, &rv);
    ov_trace("FACE_SDK cv_common_alignment_eyestate_align_quad return : %d\n", code);
    ov_trace("FACE_SDK left_open_score: %f, left_valid_score: %f\n", static_cast<double>(lo),
             static_cast<double>(lv));
    ov_trace("FACE_SDK right_open_score: %f, right_valid_score: %f\n", static_cast<double>(ro),
             static_cast<double>(rv));
    result[0] = lv > 9.5f ? lo : -1.0f;
    result[1] = rv > 9.5f ? ro : -1.0f;
    return code;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return CV_ERR_FAILED;
  }
}

cv_result cv_face_ocular_detect_with_rect_multiframe(OcularHandle* handle,
                                                     const unsigned char* image,
                                                     cv_pixel_format pixel_format, int width,
                                                     int height, int stride, cv_rect_t rect,
                                                     cv_eye_status_t* eye_status, int orientation) {
  if (eye_status == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect_with_rect_multiframe invalid param eye_status\n");
    return CV_ERR_NULL_HANDLE;
  }
  if (handle == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect_with_rect_multiframe invalid param detector handle\n");
    return CV_ERR_NULL_HANDLE;
  }
  if (image == nullptr) {
    ov_trace("FACE_SDK cv_face_ocular_detect_with_rect_multiframe invalid param image\n");
    return CV_ERR_INVALID_ARG;
  }
  const cv_image_t frame = callerFrame(image, pixel_format, width, height, stride);
  if (const int refused = checkCallerFrame(frame); refused != CV_OK) {
    ov_trace("FACE_SDK cv_face_ocular_detect_with_rect_multiframe invalid param image\n");
    return refused;
  }
  try {
    CallImages images;
    OneRecord second;
    int code = alignOne(handle, frame, rect, orientation,
                        "cv_face_ocular_detect_with_rect_multiframe", images, second);
    if (code != CV_OK) return code;
    float lo = 0, lv = 0, ro = 0, rv = 0;
    int left = eye_status->left_eye_result, right = eye_status->right_eye_result;
    code = cv_common_alignment_eyestate_align_quad_unlock(
        handle->analyser, images.up, second.lm != nullptr ? second.lm->ext : nullptr, &lo, &lv, &ro,
        &rv, &left, &right);
    ov_trace("FACE_SDK cv_common_alignment_eyestate_align_quad_unlock return : %d\n", code);
    ov_trace("FACE_SDK left_open_score: %f, left_valid_score: %f\n", static_cast<double>(lo),
             static_cast<double>(lv));
    ov_trace("FACE_SDK right_open_score: %f, right_valid_score: %f\n", static_cast<double>(ro),
             static_cast<double>(rv));
    ov_trace("FACE_SDK left_eye_result: %d\n", left);
    ov_trace("FACE_SDK right_eye_result: %d\n", right);
    if (code == CV_OK) {
      eye_status->left_eye_result = left;
      eye_status->right_eye_result = right;
    }
    cv_common_alignment_occlusion_release_result(second.lm, 1);
    second.lm = nullptr;
    ov_trace("FACE_SDK cv_common_alignment_occlusion_release_result");
    return code;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return CV_ERR_FAILED;
  }
}
