/*
 * Puts detectors, pose estimators, landmark geometry and pack settings behind plain functions that
 * return status codes and hand results out through pointers. Creation from a path loads a pack,
 * builds the object from it and unloads the pack, so the object has to outlive its pack. Detection
 * fills a fixed scratch array and gives the caller a trimmed heap copy, which goes back through
 * the release function. The geometry helpers pick eye and mouth points by fixed index according to
 * the point count. Apart from the smoother, whose state lives in the caller's history, the
 * functions keep nothing between calls.
 */
#include "cv_face_detect_glue.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <string>

#include "AffineTransform2D.h"
#include "ModelLoader.h"
#include "cv_common.h"
#include "cv_common_model.h"
#include "image_layout.h"
#include "ov/float_to_int.h"
#include "ov/json.h"
#include "ovsdk/AlignerOcclusion.h"
#include "ovsdk/Common/ProjectiveMap.h"
#include "ovsdk/pose/Pose_106.h"
#include "ovsdk/pose/Pose_21.h"

namespace {

// Bounds both the scratch array given to Detect and the count accepted back from it, so the two
// must stay tied to this one constant.
constexpr uint32_t kRunCapacity = 256;

// The face square's reference frame: 40 x 40 with both eyes and the mouth centre.
const float kReference[6] = {10.651996f, 10.455032f, 29.486675f,
                             10.080263f, 20.422268f, 30.324484f};

// Left squared so that callers comparing against a squared limit need no root.
float squaredDistance(const cv_pointf_t& a, const cv_pointf_t& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Callback for LoadCustomModelByName; user is the caller's int. Settings that parse start at 1,
// and the other bits are added: with both "det" and a true orientation setting the result is 1 + 2
// + 4 = 7. Settings that fail to parse leave the int as it was.
bool parseDetectionFlags(const std::string&, std::istream& stream, void* user) {
  ov::Json j;
  if (!cv_common_parse_settings(stream, &j)) return false;
  int& flags = *static_cast<int*>(user);
  flags = 1;
  if (!j["det"].is_null()) flags |= 2;
  const ov::Json rpn = j["rpn"];
  // The type is tested before the value, so a number or string in this place does not set the bit.
  if (rpn.is_object() && rpn["rpn_output_orientation"].is_bool() &&
      rpn["rpn_output_orientation"].bool_value())
    flags |= 4;
  return true;
}

// Tells whether Detect needs a private copy of the frame. A detector of another type gives no
// settings to judge by, so it counts as one that may write.
bool mayWriteInput(ovsdk::DetectorBase* detector) {
  const auto* v = dynamic_cast<const ovsdk::detection::DetectorVashmire*>(detector);
  if (v == nullptr) return true;
  const ovsdk::detection::DetectorSettings& s = v->settings();
  return s.equalize_hist && !s.equalize_hist_global;
}

// A packed copy of the image in a buffer of its own.
int copyImage(const cv_image_t* image, cv_image_t** out) {
  // Runs first because the allocation and the copy loop below rely on the record's sizes, format
  // and data pointer.
  const int checked = ovsdk::img::check_record(image);
  if (checked != CV_OK) return checked;
  int code = cv_image_allocate(image->width, image->height, image->pixel_format, out);
  if (code != CV_OK) return code;
  const int fmt = static_cast<int>(image->pixel_format);
  const size_t row =
      static_cast<size_t>(image->width) * static_cast<size_t>(ovsdk::img::bytes_per_pixel(fmt));
  // A 4:2:0 image has half as many chroma rows again below its luma rows: a height of 480 gives
  // 480 / 2 * 3 = 720 rows.
  const int rows = ovsdk::img::is_yuv420(fmt) ? image->height / 2 * 3 : image->height;
  // Goes row by row because the two strides may differ; only the pixel bytes are copied, not the
  // padding after them.
  for (int y = 0; y < rows; ++y)
    std::memcpy((*out)->data + static_cast<size_t>(y) * static_cast<size_t>((*out)->stride),
                image->data + static_cast<size_t>(y) * static_cast<size_t>(image->stride), row);
  return CV_OK;
}

}  // namespace

int cv_common_detection_vashmire_create(protector::ModelPack* pack, ovsdk::DetectorBase** out) {
  if (pack == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  *out = nullptr;
  try {
    // The unique_ptr frees the detector when Init refuses the pack or throws; ownership passes to
    // the caller only at release().
    std::unique_ptr<ovsdk::DetectorBase> detector(new ovsdk::detection::DetectorVashmire());
    if (!detector->Init(pack)) return CV_ERR_UNSUPPORTED;
    *out = detector.release();
    return CV_OK;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_UNSUPPORTED;
  }
}

// When loading fails, *out keeps the value the caller had in it, since it is cleared only inside
// the create call.
int cv_common_detection_vashmire_create_from_path(const char* path, ovsdk::DetectorBase** out) {
  if (path == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  protector::ModelPack* loaded = nullptr;
  const int code = cv_common_load_model(path, &loaded);
  if (code != CV_OK) return code;
  const int created = cv_common_detection_vashmire_create(loaded, out);
  // Reached whether or not the detector was built, so the pack is not leaked on a failed creation.
  cv_common_unload_model(loaded);
  return created;
}

int cv_common_detection_vashmire_detect(ovsdk::DetectorBase* detector, const cv_image_t* image,
                                        DetectedFaceBox** boxes, int* count) {
  if (detector == nullptr) return CV_ERR_NULL_HANDLE;
  if (image == nullptr || image->data == nullptr || boxes == nullptr || count == nullptr)
    return CV_ERR_INVALID_ARG;
  *boxes = nullptr;
  *count = 0;
  try {
    std::unique_ptr<DetectedFaceBox[]> run(new DetectedFaceBox[kRunCapacity]());
    uint32_t found = 0;
    // A detector that equalises each scaled image may do so in the image it was given: the
    // caller's frame is never written, so such a detector works on a copy.
    cv_image_t* copy = nullptr;
    if (mayWriteInput(detector)) {
      const int code = copyImage(image, &copy);
      if (code != CV_OK) return code;
    }
    // Frees the copy on every way out, including an exception from Detect. With no copy the
    // pointer is null and unique_ptr does not call its deleter.
    const std::unique_ptr<cv_image_t, void (*)(cv_image_t*)> held(copy, cv_image_release);
    detector->Detect(copy != nullptr ? copy : const_cast<cv_image_t*>(image), run.get(),
                     kRunCapacity, &found);
    // The reported count is clamped before it sizes the memcpy, which would otherwise read past
    // the scratch array.
    if (found > kRunCapacity) found = kRunCapacity;
    if (found == 0) return CV_OK;
    // Sized to the faces found and allocated with new[], to match the delete[] in the release
    // function. The outputs are set after the copy, so a failed allocation leaves them at null and
    // 0.
    DetectedFaceBox* kept = new DetectedFaceBox[found];
    std::memcpy(kept, run.get(), found * sizeof(DetectedFaceBox));
    *boxes = kept;
    *count = static_cast<int>(found);
    return CV_OK;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    // A detector that fails inside found nothing.
    return CV_OK;
  }
}

// The count is not needed, and a null array from an empty run is accepted.
void cv_common_detection_release_result(DetectedFaceBox* boxes, int) { delete[] boxes; }

int get_detector_threshold(ovsdk::DetectorBase* detector, float* out) {
  if (detector == nullptr) return CV_ERR_NULL_HANDLE;
  if (out == nullptr) return CV_ERR_INVALID_ARG;
  *out = detector->GetThreshold();
  return CV_OK;
}

void cv_common_detection_vashmire_destroy(ovsdk::DetectorBase* detector) { delete detector; }

namespace {

// Shared body of both pose creators; Pose selects the concrete estimator, while callers see only
// the base type.
template <typename Pose>
int createPose(protector::ModelPack* pack, posesdk::PoseBase** out) {
  if (pack == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  try {
    std::unique_ptr<posesdk::PoseBase> pose(new Pose());
    // The pose is still owned locally here, so a refused pack destroys it on return.
    if (!pose->Init(pack)) return CV_ERR_UNSUPPORTED;
    *out = pose.release();
    return CV_OK;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_UNSUPPORTED;
  }
}

// Path variant of any pose creator: create receives the loaded pack, and its code is returned
// after the pack has been unloaded.
template <typename Create>
int createFromPath(const char* path, posesdk::PoseBase** out, Create create) {
  if (path == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  protector::ModelPack* loaded = nullptr;
  const int code = cv_common_load_model(path, &loaded);
  if (code != CV_OK) return code;
  const int created = create(loaded, out);
  cv_common_unload_model(loaded);
  return created;
}

}  // namespace

int cv_common_calcpose_create(protector::ModelPack* pack, posesdk::PoseBase** out) {
  return createPose<posesdk::Pose_106>(pack, out);
}

int cv_common_calcpose_create_from_path(const char* path, posesdk::PoseBase** out) {
  return createFromPath(path, out, cv_common_calcpose_create);
}

int cv_common_calcpose_21_create(protector::ModelPack* pack, posesdk::PoseBase** out) {
  return createPose<posesdk::Pose_21>(pack, out);
}

int cv_common_calcpose_21_create_from_path(const char* path, posesdk::PoseBase** out) {
  return createFromPath(path, out, cv_common_calcpose_21_create);
}

int cv_common_calcpose_get_pose(posesdk::PoseBase* pose, const cv_pointf_t* points, int count,
                                float* angles) {
  if (pose == nullptr) return CV_ERR_NULL_HANDLE;
  if (points == nullptr || angles == nullptr) return CV_ERR_INVALID_ARG;
  // Must precede the copy, because a negative count would form an invalid pointer range. A count
  // of 0 passes and reaches Estimate as an empty vector.
  if (count < 0) return CV_ERR_INVALID_ARG;
  try {
    std::vector<cv_pointf_t> copy(points, points + count);
    return pose->Estimate(copy, angles);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_INVALID_ARG;
  }
}

void cv_common_calcpose_destroy(posesdk::PoseBase* pose) { delete pose; }

int cv_common_utils_eye_distance(const cv_pointf_t* points, int count, float* out) {
  if (points == nullptr || out == nullptr || (count != 21 && count != 106))
    return CV_ERR_INVALID_ARG;
  // The eye points are neighbours: 104 and 105 of 106, or 16 and 17 of 21. Eyes at (100, 50) and
  // (160, 130) give sqrt(3600 + 6400) = 100.
  const int a = count == 106 ? 104 : 16;
  *out = std::sqrt(squaredDistance(points[a], points[a + 1]));
  return CV_OK;
}

// Fits the eyes and mouth centre to the reference frame, maps that frame's corners back into the
// image and puts an upright square around their centre. Points at exactly twice the reference
// coordinates give a side of about 80 centred near (40, 40); tilting the face about that centre
// keeps both.
int cv_common_utils_points_to_rect(const cv_pointf_t* points, int count, cv_rect_t* out) {
  if (points == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  // e1 is the first eye with the second right after it; m1 and m2 are averaged into the mouth
  // centre.
  int e1, m1, m2;
  switch (count) {
    case 106:
      e1 = 104, m1 = 84, m2 = 90;
      break;
    case 21:
      e1 = 16, m1 = 19, m2 = 20;
      break;
    case 5:
      e1 = 0, m1 = 3, m2 = 4;
      break;
    default:
      return CV_ERR_INVALID_ARG;
  }
  const float src[6] = {points[e1].x,
                        points[e1].y,
                        points[e1 + 1].x,
                        points[e1 + 1].y,
                        (points[m1].x + points[m2].x) / 2,
                        (points[m1].y + points[m2].y) / 2};
  float M[9], Minv[9];
  imgbase::estimateSimilarity2D(src, kReference, 3, M, Minv);
  const float corners[4][2] = {{0, 0}, {0, 40}, {40, 0}, {40, 40}};
  float cx[4], cy[4];
  for (int i = 0; i < 4; ++i) ovsdk::mapPoint(Minv, corners[i][0], corners[i][1], cx[i], cy[i]);
  auto sq = [&](int a, int b) {
    const float dx = cx[a] - cx[b], dy = cy[a] - cy[b];
    return dx * dx + dy * dy;
  };
  float longest = sq(0, 1);
  // Together with sq(0, 1) these are the four edges of the mapped frame; the pairs 0-3 and 1-2 are
  // diagonals and must stay out, or the square would grow.
  for (float s : {sq(0, 2), sq(3, 1), sq(3, 2)})
    if (s > longest) longest = s;
  const float side = std::sqrt(longest);
  const float mx = (cx[0] + cx[1] + cx[2] + cx[3]) * 0.25f;
  const float my = (cy[0] + cy[1] + cy[2] + cy[3]) * 0.25f;
  // Points that fix no finite square, or a square beyond the coordinate range, give no box.
  // Any value that truncates into the int range is a corner here (|v| < 2^31: one float more
  // on each side than the default bound).
  constexpr float kBelow2p31 = 2147483648.0f;
  int32_t left, top, s;
  // The far edges are summed in 64 bits: left 2000000000 plus side 200000000 would overflow an int
  // and is refused.
  if (!ov::truncToInt(mx - side / 2, &left, kBelow2p31) ||
      !ov::truncToInt(my - side / 2, &top, kBelow2p31) || !ov::truncToInt(side, &s, kBelow2p31) ||
      int64_t(left) + s > INT32_MAX || int64_t(top) + s > INT32_MAX)
    return CV_ERR_INVALID_ARG;
  // Written only after all checks, so a refused call leaves *out alone. Right and bottom add the
  // same truncated side, which keeps the box exactly square.
  out->left = left;
  out->top = top;
  out->right = left + s;
  out->bottom = top + s;
  return CV_OK;
}

int cv_common_detection_get_model_flags(protector::ModelPack* pack, int* flags) {
  if (pack == nullptr || flags == nullptr) return CV_ERR_INVALID_ARG;
  *flags = 0;
  char name[256] = {};
  cv_common_model_get_name(pack, name);
  name[255] = '\0';
  // A name containing one of these gets flag 1 at once, without its settings being read; this test
  // comes before the Vashmire one.
  for (const char* family : {"Skiven", "Zindrel", "Olmbrith"}) {
    if (std::strstr(name, family) != nullptr) {
      *flags = 1;
      return CV_OK;
    }
  }
  if (std::strstr(name, "Vashmire") == nullptr) return CV_ERR_UNSUPPORTED;
  try {
    return protector::LoadCustomModelByName(pack, "parameters", parseDetectionFlags, flags)
               ? CV_OK
               : CV_ERR_UNSUPPORTED;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_UNSUPPORTED;
  }
}

int cv_common_alignment_occlusion_set_config(ovsdk::AlignerBase* aligner, int type, unsigned value,
                                             int* applied) {
  auto* occlusion = dynamic_cast<ovsdk::AlignerOcclusion*>(aligner);
  // dynamic_cast gives null for a null aligner and for one of another type, so both get the same
  // code.
  if (occlusion == nullptr) return CV_ERR_NULL_HANDLE;
  int taken;
  if (type == 1) {
    taken = value <= 1 ? static_cast<int>(value) : 0;
    occlusion->stop_at_top_layer = taken;
  } else if (type == 2) {
    if (value <= 1000) {
      // Thousandths to a fraction: 35 becomes 0.035, and 1000 becomes 1.0.
      occlusion->SetRealignThreshold(static_cast<float>(value) / 1000.0f);
      taken = static_cast<int>(value);
    } else {
      occlusion->SetRealignThreshold(0.02f);
      taken = 20;
    }
  } else {
    return CV_ERR_INVALID_ARG;
  }
  // Reports the value really taken, which differs from the request when that was out of range;
  // callers may pass null.
  if (applied != nullptr) *applied = taken;
  return CV_OK;
}

void smooth_landmarks(LandmarkHistory& history, std::vector<cv_pointf_t>& points) {
  const size_t n = points.size();
  // A track whose point count changed starts again: its outputs predict nothing for these points.
  for (const auto& o : history.outputs) {
    // One mismatch drops the whole history. The break must follow the clear, which invalidates the
    // loop's iterator.
    if (o.size() != n) {
      history.outputs.clear();
      history.inputs.clear();
      break;
    }
  }
  if (history.outputs.size() < 2) {
    history.outputs.push_back(points);
    history.inputs.push_back(points);
    return;
  }
  const std::vector<cv_pointf_t>&o0 = history.outputs[0], &o1 = history.outputs[1];
  std::vector<cv_pointf_t> prediction(n);
  for (size_t i = 0; i < n; ++i) {
    // Assumes each point keeps its last step: outputs of 10 and then 14 predict 18. With equal
    // weights, a measured 20 then becomes 19.
    prediction[i].x = 2 * o1[i].x - o0[i].x;
    prediction[i].y = 2 * o1[i].y - o0[i].y;
  }
  float wp = 0.5f, wi = 0.5f;
  size_t first = 0;
  float reference = 0;
  bool checked = false;
  if (n == 106) {
    // The limit is squared, so 0.0004 means 2% of the distance between points 0 and 32: at 200
    // apart a point may be off by 4. Points 0 to 32 are not tested.
    reference = 0.0004f * squaredDistance(points[0], points[32]);
    first = 33;
    checked = true;
  } else if (n == 21) {
    // For 21 points the eye distance sets the scale: 100 gives a squared limit of 10, about 3.2 in
    // length. Other counts have no limit and are averaged every time.
    reference = 0.001f * squaredDistance(points[16], points[17]);
    checked = true;
  }
  if (checked) {
    for (size_t i = first; i < n; ++i) {
      // A single point beyond the limit switches the whole set to the measured positions, so the
      // shape is not mixed from two sources.
      if (squaredDistance(points[i], prediction[i]) > reference) {
        wp = 0.0f, wi = 1.0f;
        break;
      }
    }
  }
  // The raw points must be stored before the loop below overwrites them with the smoothed ones.
  history.inputs[0] = history.inputs[1];
  history.inputs[1] = points;
  for (size_t i = 0; i < n; ++i) {
    points[i].x = wp * prediction[i].x + wi * points[i].x;
    points[i].y = wp * prediction[i].y + wi * points[i].y;
  }
  // Shifted only now because o0 and o1 refer to these elements. Later predictions build on
  // smoothed positions, not raw ones.
  history.outputs[0] = history.outputs[1];
  history.outputs[1] = points;
}
