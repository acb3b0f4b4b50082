// The face-patch warp: every pixel of a small 8-bit patch is mapped back into a grey image
// through a 3x3 matrix (row-major, patch to image) and sampled bilinearly. The aligner and the
// eye-state analyser cut their network inputs with it.
//
// Numerical contract (the same bits on ARM and x86):
// - the patch is walked in 32x32 tiles, each tile row by row;
// - q = (m6 x + m7 y) + m8, and likewise for the two numerators; products are never fused;
// - in each tile row, groups of four pixels take 1 / q from the reciprocal estimate refined by
//   two Newton-Raphson steps (ARMv7 VRECPE / VRECPS results on every target), the remaining
//   pixels divide exactly, so the two agree except within rounding of a cell boundary;
// - a sample whose source point (sx, sy) is negative, not finite, or whose cell (trunc(sx),
//   trunc(sy)) has no right or lower neighbour takes the border value;
// - otherwise v = ((gx gy) p00 + (fx gy) p01) + (gx fy) p10) + (fx fy) p11 in float, with
//   fx = sx - trunc(sx), gx = 1 - fx (likewise for y), stored truncated.
#ifndef OVSDK_COMMON_FACE_PATCH_WARP_H
#define OVSDK_COMMON_FACE_PATCH_WARP_H

#include <ovfaceunlock.h>

#include <cstdint>

#include "CImageRef.h"

namespace ovsdk {

constexpr uint8_t kDefaultWarpBorder = 127;

// Whether image is a frame patches can be cut from: a GRAY8 record that the image functions'
// record check (ovsdk::img::check_record) accepts, a stride of 0 meaning packed rows.
bool isGreySource(const cv_image_t* image);

// Zero-fills every row of dst (stride bytes each), then writes its width x height pixels; a
// null border means 127. A null matrix, or a source without data, leaves every pixel at the
// border value.
void warpPerspectiveBilinear(const imgbase::CImageRef<uint8_t>& src,
                             imgbase::CImageRef<uint8_t>& dst, const float* matrix,
                             const uint8_t* border);

// Maps the rectangle corners pts[0] = (x0, y0), pts[1] = (x0, y1), pts[2] = (x1, y0) onto the
// corners of dst for rotation 0, 90, 180 or 270 and warps src into it with border 127. M
// receives the patch-to-image matrix. False, with M the identity and every pixel 127, for
// another rotation, images without data, or corners that fix no affine map.
bool warpRectToPatch(const imgbase::CImageRef<uint8_t>& src, imgbase::CImageRef<uint8_t>& dst,
                     const cv_pointf_t* pts, int rotation, float* M);

}  // namespace ovsdk

#endif
