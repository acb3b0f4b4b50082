// Warp by point pairs: the similarity from destination to source coordinates, then the
// framework's projective warp of the destination's format.
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <cv_common_utils_warp.h>

#include <cmath>
#include <vector>

#include "AffineTransform2D.h"
#include "ImageResize.h"
#include "image_layout.h"

namespace {

template <typename Ref, typename Pixel>
void warpAs(const cv_image_t* src, cv_image_t* dst, const float* m, int mode,
            void (*plain)(const Ref&, Ref&, const float*, const uint8_t*),
            void (*bordered)(const Ref&, Ref&, const float*, imgbase::WarpBorderMode,
                             const uint8_t*)) {
  // Both records are checked, so their strides hold a row: padded rows are walked as they lie.
  const Ref s(reinterpret_cast<Pixel*>(src->data), src->width, src->height, src->stride);
  Ref d(reinterpret_cast<Pixel*>(dst->data), dst->width, dst->height, dst->stride);
  if (mode == 1) {
    plain(s, d, m, nullptr);
  } else {
    bordered(s, d, m, mode, nullptr);
  }
}

}  // namespace

extern "C" cv_result cv_common_utils_warp_by_points(const cv_image_t* src,
                                                    const cv_pointf_t* src_points, int count,
                                                    const cv_pointf_t* dst_points, cv_image_t* dst,
                                                    int mode) {
  if (src == nullptr || src_points == nullptr || dst == nullptr || dst_points == nullptr ||
      count < 1 || mode < 0 || mode > 2)
    return CV_ERR_INVALID_ARG;
  const cv_pixel_format fmt = dst->pixel_format;
  if (fmt != CV_PIX_FMT_GRAY8 && fmt != CV_PIX_FMT_BGR888 && fmt != CV_PIX_FMT_RGBA8888)
    return CV_ERR_INVALID_ARG;
  if (fmt == CV_PIX_FMT_GRAY8 && src->pixel_format != CV_PIX_FMT_GRAY8) return CV_ERR_INVALID_ARG;
  if (ovsdk::img::check_record(dst) != CV_OK || ovsdk::img::check_record(src) != CV_OK)
    return CV_ERR_INVALID_ARG;

  const cv_image_t* work = src;
  cv_image_t* temp = nullptr;
  if (src->pixel_format != fmt) {
    cv_result rc = cv_image_allocate(src->width, src->height, fmt, &temp);
    if (rc != CV_OK) return rc;
    rc = cv_common_color_convert(src, temp);
    if (rc != CV_OK) {
      cv_image_release(temp);
      return rc;
    }
    work = temp;
  }

  const std::vector<cv_pointf_t> from(src_points, src_points + count);
  const std::vector<cv_pointf_t> to(dst_points, dst_points + count);
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  imgbase::estimateSimilarityFromPoints(from, to, m);  // destination onto source
  // A fit that is not finite (points that are not numbers, or a fit that overflows) is no map:
  // nothing is warped and the destination is left as it is.
  for (float v : m) {
    if (!std::isfinite(v)) {
      cv_image_release(temp);
      return CV_ERR_INVALID_ARG;
    }
  }

  using namespace imgbase;
  if (fmt == CV_PIX_FMT_GRAY8) {
    warpAs<CImageRef<unsigned char>, unsigned char>(work, dst, m, mode, warpImageGray8,
                                                    warpImageGray8Mode);
  } else if (fmt == CV_PIX_FMT_BGR888) {
    warpAs<CRGBImageRef<Pixel_BGR_888>, Pixel_BGR_888>(work, dst, m, mode, warpImageBGR888,
                                                       warpImageBGR888Mode);
  } else {
    warpAs<CRGBAImageRef<Pixel_RGBA_8888>, Pixel_RGBA_8888>(work, dst, m, mode, warpImageRGBA8888,
                                                            warpImageRGBA8888Mode);
  }
  cv_image_release(temp);
  return CV_OK;
}

extern "C" cv_result cv_common_utils_warp_by_points_fixed(const cv_image_t* src,
                                                          const cv_pointf_t* src_points, int count,
                                                          const cv_pointf_t* dst_points,
                                                          cv_image_t* dst) {
  return cv_common_utils_warp_by_points(src, src_points, count, dst_points, dst, 1);
}

extern "C" cv_result cv_common_utils_crop_aligned_face_mode(const cv_image_t* src,
                                                            const cv_pointf_t* points, int count,
                                                            cv_image_t** out, int mode) {
  if (src == nullptr || points == nullptr || out == nullptr || mode < 0 || mode > 2)
    return CV_ERR_INVALID_ARG;
  // Source landmarks of the first eye, the second eye and the two points whose midpoint is
  // the mouth centre.
  int first_eye = 0, second_eye = 0, mouth_a = 0, mouth_b = 0;
  if (count == 106) {
    first_eye = 104, second_eye = 105, mouth_a = 84, mouth_b = 90;
  } else if (count == 21) {
    first_eye = 16, second_eye = 17, mouth_a = 19, mouth_b = 20;
  } else {
    return CV_ERR_INVALID_ARG;
  }
  const cv_pointf_t from[3] = {points[first_eye],
                               points[second_eye],
                               {(points[mouth_a].x + points[mouth_b].x) * 0.5f,
                                (points[mouth_a].y + points[mouth_b].y) * 0.5f}};
  static const cv_pointf_t kTemplate[3] = {
      {70.745f, 112.0f}, {108.237f, 112.0f}, {89.4324f, 153.514f}};

  *out = nullptr;
  cv_pixel_format fmt = CV_PIX_FMT_BGR888;
  if (src->pixel_format == CV_PIX_FMT_GRAY8 || src->pixel_format == CV_PIX_FMT_RGBA8888)
    fmt = src->pixel_format;
  const cv_result rc = cv_image_allocate(CV_ALIGNED_FACE_WIDTH, CV_ALIGNED_FACE_HEIGHT, fmt, out);
  if (rc != CV_OK) return rc;
  return cv_common_utils_warp_by_points(src, from, 3, kTemplate, *out, mode);
}

extern "C" cv_result cv_common_utils_crop_aligned_face(const cv_image_t* src,
                                                       const cv_pointf_t* points, int count,
                                                       cv_image_t** out) {
  return cv_common_utils_crop_aligned_face_mode(src, points, count, out, 1);
}
