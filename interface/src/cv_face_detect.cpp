// The detector family of the C interface: the detector handle (detector, 106-point aligner and
// head-pose estimator) and the detection pipeline from a camera frame to face records.
#include <ov/float_to_int.h>
#include <ov/trace.h>
#include <ovfaceunlock.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hardcode/PosePack.h"
#include "caller_frame.h"
#include "cv_common.h"
#include "cv_common_image_utilities.h"
#include "cv_common_model.h"
#include "cv_face_alignment_glue.h"
#include "cv_face_detect_glue.h"
#include "orientation.h"

namespace {

// Unloads the packs that are still loaded and nulls their pointers. It can therefore run at the
// end of a successful create and again from cv_face_destroy_detector without unloading a pack
// twice.
void unload_detector_models(DetectorHandle* h) {
  if (h == nullptr) return;
  if (h->detect_model != nullptr) {
    ov_trace("FACE_SDK unload detector model\n");
    cv_common_unload_model(h->detect_model);
    h->detect_model = nullptr;
  }
  if (h->align_model != nullptr) {
    ov_trace("FACE_SDK unload aligner model\n");
    cv_common_unload_model(h->align_model);
    h->align_model = nullptr;
  }
  if (h->pose_model != nullptr) {
    ov_trace("FACE_SDK unload pose model\n");
    cv_common_unload_model(h->pose_model);
    h->pose_model = nullptr;
  }
}

// A copy of src whose every non-null array is a block of its own. Throws std::bad_alloc with
// nothing left allocated.
cv_landmarks_t copyLandmarks(const cv_landmarks_t& src) {
  cv_landmarks_t out = src;
  // The struct copy shares src's arrays. The pointers are nulled before the first allocation so
  // that a throw part way frees only blocks made here and leaves src's alone.
  out.points_array = nullptr;
  out.occlusion = nullptr;
  out.point_values = nullptr;
  out.ext = nullptr;
  // A negative count is taken as 0 and no array is made for it, while out.points_count keeps the
  // value from src.
  const size_t n = src.points_count > 0 ? static_cast<size_t>(src.points_count) : 0;
  try {
    if (src.points_array != nullptr && n > 0) {
      out.points_array = new cv_point3f_t[n];
      std::memcpy(out.points_array, src.points_array, n * sizeof(cv_point3f_t));
    }
    if (src.occlusion != nullptr && n > 0) {
      out.occlusion = new unsigned char[n];
      std::memcpy(out.occlusion, src.occlusion, n);
    }
    if (src.point_values != nullptr && n > 0) {
      out.point_values = new int[n];
      std::memcpy(out.point_values, src.point_values, n * sizeof(int));
    }
    if (src.ext != nullptr) {
      out.ext = new cv_landmarks_ext_t(*src.ext);
      // The copied ext block still points at src's patch points. This must be cleared before the
      // allocation below, or a throw there would make the handler free an array that src owns.
      out.ext->points_array = nullptr;
      if (src.ext->points_array != nullptr && src.ext->points_count > 0) {
        const size_t m = static_cast<size_t>(src.ext->points_count);
        out.ext->points_array = new cv_point3f_t[m];
        std::memcpy(out.ext->points_array, src.ext->points_array, m * sizeof(cv_point3f_t));
      }
    }
  } catch (...) {
    cv_common_alignment_release_members(out);
    throw;
  }
  return out;
}

// The image a call made last; released when replaced and at the end.
class WorkingImage {
 public:
  // The caller's frame is viewed, not owned: owned_ stays null until the first replace, so the
  // destructor does not release the frame.
  explicit WorkingImage(const cv_image_t* input) : view_(input) {}
  ~WorkingImage() { cv_image_release(owned_); }
  WorkingImage(const WorkingImage&) = delete;
  WorkingImage& operator=(const WorkingImage&) = delete;
  const cv_image_t* get() const { return view_; }
  // Takes ownership of made and releases the image it replaces. A pointer from an earlier get()
  // may dangle afterwards, so made must already be filled from the old image when this is called.
  void replace(cv_image_t* made) {
    cv_image_release(owned_);
    owned_ = made;
    view_ = made;
  }

