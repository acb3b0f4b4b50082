/*
 * Fills a grey patch by walking its pixels and asking, through a 3x3 matrix, where each one lies
 * in the source image, so matrices here run from patch to source. warpRectToPatch derives such a
 * matrix from three corner points and a rotation, then hands it to warpPerspectiveBilinear. That
 * function works in tiles, giving groups of four pixels to warpRowGroups4 and the rest of a row to
 * samplePixel. Pixels that fall outside the source take the border value.
 */
#include "ovsdk/Common/FacePatchWarp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AffineTransform2D.h"
#include "FacePatchWarp_simd.h"
#include "image_layout.h"

namespace ovsdk {
namespace {

// A multiple of 4, so that just the last W % 4 columns of the patch take the scalar path; the
// vector path uses a reciprocal estimate, and another tile size could move pixels between the two.
constexpr int kTile = 32;

// One patch pixel with the exact division.
uint8_t samplePixel(const warp_detail::WarpParams& p, float x, float ry, float qy, float vy) {
  const float* m = p.m;
  const float q = (m[6] * x + qy) + m[8];
  const float sx = ((m[0] * x + ry) + m[2]) / q;
  const float sy = ((m[3] * x + vy) + m[5]) / q;
  // Written so that NaN fails: the conversions below then see only values in range.
  if (!(sx >= 0.0f && sx < p.xlimit && sy >= 0.0f && sy < p.ylimit)) return p.border;
  const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
  // The float limit can round upwards for sides above 2^24, so the cell is tested again in
  // integers: r0[1] and the row below must exist.
  if (ix >= p.width - 1 || iy >= p.height - 1) return p.border;
  const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
  const float gx = 1.0f - fx, gy = 1.0f - fy;
  const uint8_t* r0 = p.src + static_cast<ptrdiff_t>(iy) * p.stride + ix;
  const uint8_t* r1 = r0 + p.stride;
  const float v = (((gx * gy) * static_cast<float>(r0[0]) + (fx * gy) * static_cast<float>(r0[1])) +
                   (gx * fy) * static_cast<float>(r1[0])) +
                  (fx * fy) * static_cast<float>(r1[1]);
  // Truncates instead of rounding: neighbours 10 and 11 with fx = 0.75 and fy = 0 give 10.75,
  // stored as 10.
  return static_cast<uint8_t>(static_cast<uint32_t>(v));
}

// Gives the failure paths the same row layout as a real warp: w bytes of border, then zeros up to
// the absolute stride.
void fillBorder(imgbase::CImageRef<uint8_t>& dst, uint8_t border) {
  const int32_t w = dst.Width(), h = dst.Height();
  const int32_t s = dst.Stride() < 0 ? -dst.Stride() : dst.Stride();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = dst.Row(y);
    std::memset(row, 0, static_cast<size_t>(s));
    std::memset(row, border, static_cast<size_t>(w));
  }
}

}  // namespace

bool isGreySource(const cv_image_t* image) {
  if (image == nullptr || image->pixel_format != CV_PIX_FMT_GRAY8) return false;
  cv_image_t record = *image;
  // A stride of 0 stands for tightly packed rows. The copy takes the filled-in value, so the
  // caller's record stays as it was.
  if (record.stride == 0) record.stride = record.width;
  return img::check_record(&record) == CV_OK;
}

