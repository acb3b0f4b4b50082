// The 16-pixel steps of yuv420p.cpp's encoder and decoder as they run on ARM: structure loads,
// then widening to 32-bit lanes. Included by yuv420p.cpp after the two structs.
#ifndef IMAGEPROC_COLOR_YUV420P_NEON_H
#define IMAGEPROC_COLOR_YUV420P_NEON_H

namespace {

// The encoder with the library's constants, in 16-bit lanes where the sums allow: each
// coefficient c splits into c1 * 2^16 + c0 (c1 small, 0 <= c0 < 2^16), so that
//   sum + offset = 2^16 * (c1 terms) + (c0 terms + offset),
// the first part from byte multiplies in 16-bit lanes, the second from 16-bit multiplies by
// scalars into 32-bit lanes, of which VADDHN keeps floor(/ 2^16). Both parts' sum is
// floor((sum + offset) / 2^16) exactly (it lies in 0..3855, so the 16-bit lanes hold it even
// where a part alone is negative and wraps), and a shift by 4 gives the byte. The second
// parts lie in 0..2^28 with the offsets added, so nothing overflows 32 bits.
namespace enc16 {

// Luma: 269484 = 4 * 2^16 + 7340, 528482 = 8 * 2^16 + 4194, 102760 = 2^16 + 37224.
inline uint8x8_t luma8(uint8x8_t r, uint8x8_t g, uint8x8_t b, uint16x8_t r16, uint16x8_t g16,
                       uint16x8_t b16, uint32x4_t off, uint16x4_t c) {
  uint16x8_t hi = vmull_u8(r, vdup_n_u8(4));
  hi = vmlal_u8(hi, g, vdup_n_u8(8));
  hi = vaddw_u8(hi, b);
  uint32x4_t l0 = vmull_lane_u16(vget_low_u16(r16), c, 0);
  uint32x4_t l1 = vmull_lane_u16(vget_high_u16(r16), c, 0);
  l0 = vmlal_lane_u16(l0, vget_low_u16(g16), c, 1);
  l1 = vmlal_lane_u16(l1, vget_high_u16(g16), c, 1);
  l0 = vmlal_lane_u16(l0, vget_low_u16(b16), c, 2);
  l1 = vmlal_lane_u16(l1, vget_high_u16(b16), c, 2);
  uint16x8_t sum = vaddq_u16(vcombine_u16(vaddhn_u32(l0, off), vaddhn_u32(l1, off)), hi);
  return vqshrn_n_u16(sum, 4);
}

// Chroma of 8 pixels, coefficients (in the order of p, q, s) +(7 * 2^16 + c[0]),
// -(Q1 * 2^16 + c[1]), -(S1 * 2^16 + c[2]): U takes (b, r, g) with 7/1572, 2/24116, 4/42991;
// V takes (r, g, b) with 7/1572, 5/58195, 1/8912.
template <int Q1, int S1>
inline uint8x8_t chroma8(uint8x8_t p, uint8x8_t q, uint8x8_t s, uint16x8_t p16, uint16x8_t q16,
                         uint16x8_t s16, uint32x4_t off, uint16x4_t c) {
  uint16x8_t hi = vmull_u8(p, vdup_n_u8(7));
  hi = vmlsl_u8(hi, q, vdup_n_u8(Q1));
  hi = S1 == 1 ? vsubw_u8(hi, s) : vmlsl_u8(hi, s, vdup_n_u8(S1));
  uint32x4_t l0 = vmull_lane_u16(vget_low_u16(p16), c, 0);
  uint32x4_t l1 = vmull_lane_u16(vget_high_u16(p16), c, 0);
  l0 = vmlsl_lane_u16(l0, vget_low_u16(q16), c, 1);
  l1 = vmlsl_lane_u16(l1, vget_high_u16(q16), c, 1);
  l0 = vmlsl_lane_u16(l0, vget_low_u16(s16), c, 2);
  l1 = vmlsl_lane_u16(l1, vget_high_u16(s16), c, 2);
  uint16x8_t sum = vaddq_u16(vcombine_u16(vaddhn_u32(l0, off), vaddhn_u32(l1, off)), hi);
  return vqshrn_n_u16(sum, 4);
}

// 16 pixels of 3 or 4 bytes as two halves of 8, blue at byte BP.
template <int Px, int BP>
inline void load2x8(const uint8_t* p, uint8x8_t* r, uint8x8_t* g, uint8x8_t* b) {
  if (Px == 3) {
    uint8x8x3_t a = vld3_u8(p), c = vld3_u8(p + 24);
    r[0] = a.val[2 - BP], g[0] = a.val[1], b[0] = a.val[BP];
    r[1] = c.val[2 - BP], g[1] = c.val[1], b[1] = c.val[BP];
  } else {
    uint8x8x4_t a = vld4_u8(p), c = vld4_u8(p + 32);
    r[0] = a.val[2 - BP], g[0] = a.val[1], b[0] = a.val[BP];
    r[1] = c.val[2 - BP], g[1] = c.val[1], b[1] = c.val[BP];
  }
}

// Row pair j from column 0 in steps of 16; returns the columns done.
template <int Px, int BP>
inline int32_t rows(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* up,
                    uint8_t* vp, int32_t w) {
  const uint32x4_t yoff = vdupq_n_u32(16777216 + 524288), coff = vdupq_n_u32(134217728 + 524288);
  const uint16x4_t cy = {7340, 4194, 37224, 0}, cu = {1572, 24116, 42991, 0};
  const uint16x4_t cv = {1572, 58195, 8912, 0};
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    uint8x8_t r[2], g[2], b[2];
    // Upper row: split into even pixels (index 0) and odd pixels (index 1); the even ones
    // also give the chroma. The interleaving store puts the luma back in pixel order.
    load2x8<Px, BP>(s0 + Px * x, r, g, b);
    uint8x8x2_t ru = vuzp_u8(r[0], r[1]), gu = vuzp_u8(g[0], g[1]), bu = vuzp_u8(b[0], b[1]);
    uint8x8x2_t yy;
    uint16x8_t r16 = vmovl_u8(ru.val[0]), g16 = vmovl_u8(gu.val[0]), b16 = vmovl_u8(bu.val[0]);
    yy.val[0] = luma8(ru.val[0], gu.val[0], bu.val[0], r16, g16, b16, yoff, cy);
    const uint8x8_t u = chroma8<2, 4>(bu.val[0], ru.val[0], gu.val[0], b16, r16, g16, coff, cu);
    const uint8x8_t v = chroma8<5, 1>(ru.val[0], gu.val[0], bu.val[0], r16, g16, b16, coff, cv);
    vst1_u8(up + x / 2, u);
    vst1_u8(vp + x / 2, v);
    yy.val[1] = luma8(ru.val[1], gu.val[1], bu.val[1], vmovl_u8(ru.val[1]), vmovl_u8(gu.val[1]),
                      vmovl_u8(bu.val[1]), yoff, cy);
    vst2_u8(y0 + x, yy);
    // Lower row: luma only, pixels in order.
    load2x8<Px, BP>(s1 + Px * x, r, g, b);
    for (int h = 0; h < 2; ++h) {
      const uint8x8_t l =
          luma8(r[h], g[h], b[h], vmovl_u8(r[h]), vmovl_u8(g[h]), vmovl_u8(b[h]), yoff, cy);
      vst1_u8(y1 + x + 8 * h, l);
    }
  }
  return x;
}

}  // namespace enc16

