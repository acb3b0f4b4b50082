// Packed RGB <-> YUV 4:2:0 planar, BT.601 video range in 20-bit fixed point, 32-bit lanes.
// The planar buffer is one view of W bytes and 3H/2 rows: the Y rows, then the chroma as
// half-rows of W/2 bytes, two to a view row (U half-rows first, then V). Even sizes only.
#include <imageproc/image_kernels_color.h>
#include <ov/neon.h>

#include "color_simd.h"

#include <cstddef>

namespace {

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Address of chroma half-row k of a planar buffer.
inline uint8_t* halfRow(uint8_t* data, int32_t h, int32_t w, int32_t stride, int32_t k) {
  return data + static_cast<ptrdiff_t>(stride) * (h + k / 2) + (k % 2) * (w / 2);
}

const int32_t kYR = 269484, kYG = 528482, kYB = 102760;
const int32_t kUR = -155188, kUG = -305135, kUB = 460324;
const int32_t kVR = 460324, kVG = -385875, kVB = -74448;
const int32_t kYOff = 16 << 20, kCOff = 128 << 20, kRound = 1 << 19;

inline void fillRgbToYuv(RgbToYuvCoefficients* k, int32_t blue) {
  k->blue_pos = blue;
  for (int i = 0; i < 4; ++i) {
    k->y_r[i] = kYR;
    k->y_g[i] = kYG;
    k->y_b[i] = kYB;
    k->y_offset[i] = kYOff;
    k->c_offset[i] = kCOff;
    k->round[i] = kRound;
  }
}

#if OV_X86_PATHS
// Byte gathers that take 4 pixels of one 16-byte load to 32-bit lanes of one channel:
// g[k][c] for pixels 4k..4k+3, channel c, from the load at loadOffset(k).
template <int Px>
struct WideGathers {
  static constexpr int loadOffset(int k) { return Px == 4 ? 16 * k : (k == 3 ? 32 : 12 * k); }
  alignas(16) int8_t g[4][3][16];
  constexpr WideGathers() : g() {
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i)
          g[k][c][i] = static_cast<int8_t>(
              i % 4 == 0 ? Px * (4 * k + i / 4) + c - loadOffset(k) : -128);
  }
};
template <int Px>
inline constexpr WideGathers<Px> kWideGathers{};
#endif

template <int Px>
struct Encoder {
  const RgbToYuvCoefficients* k;
  int32x4_t yr, yg, yb, yoff, coff;

  explicit Encoder(const RgbToYuvCoefficients* kk)
      : k(kk),
        yr(vld1q_s32(kk->y_r)),
        yg(vld1q_s32(kk->y_g)),
        yb(vld1q_s32(kk->y_b)),
        yoff(vaddq_s32(vld1q_s32(kk->y_offset), vld1q_s32(kk->round))),
        coff(vaddq_s32(vld1q_s32(kk->c_offset), vld1q_s32(kk->round))) {}

