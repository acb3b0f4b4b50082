// Rotation by 90, 180 and 270 degrees clockwise: a pure permutation of pixels, walked over
// the destination in 64x64 tiles so the rows read and written stay in cache.
#include "work_buffer.h"

#include <imageproc/image_kernels.h>
#include <ov/neon.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// A multiple of 8, so in a full tile of 1- or 2-byte pixels the 8x8 blocks of quarterBlock cover
// everything and its leftover loops have nothing to do.
constexpr int kTile = 64;

// PX is a compile-time size, and memcpy accepts any alignment, which 3-byte pixels need.
template <int PX>
inline void copyPixel(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s, PX);
}

// memcpy keeps unaligned addresses legal. load8 and store8 use the same byte order, so bytes come
// back out in the order they went in.
inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// 8x8 byte transpose through three rounds of 128-bit zips: byte i of source row j (at
// in + j * is) goes to byte j of destination row i (at out + i * os). Rows travel as 64-bit
// lanes so that no half-width vector is needed.
inline __attribute__((always_inline)) void transpose8x8(const uint8_t* in, ptrdiff_t is,
                                                        uint8_t* out, ptrdiff_t os) {
  // Row a goes to the low lane and row b to the high lane. Pairing 0 with 2 and 1 with 3 lets a
  // single zip interleave rows 0 and 1 in val[0] and rows 2 and 3 in val[1].
  auto pair = [&](int a, int b) {
    return vreinterpretq_u8_u64(
        vsetq_lane_u64(load8(in + b * is), vdupq_n_u64(load8(in + a * is)), 1));
  };
  const uint8x16x2_t p = vzipq_u8(pair(0, 2), pair(1, 3));
  const uint8x16x2_t q = vzipq_u8(pair(4, 6), pair(5, 7));
  // r now holds rows 0-3 grouped by column, four bytes per column: columns 0-3 in val[0], 4-7 in
  // val[1]. t holds the same for rows 4-7.
  const uint16x8x2_t r = vzipq_u16(vreinterpretq_u16_u8(p.val[0]), vreinterpretq_u16_u8(p.val[1]));
  const uint16x8x2_t t = vzipq_u16(vreinterpretq_u16_u8(q.val[0]), vreinterpretq_u16_u8(q.val[1]));
  // Joining the four-byte groups of r and t completes the columns: a carries columns 0-3 and b
  // columns 4-7, two per vector.
  const uint32x4x2_t a =
      vzipq_u32(vreinterpretq_u32_u16(r.val[0]), vreinterpretq_u32_u16(t.val[0]));
  const uint32x4x2_t b =
      vzipq_u32(vreinterpretq_u32_u16(r.val[1]), vreinterpretq_u32_u16(t.val[1]));
  const uint64x2_t c0 = vreinterpretq_u64_u32(a.val[0]), c1 = vreinterpretq_u64_u32(a.val[1]);
  const uint64x2_t c2 = vreinterpretq_u64_u32(b.val[0]), c3 = vreinterpretq_u64_u32(b.val[1]);
  // Each 64-bit lane is one whole source column and becomes one destination row. os may be
  // negative, in which case the rows are stored upwards from out.
  store8(out, vgetq_lane_u64(c0, 0));
  store8(out + os, vgetq_lane_u64(c0, 1));
  store8(out + 2 * os, vgetq_lane_u64(c1, 0));
  store8(out + 3 * os, vgetq_lane_u64(c1, 1));
  store8(out + 4 * os, vgetq_lane_u64(c2, 0));
  store8(out + 5 * os, vgetq_lane_u64(c2, 1));
  store8(out + 6 * os, vgetq_lane_u64(c3, 0));
  store8(out + 7 * os, vgetq_lane_u64(c3, 1));
}