#if OV_NATIVE_NEON && defined(__arm__)

// enc16::rows in assembly: GCC 12 rebuilds the scalar vectors and spills the channel arrays
// every step. Same arithmetic. Registers: d0-d2 the 16-bit scalars (luma, U, V), d3-d6 the
// bytes 4, 7, 2, 5, q14/q15 the chroma and luma offsets; d8-d13 the channel bytes of 16 pixels
// (d8/d9 byte 0, d10/d11 byte 1, d12/d13 byte 2: pixels 0-7 / 8-15, or even / odd pixels after
// the unzip), q8-q10 red, green, blue widened, q11 the 16-bit part, q12/q13 the 32-bit parts,
// q7 their sum, d7 and d8 the luma out.
#define OV_ENC_LUMA(R, G, B, out)                                                         \
  "vmovl.u8     q8, " R "\n vmovl.u8     q9, " G "\n vmovl.u8     q10, " B                \
  "\n"                                                                                    \
  "vshll.u8     q11, " G ", #3\n vmlal.u8     q11, " R ", d3\n vaddw.u8     q11, q11, " B \
  "\n"                                                                                    \
  "vmull.u16    q12, d16, d0[0]\n vmlal.u16    q12, d18, d0[1]\n"                         \
  "vmlal.u16    q12, d20, d0[2]\n vmull.u16    q13, d17, d0[0]\n"                         \
  "vmlal.u16    q13, d19, d0[1]\n vmlal.u16    q13, d21, d0[2]\n"                         \
  "vaddhn.i32   d14, q12, q15\n vaddhn.i32   d15, q13, q15\n"                             \
  "vadd.i16     q7, q7, q11\n vqshrn.u16   " out ", q7, #4\n"
