// Filters on the pixels of the face box: mean luma and edge energy.
#include <ov/trace.h>
#include <quality/Filter.h>
#include <quality/QualityMeasures.h>

#include <algorithm>

namespace ov_mobile {

namespace {

// The face box clipped to the image; right and bottom stay exclusive.
cv_rect_t clipToImage(const cv_rect_t& box, const cv_image_t* image) {
  return {std::max(box.left, 0), std::max(box.top, 0), std::min(image->width, box.right),
          std::min(image->height, box.bottom)};
}

}  // namespace

BrightnessFilter::BrightnessFilter(float min, float max) : min_(min), max_(max) {
  ov_trace("FACE_SDK BrightnessFilter-><init>(min: %f, max: %f).\n", min_, max_);
}
BrightnessFilter::~BrightnessFilter() { ov_trace("FACE_SDK BrightnessFilter->~<desotry>().\n"); }

int BrightnessFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                             unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) {
    ov_trace("FACE_SDK BrightnessFilter->filter() params null.\n");
    return CV_ERR_INVALID_ARG;
  }
  *pass = 0;
  ov_trace("FACE_SDK BrightnessFilter->filter() min brightness: %f, max brightness: %f.\n", min_,
           max_);
  const cv_rect_t r = clipToImage(face->rect, image);
  float s = 0.0f;
  const int rc = computeBrightness(image, r.left, r.top, r.right, r.bottom, &s);
  if (rc != CV_OK) s = 0.0f;
  ov_trace("FACE_SDK BrightnessFilter->filter() result: %d, score: %f.\n", rc, s);
  if (score != nullptr) *score = s;
  if (rc != CV_OK) return rc;
  if (s > max_) return CV_QUALITY_ERR_BRIGHT;
  if (s < min_) return CV_QUALITY_ERR_DARK;
  *pass = 1;
  return CV_OK;
}

SharpnessFilter::SharpnessFilter(float min) : min_(min) {
  ov_trace("FACE_SDK SharpnessFilter-><init>(min: %f)\n", min_);
}
SharpnessFilter::~SharpnessFilter() { ov_trace("FACE_SDK SharpnessFilter->~<destory>()\n"); }

int SharpnessFilter::filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                            unsigned char* pass) {
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  *pass = 0;
  cv_rect_t r = clipToImage(face->rect, image);
  // Even sizes, as for the brightness (64-bit: the clipped box may still be far outside).
  const int64_t w = static_cast<int64_t>(r.right) - r.left;
  const int64_t h = static_cast<int64_t>(r.bottom) - r.top;
  if (w > 0 && h > 0) {
    r.right -= static_cast<int>(w % 2);
    r.bottom -= static_cast<int>(h % 2);
  }
  float s = 0.0f;
  const int rc = computeSharpness(image, r.left, r.top, r.right, r.bottom, &s);
  if (rc != CV_OK) s = 0.0f;
  ov_trace("FACE_SDK SharpnessFilter->filter() result: %d, score: %f\n", rc, s);
  if (score != nullptr) *score = s;
  if (rc != CV_OK) return rc;
  if (min_ < s) {
    *pass = 1;
    return CV_OK;
  }
  return CV_QUALITY_ERR_BLUR;
}

}  // namespace ov_mobile
