// Bilinear resize in 11-bit fixed point (8-bit images) and in float, nearest-neighbour resize
// of grey references, and the strided bridges.
#include "ImageResize.h"

#include "ResizeCommon.h"

#include <ov/neon.h>

#include <cmath>
#include <cstring>
#include <new>

// halveColourRow (exact halving of three- and four-channel rows), one header per instruction
// set.
#if OV_X86_PATHS
#include "ImageResize_x86.h"
#else
#include "ImageResize_neon.h"
#endif

namespace imgbase {
namespace detail {

bool resizeSizesOk(int dw, int dh, int sw, int sh, int cn) {
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1 || cn < 1) return false;
  int64_t drow = static_cast<int64_t>(dw) * cn, srow = static_cast<int64_t>(sw) * cn;
  // Rows padded to 16 elements and whole planes must stay within 32-bit indices.
  return drow + 16 <= INT32_MAX && srow + 16 <= INT32_MAX && drow * dh <= INT32_MAX &&
         srow * sh <= INT32_MAX;
}

static void setEntry(AxisTab& t, int d, int cn, int s, float a0, float a1) {
  for (int k = 0; k < cn; ++k) {
    t.ofs[static_cast<size_t>(d) * cn + k] = s * cn + k;
    t.w0[static_cast<size_t>(d) * cn + k] = a0;
    t.w1[static_cast<size_t>(d) * cn + k] = a1;
  }
}

static void resizeAxisTab(AxisTab& t, int dsize, int cn) {
  size_t n = static_cast<size_t>(dsize) * (cn == 0 ? 1 : cn);
  t.ofs.assign(n, 0);
  t.w0.assign(n, 0.0f);
  t.w1.assign(n, 0.0f);
  t.xmax = dsize;
}

// Shared edge handling: s < 0 takes the first sample, s + 1 >= ssize the last one.
// Rows (cn == 0) keep the raw index and weights: they are clamped when used.
static void placeSample(AxisTab& t, int d, int cn, int s, float f, int ssize) {
  if (cn == 0) {
    setEntry(t, d, 1, s, 1.0f - f, f);
    return;
  }
  if (s < 0) {
    s = 0;
    f = 0.0f;
  }
  if (s + 1 >= ssize) {
    if (d < t.xmax) t.xmax = d;
    if (s >= ssize - 1) {
      setEntry(t, d, cn, ssize - 1, 1.0f, 0.0f);
      return;
    }
  }
  setEntry(t, d, cn, s, 1.0f - f, f);
}

void bilinearAxis(int dsize, int ssize, int cn, AxisTab& t) {
  resizeAxisTab(t, dsize, cn);
  const float scale = 1.0f / (static_cast<float>(dsize) / static_cast<float>(ssize));
  for (int d = 0; d < dsize; ++d) {
    float f = static_cast<float>((d + 0.5) * static_cast<double>(scale) - 0.5);
    int s = static_cast<int>(f);  // |f| < ssize: in range
    if (f < 0.0f) s -= 1;
    f = f - static_cast<float>(s);
    placeSample(t, d, cn, s, f, ssize);
  }
}

void areaUpAxis(int dsize, int ssize, int cn, AxisTab& t) {
  resizeAxisTab(t, dsize, cn);
  const float inv = static_cast<float>(dsize) / static_cast<float>(ssize);
  const float scale = 1.0f / inv;
  for (int d = 0; d < dsize; ++d) {
    int s = static_cast<int>(std::floor(static_cast<float>(d) * scale));
    float f = static_cast<float>(d + 1) - static_cast<float>(s + 1) * inv;
    f = f <= 0.0f ? 0.0f : f - std::floor(f);
    placeSample(t, d, cn, s, f, ssize);
  }
}

static int16_t fixedWeight(float w) {
  double r = std::nearbyint(static_cast<double>(w * 2048.0f));  // ties to even
  if (r > 32767.0) r = 32767.0;
  if (r < -32768.0) r = -32768.0;
  return static_cast<int16_t>(r);
}

// Picks which of the two row buffers hold the wanted source rows; returns the index of the
// first buffer that must be computed (2 when none).
static int cacheRows(int* held, int want0, int want1, size_t rowElems, void* buf0, void* buf1,
                     size_t elemSize) {
  int want[2] = {want0, want1};
  void* bufs[2] = {buf0, buf1};
  int j = 0, first = 2;
  for (int k = 0; k < 2; ++k) {
    bool found = false;
    for (j = (j > k ? j : k); j < 2; ++j) {
      if (held[j] == want[k]) {
        if (j > k) std::memcpy(bufs[k], bufs[j], rowElems * elemSize);
        found = true;
        break;
      }
    }
    if (!found && first == 2) first = k;
    held[k] = want[k];
  }
  return first;
}

// Horizontal pass of three-channel rows, one pixel per step: the left and right pixels are
// six adjacent bytes, read with one 8-byte load; the products and sums are the scalar 32-bit
// ones. Each step stores four values, the fourth being rewritten by the next pixel.
static void horizontal3(const uint8_t* S, int32_t* D, const int* xofs, const int16_t* a0,
                        const int16_t* a1, size_t end) {
  for (size_t i = 0; i < end; i += 3) {
    const int16x8_t w = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(S + xofs[i])));
    const int16x4_t r = vext_s16(vget_low_s16(w), vget_high_s16(w), 3);
    int32x4_t h = vmull_s16(vget_low_s16(w), vld1_dup_s16(a0 + i));
    h = vmlal_s16(h, r, vld1_dup_s16(a1 + i));
    vst1q_s32(D + i, h);
  }
}

