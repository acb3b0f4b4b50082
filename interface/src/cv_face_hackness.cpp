// Anti-spoofing: a handle built from a liveness pack scores how likely the face on a camera
// frame is a spoof. The frame is turned upright and the landmarks with it before scoring.
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <cv_common_model.h>
#include <ov/trace.h>
#include <ovfaceunlock.h>

#include <cstddef>
#include <new>
#include <vector>

#include "caller_frame.h"
#include "cv_face_hackness_glue.h"

// Two pointer-sized fields in this order, on every target.
static_assert(sizeof(HacknessHandle) == 2 * sizeof(void*), "handle record layout");
// With 8-byte pointers the record is 16 bytes and model sits at offset 8; reordering or adding
// fields stops the build here.
static_assert(offsetof(HacknessHandle, model) == sizeof(void*), "handle record layout");

namespace {

// Takes handles at any stage of construction, so creation uses it for its failures too. Each
// member is tested on its own, as a finished handle has a holder but no pack.
void destroyHandle(HacknessHandle* handle) {
  if (handle == nullptr) return;
  if (handle->holder != nullptr) {
    cv_common_hackness_destroy(handle->holder);
    handle->holder = nullptr;
  }
  if (handle->model != nullptr) {
    ov_trace("FACE_SDK cv_face_destroy_hackness unload hackness model\n");
    cv_common_unload_model(handle->model);
    handle->model = nullptr;
  }
  delete handle;
}

// Degrees of the turn that makes a frame of this orientation upright; -1 for none of the four.
int turnDegrees(int orientation) {
  switch (orientation) {
    case CV_FACE_UP:
      return 0;
    case CV_FACE_LEFT:
      return 90;
    case CV_FACE_DOWN:
      return 180;
    case CV_FACE_RIGHT:
      return 270;
    default:
      return -1;
  }
}

}  // namespace

// Moves a landmark to where its pixel lands when the frame is turned clockwise by turnDegrees.
// Width and height are those of the frame before the turn; z is kept, and an upright orientation
// changes nothing. The cases must agree with the angles in turnDegrees, or the points leave the
// face.
void hacknessTurnPoint(int orientation, int width, int height, cv_point3f_t* p) {
  // Pixel indices end at size - 1, so mirroring subtracts from that and 0 maps to the last column
  // or row.
  const float wm1 = static_cast<float>(width - 1), hm1 = static_cast<float>(height - 1);
  // Both coordinates are read first because p->x is overwritten before its old value is used.
  const float x = p->x, y = p->y;
  if (orientation == CV_FACE_LEFT) {
    // In a 640 x 480 frame, (100, 50) goes to (429, 100) here, to (539, 429) for CV_FACE_DOWN and
    // to (50, 539) for CV_FACE_RIGHT.
    p->x = hm1 - y;
    p->y = x;
  } else if (orientation == CV_FACE_DOWN) {
    p->x = wm1 - x;
    p->y = hm1 - y;
  } else if (orientation == CV_FACE_RIGHT) {
    p->x = y;
    p->y = wm1 - x;
  }
}

extern "C" cv_result cv_face_hackness_create(HacknessHandle** handle, const char* model_path) {
  if (handle == nullptr) return CV_ERR_INVALID_ARG;
  // The nothrow form reports a failed allocation as a code, so this new throws no bad_alloc across
  // the C interface.
  auto* h = new (std::nothrow) HacknessHandle{nullptr, nullptr};
  if (h == nullptr) return CV_ERR_OUT_OF_MEMORY;
  int rc;
  if (model_path != nullptr) {
    ov_trace("FACE_SDK cv_face_hackness_create before load detector model\n");
    rc = cv_common_load_model(model_path, &h->model);
    ov_trace("FACE_SDK cv_face_hackness_create load detector model return %d\n", rc);
    if (rc != CV_OK) {
      // Frees the record and whatever it holds so far; *handle is not written on this path.
      destroyHandle(h);
      return rc;
    }
  } else {
    ov_trace("FACE_SDK cv_face_hackness_create before load detect model\n");
    rc = cv_common_load_model_from_memory(nullptr, nullptr, &h->model);
    ov_trace("FACE_SDK cv_face_hackness_create load detect model return %d\n", rc);
    destroyHandle(h);
    *handle = nullptr;
    // The empty range never loads; should it ever, a handle without a path is still refused.
    return rc != CV_OK ? rc : CV_ERR_INVALID_ARG;
  }
  rc = cv_common_hackness_create(h->model, &h->holder);
  if (rc != CV_OK) {
    destroyHandle(h);
    return rc;
  }
  *handle = h;
  // The predictor keeps its own networks: the pack goes now.
  ov_trace("FACE_SDK cv_face_destroy_hackness unload hackness model\n");
  cv_common_unload_model(h->model);
  // Cleared so that destroyHandle does not unload the same pack a second time.
  h->model = nullptr;
  return CV_OK;
}

