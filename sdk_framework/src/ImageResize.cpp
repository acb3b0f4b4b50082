// Bilinear resize in 11-bit fixed point (8-bit images) and in float, nearest-neighbour resize
// of grey references, and the strided bridges.
#include "ImageResize.h"

#include "ResizeCommon.h"

#include <ov/checked.h>
#include <ov/neon.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// The vector steps of the 8-bit resize (horizontal windows, vertical pass, exact halving of
// three- and four-channel rows).
#include "ImageResize_simd.h"

namespace imgbase {
namespace detail {

bool resizeSizesOk(int dw, int dh, int sw, int sh, int cn) {
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1 || cn < 1) return false;
  int64_t drow = static_cast<int64_t>(dw) * cn, srow = static_cast<int64_t>(sw) * cn;
  // Rows padded to 16 elements and whole planes must stay within 32-bit indices.
  return drow + 16 <= INT32_MAX && srow + 16 <= INT32_MAX && drow * dh <= INT32_MAX &&
         srow * sh <= INT32_MAX;
}

namespace {

// Left (upper) source index of destination index d and the fraction past it, before the
// edges; inv = dsize / ssize and scale = 1 / inv, both single precision.
inline int axisSample(AxisRule rule, int d, float inv, float scale, float* frac) {
  if (rule == AxisRule::kBilinear) {
    const float f = static_cast<float>((d + 0.5) * static_cast<double>(scale) - 0.5);
    int s = static_cast<int>(f);  // |f| < ssize: in range
    if (f < 0.0f) s -= 1;
    *frac = f - static_cast<float>(s);
    return s;
  }
  // Both values are non-negative where they are floored, so truncation is the floor.
  const int s = static_cast<int>(static_cast<float>(d) * scale);
  const float f = static_cast<float>(d + 1) - static_cast<float>(s + 1) * inv;
  *frac = f <= 0.0f ? 0.0f : f - static_cast<float>(static_cast<int>(f));
  return s;
}

// Calls put(d, s, w0, w1) for each destination index of an axis and returns `xmax`. Columns
// clamp the edges: s < 0 takes the first sample, s + 1 >= ssize the last one; rows keep the
// raw index and weights (they are clamped when used).
template <typename Put>
int walkAxis(AxisRule rule, int dsize, int ssize, bool columns, Put put) {
  const float inv = static_cast<float>(dsize) / static_cast<float>(ssize);
  const float scale = 1.0f / inv;
  int xmax = dsize;
  for (int d = 0; d < dsize; ++d) {
    float f;
    int s = axisSample(rule, d, inv, scale, &f);
    float w0 = 1.0f - f, w1 = f;
    if (columns) {
      if (s < 0) {
        s = 0;
        w0 = 1.0f;
        w1 = 0.0f;
      }
      if (s + 1 >= ssize) {
        if (d < xmax) xmax = d;
        if (s >= ssize - 1) {
          s = ssize - 1;
          w0 = 1.0f;
          w1 = 0.0f;
        }
      }
    }
    put(d, s, w0, w1);
  }
  return xmax;
}

// w * 2048 to the nearest integer, ties to even, saturated to 16 bits. The product is exact
// in single precision. Below 2^22 in magnitude, adding 1.5 * 2^23, where floats lie one apart,
// rounds it as the double-precision rule would, and the sum's low mantissa bits hold the
// integer (offset by 2^22); larger products saturate.
inline int16_t fixedWeight(float w) {
  const float v = w * 2048.0f;
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  if ((bits & 0x7FFFFFFFu) >= 0x4A800000u) return v > 0.0f ? 32767 : -32768;
  const float r = v + 12582912.0f;
  int32_t q;
  std::memcpy(&q, &r, sizeof(q));
  q -= 0x4B400000;
  return static_cast<int16_t>(q < -32768 ? -32768 : (q > 32767 ? 32767 : q));
}

// fixedWeight of four weights: the same sum in vector lanes (which round to nearest even too)
// and a saturating narrow; lanes of magnitude 2^22 or more (or NaN) take the scalar rule.
inline int16x4_t fixedWeights4(const float* w) {
  const float32x4_t v = vmulq_n_f32(vld1q_f32(w), 2048.0f);
  const uint32x4_t mag = vandq_u32(vreinterpretq_u32_f32(v), vdupq_n_u32(0x7FFFFFFFu));
  const uint32x4_t big = vcgeq_u32(mag, vdupq_n_u32(0x4A800000u));
  const uint32x2_t any = vorr_u32(vget_low_u32(big), vget_high_u32(big));
  if ((vget_lane_u32(any, 0) | vget_lane_u32(any, 1)) != 0) {
    int16_t q[4];
    for (int k = 0; k < 4; ++k) q[k] = fixedWeight(w[k]);
    return vld1_s16(q);
  }
  const float32x4_t r = vaddq_f32(v, vdupq_n_f32(12582912.0f));
  return vqmovn_s32(vsubq_s32(vreinterpretq_s32_f32(r), vdupq_n_s32(0x4B400000)));
}

// The column table from each column's source pixel s and weights: entries d * cn + k hold
// s * cn + k and the column's 11-bit pair.
void expandColumns(const int32_t* s, const float* w0, const float* w1, int dw, int cn,
                   int32_t* xofs, int16_t* ax0, int16_t* ax1) {
  auto one = [&](int d, int16_t q0, int16_t q1) {
    const size_t i = static_cast<size_t>(d) * cn;
    for (int k = 0; k < cn; ++k) {
      xofs[i + k] = s[d] * cn + k;
      ax0[i + k] = q0;
      ax1[i + k] = q1;
    }
  };
  int d = 0;
  for (; d + 4 <= dw; d += 4) {
    const int16x4_t q0 = fixedWeights4(w0 + d), q1 = fixedWeights4(w1 + d);
    const int32x4_t sx = vmulq_n_s32(vld1q_s32(s + d), cn);
    const size_t i = static_cast<size_t>(d) * cn;
    if (cn == 1) {
      vst1q_s32(xofs + i, sx);
      vst1_s16(ax0 + i, q0);
      vst1_s16(ax1 + i, q1);
    } else if (cn == 3) {  // the face boxes
      const int32x4x3_t x = {{sx, vaddq_s32(sx, vdupq_n_s32(1)), vaddq_s32(sx, vdupq_n_s32(2))}};
      const int16x4x3_t a = {{q0, q0, q0}}, b = {{q1, q1, q1}};
      vst3q_s32(xofs + i, x);
      vst3_s16(ax0 + i, a);
      vst3_s16(ax1 + i, b);
    } else {
      int16_t t0[4], t1[4];
      vst1_s16(t0, q0);
      vst1_s16(t1, q1);
      for (int k = 0; k < 4; ++k) one(d + k, t0[k], t1[k]);
    }
  }
  for (; d < dw; ++d) one(d, fixedWeight(w0[d]), fixedWeight(w1[d]));
}

inline int clampRow(int r, int sh) { return r < 0 ? 0 : (r >= sh ? sh - 1 : r); }

// The two-row cache: for k = 0, 1 the wanted row is looked for from buffer max(j, k) on, j never
// moving back; a row found in buffer 1 for k = 0 moves there by trading the buffers (the
// buffers' contents always match `held`). Returns the first buffer to compute (2: none).
template <typename T>
int pickRows(int* held, const int* want, T** rows) {
  int j = 0, first = 2;
  for (int k = 0; k < 2; ++k) {
    bool found = false;
    for (j = (j > k ? j : k); j < 2; ++j) {
      if (held[j] == want[k]) {
        if (j > k) {
          std::swap(rows[k], rows[j]);
          std::swap(held[k], held[j]);
        }
        found = true;
        break;
      }
    }
    if (!found && first == 2) first = k;
    held[k] = want[k];
  }
  return first;
}

// A heap block freed on every way out.
struct HeapBlock {
  explicit HeapBlock(size_t bytes) : p(static_cast<uint8_t*>(std::malloc(bytes))) {}
  ~HeapBlock() { std::free(p); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  uint8_t* p;
};

inline size_t round16(size_t v) { return (v + 15) & ~static_cast<size_t>(15); }

// The 8-bit tables: per element the left tap and the 11-bit pair, per row the upper source row
// and its pair, and the windows of the leading blocks of eight elements.
struct Tables8u {
  const int32_t* xofs;
  const int16_t* ax0;
  const int16_t* ax1;
  const TapWindow* win;
  int nwin;     // blocks of eight before xlim
  int lead;     // leading blocks that all have a window
  bool pairs;   // blocks 2m and 2m + 1 share one window
  size_t xlim;  // elements before `xmax`
  size_t n;     // elements of a row
  int cn;
};

// (a0 S[k] + a1 S[k + cn]) >> 4 of the elements [i, end) of one row (s1 null) or two.
void tapsScalar(const uint8_t* s0, const uint8_t* s1, int16_t* d0, int16_t* d1, const Tables8u& t,
                size_t i, size_t end) {
  const int cn = t.cn;
  for (; i < end; ++i) {
    const int k = t.xofs[i], a0 = t.ax0[i], a1 = t.ax1[i];
    d0[i] = static_cast<int16_t>((s0[k] * a0 + s0[k + cn] * a1) >> 4);
    if (s1 != nullptr) d1[i] = static_cast<int16_t>((s1[k] * a0 + s1[k + cn] * a1) >> 4);
  }
}

// Horizontal pass into 16-bit work rows holding X = H >> 4, the only value of H that the
// vertical pass reads (H < 2^19 with weights 0..2048 summing to at most 2049). Columns from
// `xmax` on copy their pixel: H = S << 11, X = S << 7.
void horizontal16(const uint8_t* s0, const uint8_t* s1, int16_t* d0, int16_t* d1,
                  const Tables8u& t) {
  int j = 0;
  while (j < t.nwin) {
    j = s1 != nullptr ? windowBlocks<true>(s0, s1, d0, d1, t.win, j, t.nwin, t.lead, t.pairs)
                      : windowBlocks<false>(s0, s1, d0, d1, t.win, j, t.nwin, t.lead, t.pairs);
    if (j == t.nwin) break;
    tapsScalar(s0, s1, d0, d1, t, 8 * static_cast<size_t>(j), 8 * static_cast<size_t>(j) + 8);
    ++j;
  }
  const size_t i0 = 8 * static_cast<size_t>(t.nwin);
  if (i0 < t.xlim) tapsScalar(s0, s1, d0, d1, t, i0, t.xlim);
  for (size_t i = t.xlim; i < t.n; ++i) {
    d0[i] = static_cast<int16_t>(s0[t.xofs[i]] << 7);
    if (s1 != nullptr) d1[i] = static_cast<int16_t>(s1[t.xofs[i]] << 7);
  }
}

}  // namespace

void rowLoop8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn,
               AxisRule xrule, AxisRule yrule) {
  const size_t n = static_cast<size_t>(dw) * cn;
  const size_t padded = round16(n);
  const size_t srow = static_cast<size_t>(sw) * cn;
  const size_t maxWin = kTapWindows ? n / 8 : 0;
  const size_t span = static_cast<size_t>(dw > dh ? dw : dh);
  // One heap block: column table, row table, windows, two work rows, and the scratch of the
  // table set-up (an index and two weights per column or row).
  ov::CheckedSize bytes(static_cast<int64_t>(n));
  bytes.mul(8)
      .add(static_cast<int64_t>(dh) * 8)
      .add(static_cast<int64_t>(maxWin) * sizeof(TapWindow))
      .add(static_cast<int64_t>(padded) * 4)
      .add(static_cast<int64_t>(span) * 12)
      .add(64);
  if (!bytes.ok() || static_cast<uint64_t>(bytes.value()) > SIZE_MAX / 2) return;
  HeapBlock block(static_cast<size_t>(bytes.value()));
  if (block.p == nullptr) return;
  int32_t* xofs = reinterpret_cast<int32_t*>(block.p);
  int32_t* yofs = xofs + n;
  TapWindow* win = reinterpret_cast<TapWindow*>(yofs + dh);
  int16_t* ax0 = reinterpret_cast<int16_t*>(
      block.p + round16(reinterpret_cast<uint8_t*>(win + maxWin) - block.p));
  int16_t* ax1 = ax0 + n;
  int16_t* by0 = ax1 + n;
  int16_t* by1 = by0 + dh;
  int16_t* rows[2];
  rows[0] =
      reinterpret_cast<int16_t*>(block.p + round16(reinterpret_cast<uint8_t*>(by1 + dh) - block.p));
  rows[1] = rows[0] + padded;

  // Each axis walked once into the scratch (source index, weights as floats), then turned
  // into the 11-bit tables four entries at a time.
  int32_t* sIdx = reinterpret_cast<int32_t*>(rows[1] + padded);
  float* sw0 = reinterpret_cast<float*>(sIdx + span);
  float* sw1 = sw0 + span;
  auto keep = [&](int d, int s, float w0, float w1) {
    sIdx[d] = s;
    sw0[d] = w0;
    sw1[d] = w1;
  };
  const int xmax = walkAxis(xrule, dw, sw, true, keep);
  expandColumns(sIdx, sw0, sw1, dw, cn, xofs, ax0, ax1);
  walkAxis(yrule, dh, sh, false, keep);
  int d = 0;
  for (; d + 4 <= dh; d += 4) {
    vst1q_s32(yofs + d, vld1q_s32(sIdx + d));
    vst1_s16(by0 + d, fixedWeights4(sw0 + d));
    vst1_s16(by1 + d, fixedWeights4(sw1 + d));
  }
  for (; d < dh; ++d) {
    yofs[d] = sIdx[d];
    by0[d] = fixedWeight(sw0[d]);
    by1[d] = fixedWeight(sw1[d]);
  }
  Tables8u t = {xofs, ax0, ax1, win, 0, 0, false, static_cast<size_t>(xmax) * cn, n, cn};
  if (kTapWindows) {
    t.nwin = static_cast<int>(t.xlim / 8);
    t.pairs = buildTapWindows(win, t.nwin, xofs, ax0, ax1, cn, static_cast<int64_t>(srow));
    while (t.lead < t.nwin && win[t.lead].base >= 0) ++t.lead;
  }

  int held[2] = {-1, -1};
  for (int dy = 0; dy < dh; ++dy) {
    const int want[2] = {clampRow(yofs[dy], sh), clampRow(yofs[dy] + 1, sh)};
    const int first = pickRows(held, want, rows);
    if (first == 0)
      horizontal16(src + static_cast<size_t>(want[0]) * srow,
                   src + static_cast<size_t>(want[1]) * srow, rows[0], rows[1], t);
    else if (first == 1)
      horizontal16(src + static_cast<size_t>(want[1]) * srow, nullptr, rows[1], nullptr, t);
    const int16_t* h0 = rows[0];
    const int16_t* h1 = rows[1];
    const int b0 = by0[dy], b1 = by1[dy];
    uint8_t* out = dst + static_cast<size_t>(dy) * n;
    size_t i = vertical16(h0, h1, out, by0[dy], by1[dy], n);
    for (; i < n; ++i) {
      const int v = (((b0 * h0[i]) >> 16) + ((b1 * h1[i]) >> 16) + 2) >> 2;
      out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

void rowLoop32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn,
                AxisRule xrule, AxisRule yrule) {
  const size_t n = static_cast<size_t>(dw) * cn;
  std::vector<int> xofs(n), yofs(static_cast<size_t>(dh));
  std::vector<float> ax0(n), ax1(n), by0(static_cast<size_t>(dh)), by1(static_cast<size_t>(dh));
  const int xmax = walkAxis(xrule, dw, sw, true, [&](int d, int s, float w0, float w1) {
    for (int k = 0; k < cn; ++k) {
      const size_t i = static_cast<size_t>(d) * cn + k;
      xofs[i] = s * cn + k;
      ax0[i] = w0;
      ax1[i] = w1;
    }
  });
  walkAxis(yrule, dh, sh, false, [&](int d, int s, float w0, float w1) {
    yofs[d] = s;
    by0[d] = w0;
    by1[d] = w1;
  });
  const size_t padded = round16(n);
  std::vector<float> buf(padded * 2, 0.0f);
  float* rows[2] = {buf.data(), buf.data() + padded};
  int held[2] = {-1, -1};
  const size_t xlim = static_cast<size_t>(xmax) * cn;
  const size_t srow = static_cast<size_t>(sw) * cn;
  for (int dy = 0; dy < dh; ++dy) {
    const int want[2] = {clampRow(yofs[dy], sh), clampRow(yofs[dy] + 1, sh)};
    for (int k = pickRows(held, want, rows); k < 2; ++k) {
      const float* S = src + static_cast<size_t>(want[k]) * srow;
      float* D = rows[k];
      size_t i = 0;
      for (; i < xlim; ++i) D[i] = S[xofs[i]] * ax0[i] + S[xofs[i] + cn] * ax1[i];
      for (; i < n; ++i) D[i] = S[xofs[i]];
    }
    const float b0 = by0[dy], b1 = by1[dy];
    float* out = dst + static_cast<size_t>(dy) * n;
    for (size_t i = 0; i < n; ++i) out[i] = b0 * rows[0][i] + b1 * rows[1][i];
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
    rowLoop8u(dst, dw, dh, src, sw, sh, cn, AxisRule::kBilinear, AxisRule::kBilinear);
  } catch (const std::bad_alloc&) {
    // Nothing is written when the tables cannot be had.
  }
}

void resizeBilinear32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn) {
  if (dst == nullptr || src == nullptr || !resizeSizesOk(dw, dh, sw, sh, cn)) return;
  try {
    rowLoop32f(dst, dw, dh, src, sw, sh, cn, AxisRule::kBilinear, AxisRule::kBilinear);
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

void resizeFloatStrided(const float* src, int sw, int sh, float* dst, int dw, int dh, int srcStride,
                        int dstStride) {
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
