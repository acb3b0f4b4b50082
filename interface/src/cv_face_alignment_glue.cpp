/*
 * Builds aligners from a model pack or its path, aligns faces from rectangles or from earlier
 * landmarks, and hands the results out as heap records. Both ways of aligning prepare a GreyView
 * of the image and a vector of AlignmentResult, then let alignAndHandOut run the aligner, check
 * the outcome and have cv_common_alignment_make_result copy it. The record array does not carry
 * its own length, so the caller must keep the count and give it back on release.
 */
#include "cv_face_alignment_glue.h"

#include <android/log.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ModelLoader.h"
#include "cv_common.h"
#include "grey_view.h"
#include "cv_common_image_utilities.h"
#include "cv_common_model.h"
#include "ovsdk/AlignerOcclusion.h"
#include "ovsdk/Common/Exception.h"
#include "ovsdk/Common/ProjectiveMap.h"

namespace {

cv_point3f_t* copyPoints(const std::vector<ovsdk::Point3f>& pts) {
  // An empty vector gives null and not a zero-length array, so a points count of 0 goes with a
  // null pointer.
  if (pts.empty()) return nullptr;
  cv_point3f_t* out = new cv_point3f_t[pts.size()];
  for (size_t i = 0; i < pts.size(); ++i) out[i] = {pts[i].x, pts[i].y, pts[i].z};
  return out;
}

// Results whose flags do not match their points are an aligner fault: nothing is handed out.
bool flagsMatch(const std::vector<ovsdk::AlignmentResult>& results) {
  for (const auto& r : results) {
    // An empty occlusion vector is allowed and means that the face has no flags; a non-empty one
    // must hold one flag per point.
    if (!r.occlusion.empty() && r.occlusion.size() != r.points.size()) {
      __android_log_print(
          ANDROID_LOG_INFO, "imagefw_android", "WARNING [%s:%d]: Assert failed: %s\n",
          "sdk_common/src/api/cv_common_alignment", 40, "lm[i].occlusion.size() == point_count");
      return false;
    }
  }
  return true;
}

// Runs one pass over the prepared results and hands out their records. A face left without
// points (its patch could not be cut, or its points are not numbers in the image) fails the
// pass: a later pass would crop it at the image origin, and a caller would take its points for
// a face.
template <typename Pass>
int alignAndHandOut(ovsdk::AlignerBase* aligner, std::vector<ovsdk::AlignmentResult>& results,
                    cv_landmarks_t** out, Pass pass) {
  // The aligner takes an array of pointers. They point into results, so the vector must not be
  // resized while the pass runs.
  std::vector<ovsdk::AlignmentResult*> ptrs(results.size());
  for (size_t i = 0; i < results.size(); ++i) ptrs[i] = &results[i];
  pass(ptrs.data());
  if (!flagsMatch(results)) return CV_ERR_CONFIG;
  // When the aligner reports a positive point count, one face without points fails the whole call
  // and out stays as it was. An aligner that reports no points may return empty records.
  if (aligner->GetPointCount() > 0)
    for (const ovsdk::AlignmentResult& r : results)
      if (r.points.empty()) return CV_ERR_INVALID_ARG;
  *out = cv_common_alignment_make_result(results);
  return CV_OK;
}

}  // namespace

