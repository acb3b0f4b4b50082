// Filters on the detector's geometry: yaw, pitch, where the box lies, how large it is, and
// how far the mouth is open.
#include <ov/trace.h>
#include <quality/Filter.h>
#include <quality/QualityMeasures.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ov_mobile {

namespace {

// Box arithmetic runs in 64 bits: caller boxes may hold any int, and for real boxes the
// results are those of 32-bit arithmetic.
int64_t half(int64_t v) { return v / 2; }  // truncates toward zero

int clampToInt(int64_t v) {
  return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
}

}  // namespace

AngleYawFilter::AngleYawFilter(float min, float max) : min_(min), max_(max) {
  ov_trace("FACE_SDK AngleYawFilter-><init>(min: %f, max: %f)\n", min_, max_);
}
AngleYawFilter::~AngleYawFilter() { ov_trace("FACE_SDK AngleYawFilter->~<destory>()\n"); }

int AngleYawFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                           unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  const float yaw = face->yaw;
  if (score != nullptr) *score = yaw;
  ov_trace("FACE_SDK AngleYawFilter->filter() score: %f\n", yaw);
  if (min_ < yaw && yaw < max_) {
    *pass = 1;
    return CV_OK;
  }
  *pass = 0;
  return CV_QUALITY_ERR_ANGLE;
}

AnglePitchFilter::AnglePitchFilter(float min, float max) : min_(min), max_(max) {
  ov_trace("FACE_SDK AnglePitchFilter-><init>(min: %f, max: %f)\n", min_, max_);
}
AnglePitchFilter::~AnglePitchFilter() { ov_trace("FACE_SDK AnglePitchFilter->~<destory>()\n"); }

int AnglePitchFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                             unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  const float pitch = face->pitch;
  if (score != nullptr) *score = pitch;
  ov_trace("FACE_SDK AnglePitchFilter->filter() score: %f\n", pitch);
  if (min_ < pitch && pitch < max_) {
    *pass = 1;
    return CV_OK;
  }
  *pass = 0;
  return CV_QUALITY_ERR_ANGLE;
}

LocationFilter::LocationFilter(float max) : max_(max) {
  ov_trace("FACE_SDK LocationFilter-><init>(max: %f)\n", max_);
}
LocationFilter::~LocationFilter() { ov_trace("FACE_SDK LocationFilter->~<destory>()\n"); }

int LocationFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                           unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  const int W = image->width, H = image->height;
  const cv_rect_t& r = face->rect;
  const float dx =
      static_cast<float>(W / 2) - static_cast<float>(half(static_cast<int64_t>(r.left) + r.right));
  const float dy =
      static_cast<float>(H / 2) - static_cast<float>(half(static_cast<int64_t>(r.top) + r.bottom));
  const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  // A frame side of 0 or 1 divides by zero here: the score is then infinite or NaN, which
  // fails every threshold.
  const float s = static_cast<float>(d) / static_cast<float>(std::min(W, H) / 2);
  if (score != nullptr) *score = s;
  ov_trace("FACE_SDK LocationFilter->filter() score: %f\n", s);
  if (s < max_) {
    *pass = 1;
    return CV_OK;
  }
  *pass = 0;
  return CV_QUALITY_ERR_LOCATION;
}

SizeFilter::SizeFilter(float min, float max) : min_(min), max_(max) {
  ov_trace("FACE_SDK SizeFilter-><init>(min: %f, max: %f)\n", min_, max_);
}
SizeFilter::~SizeFilter() { ov_trace("FACE_SDK SizeFilter->~<destory>()\n"); }

int SizeFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                       unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  const cv_rect_t& r = face->rect;
  const int64_t faceSize = std::min(std::llabs(static_cast<int64_t>(r.bottom) - r.top),
                                    std::llabs(static_cast<int64_t>(r.right) - r.left));
  const int imageSize = std::min(image->width, image->height);
  ov_trace("FACE_SDK SizeFilter->filter() face size: %d, image size:%d\n", clampToInt(faceSize),
           imageSize);
  float s = static_cast<float>(faceSize) / static_cast<float>(imageSize);
  if (s >= 1.0f) s = 1.0f;
  if (s < 0.0f) s = 0.0f;
  if (score != nullptr) *score = s;
  ov_trace("FACE_SDK SizeFilter->filter() size score: %f", s);
  const bool ok = min_ < s && s < max_;
  ov_trace("FACE_SDK SizeFilter->filter() ret: %d\n", ok ? 1 : 0);
  *pass = ok ? 1 : 0;
  return ok ? CV_OK : CV_QUALITY_ERR_SIZE;
}

MouthFilter::MouthFilter(float max) : max_(max) {
  ov_trace("FACE_SDK MouthFilter-><init>(max: %f)\n", max_);
}
MouthFilter::~MouthFilter() { ov_trace("FACE_SDK MouthFilter->~<destory>()\n"); }

int MouthFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                        unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  *pass = 0;
  const cv_landmarks_t& lm = face->landmarks;
  float s = 0.0f;
  int rc = CV_ERR_INVALID_ARG;
  // Only a whole 106-point set is copied: the count comes from the caller.
  if (lm.points_array != nullptr && lm.points_count == 106) {
    std::vector<cv_pointf_t> points(106);
    for (int i = 0; i < 106; ++i) points[i] = {lm.points_array[i].x, lm.points_array[i].y};
    rc = computeMouthScore(points.data(), lm.points_count, &s);
  }
  if (score != nullptr) *score = s;
  ov_trace("FACE_SDK MouthFilter->filter() result: %d, score: %f\n", rc, s);
  if (rc != CV_OK) return rc;
  if (s < max_) {
    *pass = 1;
    return CV_OK;
  }
  return CV_QUALITY_ERR_MOUTH;
}

}  // namespace ov_mobile