// 8x8 transpose of 2-byte pixels (chroma pairs): rows are eight pairs, 16 bytes each.
inline __attribute__((always_inline)) void transposePairs8x8(const uint8_t* in, ptrdiff_t is,
                                                             uint8_t* out, ptrdiff_t os) {
  auto row = [&](int j) { return vreinterpretq_u16_u8(vld1q_u8(in + j * is)); };
  const uint16x8x2_t z0 = vzipq_u16(row(0), row(1)), z1 = vzipq_u16(row(2), row(3));
  const uint16x8x2_t z2 = vzipq_u16(row(4), row(5)), z3 = vzipq_u16(row(6), row(7));
  auto zip32 = [](uint16x8_t a, uint16x8_t b) {
    return vzipq_u32(vreinterpretq_u32_u16(a), vreinterpretq_u32_u16(b));
  };
  // Upper halves: rows 0-3 of two columns each; lower halves: rows 4-7.
  const uint32x4x2_t y0 = zip32(z0.val[0], z1.val[0]), y1 = zip32(z0.val[1], z1.val[1]);
  const uint32x4x2_t y2 = zip32(z2.val[0], z3.val[0]), y3 = zip32(z2.val[1], z3.val[1]);
  // up[k] holds columns 2k and 2k + 1 of source rows 0-3, one column per lane; dn[k] holds the
  // same columns of rows 4-7.
  const uint64x2_t up[4] = {vreinterpretq_u64_u32(y0.val[0]), vreinterpretq_u64_u32(y0.val[1]),
                            vreinterpretq_u64_u32(y1.val[0]), vreinterpretq_u64_u32(y1.val[1])};
  const uint64x2_t dn[4] = {vreinterpretq_u64_u32(y2.val[0]), vreinterpretq_u64_u32(y2.val[1]),
                            vreinterpretq_u64_u32(y3.val[0]), vreinterpretq_u64_u32(y3.val[1])};
  // A destination row is 16 bytes: four pairs from up, then four from dn at offset 8.
  for (int k = 0; k < 4; ++k) {
    store8(out + 2 * k * os, vgetq_lane_u64(up[k], 0));
    store8(out + 2 * k * os + 8, vgetq_lane_u64(dn[k], 0));
    store8(out + (2 * k + 1) * os, vgetq_lane_u64(up[k], 1));
    store8(out + (2 * k + 1) * os + 8, vgetq_lane_u64(dn[k], 1));
  }
}

// Destination rows [r0, r1) x columns [c0, c1) of a quarter turn. 90: dst(r, c) = src(H-1-c, r);
// 270: dst(r, c) = src(c, W-1-r).
template <int PX, bool CW>
void quarterBlock(int H, int W, ptrdiff_t ss, const uint8_t* src, ptrdiff_t ds, uint8_t* dst,
                  int r0, int r1, int c0, int c1) {
  // Needs c1 <= H and r1 <= W, otherwise the mirrored indexes leave the source. The strides are
  // ptrdiff_t so that row offsets are computed at pointer width.
  int r = r0;
  if (PX == 1 || PX == 2) {
    // Whole 8x8 blocks through the byte transpose.
    for (; r + 8 <= r1; r += 8) {
      int c = c0;
      for (; c + 8 <= c1; c += 8) {
        // 90: source rows run upwards from H-1-c; 270: destination rows run upwards.
        const uint8_t* in = CW ? src + (H - 1 - c) * ss + r * PX : src + c * ss + (W - 8 - r) * PX;
        // For 90, in is the source row for column c and a negative stride steps up to the rows for
        // c + 1 onwards. For 270 the source is read downwards and the output is flipped instead:
        // with W = 8 and r = 0, source column 0 lands in destination row 7.
        const ptrdiff_t is = CW ? -ss : ss;
        uint8_t* out = dst + (r + (CW ? 0 : 7)) * ds + c * PX;
        const ptrdiff_t os = CW ? ds : -ds;
        if (PX == 1)
          transpose8x8(in, is, out, os);
        else
          transposePairs8x8(in, is, out, os);
      }
      // The fewer than eight columns left over in these eight rows, pixel by pixel with the same
      // mapping.
      for (int i = 0; i < 8; ++i) {
        uint8_t* d = dst + (r + i) * ds;
        for (int cc = c; cc < c1; ++cc) {
          const uint8_t* s =
              CW ? src + (H - 1 - cc) * ss + (r + i) * PX : src + cc * ss + (W - 1 - r - i) * PX;
          copyPixel<PX>(d + cc * PX, s);
        }
      }
    }
  }
  // The last rows, fewer than eight, for 1- and 2-byte pixels; the whole block for 3- and 4-byte
  // ones.
  for (; r < r1; ++r) {
    uint8_t* d = dst + r * ds;
    for (int c = c0; c < c1; ++c) {
      const uint8_t* s = CW ? src + (H - 1 - c) * ss + r * PX : src + c * ss + (W - 1 - r) * PX;
      copyPixel<PX>(d + c * PX, s);
    }
  }
}

