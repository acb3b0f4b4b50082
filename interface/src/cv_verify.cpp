// Verification: handles built from a model pack, feature records from a face and its
// landmarks, and normalised scores of two records.
#include <cv_common.h>
#include <cv_common_model.h>
#include <cv_common_utils_warp.h>
#include <ov/trace.h>
#include <ovfaceunlock.h>
#include <ovsdk/Verification/verif_engine.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "caller_frame.h"
#include "cv_verify_glue.h"

// Every handle, duplicates included, shares the pack its engine was loaded from: a duplicate is
// a fresh load from that pack and may be made from any live handle, in any order.
struct VerifyHandle {
  ovsdk::VerifEngine* extractor = nullptr;         // owned
  ovsdk::FeatureComparator* comparator = nullptr;  // owned
  std::shared_ptr<protector::ModelPack> model;     // unloaded with its last handle
};

namespace {

cv_feature_header_t readHeader(const cv_feature_header_t* f) {
  cv_feature_header_t h;
  std::memcpy(&h, f, sizeof h);
  return h;
}

void destroyHandle(VerifyHandle* handle) {
  if (handle->extractor != nullptr) {
    ov_trace("FACE_SDK cv_common_feature_extractor_destroy\n");
    cv_common_feature_extractor_destroy(handle->extractor);
    handle->extractor = nullptr;
  }
  if (handle->comparator != nullptr) {
    ov_trace("FACE_SDK cv_common_feature_comparator_destroy\n");
    cv_common_feature_comparator_destroy(handle->comparator);
    handle->comparator = nullptr;
  }
  if (handle->model) {
    ov_trace("FACE_SDK cv_common_unload_model\n");
    handle->model.reset();
  }
  delete handle;
}

cv_result create_handle(const char* path, VerifyHandle** out, VerifyHandle* src) {
  ov_trace("FACE_SDK create_verify_handle in >>>>>>>>>>>>>>>>>>>>\n");
  auto* h = new (std::nothrow) VerifyHandle();
  if (h == nullptr) return CV_ERR_OUT_OF_MEMORY;
  cv_result rc = CV_OK;
  try {
    if (src != nullptr) {
      h->model = src->model;
      rc = cv_common_feature_extractor_duplicate(src->extractor, &h->extractor);
      if (rc == CV_OK) rc = cv_common_feature_comparator_create(h->model.get(), &h->comparator);
    } else {
      protector::ModelPack* pack = nullptr;
      rc = path != nullptr ? cv_common_load_model(path, &pack)
                           : cv_common_load_model_from_memory(nullptr, nullptr, &pack);
      if (rc == CV_OK) {
        h->model.reset(pack, cv_common_unload_model);  // unloads the pack if this throws
        rc = cv_common_feature_extractor_create(pack, &h->extractor);
      }
      if (rc == CV_OK) rc = cv_common_feature_comparator_create(pack, &h->comparator);
    }
  } catch (const std::bad_alloc&) {
    rc = CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    rc = CV_ERR_FAILED;
  }
  if (rc != CV_OK) {
    destroyHandle(h);
    return rc;
  }
  *out = h;
  return CV_OK;
}

bool verify_score_calculator(VerifyHandle* handle, const cv_feature_header_t* a,
                             const cv_feature_header_t* b, float* score) {
  ov_trace("FACE_SDK verify_score_calculator in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr || a == nullptr || b == nullptr) return false;
  ov_trace("FACE_SDK verify_score_calculator before cv_common_feature_comparator_get_distance\n");
  float raw = 0.0f;
  int rc = cv_common_feature_comparator_get_distance(a, b, &raw);
  ov_trace("FACE_SDK verify_score_calculator cv_common_feature_comparator_get_distance return %d\n",
           rc);
  if (rc != CV_OK) return false;
  ov_trace(
      "FACE_SDK verify_score_calculator before "
      "cv_common_feature_comparator_normalize_score_by_model\n");
  rc = cv_common_feature_comparator_normalize_score_by_model(handle->comparator, raw, score);
  ov_trace(
      "FACE_SDK verify_score_calculator cv_common_feature_comparator_normalize_score_by_model "
      "return %d\n",
      rc);
  if (rc != CV_OK) return false;
  ov_trace("FACE_SDK verify_score_calculator out\n");
  return true;
}

}  // namespace

extern "C" {

cv_result cv_verify_create_handle(VerifyHandle** handle, const char* model_path) {
  ov_trace("FACE_SDK cv_verify_create_handle in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr || model_path == nullptr) return CV_ERR_INVALID_ARG;
  // The handle keeps its share of the pack until it is destroyed, for its duplicates.
  return create_handle(model_path, handle, nullptr);
}

cv_result cv_verify_duplicate_handle(VerifyHandle* src, VerifyHandle** handle) {
  ov_trace("FACE_SDK cv_verify_duplicate_handle in >>>>>>>>>>>>>>>>>>>>\n");
  if (src == nullptr) return CV_ERR_NULL_HANDLE;
  if (handle == nullptr) return CV_ERR_INVALID_ARG;
  return create_handle(nullptr, handle, src);
}

void cv_verify_destroy_handle(VerifyHandle* handle) {
  ov_trace("FACE_SDK cv_verify_destroy_handle in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr) return;
  destroyHandle(handle);
}

int cv_verify_get_version(VerifyHandle* handle) {
  ov_trace("FACE_SDK cv_verify_get_version in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  unsigned int v = 0;
  if (cv_common_feature_extractor_get_version(handle->extractor, &v) != CV_OK || v > INT_MAX)
    return CV_ERR_INVALID_ARG;
  return int(v);
}

int cv_verify_get_feature_length(VerifyHandle* handle) {
  ov_trace("FACE_SDK cv_verify_get_feature_length in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  unsigned int n = 0;
  if (cv_common_feature_extractor_get_feature_length(handle->extractor, &n) != CV_OK || n > INT_MAX)
    return CV_ERR_INVALID_ARG;
  return int(n);
}

namespace {

cv_result getFeatureWithLandmarks(VerifyHandle* handle, const unsigned char* image,
                                  cv_pixel_format pixel_format, int width, int height, int stride,
                                  cv_landmarks_t landmarks, cv_feature_header_t** p_feature,
                                  unsigned int* feature_blob_size) {
  ov_trace("FACE_SDK cv_verify_get_feature in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  if (image == nullptr) {
    ov_trace("FACE_SDK cv_verify_get_feature invalid param image\n");
    return CV_ERR_INVALID_ARG;
  }
  const int count = landmarks.points_count;
  if (count != 106 && count != 21) {
    ov_trace("FACE_SDK cv_verify_get_feature invalid param points_count\n");
    return CV_ERR_INVALID_ARG;
  }
  if (p_feature == nullptr) {
    ov_trace("FACE_SDK cv_verify_get_feature invalid param p_feature\n");
    return CV_ERR_INVALID_ARG;
  }
  if (feature_blob_size == nullptr) {
    ov_trace("FACE_SDK cv_verify_get_feature invalid param feature_blob_size\n");
    return CV_ERR_INVALID_ARG;
  }
  if (landmarks.points_array == nullptr) return CV_ERR_INVALID_ARG;
  // From here on every failure ends with a null record, so that a caller may release it after
  // any failure that got past the argument checks.
  *p_feature = nullptr;
  // A frame the crop cannot read gives -1 whatever is wrong with it (the crop's refusal).
  const cv_image_t frame = callerFrame(image, pixel_format, width, height, stride);
  if (checkCallerFrame(frame) != CV_OK) {
    ov_trace("FACE_SDK cv_verify_get_feature invalid param image\n");
    return CV_ERR_INVALID_ARG;
  }
  cv_pointf_t points[106];
  for (int i = 0; i < count; ++i)
    points[i] = {landmarks.points_array[i].x, landmarks.points_array[i].y};

  cv_image_t* face = nullptr;
  if (cv_common_utils_crop_aligned_face(&frame, points, count, &face) != CV_OK) {
    // A failed crop may leave a blank image behind: nothing is extracted from it.
    cv_image_release(face);
    face = nullptr;
  }
  ov_trace("FACE_SDK cv_verify_get_feature before cv_common_feature_extractor_extract\n");
  cv_result rc = cv_common_feature_extractor_extract(handle->extractor, face, 0, p_feature);
  ov_trace("FACE_SDK cv_verify_get_feature cv_common_feature_extractor_extract return %d\n", rc);
  cv_image_release(face);
  if (rc == CV_OK) {
    ov_trace("FACE_SDK cv_verify_get_feature before cv_common_feature_comparator_normalize\n");
    rc = cv_common_feature_comparator_normalize(*p_feature);
    ov_trace("FACE_SDK cv_verify_get_feature cv_common_feature_comparator_normalize return %d\n",
             rc);
    if (rc == CV_OK) {
      *feature_blob_size = (*p_feature)->len;
      ov_trace("FACE_SDK cv_verify_get_feature out return %d\n", rc);
      return CV_OK;
    }
    ov_trace("FACE_SDK cv_verify_get_feature ret != CV_OK, release p_feature !\n");
  }
  cv_common_feature_release(*p_feature);
  *p_feature = nullptr;
  return rc;
}

}  // namespace

cv_result cv_verify_get_feature_with_landmarks(VerifyHandle* handle, const unsigned char* image,
                                               cv_pixel_format pixel_format, int width, int height,
                                               int stride, cv_landmarks_t landmarks,
                                               cv_feature_header_t** p_feature,
                                               unsigned int* feature_blob_size) {
  // The crop's point lists are heap buffers: running out of memory is a code, not an exception
  // across the interface.
  try {
    return getFeatureWithLandmarks(handle, image, pixel_format, width, height, stride, landmarks,
                                   p_feature, feature_blob_size);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return CV_ERR_FAILED;
  }
}

cv_result cv_verify_get_feature(VerifyHandle* handle, const unsigned char* image,
                                cv_pixel_format pixel_format, int width, int height, int stride,
                                const cv_detected_face_t* face, cv_feature_header_t** p_feature,
                                unsigned int* feature_blob_size) {
  if (face == nullptr) {
    ov_trace("FACE_SDK cv_verify_get_feature invalid param face\n");
    return CV_ERR_INVALID_ARG;
  }
  return cv_verify_get_feature_with_landmarks(handle, image, pixel_format, width, height, stride,
                                              face->landmarks, p_feature, feature_blob_size);
}

cv_result cv_verify_compare_feature(VerifyHandle* handle, const cv_feature_header_t* _feature1,
                                    const cv_feature_header_t* _feature2, float* score) {
  ov_trace("FACE_SDK cv_verify_compare_feature in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  if (_feature1 == nullptr) {
    ov_trace("FACE_SDK cv_verify_compare_feature invalid param _feature1\n");
    return CV_ERR_INVALID_ARG;
  }
  if (_feature2 == nullptr) {
    ov_trace("FACE_SDK cv_verify_compare_feature invalid param _feature2\n");
    return CV_ERR_INVALID_ARG;
  }
  const cv_feature_header_t h1 = readHeader(_feature1), h2 = readHeader(_feature2);
  if (h1.len != h2.len) {
    ov_trace("FACE_SDK cv_verify_compare_feature invalid param _feature1->len != _feature2->len\n");
    return CV_ERR_INVALID_ARG;
  }
  if (score == nullptr) {
    ov_trace("FACE_SDK cv_verify_compare_feature invalid param score\n");
    return CV_ERR_INVALID_ARG;
  }
  *score = 0.0f;
  if (h1.version != h2.version) {
    ov_trace("FACE_SDK cv_verify_compare_feature version number in features mismatch\n");
    return CV_ERR_FAILED;
  }
  ov_trace("FACE_SDK cv_verify_compare_feature before cv_common_feature_extractor_get_version\n");
  unsigned int version = 0;
  const cv_result rc = cv_common_feature_extractor_get_version(handle->extractor, &version);
  ov_trace("FACE_SDK cv_verify_compare_feature cv_common_feature_extractor_get_version return %d\n",
           rc);
  if (rc != CV_OK) return rc;
  if (version != h1.version) {
    ov_trace("FACE_SDK cv_verify_compare_feature version number in feature and model mismatch\n");
    return CV_ERR_FAILED;
  }
  // Records of this model all have its feature length: any other len (short, partial floats,
  // or more than the caller's record holds) is refused before a value is read.
  unsigned int n = 0;
  if (cv_common_feature_extractor_get_feature_length(handle->extractor, &n) != CV_OK ||
      uint64_t(h1.len) != 12 + 4 * uint64_t(n))
    return CV_ERR_INVALID_ARG;
  if (!verify_score_calculator(handle, _feature1, _feature2, score)) return CV_ERR_FAILED;
  ov_trace("FACE_SDK cv_verify_compare_feature out\n");
  return CV_OK;
}

cv_result cv_verify_normalize_score(VerifyHandle* handle, float score, float* normalized_score) {
  if (handle == nullptr || handle->comparator == nullptr) return CV_ERR_NULL_HANDLE;
  return cv_common_feature_comparator_normalize_score_by_model(handle->comparator, score,
                                                               normalized_score);
}

cv_result cv_verify_serialize_feature(const cv_feature_header_t* feature, char* buffer) {
  return cv_common_feature_serialize(feature, buffer);
}

cv_feature_header_t* cv_verify_deserialize_feature(const char* text) {
  return cv_common_feature_deserialize(text);
}

void cv_verify_release_feature(cv_feature_header_t* feature) {
  ov_trace("FACE_SDK cv_verify_release_feature in >>>>>>>>>>>>>>>>>>>>\n");
  if (feature == nullptr) return;
  cv_common_feature_release(feature);
}

}  // extern "C"