void warpPerspectiveBilinear(const imgbase::CImageRef<uint8_t>& src,
                             imgbase::CImageRef<uint8_t>& dst, const float* matrix,
                             const uint8_t* border) {
  const uint8_t b = border ? *border : kDefaultWarpBorder;
  const int32_t W = dst.Width(), H = dst.Height();
  if (dst.IsNull() || W < 1 || H < 1) return;
  // With nothing to sample the patch is still fully written, so callers never read leftover bytes.
  if (matrix == nullptr || src.IsNull() || src.Width() < 1 || src.Height() < 1) {
    fillBorder(dst, b);
    return;
  }
  const int32_t s = dst.Stride() < 0 ? -dst.Stride() : dst.Stride();
  // Clears whole rows first, since the loops below write W bytes and the padding after them has to
  // be zero.
  for (int32_t y = 0; y < H; ++y) std::memset(dst.Row(y), 0, static_cast<size_t>(s));

  warp_detail::WarpParams p;
  std::memcpy(p.m, matrix, sizeof p.m);
  p.src = src.Row(0);
  p.stride = src.Stride();
  p.width = src.Width();
  p.height = src.Height();
  p.xlimit = static_cast<float>(p.width - 1);
  p.ylimit = static_cast<float>(p.height - 1);
  p.border = b;

  for (int32_t ty = 0; ty < H; ty += kTile) {
    const int32_t th = std::min(kTile, H - ty);
    for (int32_t tx = 0; tx < W; tx += kTile) {
      const int32_t tw = std::min(kTile, W - tx);
      // A patch 50 wide has tiles of 32 and 18 columns; the second gives 4 groups (16 pixels) and
      // leaves 2 for samplePixel.
      const int32_t groups = tw / 4;
      for (int32_t y = ty; y < ty + th; ++y) {
        uint8_t* row = dst.Row(y);
        if (groups > 0) warp_detail::warpRowGroups4(p, y, tx, groups, row + tx);
        const float fy = static_cast<float>(y);
        const float ry = p.m[1] * fy, vy = p.m[4] * fy, qy = p.m[7] * fy;
        for (int32_t x = tx + 4 * groups; x < tx + tw; ++x)
          row[x] = samplePixel(p, static_cast<float>(x), ry, qy, vy);
      }
    }
  }
}

// pts holds three image points, for (x0, y0), (x0, y1) and (x1, y0) in that order. M is set to
// identity first and replaced on success alone, so after a failure it is still usable.
bool warpRectToPatch(const imgbase::CImageRef<uint8_t>& src, imgbase::CImageRef<uint8_t>& dst,
                     const cv_pointf_t* pts, int rotation, float* M) {
  float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (M != nullptr) std::memcpy(M, identity, sizeof identity);
  if (dst.IsNull() || dst.Width() < 1 || dst.Height() < 1) return false;
  const float W1 = static_cast<float>(dst.Width() - 1), H1 = static_cast<float>(dst.Height() - 1);
  // Where (x0, y0), (x0, y1) and (x1, y0) go in the patch.
  cv_pointf_t to[3];
  switch (rotation) {
    case 0:
      to[0] = {0, 0}, to[1] = {0, H1}, to[2] = {W1, 0};
      break;
    case 90:
      // For a 112 x 112 patch, (x0, y0) goes to (111, 0), (x0, y1) to (0, 0) and (x1, y0) to (111,
      // 111).
      to[0] = {W1, 0}, to[1] = {0, 0}, to[2] = {W1, H1};
      break;
    case 180:
      to[0] = {W1, H1}, to[1] = {W1, 0}, to[2] = {0, H1};
      break;
    case 270:
      to[0] = {0, H1}, to[1] = {W1, H1}, to[2] = {0, 0};
      break;
    default:
      fillBorder(dst, kDefaultWarpBorder);
      return false;
  }
  if (src.IsNull() || pts == nullptr || M == nullptr) {
    fillBorder(dst, kDefaultWarpBorder);
    return false;
  }
  const std::vector<cv_pointf_t> patch(to, to + 3), image(pts, pts + 3);
  float A[9];
  // The patch points come first, because the warp needs the map from patch to image.
  bool ok = imgbase::estimateAffine2D(patch, image, A, 3);
  // A NaN or infinite coefficient counts as a failed estimate and must not reach M.
  for (int i = 0; ok && i < 9; ++i) ok = std::isfinite(A[i]);
  if (!ok) {
    fillBorder(dst, kDefaultWarpBorder);
    return false;
  }
  std::memcpy(M, A, sizeof A);
  warpPerspectiveBilinear(src, dst, M, nullptr);
  return true;
}

}  // namespace ovsdk