  inline void load16(const uint8_t* p, uint8x16_t& r, uint8x16_t& g, uint8x16_t& b) const {
    const int bp = k->blue_pos;
    if (Px == 3) {
      uint8x16x3_t q = ov_color::ld3q(p);
      b = bp == 0 ? q.val[0] : q.val[2];
      r = bp == 0 ? q.val[2] : q.val[0];
      g = q.val[1];
    } else {
      uint8x16x4_t q = ov_color::ld4q(p);
      b = bp == 0 ? q.val[0] : q.val[2];
      r = bp == 0 ? q.val[2] : q.val[0];
      g = q.val[1];
    }
  }
#if OV_X86_PATHS
  // 16 pixels as 32-bit lanes, four to a vector, straight from the packed bytes: no
  // structure load and no widening steps. The 3-byte loads stay within the 48-byte block.
  template <int Q>
  inline void gather4(const uint8_t* p, int32x4_t* r, int32x4_t* g, int32x4_t* b) const {
    const WideGathers<Px>& wg = kWideGathers<Px>;
    const __m128i v = ov_color::loadu(p + WideGathers<Px>::loadOffset(Q));
    const __m128i c0 = _mm_shuffle_epi8(v, ov_color::lq(wg.g[Q][0]));
    const __m128i c2 = _mm_shuffle_epi8(v, ov_color::lq(wg.g[Q][2]));
    const bool blue_first = k->blue_pos == 0;
    b[Q] = simde_int32x4_from_m128i(blue_first ? c0 : c2);
    r[Q] = simde_int32x4_from_m128i(blue_first ? c2 : c0);
    g[Q] = simde_int32x4_from_m128i(_mm_shuffle_epi8(v, ov_color::lq(wg.g[Q][1])));
  }
  inline void load16x32(const uint8_t* p, int32x4_t* r, int32x4_t* g, int32x4_t* b) const {
    gather4<0>(p, r, g, b);
    gather4<1>(p, r, g, b);
    gather4<2>(p, r, g, b);
    gather4<3>(p, r, g, b);
  }
  // Lanes 0 and 2 of a, then of b: the even columns.
  static inline int32x4_t evens(int32x4_t a, int32x4_t b) {
    const __m128 x = _mm_castsi128_ps(ov_color::m(a)), y = _mm_castsi128_ps(ov_color::m(b));
    const __m128 e = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
    return simde_int32x4_from_m128i(_mm_castps_si128(e));
  }
  inline void rows16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                     uint8_t* v) const {
    int32x4_t r[4], g[4], b[4];
    load16x32(s0, r, g, b);
    vst1q_u8(y0, ov_color::narrow20(luma4(r[0], g[0], b[0]), luma4(r[1], g[1], b[1]),
                                    luma4(r[2], g[2], b[2]), luma4(r[3], g[3], b[3])));
    // Chroma from the even columns of the upper row only.
    const int32x4_t rl = evens(r[0], r[1]), rh = evens(r[2], r[3]);
    const int32x4_t gl = evens(g[0], g[1]), gh = evens(g[2], g[3]);
    const int32x4_t bl = evens(b[0], b[1]), bh = evens(b[2], b[3]);
    uint8x16_t uv = ov_color::narrow20(
        chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
        chroma4(rl, gl, bl, kVR, kVG, kVB), chroma4(rh, gh, bh, kVR, kVG, kVB));
    vst1_u8(u, vget_low_u8(uv));
    vst1_u8(v, vget_high_u8(uv));
    load16x32(s1, r, g, b);
    vst1q_u8(y1, ov_color::narrow20(luma4(r[0], g[0], b[0]), luma4(r[1], g[1], b[1]),
                                    luma4(r[2], g[2], b[2]), luma4(r[3], g[3], b[3])));
  }