template <int PX, bool CW>
void rotateQuarter(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds,
                   uint8_t* dst) {
  // With dh = 150 and dw = 100 the full tiles cover rows 0-127 and columns 0-63. The bottom strip
  // then takes rows 128-149 over the full width, and the right strip takes columns 64-99 of rows
  // 0-127 only, so the corner is written once.
  const int dh64 = dh / kTile * kTile, dw64 = dw / kTile * kTile;
  for (int r = 0; r < dh64; r += kTile)
    for (int c = 0; c < dw64; c += kTile)
      quarterBlock<PX, CW>(sh, sw, ss, src, ds, dst, r, r + kTile, c, c + kTile);
  if (dh64 < dh) quarterBlock<PX, CW>(sh, sw, ss, src, ds, dst, dh64, dh, 0, dw);
  if (dw64 < dw) quarterBlock<PX, CW>(sh, sw, ss, src, ds, dst, 0, dh64, dw64, dw);
}

// Half turn: each destination row is a source row read backwards.
template <int PX>
void rotateHalf(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds, uint8_t* dst) {
  (void)sw;
  for (int r = 0; r < dh; ++r) {
    // The cast widens the row offset before the multiplication, which could overflow int on large
    // images.
    const uint8_t* s = src + static_cast<ptrdiff_t>(sh - 1 - r) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * ds;
    int c = 0;
    if (PX == 1) {
      for (; c + 16 <= dw; c += 16) {
        // vrev64q reverses each 8-byte half and vextq by 8 swaps the halves, giving a full
        // reversal. With dw = 20 the first step reads source bytes 4-19, and the tail loop copies
        // bytes 3-0.
        const uint8x16_t v = vrev64q_u8(vld1q_u8(s + dw - 16 - c));
        vst1q_u8(d + c, vextq_u8(v, v, 8));
      }
    } else if (PX == 2) {
      for (; c + 8 <= dw; c += 8) {
        // Reversal works on 16-bit lanes, so the two bytes inside a pair keep their order.
        const uint16x8_t v = vrev64q_u16(vreinterpretq_u16_u8(vld1q_u8(s + 2 * (dw - 8 - c))));
        vst1q_u8(d + 2 * c, vextq_u8(vreinterpretq_u8_u16(v), vreinterpretq_u8_u16(v), 8));
      }
    } else if (PX == 4) {
      for (; c + 4 <= dw; c += 4) {
        const uint32x4_t v = vrev64q_u32(vreinterpretq_u32_u8(vld1q_u8(s + 4 * (dw - 4 - c))));
        vst1q_u8(d + 4 * c, vextq_u8(vreinterpretq_u8_u32(v), vreinterpretq_u8_u32(v), 8));
      }
    }
    // The remainder after the vector steps; for 3-byte pixels, the whole row.
    for (; c < dw; ++c) copyPixel<PX>(d + c * PX, s + (dw - 1 - c) * PX);
  }
}

// Strides are in bytes. The source is read while the destination is written, so the two must not
// overlap. An empty size or an angle other than 90, 180 or 270 leaves dst untouched.
template <int PX>
void rotateAny(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds, uint8_t* dst,
               int angle) {
  if (sh < 1 || sw < 1 || dh < 1 || dw < 1) return;
  if (angle == 90)
    rotateQuarter<PX, true>(sh, sw, ss, src, dh, dw, ds, dst);
  else if (angle == 180)
    rotateHalf<PX>(sh, sw, ss, src, dh, dw, ds, dst);
  else if (angle == 270)
    rotateQuarter<PX, false>(sh, sw, ss, src, dh, dw, ds, dst);
}

// Chroma row i of a YUV420P plane: two chroma rows share one buffer row.
inline ptrdiff_t planarRow(int i, ptrdiff_t stride, int half_w) {
  // Even rows start a buffer row and odd rows follow half_w bytes in: with stride 100 and half_w
  // 40, row 3 is at 100 + 40 = 140.
  return static_cast<ptrdiff_t>(i / 2) * stride + static_cast<ptrdiff_t>(i % 2) * half_w;
}
// Equals planarRow(H / 2): for H = 6 there are three U rows, so the offset is stride + half_w.
inline ptrdiff_t planarVOffset(int H, ptrdiff_t stride, int half_w) {
  return static_cast<ptrdiff_t>(H / 4) * stride + static_cast<ptrdiff_t>((H % 4) / 2) * half_w;
}