 private:
  const cv_image_t* view_;
  cv_image_t* owned_ = nullptr;
};

// Gives the length in pixels that the longer side is scaled to, or 0 to keep the frame's own size.
// The setting is compared as a whole and not bit by bit, so a combined value such as 6 gives 0.
int targetLength(int size_config) {
  switch (size_config) {
    case 2:
      return 320;
    case 4:
      return 640;
    case 8:
      return 1280;
    case 16:
      return 432;
    default:
      return 0;
  }
}

// Toward zero; 0 for a product that is not finite or beyond the int range (the allocation
// then refuses the size).
int truncSize(float v) {
  int32_t n = 0;
  return ov::truncToInt(v, &n) ? n : 0;
}

// The resize step: the working image at the handle's size, and the scale s it was made with.
int resizeStep(int size_config, WorkingImage& work, float* s) {
  const cv_image_t* in = work.get();
  const int T = targetLength(size_config);
  if (T != 0) {
    const int w = in->width, h = in->height;
    int nw, nh;
    // The longer side becomes T and the other follows at the same scale. With T = 640, a 1280 x
    // 720 frame gives s = 0.5 and 640 x 360. Smaller frames are enlarged: 320 x 240 gives s = 2
    // and 640 x 480.
    if (w >= h) {
      *s = static_cast<float>(T) / static_cast<float>(w);
      nw = T;
      nh = truncSize(static_cast<float>(h) * *s);
    } else {
      *s = static_cast<float>(T) / static_cast<float>(h);
      nh = T;
      nw = truncSize(static_cast<float>(w) * *s);
    }
    // A frame whose longer side is already T keeps its size; s is then 1 and no copy is made.
    if (nw != w || nh != h) {
      // In these formats a chroma sample is shared by two columns and two rows, so odd sides are
      // rounded up. With T = 320, a 640 x 358 frame gives 320 x 179 and is allocated as 320 x 180,
      // while s stays 0.5.
      if (in->pixel_format == CV_PIX_FMT_NV12 || in->pixel_format == CV_PIX_FMT_NV21) {
        nw += nw & 1;
        nh += nh & 1;
      }
      ov_trace("FACE_SDK cv_face_detect resize image. resize_width: %d, resize_height: %d\n", nw,
               nh);
      cv_image_t* res = nullptr;
      int code = cv_image_allocate(nw, nh, in->pixel_format, &res);
      ov_trace("FACE_SDK cv_face_detect cv_image_allocate image_res return: %d\n", code);
      if (code != CV_OK) return code;
      code = cv_common_image_resize(in, res, 0);
      ov_trace("FACE_SDK cv_face_detect cv_common_image_resize image_res return: %d\n", code);
      if (code != CV_OK) {
        // The working image does not own res until replace is called, so a failed resize has to
        // release it here.
        cv_image_release(res);
        return code;
      }
      work.replace(res);
    }
  }
  ov_trace("FACE_SDK cv_face_detect resize image end\n");
  return CV_OK;
}

// Comes after the resize, so it converts the image at working size, and before the rotation, which
// then has a single plane to turn. A grey input passes through without a copy.
int greyStep(WorkingImage& work) {
  const cv_image_t* in = work.get();
  if (in->pixel_format == CV_PIX_FMT_GRAY8) return CV_OK;
  cv_image_t* grey = nullptr;
  int code = cv_image_allocate(in->width, in->height, CV_PIX_FMT_GRAY8, &grey);
  ov_trace("FACE_SDK cv_face_detect cv_image_allocate image_gray return: %d\n", code);
  if (code != CV_OK) return code;
  code = cv_common_color_convert(in, grey);
  ov_trace("FACE_SDK cv_face_detect cv_common_color_convert image_gray return: %d\n", code);
  if (code != CV_OK) {
    cv_image_release(grey);
    return code;
  }
  work.replace(grey);
  ov_trace("FACE_SDK cv_face_detect image color cvt end\n");
  return CV_OK;
}

// Turns the working image upright for the detector. Orientation 1 needs no turn, 4 is a half turn
// that keeps width and height, and the others get an image with the sides swapped, so 640 x 360
// becomes 360 x 640. turnBack applies the reverse turn to the results, so a change to one of them
// needs the matching change in the other.
int rotateStep(int orientation, WorkingImage& work) {
  const unsigned degree = orientationDegree(orientation);
  ov_trace("FACE_SDK cv_face_detect orientation: %d\n", orientation);
  ov_trace("FACE_SDK cv_face_detect rotate_degree: %d\n", static_cast<int>(degree));
  if (orientation == 1) return CV_OK;
  const cv_image_t* in = work.get();
  const bool same = orientation == 4;
  cv_image_t* rot = nullptr;
  int code = cv_image_allocate(same ? in->width : in->height, same ? in->height : in->width,
                               in->pixel_format, &rot);
  ov_trace("FACE_SDK cv_face_detect cv_image_allocate image_rotate return: %d\n", code);
  if (code != CV_OK) return code;
  code = cv_common_image_rotate(in, rot, degree);
  ov_trace("FACE_SDK cv_face_detect cv_common_image_rotate image_rotate return: %d\n", code);
  if (code != CV_OK) {
    cv_image_release(rot);
    return code;
  }
  work.replace(rot);
  ov_trace("FACE_SDK cv_face_detect image rotate end\n");
  return CV_OK;
}

// Face records being built: freed with the landmark copies made so far unless handed out.
struct FaceArray {
  cv_detected_face_t* faces = nullptr;
  // The number of leading records whose landmarks are copies owned by this array. It is raised
  // only after a copy has succeeded, so the destructor releases finished copies and nothing else.
  int finished = 0;
  ~FaceArray() {
    if (faces == nullptr) return;
    for (int i = 0; i < finished; ++i) cv_common_alignment_release_members(faces[i].landmarks);
    delete[] faces;
  }
};

// Keeps the records of one alignment pass until detect leaves, by whichever way. The count has to
// be set together with lm, because the release frees the members of just that many records.
struct LandmarkArray {
  cv_landmarks_t* lm = nullptr;
  int count = 0;
  ~LandmarkArray() { cv_common_alignment_occlusion_release_result(lm, count); }
};

// Frees the detector's boxes when detect leaves early. On the normal path detect releases them
// itself and nulls the pointer.
struct BoxArray {
  DetectedFaceBox* boxes = nullptr;
  ~BoxArray() { cv_common_detection_release_result(boxes, 0); }
};

// Box (l, t, r, b) and points turned from the upright image back into the caller's frame.
void turnBack(int orientation, int Wu, int Hu, cv_detected_face_t& f) {
  cv_rect_t& b = f.rect;
  // Widened to 64 bits so that a difference such as Wu - r cannot overflow for a box far outside
  // the image; saturateInt brings the results back to int.
  const int64_t l = b.left, t = b.top, r = b.right, bo = b.bottom;
  int64_t nl = l, nt = t, nr = r, nb = bo;
  // Wu and Hu are the size of the upright image. In case 2 an edge at x goes to Wu - x on the
  // other axis. With Wu = 360, the box (10, 20, 110, 220) becomes (20, 250, 220, 350). The right
  // edge supplies the new top, which keeps top below bottom in value.
  switch (orientation) {
    case 2:
      nl = t, nt = Wu - r, nr = bo, nb = Wu - l;
      break;
    case 4:
      nl = Wu - r, nt = Hu - bo, nr = Wu - l, nb = Hu - t;
      break;
    case 8:
      nl = Hu - bo, nt = l, nr = Hu - t, nb = r;
      break;
    default:
      return;
  }
  b = {saturateInt(nl), saturateInt(nt), saturateInt(nr), saturateInt(nb)};
  cv_landmarks_t& lm = f.landmarks;
  // Points mirror about Wu - 1 and Hu - 1, box edges about Wu and Hu. With Wu = 360, a point at x
  // = 0 lands on the last pixel, 359, while an edge at 0 lands on the far border, 360.
  const float w1 = static_cast<float>(Wu - 1), h1 = static_cast<float>(Hu - 1);
  for (int i = 0; lm.points_array != nullptr && i < lm.points_count; ++i) {
    cv_point3f_t& p = lm.points_array[i];
    const float x = p.x, y = p.y;
    if (orientation == 2) {
      p.x = y, p.y = w1 - x;
    } else if (orientation == 4) {
      p.x = w1 - x, p.y = h1 - y;
    } else {
      p.x = h1 - y, p.y = x;
    }
  }
}

// v / s rounded, saturated at the int32 range.
int scaleBack(int v, float s) { return ov::roundToInt(static_cast<float>(v) / s); }

// Runs the pipeline: resize, grey, rotate, find boxes, drop low scores, align twice, measure each
// face from its 106 points, and map the records back to the caller's frame. Intermediate images,
// boxes and records sit in local owners, so an early return or an exception frees them. The
// outputs are written only on success, either as null and 0 when no face is left or at the very
// end.
cv_result detect(DetectorHandle* handle, const cv_image_t& input, int orientation,
                 cv_detected_face_t** p_faces_array, int* p_faces_count) {
  float s = 1.0f;
  WorkingImage work(&input);
  int code = resizeStep(handle->size_config, work, &s);
  if (code != CV_OK) return code;
  if ((code = greyStep(work)) != CV_OK) return code;
  if ((code = rotateStep(orientation, work)) != CV_OK) return code;
  // This pointer stays valid only while work is not replaced again, so further image steps belong
  // above this line.
  const cv_image_t* up = work.get();

  ov_trace("FACE_SDK cv_face_detect before cv_common_detection_vashmire_detect\n");
  BoxArray found;
  int found_count = 0;
  code = cv_common_detection_vashmire_detect(handle->detector, up, &found.boxes, &found_count);
  ov_trace("FACE_SDK cv_face_detect cv_common_detection_vashmire_detect return: %d\n", code);
  ov_trace("FACE_SDK cv_face_detect cv_common_detection_vashmire_detect pCount: %d\n", found_count);
  if (code != CV_OK) return code;

  float threshold = handle->threshold;
  // A stored threshold of 0 means that the caller has set none, and the detector is asked for its
  // own. The negated test also sends a NaN this way.
  if (!(threshold > 0)) {
    ov_trace("FACE_SDK cv_face_detect before get_detector_threshold\n");
    const int t = get_detector_threshold(handle->detector, &threshold);
    ov_trace("FACE_SDK cv_face_detect get_detector_threshold return: %d\n", t);
  }
  ov_trace("FACE_SDK cv_face_detect default_threshold: %.2f\n", static_cast<double>(threshold));

  int n = 0;
  // Counted first so that the arrays below get their exact size. The filling loop must use the
  // same test, or it would write past them; a NaN score fails both.
  for (int i = 0; i < found_count; ++i) n += found.boxes[i].score >= threshold;
  if (found_count > 0) ov_trace("FACE_SDK cv_face_detect face count is %d\n", n);
  // Finding no face is a success. It has to return here because the alignment calls refuse a count
  // below 1.
  if (n == 0) {
    ov_trace("FACE_SDK cv_face_detect out return %d\n", CV_OK);
    *p_faces_array = nullptr;
    *p_faces_count = 0;
    return CV_OK;
  }
  FaceArray faces;
  faces.faces = new cv_detected_face_t[static_cast<size_t>(n)]();
  std::vector<cv_rect_t> rects(static_cast<size_t>(n));
  // The index i walks over all boxes and k over the kept ones. Scores 0.9, 0.2 and 0.7 at a
  // threshold of 0.5 fill records 0 and 1 from boxes 0 and 2, and rects[k] stays paired with
  // faces[k].
  for (int i = 0, k = 0; i < found_count; ++i) {
    const DetectedFaceBox& b = found.boxes[i];
    if (!(b.score >= threshold)) continue;
    rects[size_t(k)] = {b.left, b.top, b.right, b.bottom};
    faces.faces[k].score = b.score;
    ++k;
  }
  cv_common_detection_release_result(found.boxes, found_count);
  // Nulled so that the BoxArray destructor does not release the same boxes again.
  found.boxes = nullptr;

  // Alignment runs twice: the first pass starts from the detector's boxes, and its points and
  // transforms seed the second, whose points are the ones reported.
  LandmarkArray first, second;
  ov_trace("FACE_SDK cv_face_detect before cv_common_alignment_occlusion_align_by_rect\n");
  code =
      cv_common_alignment_occlusion_align_by_rect(handle->aligner, up, rects.data(), n, &first.lm);
  first.count = first.lm != nullptr ? n : 0;
  ov_trace("FACE_SDK cv_face_detect cv_common_alignment_occlusion_align_by_rect return: %d\n",
           code);
  if (code != CV_OK) {
    ov_trace("FACE_SDK cv_face_detect cv_common_alignment_occlusion_align_by_rect failed\n");
    return code;
  }
  ov_trace("FACE_SDK cv_face_detect before cv_common_alignment_deep_align_by_pose\n");
  code = cv_common_alignment_deep_align_by_pose(handle->aligner, up, first.lm, n, &second.lm);
  second.count = second.lm != nullptr ? n : 0;
  ov_trace("FACE_SDK cv_face_detect cv_common_alignment_deep_align_by_pose return: %d\n", code);
  if (code != CV_OK) {
    ov_trace("FACE_SDK cv_face_detect cv_common_alignment_deep_align_by_pose failed\n");
    return code;
  }
  cv_common_alignment_occlusion_release_result(first.lm, first.count);
  // Nulled for the same reason as the boxes: the first pass has just been released and its owner
  // must not do it again.
  first.lm = nullptr;
  first.count = 0;
  const int points_count = second.lm != nullptr ? second.lm[0].points_count : 0;
  ov_trace("FACE_SDK cv_face_detect points_count: %d\n", points_count);
  // The pose call below is given a fixed 106 points and the buffer is sized for them, so an
  // aligner with another count is reported as a configuration error.
  if (points_count != 106) {
    ov_trace("FACE_SDK cv_face_detect points_count must 106");
    return CV_ERR_CONFIG;
  }

  // One buffer serves all faces in turn. The helper functions take 2D points, so z is dropped
  // here, while copyLandmarks keeps it in the record.
  std::vector<cv_pointf_t> pts(106);
  for (int i = 0; i < n; ++i) {
    const cv_landmarks_t& lm = second.lm[i];
    // Every face of a pass has the same count; a record that breaks this is refused.
    if (lm.points_count != 106 || lm.points_array == nullptr) return CV_ERR_CONFIG;
    for (int j = 0; j < 106; ++j) pts[size_t(j)] = {lm.points_array[j].x, lm.points_array[j].y};
    cv_detected_face_t& f = faces.faces[i];
    ov_trace("FACE_SDK cv_face_detect before cv_common_utils_points_to_rect\n");
    // The reported box is computed from the landmarks. The detector's own box served only to start
    // the alignment, and just its score is carried into the record.
    code = cv_common_utils_points_to_rect(pts.data(), lm.points_count, &f.rect);
    ov_trace("FACE_SDK cv_face_detect cv_common_utils_points_to_rect return: %d\n", code);
    if (code != CV_OK) {
      ov_trace("FACE_SDK cv_face_detect cv_common_utils_points_to_rect failed\n");
      return code;
    }
    // The angles are measured on the upright working image. The mapping loop at the end does not
    // change them, so they stay relative to the upright face and not to the caller's frame.
    float angles[3] = {0, 0, 0};
    ov_trace("FACE_SDK cv_face_detect before cv_common_calcpose_get_pose\n");
    code = cv_common_calcpose_get_pose(handle->pose, pts.data(), 106, angles);
    ov_trace("FACE_SDK cv_common_calcpose_get_pose return: %d\n", code);
    if (code != CV_OK) {
      ov_trace("FACE_SDK cv_face_detect cv_common_calcpose_get_pose failed\n");
      return code;
    }
    float eye = 0;
    ov_trace("FACE_SDK cv_face_detect before cv_common_utils_eye_distance\n");
    code = cv_common_utils_eye_distance(pts.data(), lm.points_count, &eye);
    ov_trace("FACE_SDK cv_face_detect cv_common_utils_eye_distance return: %d\n", code);
    if (code != CV_OK) {
      ov_trace("FACE_SDK cv_face_detect cv_common_utils_eye_distance failed\n");
      return code;
    }
    f.yaw = angles[0];
    f.pitch = angles[1];
    f.roll = angles[2];
    f.eye_dist = eye;
    f.id = -1;
    // A deep copy is needed because second frees its records when detect returns, while the face
    // records go on to the caller.
    f.landmarks = copyLandmarks(lm);
    faces.finished = i + 1;
  }

  // The turn comes first because it uses the size of the upright working image; only then does
  // dividing by s give the caller's scale. With s = 0.5, a left edge of 20 becomes 40 and an eye
  // distance of 30 becomes 60.
  for (int i = 0; i < n; ++i) {
    cv_detected_face_t& f = faces.faces[i];
    turnBack(orientation, up->width, up->height, f);
    f.rect = {scaleBack(f.rect.left, s), scaleBack(f.rect.top, s), scaleBack(f.rect.right, s),
              scaleBack(f.rect.bottom, s)};
    cv_landmarks_t& lm = f.landmarks;
    for (int j = 0; lm.points_array != nullptr && j < lm.points_count; ++j) {
      lm.points_array[j].x /= s;
      lm.points_array[j].y /= s;
    }
    f.eye_dist /= s;
  }
  *p_faces_array = faces.faces;
  *p_faces_count = n;
  // Ownership passes to the caller here; without this the destructor would free the array just
  // handed out. It goes back through cv_face_release_detector_result.
  faces.faces = nullptr;
  ov_trace("FACE_SDK cv_face_detect out\n");
  return CV_OK;
}

}  // namespace

