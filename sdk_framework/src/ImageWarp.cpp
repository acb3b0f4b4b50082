// Warps: projective warps with border modes, the one-channel affine warp, and the masked
// affine warp of four-byte pixels. Every coverage test is made in float before any
// conversion to int, so non-finite or far-away source positions are simply uncovered.
#include "ImageResize.h"

#include <ov/coordinates.h>
#include <ov/neon.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace imgbase {
namespace {

// Zeroes only the Width * sizeof(T) pixel bytes of each row, so stride padding keeps its content.
// The warps below call it before sampling and rely on it: a pixel that sampling skips is not
// written again and shows these zeros.
template <typename T>
void clearRows(CImageRef<T>& dst) {
  if (dst.IsNull() || dst.Width() < 1) return;
  const size_t n = static_cast<size_t>(dst.Width()) * sizeof(T);
  for (int y = 0; y < dst.Height(); ++y) std::memset(dst.Row(y), 0, n);
}

// Index trunc(v) when it lies in [0, limit - 1]; NaN, infinities and far positions fail the
// float test before any conversion.
inline bool truncIndex(float v, int limit, int* out) {
  // The negated test also rejects NaN, for which both comparisons are false. Values in (-1, 0)
  // pass and truncate to 0, so -0.4 gives index 0 and leaves the caller a fraction of -0.4. The
  // upper bound is the largest float below 2^31, which keeps the cast defined. On failure *out is
  // left untouched.
  if (limit < 1 || !(v > -1.0f && v < 2147483520.0f)) return false;
  const int i = static_cast<int>(v);
  if (i >= limit) return false;
  *out = i;
  return true;
}

// Colour rounding: v + 0.5 truncated; the one-channel variants truncate without the half.
// Extrapolated positions (fraction in (-1, 0)) can leave 0..255: saturate instead of wrapping.
inline uint8_t colourValue(float v) {
  float r = v + 0.5f;
  // Written as a negation so that NaN also ends up as 0. Extrapolating between 0 and 200 with
  // fraction -0.5 gives 1.5 * 0 - 0.5 * 200 = -100, which lands here; with the two samples swapped
  // it gives 300 and saturates below.
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(r));
}
// 127.9 becomes 127 here but 128 in colourValue, so swapping the two changes output by one level.
inline uint8_t greyValue(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<unsigned>(v));
}

// Source positions far outside any image are pulled in to +-2^30 before conversion; there the
// fraction is 0 and the clamped sample is the edge one either way.
inline float clampCoord(float v) { return ov::limitCoordinate(v); }

// Writes one destination pixel by one of three routes: a bilinear blend when all four neighbours
// exist, the border colour in constant mode, or a blend of clamped neighbours in replicate mode.
// In the remaining cases out is not written and keeps what clearRows left. GREY only selects
// truncation or rounding of the result.
template <int CN, bool GREY>
inline void samplePixel(const uint8_t* srcData, int32_t srcStride, int Ws, int Hs, float sx,
                        float sy, int mode, const uint8_t* border, uint8_t* out) {
  const bool srcOk = srcData != nullptr && Ws > 0 && Hs > 0;
  int ix = 0, iy = 0;
  // The limits are one less than the size so that ix + 1 and iy + 1 stay inside the source. With
  // Ws = 4, sx = 2.9 gives ix = 2 and reads columns 2 and 3, while sx = 3.0 already counts as
  // uncovered. A source one pixel wide or high never passes.
  if (srcOk && truncIndex(sx, Ws - 1, &ix) && truncIndex(sy, Hs - 1, &iy)) {
    const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
    const uint8_t* r0 = srcData + static_cast<std::ptrdiff_t>(iy) * srcStride + ix * CN;
    const uint8_t* r1 = r0 + srcStride;
    // The first digit of a weight's name is the column step, the second the row step. For fx =
    // 0.25 and fy = 0.5 they are w10 = 0.125, w00 = 0.375, w01 = 0.375 and w11 = 0.125, which sum
    // to 1.
    const float w10 = fx * (1.0f - fy), w00 = (1.0f - fx) * (1.0f - fy);
    const float w01 = fy * (1.0f - fx), w11 = fx * fy;
    for (int c = 0; c < CN; ++c) {
      float v = w10 * r0[CN + c] + w00 * r0[c] + w01 * r1[c] + w11 * r1[CN + c];
      out[c] = GREY ? greyValue(v) : colourValue(v);
    }
    return;
  }
  // A missing or empty source also comes here, so in this mode it fills the destination with the
  // border colour. border must hold at least CN bytes.
  if (mode == WARP_BORDER_CONSTANT) {
    for (int c = 0; c < CN; ++c) out[c] = border[c];
    return;
  }
  // std::isfinite has to come before the clamping and the casts, since a NaN has no nearest edge.
  // Such pixels stay cleared even in replicate mode.
  if (mode != WARP_BORDER_REPLICATE || !srcOk || !std::isfinite(sx) || !std::isfinite(sy)) return;
  sx = clampCoord(sx);
  sy = clampCoord(sy);
  // The cast truncates towards zero, so sx = -2.75 gives ix = -2 and fx = -0.75. Both columns then
  // clamp to 0, and as the weights sum to 1 the result is the edge sample. The limit applied above
  // also keeps ix + 1 from overflowing.
  ix = static_cast<int>(sx);
  iy = static_cast<int>(sy);
  const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
  auto clampTo = [](int v, int n) {
    if (v > n - 1) v = n - 1;
    return v < 0 ? 0 : v;
  };
  const int x0 = clampTo(ix, Ws), x1 = clampTo(ix + 1, Ws);
  const int y0 = clampTo(iy, Hs), y1 = clampTo(iy + 1, Hs);
  const uint8_t* r0 = srcData + static_cast<std::ptrdiff_t>(y0) * srcStride;
  const uint8_t* r1 = srcData + static_cast<std::ptrdiff_t>(y1) * srcStride;
  const float w10 = fx * (1.0f - fy), w00 = (1.0f - fx) * (1.0f - fy);
  const float w01 = fy * (1.0f - fx), w11 = fx * fy;
  for (int c = 0; c < CN; ++c) {
    float v = w10 * r0[x1 * CN + c] + w00 * r0[x0 * CN + c] + w01 * r1[x0 * CN + c] +
              w11 * r1[x1 * CN + c];
    out[c] = GREY ? greyValue(v) : colourValue(v);
  }
}

}  // namespace
}  // namespace imgbase