#endif
  inline int32x4_t luma4(int32x4_t r, int32x4_t g, int32x4_t b) const {
    int32x4_t acc = vmlaq_s32(yoff, r, yr);
    acc = vmlaq_s32(acc, g, yg);
    return vmlaq_s32(acc, b, yb);
  }
  inline uint8x16_t luma16(uint8x16_t r, uint8x16_t g, uint8x16_t b) const {
    uint16x8_t rl = ov_color::wlo(r), rh = ov_color::whi(r);
    uint16x8_t gl = ov_color::wlo(g), gh = ov_color::whi(g);
    uint16x8_t bl = ov_color::wlo(b), bh = ov_color::whi(b);
    using ov_color::whi;
    using ov_color::wlo;
    return ov_color::narrow20(luma4(wlo(rl), wlo(gl), wlo(bl)), luma4(whi(rl), whi(gl), whi(bl)),
                              luma4(wlo(rh), wlo(gh), wlo(bh)), luma4(whi(rh), whi(gh), whi(bh)));
  }
  inline int32x4_t chroma4(int32x4_t r, int32x4_t g, int32x4_t b, int32_t cr, int32_t cg,
                           int32_t cb) const {
    int32x4_t acc = vmlaq_n_s32(coff, r, cr);
    acc = vmlaq_n_s32(acc, g, cg);
    return vmlaq_n_s32(acc, b, cb);
  }
  void pixelY(const uint8_t* p, uint8_t* y) const {
    const int bp = k->blue_pos;
    int32_t r = p[2 - bp], g = p[1], b = p[bp];
    *y = clamp255((kYR * r + kYG * g + kYB * b + kYOff + kRound) >> 20);
  }
  void pixelUV(const uint8_t* p, uint8_t* u, uint8_t* v) const {
    const int bp = k->blue_pos;
    int32_t r = p[2 - bp], g = p[1], b = p[bp];
    *u = clamp255((kUR * r + kUG * g + kUB * b + kCOff + kRound) >> 20);
    *v = clamp255((kVR * r + kVG * g + kVB * b + kCOff + kRound) >> 20);
  }

  void run(int32_t h, int32_t w, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds) const {
    if (h <= 0 || w <= 0) return;
    const ptrdiff_t sst = ss, dstr = ds;
    for (int32_t j = 0; j < h / 2; ++j) {
      uint8_t* up = halfRow(dst, h, w, ds, j);
      uint8_t* vp = halfRow(dst, h, w, ds, h / 2 + j);
      const uint8_t* s0 = src + (2 * j) * sst;
      const uint8_t* s1 = s0 + sst;
      uint8_t* y0 = dst + (2 * j) * dstr;
      uint8_t* y1 = y0 + dstr;
      int32_t x = 0;
      for (; x + 16 <= w; x += 16) {
#if OV_X86_PATHS
        rows16(s0 + Px * x, s1 + Px * x, y0 + x, y1 + x, up + x / 2, vp + x / 2);
#else
        uint8x16_t r, g, b;
        load16(s0 + Px * x, r, g, b);
        vst1q_u8(y0 + x, luma16(r, g, b));
        // Chroma from the even columns of the upper row only.
        const uint16x8_t lo = vdupq_n_u16(0x00FF);
        uint16x8_t re = vandq_u16(vreinterpretq_u16_u8(r), lo);
        uint16x8_t ge = vandq_u16(vreinterpretq_u16_u8(g), lo);
        uint16x8_t be = vandq_u16(vreinterpretq_u16_u8(b), lo);
        int32x4_t rl = ov_color::wlo(re);
        int32x4_t rh = ov_color::whi(re);
        int32x4_t gl = ov_color::wlo(ge);
        int32x4_t gh = ov_color::whi(ge);
        int32x4_t bl = ov_color::wlo(be);
        int32x4_t bh = ov_color::whi(be);
        uint8x16_t uv = ov_color::narrow20(
            chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
            chroma4(rl, gl, bl, kVR, kVG, kVB), chroma4(rh, gh, bh, kVR, kVG, kVB));
        vst1_u8(up + x / 2, vget_low_u8(uv));
        vst1_u8(vp + x / 2, vget_high_u8(uv));
        load16(s1 + Px * x, r, g, b);
        vst1q_u8(y1 + x, luma16(r, g, b));
#endif
      }
      for (; x < w; x += 2) {
        pixelY(s0 + Px * x, y0 + x);
        pixelY(s0 + Px * (x + 1), y0 + x + 1);
        pixelY(s1 + Px * x, y1 + x);
        pixelY(s1 + Px * (x + 1), y1 + x + 1);
        pixelUV(s0 + Px * x, up + x / 2, vp + x / 2);
      }
    }
  }
};

// ---- Decoders ----
const int32_t kVtoR = 1673527, kVtoG = -852492, kUtoG = -409993, kUtoB = 2116026;
const int32_t kYScale = 1220542;

inline void fillYuvToRgb(YuvToRgbCoefficients* k, int32_t blue) {
  k->blue_pos = blue;
  for (int i = 0; i < 4; ++i) {
    k->v_r[i] = kVtoR;
    k->v_g[i] = kVtoG;
    k->u_g[i] = kUtoG;
    k->u_b[i] = kUtoB;
    k->y_scale[i] = kYScale;
    k->y_floor[i] = 0;
    k->round[i] = kRound;
    k->y_offset[i] = 16;
  }
  for (int i = 0; i < 8; ++i) k->c_offset[i] = 128;
}

#if OV_X86_PATHS
// Bytes 4Q..4Q+3 of v zero-extended to 32-bit lanes.
template <int Q>
inline int32x4_t bytesToLanes(__m128i v) {
  constexpr char a = 4 * Q, z = -128;
  const __m128i g = _mm_setr_epi8(a, z, z, z, a + 1, z, z, z, a + 2, z, z, z, a + 3, z, z, z);
  return simde_int32x4_from_m128i(_mm_shuffle_epi8(v, g));
}
#endif

template <int Px>
struct Decoder {
  int bp;
  int32x4_t vr, vg, ug, ub, ys, rnd;
  int32x4_t coff;

  explicit Decoder(const YuvToRgbCoefficients* k)
      : bp(k->blue_pos),
        vr(vld1q_s32(k->v_r)),
        vg(vld1q_s32(k->v_g)),
        ug(vld1q_s32(k->u_g)),
        ub(vld1q_s32(k->u_b)),
        ys(vld1q_s32(k->y_scale)),
        rnd(vld1q_s32(k->round)),
        coff(vmovl_s16(vld1_s16(k->c_offset))) {}

