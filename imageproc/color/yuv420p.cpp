// Packed RGB <-> YUV 4:2:0 planar, BT.601 video range in 20-bit fixed point with 32-bit sums
// (the ARM steps take exact parts of them in 16-bit lanes; see yuv420p_neon.h).
// The planar buffer is one view of W bytes and 3H/2 rows: the Y rows, then the chroma as
// half-rows of W/2 bytes, two to a view row (U half-rows first, then V). Even sizes only.
#include <imageproc/image_kernels_color.h>
#include <ov/neon.h>

#include "color_simd.h"

#include <cstddef>

namespace {

// Both bounds are needed by the decoder's sums: luma 255 with u = 255 gives 560969128 >> 20 = 534
// for blue, and luma 16 with u = 0 gives -258.
inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Address of chroma half-row k of a planar buffer.
inline uint8_t* halfRow(uint8_t* data, int32_t h, int32_t w, int32_t stride, int32_t k) {
  // Half-row k sits in view row h + k / 2, in the right half when k is odd. For h = 6, U takes k =
  // 0 to 2 and V starts at k = 3, the right half of row 7, so the two planes can share a view row.
  // The stride is widened first to keep the product out of 32 bits.
  return data + static_cast<ptrdiff_t>(stride) * (h + k / 2) + (k % 2) * (w / 2);
}

// The luma weights sum to 900726, so white gives (900726 * 255 + kYOff + kRound) >> 20 = 235 and
// black gives 16. The largest sum, 246986634, leaves ample room in 32 bits.
const int32_t kYR = 269484, kYG = 528482, kYB = 102760;
// Each chroma row of weights sums to 1 rather than 0; a grey pixel adds at most 255 to the sum,
// far below one output step, and still gives 128. Pure blue gives U = 240 and pure yellow U = 16.
const int32_t kUR = -155188, kUG = -305135, kUB = 460324;
const int32_t kVR = 460324, kVG = -385875, kVB = -74448;
// The offsets are scaled like the weights, and kRound is half of 1 << 20, which turns the
// truncating shift into rounding to nearest.
const int32_t kYOff = 16 << 20, kCOff = 128 << 20, kRound = 1 << 19;

// Fills all four lanes with the same constants so that Encoder::isStandard accepts the record.
// blue is the byte index of blue in a pixel, 0 or 2; red takes the other one.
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

// Encodes pixels of Px bytes. The constructor loads the record into vectors once, then run hands
// each row pair to rowsFast, rows16 and the scalar pixel methods in turn, each starting at the
// column where the previous one stopped.
template <int Px>
struct Encoder {
  // Borrowed, not copied: blue_pos is still read through it during the conversion, so the record
  // must outlive the Encoder.
  const RgbToYuvCoefficients* k;
  // yoff and coff already contain the rounding term, so a sum started from them needs no further
  // addition before its shift.
  int32x4_t yr, yg, yb, yoff, coff;
  // The record holds the library's own constants in every lane (the wrappers always fill it
  // so): the steps that rely on their values may run.
  bool standard;

  explicit Encoder(const RgbToYuvCoefficients* kk)
      : k(kk),
        yr(vld1q_s32(kk->y_r)),
        yg(vld1q_s32(kk->y_g)),
        yb(vld1q_s32(kk->y_b)),
        yoff(vaddq_s32(vld1q_s32(kk->y_offset), vld1q_s32(kk->round))),
        coff(vaddq_s32(vld1q_s32(kk->c_offset), vld1q_s32(kk->round))),
        standard(isStandard(kk)) {}

  // Compares every lane, since one differing lane would break the value ranges that the
  // constant-specific steps depend on. A blue position other than 0 or 2 also fails.
  static bool isStandard(const RgbToYuvCoefficients* k) {
    if (k->blue_pos != 0 && k->blue_pos != 2) return false;
    for (int i = 0; i < 4; ++i)
      if (k->y_r[i] != kYR || k->y_g[i] != kYG || k->y_b[i] != kYB || k->y_offset[i] != kYOff ||
          k->c_offset[i] != kCOff || k->round[i] != kRound)
        return false;
    return true;
  }