// The same for two source rows in one step, sharing the table reads.
static void horizontal3x2(const uint8_t* S0, const uint8_t* S1, int32_t* D0, int32_t* D1,
                          const int* xofs, const int16_t* a0, const int16_t* a1, size_t end) {
  for (size_t i = 0; i < end; i += 3) {
    const int off = xofs[i];
    const int16x4_t w0 = vld1_dup_s16(a0 + i), w1 = vld1_dup_s16(a1 + i);
    const int16x8_t p = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(S0 + off)));
    const int16x8_t q = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(S1 + off)));
    int32x4_t h = vmull_s16(vget_low_s16(p), w0);
    int32x4_t g = vmull_s16(vget_low_s16(q), w0);
    h = vmlal_s16(h, vext_s16(vget_low_s16(p), vget_high_s16(p), 3), w1);
    g = vmlal_s16(g, vext_s16(vget_low_s16(q), vget_high_s16(q), 3), w1);
    vst1q_s32(D0 + i, h);
    vst1q_s32(D1 + i, g);
  }
}

// Elements of a row that horizontal3 may take: whole pixels before the last interpolated one
// (its fourth store would pass the interpolated span) whose 8-byte load stays in the row.
static size_t horizontal3End(const int* xofs, size_t xlim, size_t srow) {
  size_t end = 0;
  while (end + 3 < xlim && static_cast<size_t>(xofs[end]) + 8 <= srow) end += 3;
  return end;
}

static inline int clampRow(int r, int sh) { return r < 0 ? 0 : (r >= sh ? sh - 1 : r); }

// (b * (H >> 4)) >> 16 of four values, H >> 4 fitting 16 bits.
static inline int16x4_t upperTerm(const int32_t* h, int16x4_t b) {
  return vshrn_n_s32(vmull_s16(vshrn_n_s32(vld1q_s32(h), 4), b), 16);
}