// If the constructor throws, the assignment does not happen and the caller's pointer keeps its old
// value. CV_Common_Exception carries a return code of its own, which is passed on unchanged.
int cv_common_alignment_deep_create(protector::ModelPack* pack, ovsdk::AlignerBase** aligner) {
  if (pack == nullptr || aligner == nullptr) return CV_ERR_INVALID_ARG;
  try {
    *aligner = new ovsdk::AlignerOcclusion(pack, false);
    return CV_OK;
  } catch (const ovsdk::core::CV_Common_Exception& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

int cv_common_alignment_deep_create_from_path(const char* path, ovsdk::AlignerBase** aligner) {
  if (path == nullptr || aligner == nullptr) return CV_ERR_INVALID_ARG;
  try {
    protector::ModelPack* loaded = nullptr;
    const int code = cv_common_load_model(path, &loaded);
    if (code != CV_OK) return code;
    // The pack is unloaded on leaving this scope, after a success too, so an aligner must not keep
    // pointers into the pack it was built from.
    const std::unique_ptr<protector::ModelPack, void (*)(protector::ModelPack*)> pack(
        loaded, cv_common_unload_model);
    return cv_common_alignment_deep_create(pack.get(), aligner);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

void cv_common_alignment_deep_destroy(ovsdk::AlignerBase* aligner) { delete aligner; }

int cv_common_alignment_occlusion_align_by_rect(ovsdk::AlignerBase* aligner,
                                                const cv_image_t* image, const cv_rect_t* rects,
                                                int count, cv_landmarks_t** out) {
  return cv_common_alignment_occlusion_align(aligner, image, rects, count, 0, out);
}

int cv_common_alignment_occlusion_align(ovsdk::AlignerBase* aligner, const cv_image_t* image,
                                        const cv_rect_t* rects, int count, int mode,
                                        cv_landmarks_t** out) {
  if (aligner == nullptr) return CV_ERR_NULL_HANDLE;
  if (image == nullptr || image->data == nullptr) return CV_ERR_INVALID_ARG;
  if (rects == nullptr || count < 1 || out == nullptr) return CV_ERR_INVALID_ARG;
  try {
    GreyView grey;
    const int code = grey.Make(image);
    if (code != CV_OK) return code;
    const std::vector<cv_rect_t> boxes(rects, rects + count);
    // One result slot per rectangle. AlignByRect gets no separate count, so boxes and results must
    // have the same length.
    std::vector<ovsdk::AlignmentResult> results(static_cast<size_t>(count));
    return alignAndHandOut(aligner, results, out, [&](ovsdk::AlignmentResult** r) {
      aligner->AlignByRect(grey.get(), boxes, r, mode);
    });
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

int cv_common_alignment_deep_align_by_pose(ovsdk::AlignerBase* aligner, const cv_image_t* image,
                                           const cv_landmarks_t* earlier, int count,
                                           cv_landmarks_t** out) {
  if (aligner == nullptr) return CV_ERR_NULL_HANDLE;
  if (image == nullptr) return CV_ERR_INVALID_ARG;
  if (image->data == nullptr || earlier == nullptr || earlier[0].points_array == nullptr)
    return CV_ERR_INVALID_ARG;
  if (out == nullptr || count < 1) return CV_ERR_INVALID_ARG;
  // Every record is read, so every record must hold what it claims.
  for (int i = 0; i < count; ++i)
    if (earlier[i].points_count < 0 ||
        (earlier[i].points_count > 0 && earlier[i].points_array == nullptr))
      return CV_ERR_INVALID_ARG;
  try {
    GreyView grey;
    const int code = grey.Make(image);
    if (code != CV_OK) return code;
    std::vector<ovsdk::AlignmentResult> results(static_cast<size_t>(count));
    // Each earlier record seeds one slot with its x and y, a z of 0 and its 3x3 transform. The
    // same slots take the input to the aligner and bring its output back.
    for (int i = 0; i < count; ++i) {
      const cv_landmarks_t& e = earlier[i];
      ovsdk::AlignmentResult& r = results[size_t(i)];
      r.points.resize(size_t(e.points_count));
      for (int j = 0; j < e.points_count; ++j)
        r.points[size_t(j)] = {e.points_array[j].x, e.points_array[j].y, 0.0f};
      // Records from cv_common_alignment_deep_get_mean_pose have no ext block, for example; such a
      // record starts from the identity transform.
      const float* m = e.ext ? e.ext->transform : ovsdk::kIdentity3x3;
      r.matrix.assign(m, m + 9);
    }
    return alignAndHandOut(aligner, results, out, [&](ovsdk::AlignmentResult** r) {
      aligner->AlignByPose(grey.get(), r, count);
    });
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

cv_landmarks_t* cv_common_alignment_make_result(
    const std::vector<ovsdk::AlignmentResult>& results) {
  if (results.empty()) return nullptr;
  const int n = static_cast<int>(results.size());
  // The trailing () zeroes all records. If an allocation throws part way, the handler can
  // therefore release all n of them: pointers not filled yet are null, and deleting null does
  // nothing.
  cv_landmarks_t* lm = new cv_landmarks_t[results.size()]();
  try {
    for (int i = 0; i < n; ++i) {
      const ovsdk::AlignmentResult& r = results[size_t(i)];
      cv_landmarks_t& l = lm[i];
      l.points_count = static_cast<int>(r.points.size());
      l.points_array = copyPoints(r.points);
      // Flags are copied only when there is one per point, so a reader may index occlusion by
      // point number.
      if (!r.occlusion.empty() && r.occlusion.size() == r.points.size()) {
        l.occlusion = new unsigned char[r.occlusion.size()];
        std::memcpy(l.occlusion, r.occlusion.data(), r.occlusion.size());
      }
      l.reserved0 = r.reserved0;
      l.score = r.score;
      l.reserved1 = r.reserved1;
      l.reserved2 = r.reserved2;
      l.reserved3 = r.reserved3;
      l.ext = new cv_landmarks_ext_t();
      // The identity goes in first, so the transform is defined even when the result brings no
      // matrix of exactly 9 values.
      std::memcpy(l.ext->transform, ovsdk::kIdentity3x3, sizeof l.ext->transform);
      if (r.matrix.size() == 9)
        std::memcpy(l.ext->transform, r.matrix.data(), sizeof l.ext->transform);
      l.ext->points_count = static_cast<int>(r.patch_points.size());
      l.ext->points_array = copyPoints(r.patch_points);
      if (!r.point_values.empty()) {
        // The array is sized by the points, not by the values. With 106 points and 100 values the
        // last 6 entries stay 0; with 110 values the extra 4 are dropped.
        l.point_values = new int[r.points.size()]();
        std::memcpy(l.point_values, r.point_values.data(),
                    std::min(r.points.size(), r.point_values.size()) * sizeof(int));
      }
    }
  } catch (...) {
    cv_common_alignment_occlusion_release_result(lm, n);
    throw;
  }
  return lm;
}

// Because the pointers are nulled, a second call on the same record does nothing. The counts keep
// their values, so code that reads a released record must test the pointers.
void cv_common_alignment_release_members(cv_landmarks_t& l) {
  delete[] l.points_array;
  delete[] l.occlusion;
  delete[] l.point_values;
  if (l.ext != nullptr) {
    delete[] l.ext->points_array;
    delete l.ext;
  }
  l.points_array = nullptr;
  l.occlusion = nullptr;
  l.point_values = nullptr;
  l.ext = nullptr;
}

// The count must be the one the array was made with: a smaller one leaks the members of the
// remaining records, a larger one reads past the end.
void cv_common_alignment_occlusion_release_result(cv_landmarks_t* lm, int count) {
  if (lm == nullptr) return;
  for (int i = 0; i < count; ++i) cv_common_alignment_release_members(lm[i]);
  delete[] lm;
}

int cv_common_alignment_deep_get_point_count(ovsdk::AlignerBase* aligner, int* count, int) {
  if (aligner == nullptr) return CV_ERR_NULL_HANDLE;
  if (count == nullptr) return CV_ERR_INVALID_ARG;
  *count = aligner->GetPointCount();
  return CV_OK;
}

int cv_common_alignment_deep_get_mean_pose(ovsdk::AlignerBase* aligner, cv_landmarks_t** out, int) {
  if (aligner == nullptr) return CV_ERR_NULL_HANDLE;
  if (out == nullptr) return CV_ERR_INVALID_ARG;
  try {
    const std::vector<cv_pointf_t> pose = aligner->GetMeanPose();
    // The points stay in a unique_ptr until the record exists, so they are freed if allocating the
    // record throws.
    std::unique_ptr<cv_point3f_t[]> pts(pose.empty() ? nullptr : new cv_point3f_t[pose.size()]);
    for (size_t i = 0; i < pose.size(); ++i) pts[i] = {pose[i].x, pose[i].y, 0.0f};
    // Allocated as an array of one because cv_common_alignment_occlusion_release_result frees with
    // delete[]; release it there with a count of 1.
    cv_landmarks_t* lm = new cv_landmarks_t[1]();
    lm->points_count = static_cast<int>(pose.size());
    lm->points_array = pts.release();
    *out = lm;
    return CV_OK;
  } catch (const ovsdk::core::unimplement&) {
    // Caught ahead of std::exception so that this case returns CV_ERR_CONFIG and not
    // CV_ERR_FAILED.
    return CV_ERR_CONFIG;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}
