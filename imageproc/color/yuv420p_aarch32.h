// The encoder's 16-pixel rows and the decoder's 8-sample blocks of yuv420p.cpp in ARMv7
// assembly, twins of the intrinsic steps of yuv420p_neon.h (same signatures), which picks them
// where OV_AARCH32_ASM is 1.
#ifndef IMAGEPROC_COLOR_YUV420P_AARCH32_H
#define IMAGEPROC_COLOR_YUV420P_AARCH32_H

#include <ov/neon.h>

#include <cstdint>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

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

}  // namespace

#endif