// Builds the handle in stages: three packs are loaded, then the detector, the aligner and the pose
// estimator are made from them. Each stage runs only while code is CV_OK, so the first failure
// falls through to the cleanup, where cv_face_destroy_detector frees the parts made so far. The
// caller's handle is written only on success.
cv_result cv_face_create_detector(DetectorHandle** handle, const char* detect_model_path,
                                  const char* align_model_path, int size_config) {
  ov_trace("FACE_SDK cv_face_create_detector in >>>>>>>>>>>>>>>>>>>>\n");
  if (handle == nullptr || detect_model_path == nullptr || align_model_path == nullptr) {
    ov_trace("FACE_SDK cv_face_create_detector detect_model_path or align_model_path is null !\n");
    return CV_ERR_INVALID_ARG;
  }
  DetectorHandle* h = new (std::nothrow) DetectorHandle();
  if (h == nullptr) return CV_ERR_OUT_OF_MEMORY;
  // Only the low byte counts, so 0x104 acts as 4. A value that targetLength does not list is
  // accepted and means no resizing.
  h->size_config = size_config & 0xff;
  h->threshold = 0;
  ov_trace("FACE_SDK cv_face_create_detector start load model\n");
  int code = cv_common_load_model(detect_model_path, &h->detect_model);
  ov_trace("FACE_SDK cv_face_create_detector load detector model return %d\n", code);
  if (code == CV_OK) {
    code = cv_common_load_model(align_model_path, &h->align_model);
    ov_trace("FACE_SDK cv_face_create_detector load align model return %d\n", code);
  }
  if (code == CV_OK) {
    const unsigned char *begin = nullptr, *end = nullptr;
    // The pose pack is built into the library, so it is loaded from the memory between begin and
    // end and needs no path from the caller.
    protector::GetBuiltinPosePack(&begin, &end);
    code = cv_common_load_model_from_memory(begin, end, &h->pose_model);
    ov_trace("FACE_SDK cv_face_create_detector load pose model return %d\n", code);
    if (code == CV_OK) ov_trace("FACE_SDK cv_face_create_detector start create handler\n");
  }
  if (code == CV_OK) {
    code = cv_common_detection_vashmire_create(h->detect_model, &h->detector);
    ov_trace("FACE_SDK cv_face_create_detector create detector return: %d\n", code);
  }
  if (code == CV_OK) {
    code = cv_common_alignment_deep_create(h->align_model, &h->aligner);
    ov_trace("FACE_SDK cv_face_create_detector create aligner return: %d\n", code);
  }
  if (code == CV_OK) {
    code = cv_common_calcpose_create(h->pose_model, &h->pose);
    ov_trace("FACE_SDK cv_face_create_detector create pose return: %d\n", code);
  }
  if (code != CV_OK) {
    cv_face_destroy_detector(h);
    return code;
  }
  // The packs serve only to build the three parts, so a finished handle keeps none of them loaded.
  unload_detector_models(h);
  *handle = h;
  ov_trace("FACE_SDK cv_face_create_detector out return %d\n", CV_OK);
  return CV_OK;
}