// The chroma of the even pixels just widened by OV_ENC_LUMA.
#define OV_ENC_CHROMA_TAIL(c, dst)                            \
  "vaddhn.i32   d14, q12, q14\n vaddhn.i32   d15, q13, q14\n" \
  "vadd.i16     q7, q7, q11\n vqshrn.u16   d22, q7, #4\n vst1.8       {d22}, [" dst "]!\n"
#define OV_ENC_U(R, G, B)                                                            \
  "vmull.u8     q11, " B ", d4\n vmlsl.u8     q11, " R ", d5\n vmlsl.u8     q11, " G \
  ", d3\n"                                                                           \
  "vmull.u16    q12, d20, d1[0]\n vmlsl.u16    q12, d16, d1[1]\n"                    \
  "vmlsl.u16    q12, d18, d1[2]\n vmull.u16    q13, d21, d1[0]\n"                    \
  "vmlsl.u16    q13, d17, d1[1]\n vmlsl.u16    q13, d19, d1[2]\n" OV_ENC_CHROMA_TAIL(1, "%[up]")
#define OV_ENC_V(R, G, B)                                                                 \
  "vmull.u8     q11, " R ", d4\n vmlsl.u8     q11, " G ", d6\n vsubw.u8     q11, q11, " B \
  "\n"                                                                                    \
  "vmull.u16    q12, d16, d2[0]\n vmlsl.u16    q12, d18, d2[1]\n"                         \
  "vmlsl.u16    q12, d20, d2[2]\n vmull.u16    q13, d17, d2[0]\n"                         \
  "vmlsl.u16    q13, d19, d2[1]\n vmlsl.u16    q13, d21, d2[2]\n" OV_ENC_CHROMA_TAIL(2, "%[vp]")
#define OV_ENC_LD3(p) "vld3.8 {d8, d10, d12}, [" p "]!\n vld3.8 {d9, d11, d13}, [" p "]!\n"
#define OV_ENC_LD4(p) \
  "vld4.8 {d8, d10, d12, d14}, [" p "]!\n vld4.8 {d9, d11, d13, d15}, [" p "]!\n"
// b0/b1 and r0/r1: the registers of blue and red, pixels 0-7 (even) and 8-15 (odd).
#define OV_ENC_LOOP(load, b0, b1, r0, r1) \
  "vld1.16      {d0, d1, d2}, [%[c]]\n"                                                      \
  "vmov.i8      d3, #4\n vmov.i8      d4, #7\n vmov.i8      d5, #2\n vmov.i8      d6, #5\n"  \
  "vdup.32      q15, %[yoff]\n vdup.32      q14, %[coff]\n"                                  \
  "1:\n" load("%[s0]")                                                                       \
  "vuzp.8       d8, d9\n vuzp.8       d10, d11\n vuzp.8       d12, d13\n"                    \
  OV_ENC_LUMA(r0, "d10", b0, "d7") OV_ENC_U(r0, "d10", b0) OV_ENC_V(r0, "d10", b0)           \
  OV_ENC_LUMA(r1, "d11", b1, "d8") "vst2.8       {d7, d8}, [%[y0]]!\n" load("%[s1]")          \
  OV_ENC_LUMA(r0, "d10", b0, "d7") OV_ENC_LUMA(r1, "d11", b1, "d8")                         \
  "vst1.8       {d7, d8}, [%[y1]]!\n"                                                        \
  "subs         %[n], %[n], #1\n bgt          1b\n"