void rowLoop8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn,
               const AxisTab& xt, const AxisTab& yt) {
  (void)sw;
  const size_t n = static_cast<size_t>(dw) * cn;
  const size_t padded = (n + 15) & ~static_cast<size_t>(15);
  std::vector<int16_t> ax0(n), ax1(n);
  // A column's pair repeats for each of its channels: round each distinct pair once.
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && xt.w0[i] == xt.w0[i - 1] && xt.w1[i] == xt.w1[i - 1]) {
      ax0[i] = ax0[i - 1];
      ax1[i] = ax1[i - 1];
      continue;
    }
    ax0[i] = fixedWeight(xt.w0[i]);
    ax1[i] = fixedWeight(xt.w1[i]);
  }
  std::vector<int32_t> rows(padded * 2, 0);
  int32_t* H[2] = {rows.data(), rows.data() + padded};
  int held[2] = {-1, -1};
  const size_t xlim = static_cast<size_t>(xt.xmax) * cn;
  const size_t srow = static_cast<size_t>(sw) * cn;
  const size_t end3 = cn == 3 && kPixelLoads3 ? horizontal3End(xt.ofs.data(), xlim, srow) : 0;
  for (int dy = 0; dy < dh; ++dy) {
    const int sy = yt.ofs[dy];
    const int r0 = clampRow(sy, sh), r1 = clampRow(sy + 1, sh);
    int first = cacheRows(held, r0, r1, n, H[0], H[1], sizeof(int32_t));
    const bool pair3 = cn == 3 && first == 0;
    if (pair3)
      horizontal3x2(src + static_cast<size_t>(held[0]) * srow,
                    src + static_cast<size_t>(held[1]) * srow, H[0], H[1], xt.ofs.data(),
                    ax0.data(), ax1.data(), end3);
    for (int k = first; k < 2; ++k) {
      const uint8_t* S = src + static_cast<size_t>(held[k]) * srow;
      int32_t* D = H[k];
      const int* xofs = xt.ofs.data();
      size_t i = 0;
      if (cn == 3) {
        if (!pair3) horizontal3(S, D, xofs, ax0.data(), ax1.data(), end3);
        i = end3;
      }
      for (; i < xlim; ++i) {
        D[i] = static_cast<int32_t>(S[xofs[i]]) * ax0[i] + static_cast<int32_t>(S[xofs[i] + cn]) * ax1[i];
      }
      for (; i < n; ++i) D[i] = static_cast<int32_t>(S[xofs[i]]) << 11;
    }
    const int16_t b0 = fixedWeight(yt.w0[dy]), b1 = fixedWeight(yt.w1[dy]);
    uint8_t* out = dst + static_cast<size_t>(dy) * n;
    const int32_t* h0 = H[0];
    const int32_t* h1 = H[1];
    size_t i = 0;
    // 32-bit lanes: b * (H >> 4) fits, so the products and shifts are the scalar ones.
    const int32x4_t vb0 = vdupq_n_s32(b0), vb1 = vdupq_n_s32(b1);
    // 16 bytes per step in 16-bit lanes: H >> 4 narrowed (it fits), the 16x16 products
    // widened, their upper halves narrowed back; the sum of two such halves fits 16 bits.
    const int16x4_t wb0 = vdup_n_s16(b0), wb1 = vdup_n_s16(b1);
    for (; kVertical16 && i + 16 <= n; i += 16) {
      const int16x8_t v0 = vaddq_s16(vcombine_s16(upperTerm(h0 + i, wb0), upperTerm(h0 + i + 4, wb0)),
                                     vcombine_s16(upperTerm(h1 + i, wb1), upperTerm(h1 + i + 4, wb1)));
      const int16x8_t v1 =
          vaddq_s16(vcombine_s16(upperTerm(h0 + i + 8, wb0), upperTerm(h0 + i + 12, wb0)),
                    vcombine_s16(upperTerm(h1 + i + 8, wb1), upperTerm(h1 + i + 12, wb1)));
      // (v + 2) >> 2 with saturation to 0..255.
      vst1q_u8(out + i, vcombine_u8(vqrshrun_n_s16(v0, 2), vqrshrun_n_s16(v1, 2)));
    }
    for (; i + 8 <= n; i += 8) {
      int32x4_t lo = vaddq_s32(vshrq_n_s32(vmulq_s32(vshrq_n_s32(vld1q_s32(h0 + i), 4), vb0), 16),
                               vshrq_n_s32(vmulq_s32(vshrq_n_s32(vld1q_s32(h1 + i), 4), vb1), 16));
      int32x4_t hi = vaddq_s32(vshrq_n_s32(vmulq_s32(vshrq_n_s32(vld1q_s32(h0 + i + 4), 4), vb0), 16),
                               vshrq_n_s32(vmulq_s32(vshrq_n_s32(vld1q_s32(h1 + i + 4), 4), vb1), 16));
      // (v + 2) >> 2 with saturation to 0..255.
      uint16x8_t r = vcombine_u16(vqrshrun_n_s32(lo, 2), vqrshrun_n_s32(hi, 2));
      vst1_u8(out + i, vqmovn_u16(r));
    }
    for (; i < n; ++i) {
      int32_t v = (((b0 * (h0[i] >> 4)) >> 16) + ((b1 * (h1[i] >> 4)) >> 16) + 2) >> 2;
      out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

void rowLoop32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn,
                const AxisTab& xt, const AxisTab& yt) {
  const size_t n = static_cast<size_t>(dw) * cn;
  const size_t padded = (n + 15) & ~static_cast<size_t>(15);
  std::vector<float> rows(padded * 2, 0.0f);
  float* H[2] = {rows.data(), rows.data() + padded};
  int held[2] = {-1, -1};
  const size_t xlim = static_cast<size_t>(xt.xmax) * cn;
  const size_t srow = static_cast<size_t>(sw) * cn;
  for (int dy = 0; dy < dh; ++dy) {
    const int sy = yt.ofs[dy];
    int first = cacheRows(held, clampRow(sy, sh), clampRow(sy + 1, sh), n, H[0], H[1],
                          sizeof(float));
    for (int k = first; k < 2; ++k) {
      const float* S = src + static_cast<size_t>(held[k]) * srow;
      float* D = H[k];
      size_t i = 0;
      for (; i < xlim; ++i) D[i] = S[xt.ofs[i]] * xt.w0[i] + S[xt.ofs[i] + cn] * xt.w1[i];
      for (; i < n; ++i) D[i] = S[xt.ofs[i]];
    }
    const float b0 = yt.w0[dy], b1 = yt.w1[dy];
    float* out = dst + static_cast<size_t>(dy) * n;
    for (size_t i = 0; i < n; ++i) out[i] = b0 * H[0][i] + b1 * H[1][i];
  }
}

// 2x2 means (a + b + c + d + 2) >> 2 for 1, 3 or 4 channels; false for other counts.
bool halve8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int cn) {
  if (cn != 1 && cn != 3 && cn != 4) return false;
  const size_t srow = static_cast<size_t>(dw) * 2 * cn, drow = static_cast<size_t>(dw) * cn;
  std::vector<uint8_t> scratch(cn != 1 && kHalveScratch ? srow : 0);
  for (int y = 0; y < dh; ++y) {
    const uint8_t* s0 = src + static_cast<size_t>(2 * y) * srow;
    const uint8_t* s1 = s0 + srow;
    uint8_t* d = dst + static_cast<size_t>(y) * drow;
    int x = 0;
    if (cn == 1) {
      for (; x + 8 <= dw; x += 8) {
        uint16x8_t a = vpaddlq_u8(vld1q_u8(s0 + 2 * x)), b = vpaddlq_u8(vld1q_u8(s1 + 2 * x));
        vst1_u8(d + x, vrshrn_n_u16(vaddq_u16(a, b), 2));
      }
    } else {
      x = halveColourRow(s0, s1, d, dw, cn, scratch.data());
    }
    for (; x < dw; ++x)
      for (int c = 0; c < cn; ++c) {
        const size_t i0 = static_cast<size_t>(2 * x) * cn + c, i1 = i0 + cn;
        d[x * cn + c] = static_cast<uint8_t>((s0[i0] + s0[i1] + s1[i0] + s1[i1] + 2) >> 2);
      }
  }
  return true;
}

}  // namespace detail