  void pixel(int32_t yv, int32_t tr, int32_t tg, int32_t tb, uint8_t* d) const {
    int32_t y = (yv - 16 > 0 ? yv - 16 : 0) * kYScale;
    d[2 - bp] = clamp255((y + tr) >> 20);
    d[1] = clamp255((y + tg) >> 20);
    d[bp] = clamp255((y + tb) >> 20);
    if (Px == 4) d[3] = 255;
  }
  inline void store16(uint8_t* d, uint8x16_t r, uint8x16_t g, uint8x16_t b) const {
    if (Px == 3) {
      uint8x16x3_t o;
      o.val[0] = bp == 0 ? b : r;
      o.val[1] = g;
      o.val[2] = bp == 0 ? r : b;
      ov_color::st3q(d, o);
    } else {
      uint8x16x4_t o;
      o.val[0] = bp == 0 ? b : r;
      o.val[1] = g;
      o.val[2] = bp == 0 ? r : b;
      o.val[3] = vdupq_n_u8(255);
      ov_color::st4q(d, o);
    }
  }
  // One row of 16 pixels; t*[0..3] are the chroma terms duplicated to their columns.
  inline void row16(const uint8_t* yp, uint8_t* d, const int32x4_t* tr, const int32x4_t* tg,
                    const int32x4_t* tb) const {
    using ov_color::whi;
    using ov_color::wlo;
    // max(Y - 16, 0) as one saturating byte subtract.
    uint8x16_t yy = vqsubq_u8(vld1q_u8(yp), vdupq_n_u8(16));
#if !OV_X86_PATHS
    uint16x8_t l = wlo(yy), h = whi(yy);
    int32x4_t y4[4] = {vmulq_s32(wlo(l), ys), vmulq_s32(whi(l), ys), vmulq_s32(wlo(h), ys),
                       vmulq_s32(whi(h), ys)};
#else
    // Bytes straight to 32-bit lanes, one gather for each four.
    const __m128i yb = ov_color::m(yy);
    int32x4_t y4[4] = {vmulq_s32(simde_int32x4_from_m128i(_mm_cvtepu8_epi32(yb)), ys),
                       vmulq_s32(bytesToLanes<1>(yb), ys), vmulq_s32(bytesToLanes<2>(yb), ys),
                       vmulq_s32(bytesToLanes<3>(yb), ys)};
#endif
    using ov_color::narrow20;
    uint8x16_t r = narrow20(vaddq_s32(y4[0], tr[0]), vaddq_s32(y4[1], tr[1]),
                            vaddq_s32(y4[2], tr[2]), vaddq_s32(y4[3], tr[3]));
    uint8x16_t g = narrow20(vaddq_s32(y4[0], tg[0]), vaddq_s32(y4[1], tg[1]),
                            vaddq_s32(y4[2], tg[2]), vaddq_s32(y4[3], tg[3]));
    uint8x16_t b = narrow20(vaddq_s32(y4[0], tb[0]), vaddq_s32(y4[1], tb[1]),
                            vaddq_s32(y4[2], tb[2]), vaddq_s32(y4[3], tb[3]));
    store16(d, r, g, b);
  }
  static inline void dup2(int32x4_t t, int32x4_t* out) {
    int32x4x2_t z = vzipq_s32(t, t);
    out[0] = z.val[0];
    out[1] = z.val[1];
  }

