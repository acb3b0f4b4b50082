// Image and landmark measures behind the quality filters. Regions are (left, top, right,
// bottom) with right and bottom exclusive and must lie inside the image.
#ifndef OV_QUALITY_MEASURES_H
#define OV_QUALITY_MEASURES_H

#include <imageproc/image_kernels.h>
#include <ovfaceunlock.h>

#include <cstddef>
#include <cstdint>

namespace ov_mobile {

// Mean luma of the region over 255, in [0, 1]. The region is first cut to even sizes. A 4:2:0
// image measured whole is read in place; any other region goes through the NV21 encoder (a
// 4:2:0 image by way of BGR888), as the filters have always measured it. -1 for null
// arguments, a region outside the image or empty (also after the even cut) and 4:2:0 images of
// odd size; -6 for a format with no conversion to NV21; else the image glue's code.
int computeBrightness(const cv_image_t* image, int left, int top, int right, int bottom,
                      float* score);

// Edge energy of the region scaled to a 100x100 NV21 luma plane, mapped onto [0.4666667, 1].
// Codes as computeBrightness (no even cut here: a 4:2:0 region must already be even-sized).
int computeSharpness(const cv_image_t* image, int left, int top, int right, int bottom,
                     float* score);

// Mouth opening from 106 points: distance of points 87 and 93 over the distance of point 49
// from the midpoint of points 74 and 77, limited to [0, 1] (0 when that distance is 0).
// -1 (score untouched) for null arguments or another point count.
int computeMouthScore(const cv_pointf_t* points, int count, float* score);

// Scores selected by mask from a landmark record on its image, into scores[0..6]. Only the
// image-coverage score is filled: bit 1024 writes scores[6] = 1 - (points outside the image,
// [0, W) x [0, H)) / count. The other slots have no agreed formula and are left as they are.
// -1 for null arguments, no points, or bit 16 with a count other than 106; -4 when the points'
// bounding box has no area.
int computeQualityScores(const cv_image_t* image, const cv_landmarks_t* landmarks, int mask,
                         float* scores);

// A two-dimensional 8-bit single-channel view (dims = {width, height}) over data; rowStride 0
// means width. 10 when a given stride is smaller than the width, 7 for dimensions that are not
// two sizes of at least 0; 0 otherwise.
int initImageView(ImageView* view, const int32_t* dims, int dimCount, void* data,
                  int32_t rowStride);

// The sharpness mapping: sum and sum of squares of 10,000 Laplacian bytes to the score.
float sharpnessFromMoments(uint64_t sum, uint64_t sumSquares);

// Moments of the Laplacian of an 8-bit plane (width, height >= 2): for every pixel
// v = up + left - 4 centre + right + down with mirrored borders (-1 reads 1, n reads n - 2),
// saturated to 0..255; the sums of v and of v squared. Streams through three bordered rows.
struct PlaneMoments {
  uint64_t sum;
  uint64_t sumSquares;
};
PlaneMoments laplacianMoments(const uint8_t* plane, int width, int height, ptrdiff_t stride);

// Sum of n bytes.
uint64_t sumBytes(const uint8_t* p, size_t n);

}  // namespace ov_mobile

#endif