using namespace detail;

void resizeBilinear8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn) {
  if (dst == nullptr || src == nullptr || !resizeSizesOk(dw, dh, sw, sh, cn)) return;
  // Exact halving: every weight is 1024, and the fixed-point passes reduce to
  // (a + b + c + d + 2) >> 2 over each 2x2 cell.
  try {
    if (sw == 2 * dw && sh == 2 * dh && halve8u(dst, dw, dh, src, cn)) return;
    AxisTab xt, yt;
    bilinearAxis(dw, sw, cn, xt);
    bilinearAxis(dh, sh, 0, yt);
    rowLoop8u(dst, dw, dh, src, sw, sh, cn, xt, yt);
  } catch (const std::bad_alloc&) {
    // Nothing is written when the tables cannot be had.
  }
}

void resizeBilinear32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn) {
  if (dst == nullptr || src == nullptr || !resizeSizesOk(dw, dh, sw, sh, cn)) return;
  try {
    AxisTab xt, yt;
    bilinearAxis(dw, sw, cn, xt);
    bilinearAxis(dh, sh, 0, yt);
    rowLoop32f(dst, dw, dh, src, sw, sh, cn, xt, yt);
  } catch (const std::bad_alloc&) {
  }
}

void resizeGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst) {
  resizeBilinear8u(dst.Data(), dst.Width(), dst.Height(), src.Data(), src.Width(), src.Height(), 1);
}