template <int Px>
inline int32_t Encoder<Px>::rowsFast(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                     uint8_t* up, uint8_t* vp, int32_t w) const {
  int32_t n = w / 16;
  if (!standard || n == 0) return 0;
  static const uint16_t c[12] = {7340, 4194, 37224, 0, 1572, 24116, 42991, 0, 1572, 58195, 8912, 0};
  const uint32_t yoff = 16777216 + 524288, coff = 134217728 + 524288;
#define OV_ENC_ASM(load, b0, b1, r0, r1)                                                          \
  __asm__ volatile(OV_ENC_LOOP(load, b0, b1, r0, r1)                                              \
                   : [s0] "+r"(s0), [s1] "+r"(s1), [y0] "+r"(y0), [y1] "+r"(y1), [up] "+r"(up),   \
                     [vp] "+r"(vp), [n] "+r"(n)                                                   \
                   : [c] "r"(c), [yoff] "r"(yoff), [coff] "r"(coff)                               \
                   : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9",  \
                     "d10", "d11", "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", \
                     "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31")
  if (Px == 3) {
    if (k->blue_pos == 0)
      OV_ENC_ASM(OV_ENC_LD3, "d8", "d9", "d12", "d13");
    else
      OV_ENC_ASM(OV_ENC_LD3, "d12", "d13", "d8", "d9");
  } else {
    if (k->blue_pos == 0)
      OV_ENC_ASM(OV_ENC_LD4, "d8", "d9", "d12", "d13");
    else
      OV_ENC_ASM(OV_ENC_LD4, "d12", "d13", "d8", "d9");
  }
#undef OV_ENC_ASM
  return w & ~15;
}

#undef OV_ENC_LUMA
#undef OV_ENC_CHROMA_TAIL
#undef OV_ENC_U
#undef OV_ENC_V
#undef OV_ENC_LD3
#undef OV_ENC_LD4
#undef OV_ENC_LOOP

#else

template <int Px>
inline int32_t Encoder<Px>::rowsFast(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                     uint8_t* up, uint8_t* vp, int32_t w) const {
  if (!standard) return 0;
  if (k->blue_pos == 0) return enc16::rows<Px, 0>(s0, s1, y0, y1, up, vp, w);
  return enc16::rows<Px, 2>(s0, s1, y0, y1, up, vp, w);
}

#endif

template <int Px>
inline void Encoder<Px>::rows16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                uint8_t* up, uint8_t* vp, int32_t x) const {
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
  uint8x16_t uv =
      ov_color::narrow20(chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
                         chroma4(rl, gl, bl, kVR, kVG, kVB), chroma4(rh, gh, bh, kVR, kVG, kVB));
  vst1_u8(up + x / 2, vget_low_u8(uv));
  vst1_u8(vp + x / 2, vget_high_u8(uv));
  load16(s1 + Px * x, r, g, b);
  vst1q_u8(y1 + x, luma16(r, g, b));
}

#if OV_NATIVE_NEON && defined(__arm__)