// sh and dh count all buffer rows, luma plus chroma: sh = 720 means 480 luma rows.
void rotatePlanar(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds, uint8_t* dst,
                  int angle) {
  // Checked up front because the padded path below treats whatever is not 90 or 180 as 270.
  if (angle != 90 && angle != 180 && angle != 270) return;
  const int H = 2 * sh / 3, dH = 2 * dh / 3;
  const int cw = sw / 2, ch = H / 2, dcw = dw / 2, dch = dH / 2;
  const uint8_t* su = src + static_cast<ptrdiff_t>(H) * ss;
  uint8_t* du = dst + static_cast<ptrdiff_t>(dH) * ds;
  const uint8_t* sv = su + planarVOffset(H, ss, cw);
  uint8_t* dv = du + planarVOffset(dH, ds, dcw);
  // Without padding and with an even width, two half rows fill a buffer row exactly, so each
  // chroma plane is contiguous with stride cw and can be rotated directly.
  if (ss == sw && ds == dw) {
    rotateAny<1>(H, sw, ss, src, dH, dw, ds, dst, angle);
    rotateAny<1>(ch, cw, cw, su, dch, dcw, dcw, du, angle);
    rotateAny<1>(ch, cw, cw, sv, dch, dcw, dcw, dv, angle);
    return;
  }
  const size_t plane = static_cast<size_t>(ch) * static_cast<size_t>(cw);
  // The extra byte keeps the request above zero for empty chroma, since malloc(0) may return null
  // and would be marked as a failure. The allocation comes before the first write to dst.
  uint8_t* tmp = static_cast<uint8_t*>(ov_imageproc::workAlloc(plane * 2 + 1));
  if (tmp == nullptr) return;  // nothing written when memory is short
  rotateAny<1>(H, sw, ss, src, dH, dw, ds, dst, angle);
  const uint8_t* splanes[2] = {su, sv};
  uint8_t* dplanes[2] = {du, dv};
  for (int p = 0; p < 2; ++p) {
    uint8_t* t = tmp + p * plane;
    // Packs the plane to stride cw, so the loop below can index it by y * cw + x without regard to
    // shared rows.
    for (int i = 0; i < ch; ++i)
      std::memcpy(t + static_cast<size_t>(i) * cw, splanes[p] + planarRow(i, ss, cw), cw);
    for (int r = 0; r < dch; ++r) {
      uint8_t* d = dplanes[p] + planarRow(r, ds, dcw);
      for (int c = 0; c < dcw; ++c) {
        int y, x;
        // y and x are the source row and column, by the same mapping as quarterBlock and
        // rotateHalf.
        if (angle == 90) {
          y = ch - 1 - c;
          x = r;
        } else if (angle == 180) {
          y = ch - 1 - r;
          x = cw - 1 - c;
        } else {
          y = c;
          x = cw - 1 - r;
        }
        d[c] = t[static_cast<size_t>(y) * cw + x];
      }
    }
  }
  std::free(tmp);
}

}  // namespace

extern "C" {

void rotatePlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                 int32_t ds, uint8_t* dst, int32_t angle) {
  rotateAny<1>(sh, sw, ss, src, dh, dw, ds, dst, angle);
}
// 3-byte pixels have no vector path here, so every angle copies pixel by pixel.
void rotate3Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                     int32_t ds, uint8_t* dst, int32_t angle) {
  rotateAny<3>(sh, sw, ss, src, dh, dw, ds, dst, angle);
}
// Only the half turn is vectorised for 4-byte pixels; quarter turns gain from the tiling alone.
void rotate4Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                     int32_t ds, uint8_t* dst, int32_t angle) {
  rotateAny<4>(sh, sw, ss, src, dh, dw, ds, dst, angle);
}
// Here ss and ds count pixels, unlike the byte strides of the other entries, hence the factor of
// 4.
void rotate32BitPixels(int32_t sh, int32_t sw, int32_t ss, const uint32_t* src, int32_t dh,
                       int32_t dw, int32_t ds, uint32_t* dst, int32_t angle) {
  rotateAny<4>(sh, sw, ss * 4, reinterpret_cast<const uint8_t*>(src), dh, dw, ds * 4,
               reinterpret_cast<uint8_t*>(dst), angle);
}
void rotateYuv420(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                  int32_t ds, uint8_t* dst, int32_t angle, int32_t planar) {
  if (planar != 0) {
    rotatePlanar(sh, sw, ss, src, dh, dw, ds, dst, angle);
    return;
  }
  if (angle != 90 && angle != 180 && angle != 270) return;
  const int H = 2 * sh / 3, dH = 2 * dh / 3;
  rotateAny<1>(H, sw, ss, src, dH, dw, ds, dst, angle);
  // Interleaved chroma moves as 2-byte pixels, so each pair stays together. It has half the luma's
  // rows and columns but the same byte stride: 640x480 luma gives 240 rows of 320 pairs.
  rotateAny<2>(H / 2, sw / 2, ss, src + static_cast<ptrdiff_t>(H) * ss, dH / 2, dw / 2, ds,
               dst + static_cast<ptrdiff_t>(dH) * ds, angle);
}

}  // extern "C"
