// Packed RGB <-> NV21/NV12, full range. Encoders take each 2x2 block's chroma from its
// top-left pixel; decoders use one chroma pair unchanged for the whole block. All sums fit
// 16-bit lanes, so the vector steps and the scalar steps give the same bytes.
#include <imageproc/image_kernels_color.h>
#include <ov/neon.h>

#include "color_simd.h"

#include <cstddef>

namespace {

// Converts between packed pixels and a luma plane followed by, or paired with, a plane of
// interleaved chroma bytes. In both directions one finds the chroma plane inside a single buffer,
// run walks the image in row pairs, and rows handles a pair in 16-pixel vector steps and then
// finishes with scalar code. The encoder's luma16 passes its separated channels on to chroma16, so
// the upper row is loaded once. The decoder computes the chroma terms once per block of columns
// and applies them to both luma rows. The exported kernels choose the layout by template
// arguments, and the two-plane ones enter at run.
inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// ---- Encoders ----
inline uint8_t encY(int32_t r, int32_t g, int32_t b) {
  // The weights add up to 128, so white gives (128 * 255 + 64) >> 7 = 255 and no clamp is needed.
  return static_cast<uint8_t>((38 * r + 74 * g + 16 * b + 64) >> 7);
}
inline uint8_t encU(int32_t r, int32_t g, int32_t b) {
  // The weights cancel out, so any grey gives exactly 128. The clamp is needed at both ends: pure
  // blue gives 129 + 128 = 257, and yellow gives -129 + 128 = -1.
  return clamp255(((-22 * r - 43 * g + 65 * b + 64) >> 7) + 128);
}
inline uint8_t encV(int32_t r, int32_t g, int32_t b) {
  // As in encU, grey gives 128; pure red reaches 133 + 128 = 261 and is cut to 255.
  return clamp255(((67 * r - 55 * g - 12 * b + 64) >> 7) + 128);
}

// Channel order of a source pixel: byte offsets of red and blue (green is always 1).
template <int Px, int RPos, bool VFirst>
struct Enc {
  // Blue is found at 2 - RPos, so RPos must be 0 or 2. A fourth byte, if present, is not read.
  static inline void pixelY(const uint8_t* p, uint8_t* y) { *y = encY(p[RPos], p[1], p[2 - RPos]); }
  static inline void chroma(const uint8_t* p, uint8_t* c) {
    uint8_t u = encU(p[RPos], p[1], p[2 - RPos]);
    uint8_t v = encV(p[RPos], p[1], p[2 - RPos]);
    // Both bytes of the pair are written on every call, also for the single last column of an odd
    // width.
    c[0] = VFirst ? v : u;
    c[1] = VFirst ? u : v;
  }
  // 16 pixels de-interleaved into red, green, blue.
  static inline void load16(const uint8_t* p, uint8x16_t& r, uint8x16_t& g, uint8x16_t& b) {
    // Px is a template constant, so the test costs nothing at run time; any value other than 3
    // takes the four-byte layout.
    if (Px == 3) {
      uint8x16x3_t q = ov_color::ld3q(p);
      r = q.val[RPos];
      g = q.val[1];
      b = q.val[2 - RPos];
    } else {
      uint8x16x4_t q = ov_color::ld4q(p);
      r = q.val[RPos];
      g = q.val[1];
      b = q.val[2 - RPos];
    }
  }
#if OV_NATIVE_NEON
  // On ARM: byte multiplies straight into 16-bit sums, and (sum + 64) >> 7 as the rounding
  // narrow, so neither widening moves nor the constant 64 cost instructions.
  static inline void luma16(const uint8_t* p, uint8_t* y, uint8x16_t& r, uint8x16_t& g,
                            uint8x16_t& b) {
    load16(p, r, g, b);
    const uint8x8_t wr = vdup_n_u8(38), wg = vdup_n_u8(74), wb = vdup_n_u8(16);
    // The full sum is at most 128 * 255 = 32640, so the unsigned 16-bit lanes cannot overflow.
    uint16x8_t lo = vmull_u8(vget_low_u8(r), wr);
    uint16x8_t hi = vmull_u8(vget_high_u8(r), wr);
    lo = vmlal_u8(lo, vget_low_u8(g), wg);
    hi = vmlal_u8(hi, vget_high_u8(g), wg);
    lo = vmlal_u8(lo, vget_low_u8(b), wb);
    hi = vmlal_u8(hi, vget_high_u8(b), wb);
    vst1_u8(y, vrshrn_n_u16(lo, 7));
    vst1_u8(y + 8, vrshrn_n_u16(hi, 7));
  }
  // The even pixels' bytes narrowed out of the 16-bit lanes; the sums run modulo 2^16 in
  // unsigned lanes and are exact as signed 16-bit values, since each lies in -16575..16575.
  // (s + 64) >> 7 is the rounding shift; 128 is added before the saturating narrow (the clamp).
  static inline void chroma16(uint8x16_t r, uint8x16_t g, uint8x16_t b, uint8_t* c) {
    // The low byte of each 16-bit lane is an even-numbered pixel, so the narrowing drops the odd
    // ones.
    const uint8x8_t re = vmovn_u16(vreinterpretq_u16_u8(r));
    const uint8x8_t ge = vmovn_u16(vreinterpretq_u16_u8(g));
    const uint8x8_t be = vmovn_u16(vreinterpretq_u16_u8(b));
    // Example for pure red: 0 - 22 * 255 wraps to 59926, which read as signed is -5610. The
    // rounding shift gives -44, and adding 128 gives 84, the same as encU.
    uint16x8_t us = vmull_u8(be, vdup_n_u8(65));
    uint16x8_t vs = vmull_u8(re, vdup_n_u8(67));
    us = vmlsl_u8(us, re, vdup_n_u8(22));
    vs = vmlsl_u8(vs, ge, vdup_n_u8(55));
    us = vmlsl_u8(us, ge, vdup_n_u8(43));
    vs = vmlsl_u8(vs, be, vdup_n_u8(12));
    const int16x8_t c128 = vdupq_n_s16(128);
    const uint8x8_t u8 = vqmovun_s16(vaddq_s16(vrshrq_n_s16(vreinterpretq_s16_u16(us), 7), c128));
    const uint8x8_t v8 = vqmovun_s16(vaddq_s16(vrshrq_n_s16(vreinterpretq_s16_u16(vs), 7), c128));
    ov_color::st2(c, VFirst ? v8 : u8, VFirst ? u8 : v8);
  }
#else
  static inline uint16x8_t lumaSum(uint16x8_t r, uint16x8_t g, uint16x8_t b) {
    using ov_color::opaque;
    // The accumulator starts at the rounding constant 64; the largest total, 32704, still fits,
    // and shifted by 7 it is 255, within what shrn2 accepts.
    uint16x8_t acc = vmlaq_u16(vdupq_n_u16(64), r, opaque(vdupq_n_u16(38)));
    acc = vmlaq_u16(acc, g, opaque(vdupq_n_u16(74)));
    return vmlaq_n_u16(acc, b, 16);
  }
  static inline void luma16(const uint8_t* p, uint8_t* y, uint8x16_t& r, uint8x16_t& g,
                            uint8x16_t& b) {
    // The channels stay in r, g and b for the caller, which hands those of the upper row to
    // chroma16.
    load16(p, r, g, b);
    uint16x8_t lo = lumaSum(ov_color::wlo(r), ov_color::wlo(g), ov_color::wlo(b));
    uint16x8_t hi = lumaSum(ov_color::whi(r), ov_color::whi(g), ov_color::whi(b));
    vst1q_u8(y, ov_color::shrn2<7>(lo, hi));  // (sum + 64) >> 7, at most 255
  }
  // Chroma of the 8 even pixels of a 16-pixel block: 8 pairs, 16 bytes.
  static inline void chroma16(uint8x16_t r, uint8x16_t g, uint8x16_t b, uint8_t* c) {
    // Keeping the low byte of each 16-bit lane selects the even pixels and widens them in one
    // step.
    const uint16x8_t lo = vdupq_n_u16(0x00FF);
    int16x8_t re = vreinterpretq_s16_u16(vandq_u16(vreinterpretq_u16_u8(r), lo));
    int16x8_t ge = vreinterpretq_s16_u16(vandq_u16(vreinterpretq_u16_u8(g), lo));
    int16x8_t be = vreinterpretq_s16_u16(vandq_u16(vreinterpretq_u16_u8(b), lo));
    const int16x8_t c64 = vdupq_n_s16(64), c128 = vdupq_n_s16(128);
    using ov_color::opaque;
    int16x8_t us = vmlaq_s16(c64, re, opaque(vdupq_n_s16(-22)));
    us = vmlaq_s16(us, ge, opaque(vdupq_n_s16(-43)));
    us = vmlaq_s16(us, be, opaque(vdupq_n_s16(65)));
    int16x8_t vs = vmlaq_s16(c64, re, opaque(vdupq_n_s16(67)));
    vs = vmlaq_s16(vs, ge, opaque(vdupq_n_s16(-55)));
    vs = vmlaq_s16(vs, be, opaque(vdupq_n_s16(-12)));
    // The 128 is added after the shift on purpose of range: added before it, as 128 * 128, pure
    // red would reach 17149 + 16384 = 33533 and overflow a signed lane.
    us = vaddq_s16(vshrq_n_s16(us, 7), c128);
    vs = vaddq_s16(vshrq_n_s16(vs, 7), c128);
    // Saturating narrow is the clamp; the halves interleave into pair order.
    vst1q_u8(c, ov_color::interleaveHalves(VFirst ? ov_color::qmovun2(vs, us)
                                                  : ov_color::qmovun2(us, vs)));
  }
#endif
  // A row pair and its chroma row; with s1 null, the last row of an odd height alone.
  static void rows(int32_t width, const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                   uint8_t* c) {
    int32_t x = 0;
    // Sixteen pixels give eight chroma pairs, which are also 16 bytes, so x serves as the offset
    // into both the luma and the chroma row.
    for (; x + 16 <= width; x += 16) {
      uint8x16_t r, g, b;
      luma16(s0 + Px * x, y0 + x, r, g, b);
      chroma16(r, g, b, c + x);
      // The lower row supplies luma alone; its separated channels are dropped.
      if (s1) {
        uint8x16_t r1, g1, b1;
        luma16(s1 + Px * x, y1 + x, r1, g1, b1);
      }
    }
    // Takes whole pixel pairs. A width of 19 runs one vector step, then this loop at x = 16, and
    // leaves pixel 18 to the block below.
    for (; x < width - 1; x += 2) {
      pixelY(s0 + Px * x, y0 + x);
      pixelY(s0 + Px * (x + 1), y0 + x + 1);
      if (s1) {
        pixelY(s1 + Px * x, y1 + x);
        pixelY(s1 + Px * (x + 1), y1 + x + 1);
      }
      chroma(s0 + Px * x, c + x);
    }
    // The last column of an odd width still gets a full pair, so the chroma row takes width + 1
    // bytes: for width 19, chroma writes c[18] and c[19].
    if (x < width) {
      pixelY(s0 + Px * x, y0 + x);
      if (s1) pixelY(s1 + Px * x, y1 + x);
      chroma(s0 + Px * x, c + x);
    }
  }
  static void run(int32_t height, int32_t width, int32_t ss, const uint8_t* src, int32_t ds,
                  uint8_t* luma, uint8_t* chroma) {
    if (height <= 0 || width <= 0) return;
    // The strides are widened first so that row offsets are computed in pointer-sized arithmetic.
    const ptrdiff_t sst = ss, dst = ds;
    int32_t k = 0;
    // k counts row pairs and is also the chroma row number. With height 5 the loop covers rows 0
    // to 3 and ends with k = 2, the chroma row of the lone row 4.
    for (; 2 * k + 1 < height; ++k) {
      const uint8_t* s0 = src + (2 * k) * sst;
      rows(width, s0, s0 + sst, luma + (2 * k) * dst, luma + (2 * k + 1) * dst, chroma + k * dst);
    }
    if (height & 1) {
      rows(width, src + (height - 1) * sst, nullptr, luma + (height - 1) * dst, nullptr,
           chroma + k * dst);
    }
  }
  static void one(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
    if (h <= 0 || w <= 0) return;
    // Chroma starts right after h luma rows, where h is the image height passed in, even if the
    // destination buffer has more rows. Both planes share the stride ds.
    run(h, w, ss, src, ds, dst, dst + static_cast<ptrdiff_t>(h) * ds);
  }
};

// ---- Decoders ----
template <int Px, int BPos, bool VFirst>
struct Dec {
  static inline void pixel(int32_t yv, int32_t u, int32_t v, uint8_t* d) {
    // Works in 64ths with 32 added for rounding; u and v arrive with 128 already subtracted. With
    // u = v = 0 each colour equals yv. With yv = 128 and v = 127, red is (8224 + 10922) >> 6 =
    // 299, cut to 255.
    int32_t t = 64 * yv + 32;
    d[BPos] = clamp255((t + 110 * u) >> 6);
    d[1] = clamp255((t - 24 * u - 44 * v) >> 6);
    d[2 - BPos] = clamp255((t + 86 * v) >> 6);
    if (Px == 4) d[3] = 255;
  }
  static inline void store16(uint8_t* d, uint8x16_t b, uint8x16_t g, uint8x16_t r) {
    // BPos must be 0 or 2, since red goes to 2 - BPos; the four-byte layout also gets an opaque
    // fourth channel, as in pixel.
    if (Px == 3) {
      uint8x16x3_t o;
      o.val[BPos] = b;
      o.val[1] = g;
      o.val[2 - BPos] = r;
      ov_color::st3q(d, o);
    } else {
      uint8x16x4_t o;
      o.val[BPos] = b;
      o.val[1] = g;
      o.val[2 - BPos] = r;
      o.val[3] = vdupq_n_u8(255);
      ov_color::st4q(d, o);
    }
  }
  // 16 pixels of one luma row against the chroma terms of their 8 pairs.
  static inline void row16(const uint8_t* yp, uint8_t* d, int16x8_t cb, int16x8_t cg,
                           int16x8_t cr) {
    using ov_color::interleaveHalves;
    using ov_color::qshrun2;
    // After the split, lane i of the even half is pixel 2 * i and lane i of the odd half is pixel
    // 2 * i + 1. Both belong to chroma pair i, so the same term vectors serve both halves without
    // being duplicated.
    uint8x16_t yy = ov_color::ld2split(yp);  // even pixels, then odd pixels
    const int16x8_t c32 = vdupq_n_s16(32);
    // A luma term is at most 255 * 64 + 32 = 16352. The largest chroma term is 127 * 110 = 13970,
    // so sums stay at or below 30322 and fit signed lanes.
    int16x8_t te = vaddq_s16(vreinterpretq_s16_u16(vshlq_n_u16(ov_color::wlo(yy), 6)), c32);
    int16x8_t to = vaddq_s16(vreinterpretq_s16_u16(vshlq_n_u16(ov_color::whi(yy), 6)), c32);
    // qshrun2 does the shift and the clamp of the scalar path; the interleave then puts the pixels
    // back in left-to-right order.
    uint8x16_t b = interleaveHalves(qshrun2<6>(vaddq_s16(te, cb), vaddq_s16(to, cb)));
    uint8x16_t g = interleaveHalves(qshrun2<6>(vaddq_s16(te, cg), vaddq_s16(to, cg)));
    uint8x16_t r = interleaveHalves(qshrun2<6>(vaddq_s16(te, cr), vaddq_s16(to, cr)));
    store16(d, b, g, r);
  }
  static void rows(int32_t width, const uint8_t* y0, const uint8_t* y1, const uint8_t* c,
                   uint8_t* d0, uint8_t* d1) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      // The first byte of each pair lands in the low half and the second in the high half; VFirst
      // decides below which half is u.
      uint8x16_t cc = ov_color::ld2split(c + x);
      const int16x8_t c128 = vdupq_n_s16(128);
      int16x8_t first = vsubq_s16(vreinterpretq_s16_u16(ov_color::wlo(cc)), c128);
      int16x8_t second = vsubq_s16(vreinterpretq_s16_u16(ov_color::whi(cc)), c128);
      int16x8_t u = VFirst ? second : first;
      int16x8_t v = VFirst ? first : second;
      // These products depend on chroma alone, so they are computed once and used for both luma
      // rows.
      int16x8_t cb = vmulq_n_s16(u, 110);
      int16x8_t cg = vmlaq_n_s16(vmulq_n_s16(u, -24), v, -44);
      int16x8_t cr = vmulq_n_s16(v, 86);
      row16(y0 + x, d0 + Px * x, cb, cg, cr);
      if (y1) row16(y1 + x, d1 + Px * x, cb, cg, cr);
    }
    // x stays even here, so c[x] is the start of a pair. For an odd width the last turn still
    // reads c[x + 1], so the chroma row must hold width + 1 bytes.
    for (; x < width; x += 2) {
      int32_t first = c[x] - 128, second = c[x + 1] - 128;
      int32_t u = VFirst ? second : first;
      int32_t v = VFirst ? first : second;
      pixel(y0[x], u, v, d0 + Px * x);
      if (y1) pixel(y1[x], u, v, d1 + Px * x);
      // Keeps an odd width from reading or writing a pixel beyond the end of the row.
      if (x + 1 < width) {
        pixel(y0[x + 1], u, v, d0 + Px * (x + 1));
        if (y1) pixel(y1[x + 1], u, v, d1 + Px * (x + 1));
      }
    }
  }
  static void run(int32_t height, int32_t width, int32_t stride, const uint8_t* luma,
                  const uint8_t* chroma, int32_t ds, uint8_t* dst) {
    if (height <= 0 || width <= 0) return;
    const ptrdiff_t s = stride, dstr = ds;
    int32_t k = 0;
    // Rows 2 * k and 2 * k + 1 share chroma row k, which uses the same stride as the luma plane.
    for (; 2 * k + 1 < height; ++k) {
      rows(width, luma + (2 * k) * s, luma + (2 * k + 1) * s, chroma + k * s, dst + (2 * k) * dstr,
           dst + (2 * k + 1) * dstr);
    }
    // The unpaired last row of an odd height has its own chroma row; the null pointers make rows
    // skip the lower half.
    if (height & 1) {
      rows(width, luma + (height - 1) * s, nullptr, chroma + k * s, dst + (height - 1) * dstr,
           nullptr);
    }
  }
  static void one(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
    if (h <= 0 || w <= 0) return;
    // The chroma position follows from h, which must be the image height rather than the row count
    // of the whole source buffer.
    run(h, w, ss, src, src + static_cast<ptrdiff_t>(h) * ss, ds, dst);
  }
};

}  // namespace

