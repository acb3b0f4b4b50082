// The composite landmark measure and the kernel view helper.
#include <quality/QualityMeasures.h>

#include <cmath>

namespace ov_mobile {

namespace {
constexpr int kMaskRegions = 16;  // needs the 106-point layout
constexpr int kMaskCoverage = 1024;
constexpr int kSlotCoverage = 6;
}  // namespace

int computeQualityScores(const cv_image_t* image, const cv_landmarks_t* landmarks, int mask,
                         float* scores) {
  if (image == nullptr || landmarks == nullptr || scores == nullptr ||
      landmarks->points_array == nullptr || landmarks->points_count < 1) {
    return CV_ERR_INVALID_ARG;
  }
  const cv_point3f_t* p = landmarks->points_array;
  const int n = landmarks->points_count;
  float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int i = 1; i < n; ++i) {
    minX = std::fmin(minX, p[i].x);
    maxX = std::fmax(maxX, p[i].x);
    minY = std::fmin(minY, p[i].y);
    maxY = std::fmax(maxY, p[i].y);
  }
  // No area also for points that are not finite: nothing can be measured from them.
  if (!(maxX - minX > 0.0f) || !(maxY - minY > 0.0f)) return CV_ERR_FAILED;
  if ((mask & kMaskRegions) != 0 && n != 106) return CV_ERR_INVALID_ARG;
  if ((mask & kMaskCoverage) != 0) {
    const float W = static_cast<float>(image->width), H = static_cast<float>(image->height);
    int outside = 0;
    for (int i = 0; i < n; ++i) {
      if (!(p[i].x >= 0.0f && p[i].x < W && p[i].y >= 0.0f && p[i].y < H)) ++outside;
    }
    scores[kSlotCoverage] = 1.0f - static_cast<float>(outside) / static_cast<float>(n);
  }
  return CV_OK;
}

int initImageView(ImageView* view, const int32_t* dims, int dimCount, void* data,
                  int32_t rowStride) {
  if (view == nullptr || dims == nullptr || dimCount != 2 || dims[0] < 0 || dims[1] < 0 ||
      rowStride < 0) {
    return IMAGE_KERNEL_BAD_ARGUMENT;
  }
  if (rowStride != 0 && rowStride < dims[0]) return 10;
  *view = imageViewMake(data, dims[0], dims[1], rowStride != 0 ? rowStride : dims[0], 1);
  return IMAGE_KERNEL_OK;
}

}  // namespace ov_mobile
