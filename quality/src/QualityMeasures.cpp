// Brightness, sharpness and mouth measures. The image work goes through the image glue
// (allocate, crop, resize, convert), so every format is handled by the library's own tables.
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <image_layout.h>
#include <quality/QualityMeasures.h>

#include <cmath>
#include <cstdint>

namespace ov_mobile {

namespace {

namespace img = ovsdk::img;

// Owns one image made here; released on every path out.
class OwnedImage {
 public:
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { cv_image_release(p_); }
  cv_image_t** out() { return &p_; }
  cv_image_t* get() const { return p_; }
  void reset() {
    cv_image_release(p_);
    p_ = nullptr;
  }
  void swap(OwnedImage& o) {
    cv_image_t* t = p_;
    p_ = o.p_;
    o.p_ = t;
  }

 private:
  cv_image_t* p_ = nullptr;
};

// Step 1 of both image measures: the region must lie inside the image with a positive size.
int checkRegion(const cv_image_t* image, int left, int top, int right, int bottom,
                const float* score) {
  if (image == nullptr || score == nullptr) return CV_ERR_INVALID_ARG;
  if (left < 0 || top < 0 || right > image->width || bottom > image->height) {
    return CV_ERR_INVALID_ARG;
  }
  if (static_cast<int64_t>(right) - left <= 0 || static_cast<int64_t>(bottom) - top <= 0) {
    return CV_ERR_INVALID_ARG;
  }
  return CV_OK;
}

// Formats the image glue can convert to NV21.
bool convertsToNv21(int fmt) {
  switch (fmt) {
    case CV_PIX_FMT_GRAY8:
    case CV_PIX_FMT_YUV420P:
    case CV_PIX_FMT_NV12:
    case CV_PIX_FMT_NV21:
    case CV_PIX_FMT_BGRA8888:
    case CV_PIX_FMT_BGR888:
    case CV_PIX_FMT_RGBA8888:
    case CV_PIX_FMT_RGB888:
      return true;
    default:
      return false;
  }
}

// dst = a new image of the format, sized w x h, holding the crop of src at (l, t).
int cropInto(const cv_image_t* src, int l, int t, int w, int h, cv_pixel_format fmt,
             OwnedImage& dst) {
  int rc = cv_image_allocate(w, h, fmt, dst.out());
  if (rc != CV_OK) return rc;
  const cv_rect_t rect = {l, t, l + w, t + h};
  return cv_common_image_crop(src, &rect, dst.get());
}

// dst = a new image of the format with src's size, converted from src.
int convertInto(const cv_image_t* src, cv_pixel_format fmt, OwnedImage& dst) {
  int rc = cv_image_allocate(src->width, src->height, fmt, dst.out());
  if (rc != CV_OK) return rc;
  return cv_common_color_convert(src, dst.get());
}

}  // namespace

int computeBrightness(const cv_image_t* image, int left, int top, int right, int bottom,
                      float* score) {
  int rc = checkRegion(image, left, top, right, bottom, score);
  if (rc != CV_OK) return rc;
  const bool whole = left == 0 && top == 0 && right == image->width && bottom == image->height;
  const int w = (right - left) - (right - left) % 2;
  const int h = (bottom - top) - (bottom - top) % 2;
  if (w <= 0 || h <= 0) return CV_ERR_INVALID_ARG;  // a side of 1 leaves nothing to measure
  const int fmt = static_cast<int>(image->pixel_format);

  uint64_t sum = 0;
  if (img::is_yuv420(fmt)) {
    if (((image->width | image->height) & 1) != 0) return CV_ERR_INVALID_ARG;
    rc = img::check_record(image);
    if (rc != CV_OK) return rc;
    if (whole) {
      // The luma plane as it is, row by row at the caller's stride.
      for (int y = 0; y < image->height; ++y) {
        sum += sumBytes(img::row(image, y), static_cast<size_t>(image->width));
      }
    } else {
      // Through BGR: the region's luma as the NV21 encoder gives it.
      OwnedImage bgr, crop, nv21;
      rc = convertInto(image, CV_PIX_FMT_BGR888, bgr);
      if (rc == CV_OK) rc = cropInto(bgr.get(), left, top, w, h, CV_PIX_FMT_BGR888, crop);
      bgr.reset();
      if (rc == CV_OK) rc = convertInto(crop.get(), CV_PIX_FMT_NV21, nv21);
      crop.reset();
      if (rc != CV_OK) return rc;
      sum = sumBytes(nv21.get()->data, static_cast<size_t>(w) * static_cast<size_t>(h));
    }
  } else {
    rc = img::check_record(image);
    if (rc != CV_OK) return rc;
    if (!convertsToNv21(fmt)) return CV_ERR_PIXEL_FORMAT;
    OwnedImage crop, nv21;
    rc = cropInto(image, left, top, w, h, image->pixel_format, crop);
    if (rc == CV_OK) rc = convertInto(crop.get(), CV_PIX_FMT_NV21, nv21);
    crop.reset();
    if (rc != CV_OK) return rc;
    sum = sumBytes(nv21.get()->data, static_cast<size_t>(w) * static_cast<size_t>(h));
  }
  // A whole 4:2:0 frame has even sides, so w x h is its size too.
  const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  *score = static_cast<float>(static_cast<double>(sum) / (static_cast<double>(n) * 255.0));
  return CV_OK;
}

float sharpnessFromMoments(uint64_t sum, uint64_t sumSquares) {
  const double m = static_cast<double>(sum) * 0.0001;
  const double variance = static_cast<double>(sumSquares) * 0.0001 - m * m;
  if (variance < 0.0) return 0.46666667f;
  const double sigma = std::sqrt(variance);
  const float t = static_cast<float>(std::log(1.0 + sigma) / 4.859812404361672);  // ln 129
  const float u = (t + t) / 3.0f;
  float score = static_cast<float>(static_cast<double>(u) + 0.8 - 0.3333333333333333);
  if (score > 1.0f) score = 1.0f;
  return score;
}

int computeSharpness(const cv_image_t* image, int left, int top, int right, int bottom,
                     float* score) {
  constexpr int kSide = 100;  // the measure's fixed plane
  int rc = checkRegion(image, left, top, right, bottom, score);
  if (rc != CV_OK) return rc;
  rc = img::check_record(image);
  if (rc != CV_OK) return rc;
  const cv_pixel_format fmt = image->pixel_format;
  if (!convertsToNv21(static_cast<int>(fmt))) return CV_ERR_PIXEL_FORMAT;
  const int w = right - left, h = bottom - top;

  OwnedImage current;
  rc = cropInto(image, left, top, w, h, fmt, current);
  if (rc != CV_OK) return rc;
  if (w != kSide || h != kSide) {
    OwnedImage scaled;
    rc = cv_image_allocate(kSide, kSide, fmt, scaled.out());
    if (rc == CV_OK) rc = cv_common_image_resize(current.get(), scaled.get(), 0);
    if (rc != CV_OK) return rc;
    current.swap(scaled);
  }
  if (fmt != CV_PIX_FMT_NV21) {
    OwnedImage nv21;
    rc = convertInto(current.get(), CV_PIX_FMT_NV21, nv21);
    if (rc != CV_OK) return rc;
    current.swap(nv21);
  }
  const PlaneMoments mo = laplacianMoments(current.get()->data, kSide, kSide, kSide);
  *score = sharpnessFromMoments(mo.sum, mo.sumSquares);
  return CV_OK;
}

int computeMouthScore(const cv_pointf_t* points, int count, float* score) {
  if (points == nullptr || score == nullptr || count != 106) return CV_ERR_INVALID_ARG;
  const cv_pointf_t p49 = points[49], p74 = points[74], p77 = points[77];
  const cv_pointf_t p87 = points[87], p93 = points[93];
  const float mx = (p74.x + p77.x) / 2.0f, my = (p74.y + p77.y) / 2.0f;
  const float dx = p49.x - mx, dy = p49.y - my;
  const float d1 = std::sqrt(dx * dx + dy * dy);
  float s = 0.0f;
  if (d1 != 0.0f) {
    const float ex = p87.x - p93.x, ey = p87.y - p93.y;
    s = std::sqrt(ex * ex + ey * ey) / d1;
  }
  // NaN from non-finite points stays NaN and fails every threshold.
  if (s > 1.0f) s = 1.0f;
  if (s < 0.0f) s = 0.0f;
  *score = s;
  return CV_OK;
}

}  // namespace ov_mobile