  void run(int32_t h, int32_t w, const uint8_t* yp, const uint8_t* up, const uint8_t* vp,
           uint8_t* dst, int32_t ss, int32_t ustep, int32_t vstep, int32_t ds) const {
    if (h <= 0 || w <= 0) return;
    const ptrdiff_t sst = ss, dstr = ds;
    const int32_t half = w / 2;
    for (int32_t j = 0; j < h / 2; ++j) {
      const uint8_t* ya = yp + (2 * j) * sst;
      const uint8_t* yb = ya + sst;
      uint8_t* d0 = dst + (2 * j) * dstr;
      uint8_t* d1 = d0 + dstr;
      int32_t i = 0;
      for (; i + 8 <= half; i += 8) {
        // Offset by 128 in 32-bit lanes: the same values as in 16-bit lanes, widened.
        uint16x8_t u = ov_color::ld8w(up + i), v = ov_color::ld8w(vp + i);
        int32x4_t ul = vsubq_s32(ov_color::wlo(u), coff), uh = vsubq_s32(ov_color::whi(u), coff);
        int32x4_t vl = vsubq_s32(ov_color::wlo(v), coff), vh = vsubq_s32(ov_color::whi(v), coff);
        int32x4_t tr[4], tg[4], tb[4];
        dup2(vmlaq_s32(rnd, vl, vr), tr);
        dup2(vmlaq_s32(rnd, vh, vr), tr + 2);
        dup2(vmlaq_s32(vmlaq_s32(rnd, vl, vg), ul, ug), tg);
        dup2(vmlaq_s32(vmlaq_s32(rnd, vh, vg), uh, ug), tg + 2);
        dup2(vmlaq_s32(rnd, ul, ub), tb);
        dup2(vmlaq_s32(rnd, uh, ub), tb + 2);
        row16(ya + 2 * i, d0 + Px * 2 * i, tr, tg, tb);
        row16(yb + 2 * i, d1 + Px * 2 * i, tr, tg, tb);
      }
      for (; i < half; ++i) {
        int32_t u = up[i] - 128, v = vp[i] - 128;
        int32_t tr = kVtoR * v + kRound;
        int32_t tg = kVtoG * v + kUtoG * u + kRound;
        int32_t tb = kUtoB * u + kRound;
        pixel(ya[2 * i], tr, tg, tb, d0 + Px * 2 * i);
        pixel(ya[2 * i + 1], tr, tg, tb, d0 + Px * (2 * i + 1));
        pixel(yb[2 * i], tr, tg, tb, d1 + Px * 2 * i);
        pixel(yb[2 * i + 1], tr, tg, tb, d1 + Px * (2 * i + 1));
      }
      if (j + 1 == h / 2) break;
      // Walk the half-rows: the next one is in the same view row after an even index.
      up += (ustep % 2 == 0) ? half : ss - half;
      vp += (vstep % 2 == 0) ? half : ss - half;
      ++ustep;
      ++vstep;
    }
  }
};

template <int Px>
void decodePlanar(const YuvToRgbCoefficients* k, int32_t h, int32_t w, const uint8_t* src,
                  int32_t ss, int32_t ds, uint8_t* dst) {
  if (h <= 0 || w <= 0) return;
  const ptrdiff_t s = ss;
  const uint8_t* u = src + s * h;
  const uint8_t* v = src + s * (h + h / 4) + (w / 2) * ((h % 4) / 2);
  Decoder<Px>(k).run(h, w, src, u, v, dst, ss, 0, h % 4 == 2 ? 1 : 0, ds);
}

}  // namespace

extern "C" {

void packed3ToYUV420P(const RgbToYuvCoefficients* k, int32_t h, int32_t w, const uint8_t* src,
                      uint8_t* dst, int32_t ss, int32_t ds) {
  Encoder<3>(k).run(h, w, src, dst, ss, ds);
}
void packed4ToYUV420P(const RgbToYuvCoefficients* k, int32_t h, int32_t w, const uint8_t* src,
                      uint8_t* dst, int32_t ss, int32_t ds) {
  Encoder<4>(k).run(h, w, src, dst, ss, ds);
}

#define OV_ENC_WRAPPER(name, kernel, blue)                                                   \
  void name(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) { \
    RgbToYuvCoefficients k;                                                                 \
    fillRgbToYuv(&k, blue);                                                                 \
    kernel(&k, h, w, src, dst, ss, ds);                                                     \
  }
OV_ENC_WRAPPER(bgrToYUV420P, packed3ToYUV420P, 0)
OV_ENC_WRAPPER(bgraToYUV420P, packed4ToYUV420P, 0)
OV_ENC_WRAPPER(rgbToYUV420P, packed3ToYUV420P, 2)
OV_ENC_WRAPPER(rgbaToYUV420P, packed4ToYUV420P, 2)
#undef OV_ENC_WRAPPER

void yuv420pToPacked3(const YuvToRgbCoefficients* k, int32_t h, int32_t w, const uint8_t* y,
                      const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t ss, int32_t ustep,
                      int32_t vstep, int32_t ds) {
  Decoder<3>(k).run(h, w, y, u, v, dst, ss, ustep, vstep, ds);
}

void yuv420pToBGR(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                  uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 0);
  decodePlanar<3>(&k, h, w, src, ss, ds, dst);
}
void yuv420pToRGB(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                  uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 2);
  decodePlanar<3>(&k, h, w, src, ss, ds, dst);
}
void yuv420pToBGRA(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                   uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 0);
  decodePlanar<4>(&k, h, w, src, ss, ds, dst);
}
void yuv420pToRGBA(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                   uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 2);
  decodePlanar<4>(&k, h, w, src, ss, ds, dst);
}

}  // extern "C"