void resizeBGR888(const CImageRef<Pixel_BGR_888>& src, CImageRef<Pixel_BGR_888>& dst) {
  resizeBilinear8u(reinterpret_cast<uint8_t*>(dst.Data()), dst.Width(), dst.Height(),
                   reinterpret_cast<const uint8_t*>(src.Data()), src.Width(), src.Height(), 3);
}

void resizeNearestGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst) {
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || src.IsNull() || dst.IsNull()) return;
  const float scale_y = static_cast<float>(sh) / static_cast<float>(dh);
  const float scale_x = static_cast<float>(sw) / static_cast<float>(dw);
  for (int y = 0; y < dh; ++y) {
    int sy = static_cast<int>(static_cast<float>(y) * scale_y);
    if (sy > sh - 1) sy = sh - 1;  // float rounding only
    const unsigned char* s = src.Row(sy);
    unsigned char* d = dst.Row(y);
    for (int x = 0; x < dw; ++x) {
      int sx = static_cast<int>(static_cast<float>(x) * scale_x);
      if (sx > sw - 1) sx = sw - 1;
      d[x] = s[sx];
    }
  }
}

namespace {

// Runs a packed back end on strided buffers through packed temporaries where needed.
template <typename T, typename Fn>
void stridedBridge(const T* src, int sw, int sh, T* dst, int dw, int dh, int srcStride,
                   int dstStride, Fn backEnd) {
  if (src == nullptr || dst == nullptr || !resizeSizesOk(dw, dh, sw, sh, 1)) return;
  const int64_t bpp = static_cast<int64_t>(sizeof(T));
  const int64_t srow = sw * bpp, drow = dw * bpp;
  if (srcStride == 0) srcStride = static_cast<int>(srow);
  if (dstStride == 0) dstStride = static_cast<int>(drow);
  // Float rows step by the stride rounded down to whole elements.
  const int64_t sstep = (srcStride / bpp) * bpp, dstep = (dstStride / bpp) * bpp;
  if (sstep < srow || dstep < drow) return;  // rows would overlap: refuse
  try {
    std::vector<T> sbuf, dbuf;
    const T* s = src;
    if (srcStride != srow) {
      sbuf.resize(static_cast<size_t>(sw) * sh);
      for (int y = 0; y < sh; ++y)
        std::memcpy(sbuf.data() + static_cast<size_t>(y) * sw,
                    reinterpret_cast<const uint8_t*>(src) + y * sstep, static_cast<size_t>(srow));
      s = sbuf.data();
    }
    T* d = dst;
    if (dstStride != drow) {
      dbuf.resize(static_cast<size_t>(dw) * dh);
      d = dbuf.data();
    }
    backEnd(d, dw, dh, s, sw, sh);
    if (d != dst) {
      for (int y = 0; y < dh; ++y)
        std::memcpy(reinterpret_cast<uint8_t*>(dst) + y * dstep,
                    dbuf.data() + static_cast<size_t>(y) * dw, static_cast<size_t>(drow));
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void resizeGray8Strided(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                        int srcStride, int dstStride) {
  stridedBridge(src, sw, sh, dst, dw, dh, srcStride, dstStride,
                [](uint8_t* d, int w, int h, const uint8_t* s, int w2, int h2) {
                  resizeBilinear8u(d, w, h, s, w2, h2, 1);
                });
}

void resizeAreaGray8Strided(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                            int srcStride, int dstStride) {
  stridedBridge(src, sw, sh, dst, dw, dh, srcStride, dstStride,
                [](uint8_t* d, int w, int h, const uint8_t* s, int w2, int h2) {
                  resizeArea8uC1(d, w, h, s, w2, h2);
                });
}

void resizeFloatStrided(const float* src, int sw, int sh, float* dst, int dw, int dh,
                        int srcStride, int dstStride) {
  stridedBridge(src, sw, sh, dst, dw, dh, srcStride, dstStride,
                [](float* d, int w, int h, const float* s, int w2, int h2) {
                  resizeBilinear32f(d, w, h, s, w2, h2, 1);
                });
}

void resizeAreaFloatStrided(const float* src, int sw, int sh, float* dst, int dw, int dh,
                            int srcStride, int dstStride) {
  stridedBridge(src, sw, sh, dst, dw, dh, srcStride, dstStride,
                [](float* d, int w, int h, const float* s, int w2, int h2) {
                  resizeArea32f(d, w, h, s, w2, h2, 1);
                });
}

}  // namespace imgbase