// Accepts a partly built handle, which cv_face_create_detector relies on when a stage fails: each
// part is destroyed only if it exists. The parts go before any packs that are still loaded, since
// they were built from them.
void cv_face_destroy_detector(DetectorHandle* handle) {
  if (handle == nullptr) return;
  if (handle->detector != nullptr) {
    ov_trace("FACE_SDK cv_face_destroy_detector destroy detector\n");
    cv_common_detection_vashmire_destroy(handle->detector);
  }
  if (handle->aligner != nullptr) {
    ov_trace("FACE_SDK cv_face_destroy_detector destroy aligner\n");
    cv_common_alignment_deep_destroy(handle->aligner);
  }
  if (handle->pose != nullptr) {
    ov_trace("FACE_SDK cv_common_calcpose_destroy destroy pose\n");
    cv_common_calcpose_destroy(handle->pose);
  }
  unload_detector_models(handle);
  delete handle;
  ov_trace("FACE_SDK cv_face_destroy_detector out\n");
}

cv_result cv_face_detect_get_threshold(DetectorHandle* handle, float* threshold) {
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  if (threshold == nullptr) return CV_ERR_INVALID_ARG;
  // A threshold set by the caller comes before the detector's own. This is the same choice detect
  // makes, so the value reported is the one faces are filtered with.
  if (handle->threshold > 0) {
    *threshold = handle->threshold;
    ov_trace("FACE_SDK cv_face_detect_get_threshold return %d, threshold %.2f\n", CV_OK,
             static_cast<double>(*threshold));
    return CV_OK;
  }
  ov_trace("FACE_SDK cv_face_detect_get_threshold before get_detector_threshold\n");
  const int code = get_detector_threshold(handle->detector, threshold);
  ov_trace("FACE_SDK cv_face_detect_get_threshold return %d, threshold %.2f\n", code,
           static_cast<double>(*threshold));
  return code;
}