// A block of 8 chroma samples and the 2 x 16 pixels they serve, in assembly: GCC 12 keeps
// neither the twelve chroma terms nor the constants in registers here and spills them every
// block. The arithmetic gives the bytes of the equations:
// - Y is loaded split into even and odd pixels, so chroma term lane k serves pixels 2k and
//   2k + 1 as they stand, with no duplication;
// - the chroma terms leave out the rounding 2^19; VADDHN takes the upper half of
//   y * scale + term, which is floor(sum / 2^16) and fits 16 signed bits (|sum| < 2^30 and
//   sum / 2^16 lies in -4300..8600 with these constants); VQRSHRUN #4 then gives
//   clamp(floor((that + 8) / 16)) = clamp((sum + 2^19) >> 20).
// Registers: d0-d5 the three output channels (even | odd), d6-d7 alpha, d8[0] the luma scale,
// d9 the bytes 16, q5-q7 luma (or chroma while the terms form), q8-q13 the terms of the
// channel at byte 0, green, and the channel at byte 2, q14 the halved sums.
#define OV_I420_TERMS_B(lo, hi) "vmul.i32 " lo ", q5, d1[1]\n vmul.i32 " hi ", q6, d1[1]\n"
#define OV_I420_TERMS_R(lo, hi) "vmul.i32 " lo ", q7, d0[0]\n vmul.i32 " hi ", q15, d0[0]\n"
#define OV_I420_CHANNEL(tlo, thi, out)                         \
  "vaddhn.i32   d28, q5, " tlo "\n vaddhn.i32   d29, q6, " thi \
  "\n"                                                         \
  "vqrshrun.s16 " out ", q14, #4\n"
#define OV_I420_HALF(ybytes, o0, o1, o2)                                                      \
  "vmovl.u8     q5, " ybytes                                                                  \
  "\n vmovl.u16    q6, d11\n vmovl.u16    q5, d10\n"                                          \
  "vmul.i32     q5, q5, d8[0]\n vmul.i32     q6, q6, d8[0]\n" OV_I420_CHANNEL("q8", "q9", o0) \
      OV_I420_CHANNEL("q10", "q11", o1) OV_I420_CHANNEL("q12", "q13", o2)
#define OV_I420_ROW(yp, dp, store)                                                                \
  "vld2.8       {d14, d15}, [" yp                                                                 \
  "]!\n"                                                                                          \
  "vqsub.u8     d14, d14, d9\n vqsub.u8     d15, d15, d9\n" OV_I420_HALF("d14", "d0", "d2", "d4") \
      OV_I420_HALF(                                                                               \
          "d15", "d1", "d3",                                                                      \
          "d5") "vzip.8       d0, d1\n vzip.8       d2, d3\n vzip.8       d4, d5\n" store(dp)
#define OV_I420_ST3(dp) "vst3.8 {d0, d2, d4}, [" dp "]!\n vst3.8 {d1, d3, d5}, [" dp "]!\n"
#define OV_I420_ST4(dp) "vst4.8 {d0, d2, d4, d6}, [" dp "]!\n vst4.8 {d1, d3, d5, d7}, [" dp "]!\n"
#define OV_I420_LOOP(terms0, terms2, store) \
  "vdup.32      d8, %[ys]\n vmov.i8      d9, #16\n vmov.i8      q3, #255\n"              \
  "1:\n"                                                                                 \
  "vld1.8       {d4}, [%[u]]!\n vld1.8       {d5}, [%[v]]!\n"                            \
  "vmov.i8      d28, #128\n vld1.32      {d0, d1}, [%[k]]\n"                             \
  "vsubl.u8     q7, d4, d28\n vsubl.u8     q15, d5, d28\n"                               \
  "vmovl.s16    q5, d14\n vmovl.s16    q6, d15\n"                                        \
  "vmovl.s16    q7, d30\n vmovl.s16    q15, d31\n"                                       \
  terms0("q8", "q9")                                                                     \
  "vmul.i32     q10, q7, d0[1]\n vmul.i32     q11, q15, d0[1]\n"                         \
  "vmla.i32     q10, q5, d1[0]\n vmla.i32     q11, q6, d1[0]\n"                          \
  terms2("q12", "q13")                                                                   \
  OV_I420_ROW("%[ya]", "%[da]", store) OV_I420_ROW("%[yb]", "%[db]", store)              \
  "subs         %[n], %[n], #1\n"                                                        \
  "bgt          1b\n"

