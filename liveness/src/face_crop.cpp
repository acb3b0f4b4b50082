#include "live/face_crop.h"

#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <cv_common_utils_warp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace live {

namespace {

constexpr int kMaxWarpSide = 4096;

// Truncation toward zero, saturated to a range whose sums and differences fit 64 bits easily.
int64_t truncSaturated(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 1e9f) return 1000000000;
  if (v <= -1e9f) return -1000000000;
  return static_cast<int64_t>(v);
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(hi, v)); }

cv_pixel_format outputFormat(const cv_image_t* image) {
  return image->pixel_format == CV_PIX_FMT_GRAY8 ? CV_PIX_FMT_GRAY8 : CV_PIX_FMT_BGR888;
}

}  // namespace

int cropWindowByLandmarkBox(const cv_point3f_t* points, int count, int image_width,
                            int image_height, float width_factor, int aspect_denominator,
                            int aspect_numerator, cv_rect_t* window) {
  if (points == nullptr || count < 1 || aspect_denominator <= 0) return CV_ERR_INVALID_ARG;
  int64_t min_x = truncSaturated(points[0].x), max_x = min_x;
  int64_t min_y = truncSaturated(points[0].y), max_y = min_y;
  for (int i = 1; i < count; ++i) {
    const int64_t x = truncSaturated(points[i].x), y = truncSaturated(points[i].y);
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  const int64_t w = truncSaturated(width_factor * static_cast<float>(max_x - min_x));
  const int64_t h = (w * aspect_numerator) / aspect_denominator;
  const int64_t cx = (max_x + min_x) / 2, cy = (max_y + min_y) / 2;
  const int64_t W = image_width, H = image_height;
  const int64_t left = std::max<int64_t>(0, std::min(W - 1, cx - w / 2));
  const int64_t top = std::max<int64_t>(0, std::min(H - 1, cy - h / 2));
  window->left = static_cast<int>(left);
  window->top = static_cast<int>(top);
  window->right = static_cast<int>(clamp64(left + w, 0, W - 1));
  window->bottom = static_cast<int>(clamp64(top + h, 0, H - 1));
  return 0;
}

int cropFaceByLandmarkBox(const cv_image_t* image, const cv_landmarks_t* landmarks,
                          float width_factor, int aspect_denominator, int aspect_numerator,
                          cv_image_t** output) {
  if (output == nullptr) return CV_ERR_INVALID_ARG;
  *output = nullptr;
  if (image == nullptr || landmarks == nullptr) return CV_ERR_INVALID_ARG;
  cv_rect_t r;
  int rc = cropWindowByLandmarkBox(landmarks->points_array, landmarks->points_count, image->width,
                                   image->height, width_factor, aspect_denominator,
                                   aspect_numerator, &r);
  if (rc != 0) return rc;
  if (r.right <= r.left || r.bottom <= r.top) return CV_ERR_INVALID_ARG;  // nothing to hold
  cv_image_t* out = nullptr;
  if (cv_image_allocate(r.right - r.left, r.bottom - r.top, outputFormat(image), &out) != CV_OK)
    return CV_ERR_INVALID_ARG;
  rc = cv_common_image_crop(image, &r, out);
  if (rc != CV_OK) {
    cv_image_release(out);
    return rc;
  }
  *output = out;
  return 0;
}

void threePointTemplate(float face_len, int offset_x, int offset_y, cv_pointf_t out[3]) {
  const float ox = static_cast<float>(offset_x), oy = static_cast<float>(offset_y);
  out[0] = {36.0f * face_len / 112.0f - ox, 36.0f * face_len / 112.0f - oy};
  out[1] = {72.0f * face_len / 112.0f - ox, 36.0f * face_len / 112.0f - oy};
  out[2] = {56.0f * face_len / 112.0f - ox, 78.0f * face_len / 112.0f - oy};
}

bool threePointSource(const cv_landmarks_t* landmarks, cv_pointf_t out[3]) {
  if (landmarks == nullptr || landmarks->points_array == nullptr) return false;
  int eye0, eye1, mouth0, mouth1;
  if (landmarks->points_count == 106) {
    eye0 = 104, eye1 = 105, mouth0 = 84, mouth1 = 90;
  } else if (landmarks->points_count == 21) {
    eye0 = 16, eye1 = 17, mouth0 = 19, mouth1 = 20;
  } else {
    return false;
  }
  const cv_point3f_t* p = landmarks->points_array;
  out[0] = {p[eye0].x, p[eye0].y};
  out[1] = {p[eye1].x, p[eye1].y};
  out[2] = {(p[mouth0].x + p[mouth1].x) / 2.0f, (p[mouth0].y + p[mouth1].y) / 2.0f};
  return true;
}

int warpFaceByThreePoints(const cv_image_t* image, const cv_landmarks_t* landmarks, float face_len,
                          int offset_x, int offset_y, int output_width, int output_height,
                          int warp_mode, cv_image_t** output) {
  cv_pointf_t src[3];
  if (output == nullptr || image == nullptr || !threePointSource(landmarks, src))
    return CV_ERR_INVALID_ARG;
  if (!(face_len > 0.0f) || output_width < 1 || output_width > kMaxWarpSide || output_height < 1 ||
      output_height > kMaxWarpSide)
    return CV_ERR_INVALID_ARG;
  // The similarity fit needs the source points spread out; all in one place it has no solution.
  const double mx = (double(src[0].x) + src[1].x + src[2].x) / 3.0;
  const double my = (double(src[0].y) + src[1].y + src[2].y) / 3.0;
  double spread = 0.0;
  for (const cv_pointf_t& p : src) spread += (p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my);
  if (!(spread > 0.0) || !std::isfinite(spread)) return CV_ERR_INVALID_ARG;

  cv_pointf_t dst[3];
  threePointTemplate(face_len, offset_x, offset_y, dst);
  *output = nullptr;
  cv_image_t* out = nullptr;
  if (cv_image_allocate(output_width, output_height, outputFormat(image), &out) != CV_OK)
    return CV_ERR_INVALID_ARG;
  const int rc = cv_common_utils_warp_by_points(image, src, 3, dst, out, warp_mode);
  if (rc != CV_OK) {
    cv_image_release(out);
    return rc;
  }
  *output = out;
  return 0;
}

std::vector<Point2f> landmarksToPoints(const cv_landmarks_t* landmarks) {
  std::vector<Point2f> pts;
  if (landmarks == nullptr || landmarks->points_array == nullptr || landmarks->points_count < 21 ||
      landmarks->points_count > 106)
    return pts;
  bool positive = false;
  for (int i = 0; i < landmarks->points_count; ++i) {
    const cv_point3f_t& p = landmarks->points_array[i];
    pts.push_back({p.x, p.y});
    if (p.x > 0.0f || p.y > 0.0f) positive = true;
  }
  if (!positive) pts.clear();
  return pts;
}

}  // namespace live