  // Separates 16 pixels into channel registers. Green is byte 1 in both orders, so only red and
  // blue trade places; the fourth byte of a 4-byte pixel is loaded but dropped.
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
  // Converts a row pair from column 0 where a faster step exists for this target and these
  // coefficients; returns the columns done (0 where none).
  inline int32_t rowsFast(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                          uint8_t* up, uint8_t* vp, int32_t w) const;
  // The 16 pixels from column x of two rows: luma of both, chroma of the upper row's even columns.
  inline void rows16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* up,
                     uint8_t* vp, int32_t x) const;
  // Sums stay unshifted at 20 fractional bits; the reduction to bytes is left to luma16.
  inline int32x4_t luma4(int32x4_t r, int32x4_t g, int32x4_t b) const {
    int32x4_t acc = vmlaq_s32(yoff, r, yr);
    acc = vmlaq_s32(acc, g, yg);
    return vmlaq_s32(acc, b, yb);
  }
  // The weighted sums need 32-bit lanes, so 16 bytes are widened twice and go through four luma4
  // calls. The results must reach narrow20 in column order.
  inline uint8x16_t luma16(uint8x16_t r, uint8x16_t g, uint8x16_t b) const {
    uint16x8_t rl = ov_color::wlo(r), rh = ov_color::whi(r);
    uint16x8_t gl = ov_color::wlo(g), gh = ov_color::whi(g);
    uint16x8_t bl = ov_color::wlo(b), bh = ov_color::whi(b);
    using ov_color::whi;
    using ov_color::wlo;
    return ov_color::narrow20(luma4(wlo(rl), wlo(gl), wlo(bl)), luma4(whi(rl), whi(gl), whi(bl)),
                              luma4(wlo(rh), wlo(gh), wlo(bh)), luma4(whi(rh), whi(gh), whi(bh)));
  }
  // The weights come in as scalars, so one method serves both U and V; the caller chooses which
  // set to pass.
  inline int32x4_t chroma4(int32x4_t r, int32x4_t g, int32x4_t b, int32_t cr, int32_t cg,
                           int32_t cb) const {
    int32x4_t acc = vmlaq_n_s32(coff, r, cr);
    acc = vmlaq_n_s32(acc, g, cg);
    return vmlaq_n_s32(acc, b, cb);
  }
  // With blue at 0 or 2, index 2 - bp is the red byte: bp = 0 reads red from p[2], bp = 2 from
  // p[0].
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

  // Encodes two rows at a time, because one chroma half-row serves a row pair. Empty sizes return
  // before any address is formed.
  void run(int32_t h, int32_t w, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds) const {
    if (h <= 0 || w <= 0) return;
    // Strides are widened so that (2 * j) * stride is computed in pointer width and cannot
    // overflow 32 bits on large images.
    const ptrdiff_t sst = ss, dstr = ds;
    for (int32_t j = 0; j < h / 2; ++j) {
      uint8_t* up = halfRow(dst, h, w, ds, j);
      // V half-rows continue the numbering after the h / 2 half-rows of U.
      uint8_t* vp = halfRow(dst, h, w, ds, h / 2 + j);
      const uint8_t* s0 = src + (2 * j) * sst;
      const uint8_t* s1 = s0 + sst;
      uint8_t* y0 = dst + (2 * j) * dstr;
      uint8_t* y1 = y0 + dstr;
      // The count returned must be even, because the loops below index chroma by x / 2 and work in
      // column pairs.
      int32_t x = rowsFast(s0, s1, y0, y1, up, vp, w);
      for (; x + 16 <= w; x += 16) {
        rows16(s0, s1, y0, y1, up, vp, x);
      }
      // Finishes the columns left over by the 16-wide steps: with w = 38 and no fast step, these
      // are 32 to 37. Each turn writes columns x and x + 1 unchecked, which is why w must be even.
      for (; x < w; x += 2) {
        pixelY(s0 + Px * x, y0 + x);
        pixelY(s0 + Px * (x + 1), y0 + x + 1);
        pixelY(s1 + Px * x, y1 + x);
        pixelY(s1 + Px * (x + 1), y1 + x + 1);
        // Chroma is sampled from the upper left pixel of each 2x2 block, not averaged over the
        // four.
        pixelUV(s0 + Px * x, up + x / 2, vp + x / 2);
      }
    }
  }
};

// ---- Decoders ----
const int32_t kVtoR = 1673527, kVtoG = -852492, kUtoG = -409993, kUtoB = 2116026;
// Stretches luma 16..235 to the full range: with neutral chroma, 235 gives (219 * 1220542 +
// kRound) >> 20 = 255.
const int32_t kYScale = 1220542;