extern "C" void cv_face_hackness_destroy(HacknessHandle* handle) { destroyHandle(handle); }

extern "C" cv_result cv_face_hackness_reset(HacknessHandle* handle) {
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  // With no predictor there is no state to reset, which counts as success.
  if (handle->holder == nullptr) return CV_OK;
  return cv_common_hackness_reset(handle->holder);
}

// Checks the arguments, turns the frame if needed, turns a private copy of the landmarks the same
// way and passes both to the predictor.
extern "C" cv_result cv_face_hackness_detect_with_landmarks(
    HacknessHandle* handle, const unsigned char* image, cv_pixel_format pixel_format, int width,
    int height, int stride, cv_landmarks_t landmarks, float* score, int orientation) {
  if (handle == nullptr) return CV_ERR_NULL_HANDLE;
  if (score == nullptr || image == nullptr) return CV_ERR_INVALID_ARG;
  // Checked before anything computes with its sizes (the points are turned with them).
  const cv_image_t frame = callerFrame(image, pixel_format, width, height, stride);
  if (const int refused = checkCallerFrame(frame); refused != CV_OK) return refused;
  ov_trace("FACE_SDK cv_face_hackness_detect in>>>>>>>>>>>>>>>>>>>>\n");
  // An orientation of none of the four has no turn: refused rather than scoring a blank frame.
  const int degrees = turnDegrees(orientation);
  if (degrees < 0) return CV_ERR_INVALID_ARG;
  // A null array is accepted with a count of 0. Negative counts must stop here, since the cast to
  // size_t below would make them huge.
  if (landmarks.points_count < 0 ||
      (landmarks.points_count > 0 && landmarks.points_array == nullptr))
    return CV_ERR_INVALID_ARG;

  cv_image_t* rotated = nullptr;
  if (degrees != 0) {
    // Quarter turns exchange the sides, so a 640 x 480 frame needs a 480 x 640 buffer; a half turn
    // keeps them.
    const bool swap = degrees != 180;
    int rc =
        cv_image_allocate(swap ? height : width, swap ? width : height, pixel_format, &rotated);
    if (rc != CV_OK) return rc;
    rc = cv_common_image_rotate(&frame, rotated, static_cast<unsigned>(degrees));
    if (rc != CV_OK) {
      cv_image_release(rotated);
      return rc;
    }
  }
  // An upright frame is used in place without a pixel copy.
  const cv_image_t* upright = rotated != nullptr ? rotated : &frame;

  int rc;
  // Nothing returns from inside this block: failures end up in rc, so control reaches the release
  // of the turned image below.
  try {
    ov_trace("FACE_SDK cv_face_hackness_detect in>>>>>>>>>>3>>>>>>>>>>point : %d \n",
             landmarks.points_count);
    std::vector<cv_point3f_t> points(static_cast<size_t>(landmarks.points_count));
    ov_trace("FACE_SDK cv_face_hackness_detect in>>>>>>>>>>4>>>>>>>>>>\n");
    for (int i = 0; i < landmarks.points_count; ++i)
      points[static_cast<size_t>(i)] = landmarks.points_array[i];
    ov_trace("FACE_SDK  cv_face_hackness_detect in>>>>>>>>>>5>>>>>>>>>>\n");
    // Uses the caller's width and height, not those of the turned image, as hacknessTurnPoint
    // expects.
    for (cv_point3f_t& p : points) hacknessTurnPoint(orientation, width, height, &p);
    // Copies the record to keep its other fields, then points it at the local vector; the caller's
    // own points stay unchanged.
    cv_landmarks_t turned = landmarks;
    turned.points_array = points.empty() ? nullptr : points.data();
    rc = cv_common_hackness_detect(handle->holder, upright, &turned, score);
  } catch (const std::bad_alloc&) {
    rc = CV_ERR_OUT_OF_MEMORY;
  }
  ov_trace("FACE_SDK cv_face_hackness_detect out return %d\n", rc);
  cv_image_release(rotated);
  return rc;
}

extern "C" cv_result cv_face_hackness_detect(HacknessHandle* handle, const unsigned char* image,
                                             cv_pixel_format pixel_format, int width, int height,
                                             int stride, const cv_detected_face_t* face,
                                             float* score, int orientation) {
  // Tested before the handle, because face is dereferenced to pass its landmarks; with both null
  // the caller gets CV_ERR_INVALID_ARG.
  if (face == nullptr) return CV_ERR_INVALID_ARG;
  return cv_face_hackness_detect_with_landmarks(handle, image, pixel_format, width, height, stride,
                                                face->landmarks, score, orientation);
}