template <int Px>
inline int32_t Decoder<Px>::blocks8(const uint8_t* ya, const uint8_t* yb, const uint8_t* up,
                                    const uint8_t* vp, uint8_t* da, uint8_t* db,
                                    int32_t half) const {
  int32_t n = half / 8;
  if (!standard || n == 0) return 0;
  const int32_t k[4] = {kVtoR, kVtoG, kUtoG, kUtoB};
#define OV_I420_ASM(terms0, terms2, store)                                                        \
  __asm__ volatile(OV_I420_LOOP(terms0, terms2, store)                                            \
                   : [ya] "+r"(ya), [yb] "+r"(yb), [u] "+r"(up), [v] "+r"(vp), [da] "+r"(da),     \
                     [db] "+r"(db), [n] "+r"(n)                                                   \
                   : [k] "r"(k), [ys] "r"(kYScale)                                                \
                   : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9",  \
                     "d10", "d11", "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", \
                     "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31")
  if (Px == 3) {
    if (bp == 0)
      OV_I420_ASM(OV_I420_TERMS_B, OV_I420_TERMS_R, OV_I420_ST3);
    else
      OV_I420_ASM(OV_I420_TERMS_R, OV_I420_TERMS_B, OV_I420_ST3);
  } else {
    if (bp == 0)
      OV_I420_ASM(OV_I420_TERMS_B, OV_I420_TERMS_R, OV_I420_ST4);
    else
      OV_I420_ASM(OV_I420_TERMS_R, OV_I420_TERMS_B, OV_I420_ST4);
  }
#undef OV_I420_ASM
  return half & ~7;
}

#undef OV_I420_TERMS_B
#undef OV_I420_TERMS_R
#undef OV_I420_CHANNEL
#undef OV_I420_HALF
#undef OV_I420_ROW
#undef OV_I420_ST3
#undef OV_I420_ST4
#undef OV_I420_LOOP

#else

template <int Px>
inline int32_t Decoder<Px>::blocks8(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                    uint8_t*, uint8_t*, int32_t) const {
  return 0;
}

#endif

// y and each chroma term meet in one multiply-accumulate, and the clamp of (sum >> 20) to a
// byte is two saturating narrows: (sum >> 16) to unsigned 16 bits, then (that >> 4) to bytes.
// For negative sums both give 0; otherwise sum >> 16 stays below 2^15, so nothing saturates
// before the second shift and the result is the clamp of sum >> 20.
template <int Px>
inline void Decoder<Px>::row16(const uint8_t* yp, uint8_t* d, const int32x4_t* tr,
                               const int32x4_t* tg, const int32x4_t* tb) const {
  using ov_color::whi;
  using ov_color::wlo;
  // max(Y - 16, 0) as one saturating byte subtract.
  uint8x16_t yy = vqsubq_u8(vld1q_u8(yp), vdupq_n_u8(16));
  uint16x8_t l = wlo(yy), h = whi(yy);
  const int32x4_t y4[4] = {wlo(l), whi(l), wlo(h), whi(h)};
  auto channel = [&](const int32x4_t* t) {
    uint16x4_t a0 = vqshrun_n_s32(vmlaq_s32(t[0], y4[0], ys), 16);
    uint16x4_t a1 = vqshrun_n_s32(vmlaq_s32(t[1], y4[1], ys), 16);
    uint16x4_t a2 = vqshrun_n_s32(vmlaq_s32(t[2], y4[2], ys), 16);
    uint16x4_t a3 = vqshrun_n_s32(vmlaq_s32(t[3], y4[3], ys), 16);
    return vcombine_u8(vqshrn_n_u16(vcombine_u16(a0, a1), 4),
                       vqshrn_n_u16(vcombine_u16(a2, a3), 4));
  };
  const uint8x16_t r = channel(tr);
  const uint8x16_t g = channel(tg);
  const uint8x16_t b = channel(tb);
  store16(d, r, g, b);
}

}  // namespace

#endif