// Counterpart of fillRgbToYuv for decoding. The luma offset is a plain 16, not scaled by 1 << 20,
// because it is subtracted before the multiplication.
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

// Decodes to pixels of Px bytes. For each chroma sample run computes the red, green and blue terms
// once, then adds them to the luma of the four pixels that share the sample.
template <int Px>
struct Decoder {
  int bp;
  int32x4_t vr, vg, ug, ub, ys, rnd;
  // Widened from the first four of the record's eight 16-bit chroma offsets and applied to both
  // halves of a block of 8 samples.
  int32x4_t coff;
  // The record holds the library's own constants in every lane (the wrappers always fill it
  // so): the steps that rely on their ranges may run.
  bool standard;

  explicit Decoder(const YuvToRgbCoefficients* k)
      : bp(k->blue_pos),
        vr(vld1q_s32(k->v_r)),
        vg(vld1q_s32(k->v_g)),
        ug(vld1q_s32(k->u_g)),
        ub(vld1q_s32(k->u_b)),
        ys(vld1q_s32(k->y_scale)),
        rnd(vld1q_s32(k->round)),
        coff(vmovl_s16(vld1_s16(k->c_offset))),
        standard(isStandard(k)) {}

  static bool isStandard(const YuvToRgbCoefficients* k) {
    if (k->blue_pos != 0 && k->blue_pos != 2) return false;
    for (int i = 0; i < 4; ++i) {
      if (k->v_r[i] != kVtoR || k->v_g[i] != kVtoG || k->u_g[i] != kUtoG || k->u_b[i] != kUtoB ||
          k->y_scale[i] != kYScale || k->y_floor[i] != 0 || k->round[i] != kRound ||
          k->y_offset[i] != 16)
        return false;
    }
    for (int i = 0; i < 8; ++i)
      if (k->c_offset[i] != 128) return false;
    return true;
  }

  // Expects tr, tg and tb with the rounding term already in them. Luma below 16 counts as 16, so
  // footroom values cannot darken the colour terms.
  void pixel(int32_t yv, int32_t tr, int32_t tg, int32_t tb, uint8_t* d) const {
    int32_t y = (yv - 16 > 0 ? yv - 16 : 0) * kYScale;
    d[2 - bp] = clamp255((y + tr) >> 20);
    d[1] = clamp255((y + tg) >> 20);
    d[bp] = clamp255((y + tb) >> 20);
    if (Px == 4) d[3] = 255;
  }
  // Vector counterpart of pixel's byte order: blue goes to byte bp, red to the opposite end, and a
  // fourth channel is set to opaque 255.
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
  // Converts the leading blocks of 8 chroma samples of a row pair where a faster step exists
  // for this target and these coefficients; returns the samples done (0 where none).
  inline int32_t blocks8(const uint8_t* ya, const uint8_t* yb, const uint8_t* up, const uint8_t* vp,
                         uint8_t* d0, uint8_t* d1, int32_t half) const;
  // One row of 16 pixels; t*[0..3] are the chroma terms duplicated to their columns.
  inline void row16(const uint8_t* yp, uint8_t* d, const int32x4_t* tr, const int32x4_t* tg,
                    const int32x4_t* tb) const;
  // Interleaving a vector with itself doubles each lane: a b c d becomes a a b b and c c d d, so
  // each chroma term lines up with its two columns.
  static inline void dup2(int32x4_t t, int32x4_t* out) {
    int32x4x2_t z = vzipq_s32(t, t);
    out[0] = z.val[0];
    out[1] = z.val[1];
  }

  // ustep and vstep number the half-rows where up and vp start; only their parity matters, even
  // for the left half of a view row and odd for the right. Luma and chroma share the stride ss.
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
      // i counts chroma samples, not pixels, so luma is addressed at 2 * i and output at Px * 2 *
      // i.
      int32_t i = blocks8(ya, yb, up, vp, d0, d1, half);
      for (; i + 8 <= half; i += 8) {
        // Offset by 128 in 32-bit lanes: the same values as in 16-bit lanes, widened.
        uint16x8_t u = ov_color::ld8w(up + i), v = ov_color::ld8w(vp + i);
        int32x4_t ul = vsubq_s32(ov_color::wlo(u), coff), uh = vsubq_s32(ov_color::whi(u), coff);
        int32x4_t vl = vsubq_s32(ov_color::wlo(v), coff), vh = vsubq_s32(ov_color::whi(v), coff);
        int32x4_t tr[4], tg[4], tb[4];
        // rnd enters each term exactly once, green included although it sums two products. The low
        // four samples fill entries 0 and 1 (columns 0 to 7), the high four entries 2 and 3.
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
      // After the last pair there is no further half-row, so the chroma pointers are not moved
      // beyond the data.
      if (j + 1 == h / 2) break;
      // Walk the half-rows: the next one is in the same view row after an even index.
      up += (ustep % 2 == 0) ? half : ss - half;
      // From a left half the next half-row is w / 2 bytes on; from a right half, ss - half leads
      // to the start of the next view row, skipping any padding.
      vp += (vstep % 2 == 0) ? half : ss - half;
      ++ustep;
      ++vstep;
    }
  }
};