cv_result cv_face_detect_set_threshold(DetectorHandle* handle, float threshold) {
  // Zero is how the handle marks an unset threshold, so it cannot be stored as a real one;
  // negative values are refused with it.
  if (threshold <= 0) return CV_ERR_INVALID_ARG;
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  handle->threshold = threshold;
  ov_trace("FACE_SDK cv_face_detect_set_threshold threshold %.2f\n",
           static_cast<double>(threshold));
  return CV_OK;
}

// The count must be the one returned with the array. The members of each record are separate
// blocks and have to be freed before the array that holds their pointers.
void cv_face_release_detector_result(cv_detected_face_t* faces, int count) {
  if (faces == nullptr) return;
  ov_trace("FACE_SDK cv_face_release_detector_result\n");
  for (int i = 0; i < count; ++i) cv_common_alignment_release_members(faces[i].landmarks);
  delete[] faces;
}

// Checks the arguments and the frame before any work, then runs detect inside a try block. The
// last handler catches every type, not just std::exception, so that no C++ exception crosses the C
// interface. The outputs are left untouched when an error code is returned.
cv_result cv_face_detect(DetectorHandle* handle, const unsigned char* image,
                         cv_pixel_format pixel_format, int width, int height, int stride,
                         int orientation, cv_detected_face_t** p_faces_array, int* p_faces_count) {
  if (handle == nullptr) {
    ov_trace("FACE_SDK cv_face_detect invalid param detector handle\n");
    return CV_ERR_NULL_HANDLE;
  }
  if (image == nullptr) {
    ov_trace("FACE_SDK cv_face_detect invalid param image\n");
    return CV_ERR_INVALID_ARG;
  }
  if (p_faces_array == nullptr) {
    ov_trace("FACE_SDK cv_face_detect invalid param p_faces_array\n");
    return CV_ERR_INVALID_ARG;
  }
  if (p_faces_count == nullptr) {
    ov_trace("FACE_SDK cv_face_detect invalid param p_faces_count\n");
    return CV_ERR_INVALID_ARG;
  }
  // A grey upright frame of working size goes to the detector and the aligner as it is: the
  // record is checked here, once, for every road.
  const cv_image_t input = callerFrame(image, pixel_format, width, height, stride);
  const int code = checkCallerFrame(input);
  if (code != CV_OK) {
    ov_trace("FACE_SDK cv_face_detect invalid param image\n");
    return code;
  }
  try {
    return detect(handle, input, orientation, p_faces_array, p_faces_count);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return CV_ERR_FAILED;
  }
}