// sampleFour (groups of four pixels) and affineGreyGroups, one header per instruction set.
#if OV_X86_PATHS
#include "ImageWarp_x86.h"
#else
#include "ImageWarp_neon.h"
#endif

namespace imgbase {
namespace {

// Walks the destination and maps each pixel back to the source, so m goes from destination to
// source, nine floats row by row. With m = {2,0,1, 0,2,0, 0,0,1}, destination (3, 2) samples
// source (7, 4). CN must equal the bytes per pixel of T, because rows are addressed as raw bytes.
// The colour and grey branches compute positions differently, and their rounding differs with it.
template <int CN, bool GREY, typename T>
void warpProjective(const CImageRef<T>& src, CImageRef<T>& dst, const float* m, int mode,
                    const uint8_t* border) {
  static const uint8_t kDefault[4] = {127, 127, 127, 255};
  if (!GREY) IMGFW_ASSERT(!dst.IsNull(), "!dst.IsNull()");
  // Returns before clearRows, so without a matrix the destination keeps its old content, unlike in
  // the two affine-only warps below.
  if (dst.IsNull() || m == nullptr) return;
  clearRows(dst);
  if (border == nullptr) border = kDefault;
  const int W = dst.Width(), H = dst.Height(), Ws = src.Width(), Hs = src.Height();
  const uint8_t* sdata = reinterpret_cast<const uint8_t*>(src.Data());
  const int32_t sstride = src.Stride();
  // Lane limits are exact floats only up to 2^24; larger sources take the scalar tests.
  const bool vecOk = sdata != nullptr && Ws > 1 && Hs > 1 && Ws <= (1 << 24) && Hs <= (1 << 24);
  // With m6 = m7 = 0 and m8 = 1, w is exactly 1 and dividing by it changes nothing.
  const bool affine = m[6] == 0.0f && m[7] == 0.0f && m[8] == 1.0f;
  const float32x4_t step = {0.0f, 1.0f, 2.0f, 3.0f};
  // Tiles of 32 x 32 keep the source rows in use close together when the map rotates. A width of
  // 70 splits into 32, 32 and 6. For grey the tile size also affects the arithmetic, as positions
  // are built from the tile's left edge.
  for (int ty = 0; ty < H; ty += 32) {
    const int th = H - ty < 32 ? H - ty : 32;
    for (int tx = 0; tx < W; tx += 32) {
      const int tw = W - tx < 32 ? W - tx : 32;
      for (int y = ty; y < ty + th; ++y) {
        uint8_t* row = reinterpret_cast<uint8_t*>(dst.Row(y));
        const float fy = static_cast<float>(y);
        if (!GREY) {
          int x = tx;
          if (affine) {
            const float32x4_t ay = vdupq_n_f32(fy * m[1]), by = vdupq_n_f32(fy * m[4]);
            for (; x + 4 <= tx + tw; x += 4) {
              const float32x4_t xv = vaddq_f32(vdupq_n_f32(static_cast<float>(x)), step);
              // The terms are added in the same order as in the scalar loop below. Float addition
              // is not associative, so regrouping one side alone could make grouped pixels and the
              // rest of a row round differently.
              const float32x4_t sxv =
                  vaddq_f32(vaddq_f32(ay, vmulq_n_f32(xv, m[0])), vdupq_n_f32(m[2]));
              const float32x4_t syv =
                  vaddq_f32(vaddq_f32(by, vmulq_n_f32(xv, m[3])), vdupq_n_f32(m[5]));
              sampleFour<CN, GREY>(sdata, sstride, Ws, Hs, vecOk, sxv, syv, mode, border,
                                   row + x * CN);
            }
          }
          // Finishes the last 0 to 3 pixels of an affine tile row, and does the whole tile row
          // when the map is projective.
          for (; x < tx + tw; ++x) {
            const float fx = static_cast<float>(x);
            // w may be 0; the divisions then give infinity or NaN, which truncIndex rejects, so no
            // separate test is needed.
            const float w = (fy * m[7] + fx * m[6]) + m[8];
            const float sx = ((fy * m[1] + fx * m[0]) + m[2]) / w;
            const float sy = ((fy * m[4] + fx * m[3]) + m[5]) / w;
            samplePixel<CN, GREY>(sdata, sstride, Ws, Hs, sx, sy, mode, border, row + x * CN);
          }
          continue;
        }
        const float x0 = static_cast<float>(tx);
        // Grey evaluates numerators and denominator once at the tile's left edge and adds t times
        // the x coefficients. Using the absolute x as the colour branch does could shift a
        // position by a rounding step, which truncation in greyValue can turn into a different
        // level.
        const float W0 = (fy * m[7] + x0 * m[6]) + m[8];
        const float U0 = (fy * m[1] + x0 * m[0]) + m[2];
        const float V0 = (fy * m[4] + x0 * m[3]) + m[5];
        int t = 0;
        for (; t < tw - 3; t += 4) {
          float32x4_t tv = vaddq_f32(vdupq_n_f32(static_cast<float>(t)), step);
          float32x4_t uv = vaddq_f32(vdupq_n_f32(U0), vmulq_n_f32(tv, m[0]));
          float32x4_t vv = vaddq_f32(vdupq_n_f32(V0), vmulq_n_f32(tv, m[3]));
          if (!affine) {
            // A true division per lane: exact for w = 1, so the identity copies exactly.
            float32x4_t wv = vaddq_f32(vdupq_n_f32(W0), vmulq_n_f32(tv, m[6]));
            float ws[4], us[4], vs[4];
            vst1q_f32(ws, wv);
            vst1q_f32(us, uv);
            vst1q_f32(vs, vv);
            for (int l = 0; l < 4; ++l) {
              us[l] = us[l] / ws[l];
              vs[l] = vs[l] / ws[l];
            }
            uv = vld1q_f32(us);
            vv = vld1q_f32(vs);
          }
          sampleFour<CN, GREY>(sdata, sstride, Ws, Hs, vecOk, uv, vv, mode, border,
                               row + (tx + t) * CN);
        }
        // Starts from the same tile origin as the groups above; a 6-pixel tile takes one group and
        // then t = 4 and 5 here.
        for (; t < tw; ++t) {
          const float tf = static_cast<float>(t);
          const float w = W0 + tf * m[6];
          const float sx = (U0 + tf * m[0]) / w;
          const float sy = (V0 + tf * m[3]) / w;
          samplePixel<CN, GREY>(sdata, sstride, Ws, Hs, sx, sy, mode, border, row + (tx + t) * CN);
        }
      }
    }
  }
}

// Works in two passes: the first decides for each destination pixel whether it is covered and
// records its source position and weights, the second copies or blends from those records. Mode 0
// takes the nearest pixel, other values blend four. Pixels outside the source or with zero alpha
// stay cleared.
template <typename T>
void warpMasked(const CImageRef<T>& src, CImageRef<T>& dst, const float* m, int mode) {
  clearRows(dst);
  const int W = dst.Width(), H = dst.Height(), Ws = src.Width(), Hs = src.Height();
  if (dst.IsNull() || src.IsNull() || m == nullptr || W < 1 || H < 1 || Ws < 1 || Hs < 1) return;
  // Multiplied in 64 bits, since W * H can exceed an int: 50000 x 50000 is 2.5e9 and returns with
  // the destination cleared.
  const int64_t count = static_cast<int64_t>(W) * H;
  if (count > INT32_MAX) return;
  const bool bilinear = mode != 0;
  try {
    const size_t n = static_cast<size_t>(count);
    std::vector<uint8_t> mask(n, 0);
    std::vector<int32_t> xs(n), ys(n);
    // Bilinear mode needs 25 bytes of records per destination pixel (1 mask, 8 position, 16
    // weights), about 25 MB for 1000 x 1000; nearest mode needs 9.
    std::vector<float> wts(bilinear ? n * 4 : 0);
    const uint8_t* sdata = reinterpret_cast<const uint8_t*>(src.Data());
    auto alphaAt = [&](int x, int y) {
      return sdata[static_cast<std::ptrdiff_t>(y) * src.Stride() + x * 4 + 3];
    };
    for (int y = 0; y < H; ++y) {
      float fx = m[2] + static_cast<float>(y) * m[1];
      float fy = m[5] + static_cast<float>(y) * m[4];
      // Positions advance by repeated addition and restart from y on each row, so rounding
      // accumulates along x. Computing x * m[0] instead could move pixels at the coverage edge.
      for (int x = 0; x < W; ++x, fx += m[0], fy += m[3]) {
        const size_t p = static_cast<size_t>(y) * W + x;
        if (!bilinear) {
          const float ax = fx + 0.5f, ay = fy + 0.5f;
          int sx = 0, sy = 0;
          if (!truncIndex(ax, Ws, &sx) || !truncIndex(ay, Hs, &sy)) continue;
          if (alphaAt(sx, sy) == 0) continue;
          mask[p] = 1;
          xs[p] = sx;
          ys[p] = sy;
        } else {
          int sx = 0, sy = 0;
          // These limits are what let the second pass read the pixel to the right and row sy + 1
          // unchecked.
          if (!truncIndex(fx, Ws - 1, &sx) || !truncIndex(fy, Hs - 1, &sy)) continue;
          // Only the upper-left neighbour's alpha decides; the other three enter the blend
          // whatever their alpha.
          if (alphaAt(sx, sy) == 0) continue;
          const float ax = fx - static_cast<float>(sx), ay = fy - static_cast<float>(sy);
          mask[p] = 1;
          xs[p] = sx;
          ys[p] = sy;
          // Stored as upper left, upper right, lower left, lower right; the second pass depends on
          // this order.
          wts[p * 4 + 0] = (1.0f - ax) * (1.0f - ay);
          wts[p * 4 + 1] = ax * (1.0f - ay);
          wts[p * 4 + 2] = (1.0f - ax) * ay;
          wts[p * 4 + 3] = ax * ay;
        }
      }
    }
    for (int y = 0; y < H; ++y) {
      uint8_t* drow = reinterpret_cast<uint8_t*>(dst.Row(y));
      for (int x = 0; x < W; ++x) {
        const size_t p = static_cast<size_t>(y) * W + x;
        if (!mask[p]) continue;
        const int sx = xs[p], sy = ys[p];
        const uint8_t* s0 = reinterpret_cast<const uint8_t*>(src.Row(sy)) + sx * 4;
        uint8_t* d = drow + x * 4;
        if (!bilinear) {
          std::memcpy(d, s0, 4);
          continue;
        }
        const uint8_t* s1 = reinterpret_cast<const uint8_t*>(src.Row(sy + 1)) + sx * 4;
        const float* w = &wts[p * 4];
        for (int c = 0; c < 4; ++c) {
          // All four channels, alpha included, are blended and then truncated by greyValue,
          // without the rounding half of the colour warps. The order of the additions affects the
          // last float bits and so the truncated level.
          float v = s0[4 + c] * w[1];
          v = v + s0[c] * w[0];
          v = v + s1[c] * w[2];
          v = v + s1[4 + c] * w[3];
          d[c] = greyValue(v);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // The destination stays cleared.
  }
}

}  // namespace

// The variants without a mode argument use the constant border; a null border selects the default
// colour in warpProjective.
void warpImageBGR888(const CRGBImageRef<Pixel_BGR_888>& src, CRGBImageRef<Pixel_BGR_888>& dst,
                     const float* matrix, const uint8_t* border) {
  warpProjective<3, false>(src, dst, matrix, WARP_BORDER_CONSTANT, border);
}
void warpImageRGBA8888(const CRGBAImageRef<Pixel_RGBA_8888>& src,
                       CRGBAImageRef<Pixel_RGBA_8888>& dst, const float* matrix,
                       const uint8_t* border) {
  warpProjective<4, false>(src, dst, matrix, WARP_BORDER_CONSTANT, border);
}
void warpImageGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                    const float* matrix, const uint8_t* border) {
  warpProjective<1, true>(src, dst, matrix, WARP_BORDER_CONSTANT, border);
}
void warpImageBGR888Mode(const CRGBImageRef<Pixel_BGR_888>& src, CRGBImageRef<Pixel_BGR_888>& dst,
                         const float* matrix, WarpBorderMode mode, const uint8_t* border) {
  warpProjective<3, false>(src, dst, matrix, mode, border);
}
void warpImageRGBA8888Mode(const CRGBAImageRef<Pixel_RGBA_8888>& src,
                           CRGBAImageRef<Pixel_RGBA_8888>& dst, const float* matrix,
                           WarpBorderMode mode, const uint8_t* border) {
  warpProjective<4, false>(src, dst, matrix, mode, border);
}
void warpImageGray8Mode(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                        const float* matrix, WarpBorderMode mode, const uint8_t* border) {
  warpProjective<1, true>(src, dst, matrix, mode, border);
}

// Reads only the first six floats of the matrix and has no border colour: uncovered pixels stay 0.
void warpAffineBilinear(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                        const float* m, bool bilinear) {
  clearRows(dst);
  const int W = dst.Width(), H = dst.Height(), Ws = src.Width(), Hs = src.Height();
  if (dst.IsNull() || src.IsNull() || m == nullptr || Ws < 1 || Hs < 1) return;
  const uint8_t* sdata = src.Data();
  const int32_t ss = src.Stride();
  for (int y = 0; y < H; ++y) {
    uint8_t* d = dst.Row(y);
    const float fy = static_cast<float>(y);
    auto pixel = [&](int x) {
      const float fx = static_cast<float>(x);
      const float sx = (fy * m[1] + fx * m[0]) + m[2];
      const float sy = (fy * m[4] + fx * m[3]) + m[5];
      if (bilinear) {
        int ix = 0, iy = 0;
        if (!truncIndex(sx, Ws - 1, &ix) || !truncIndex(sy, Hs - 1, &iy)) return;
        const float ax = sx - static_cast<float>(ix), ay = sy - static_cast<float>(iy);
        const uint8_t* r0 = sdata + static_cast<std::ptrdiff_t>(iy) * ss + ix;
        const uint8_t* r1 = r0 + ss;
        // The products are grouped differently from samplePixel's ready-made weights, so the two
        // can differ by a level after truncation.
        float v = ((r0[1] * ax) * (1.0f - ay) + (r0[0] * (1.0f - ax)) * (1.0f - ay)) +
                  (r1[0] * (1.0f - ax)) * ay + (r1[1] * ax) * ay;
        d[x] = greyValue(v);
      } else {
        const float ax = sx + 0.5f, ay = sy + 0.5f;
        int ix = 0, iy = 0;
        // The nearest pixel needs no right or lower neighbour, so the full size is the limit: with
        // Ws = 4, sx = 3.2 becomes 3.7 and picks column 3, while 3.5 becomes 4.0 and is skipped.
        if (!truncIndex(ax, Ws, &ix) || !truncIndex(ay, Hs, &iy)) return;
        d[x] = sdata[static_cast<std::ptrdiff_t>(iy) * ss + ix];
      }
    };
    // Returns the column from which the scalar loop goes on; pixel captures this row's d and fy by
    // reference, so it is valid only within this iteration.
    int x = affineGreyGroups(sdata, ss, Ws, Hs, bilinear, m, fy, d, W, pixel);
    for (; x < W; ++x) pixel(x);
  }
}

// Both overloads can share one template because alpha is byte 3 in either layout and the channels
// are copied or blended in place, without reordering.
void warpAffineMasked8888(const CImageRef<Pixel_RGBA_8888>& src, CImageRef<Pixel_RGBA_8888>& dst,
                          const float* m, int mode) {
  warpMasked(src, dst, m, mode);
}
void warpAffineMasked8888(const CImageRef<Pixel_BGRA_8888>& src, CImageRef<Pixel_BGRA_8888>& dst,
                          const float* m, int mode) {
  warpMasked(src, dst, m, mode);
}

}  // namespace imgbase