// Finds the chroma planes inside a single planar buffer, then runs the decoder on them.
template <int Px>
void decodePlanar(const YuvToRgbCoefficients* k, int32_t h, int32_t w, const uint8_t* src,
                  int32_t ss, int32_t ds, uint8_t* dst) {
  if (h <= 0 || w <= 0) return;
  const ptrdiff_t s = ss;
  const uint8_t* u = src + s * h;
  // The same place as halfRow with k = h / 2, written out: for h = 6 this is row 7 plus w / 2, for
  // h = 8 row 10 with no shift.
  const uint8_t* v = src + s * (h + h / 4) + (w / 2) * ((h % 4) / 2);
  // U always starts in a left half. V starts in a right half when h % 4 is 2, because U then has
  // an odd number of half-rows.
  Decoder<Px>(k).run(h, w, src, u, v, dst, ss, 0, h % 4 == 2 ? 1 : 0, ds);
}

}  // namespace

#if OV_X86_PATHS
#include "yuv420p_x86.h"
#else
#include "yuv420p_neon.h"
#endif

extern "C" {

// Takes the coefficient record from the caller; it is only read, and only for the duration of the
// call.
void packed3ToYUV420P(const RgbToYuvCoefficients* k, int32_t h, int32_t w, const uint8_t* src,
                      uint8_t* dst, int32_t ss, int32_t ds) {
  Encoder<3>(k).run(h, w, src, dst, ss, ds);
}
void packed4ToYUV420P(const RgbToYuvCoefficients* k, int32_t h, int32_t w, const uint8_t* src,
                      uint8_t* dst, int32_t ss, int32_t ds) {
  Encoder<4>(k).run(h, w, src, dst, ss, ds);
}

// Builds a standard record on the stack for each call and reorders the arguments: the wrappers
// take each stride before its pointer, the kernels take both strides last.
#define OV_ENC_WRAPPER(name, kernel, blue)                                                    \
  void name(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) { \
    RgbToYuvCoefficients k;                                                                   \
    fillRgbToYuv(&k, blue);                                                                   \
    kernel(&k, h, w, src, dst, ss, ds);                                                       \
  }
OV_ENC_WRAPPER(bgrToYUV420P, packed3ToYUV420P, 0)
OV_ENC_WRAPPER(bgraToYUV420P, packed4ToYUV420P, 0)
OV_ENC_WRAPPER(rgbToYUV420P, packed3ToYUV420P, 2)
OV_ENC_WRAPPER(rgbaToYUV420P, packed4ToYUV420P, 2)
#undef OV_ENC_WRAPPER

void yuv420pToPacked3(const YuvToRgbCoefficients* k, int32_t h, int32_t w, const uint8_t* y,
                      const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t ss, int32_t ustep,
                      int32_t vstep, int32_t ds) {
  // The planes come as separate pointers, so the caller must pass ustep and vstep parities that
  // match where u and v point.
  Decoder<3>(k).run(h, w, y, u, v, dst, ss, ustep, vstep, ds);
}

// The decoding wrappers differ in two choices: the blue position given to fillYuvToRgb sets the
// channel order, and the template argument sets the bytes per pixel.
void yuv420pToBGR(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 0);
  decodePlanar<3>(&k, h, w, src, ss, ds, dst);
}
void yuv420pToRGB(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 2);
  decodePlanar<3>(&k, h, w, src, ss, ds, dst);
}
void yuv420pToBGRA(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 0);
  decodePlanar<4>(&k, h, w, src, ss, ds, dst);
}
void yuv420pToRGBA(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  YuvToRgbCoefficients k;
  fillYuvToRgb(&k, 2);
  decodePlanar<4>(&k, h, w, src, ss, ds, dst);
}

}  // extern "C"