extern "C" {

// The type is taken as variadic arguments because the commas in a template argument list would
// otherwise split it into several macro arguments.
#define OV_NV_KERNEL(name, ...)                                                               \
  void name(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) { \
    __VA_ARGS__::one(h, w, ss, src, ds, dst);                                                 \
  }
// Encoders: <bytes per pixel, red position, V first (NV21)>.
OV_NV_KERNEL(bgrToNV21, Enc<3, 2, true>)
OV_NV_KERNEL(bgraToNV21, Enc<4, 2, true>)
OV_NV_KERNEL(rgbToNV21, Enc<3, 0, true>)
OV_NV_KERNEL(rgbaToNV21, Enc<4, 0, true>)
OV_NV_KERNEL(rgbToNV12, Enc<3, 0, false>)
OV_NV_KERNEL(rgbaToNV12, Enc<4, 0, false>)
OV_NV_KERNEL(bgrToNV12, Enc<3, 2, false>)
OV_NV_KERNEL(bgraToNV12, Enc<4, 2, false>)
// Decoders: <bytes per pixel, blue position, V first (NV21)>.
OV_NV_KERNEL(nv21ToBGR, Dec<3, 0, true>)
OV_NV_KERNEL(nv21ToBGRA, Dec<4, 0, true>)
OV_NV_KERNEL(nv21ToRGB, Dec<3, 2, true>)
OV_NV_KERNEL(nv21ToRGBA, Dec<4, 2, true>)
OV_NV_KERNEL(nv12ToRGB, Dec<3, 2, false>)
OV_NV_KERNEL(nv12ToRGBA, Dec<4, 2, false>)
OV_NV_KERNEL(nv12ToBGR, Dec<3, 0, false>)
OV_NV_KERNEL(nv12ToBGRA, Dec<4, 0, false>)
#undef OV_NV_KERNEL

void bgrToNV21Planes(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                     uint8_t* luma, uint8_t* chroma) {
  // Calls run directly since the chroma plane has its own pointer; ds is applied to both planes,
  // so they must have equal strides.
  Enc<3, 2, true>::run(h, w, ss, src, ds, luma, chroma);
}

void nv21PlanesToBGR(int32_t h, int32_t w, int32_t stride, const uint8_t* luma,
                     const uint8_t* chroma, int32_t ds, uint8_t* dst) {
  // One stride covers both source planes here too, while ds belongs to the packed destination.
  Dec<3, 0, true>::run(h, w, stride, luma, chroma, ds, dst);
}

}  // extern "C"
