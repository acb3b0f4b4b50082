// The 16-pixel steps of yuv420p.cpp's encoder and decoder as they run on ARM: structure loads,
// then widening to 32-bit lanes. Included by yuv420p.cpp after the two structs.
#ifndef IMAGEPROC_COLOR_YUV420P_NEON_H
#define IMAGEPROC_COLOR_YUV420P_NEON_H

namespace {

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
    uint8x16_t uv = ov_color::narrow20(
        chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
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
#define OV_I420_CHANNEL(tlo, thi, out)                                                   \
  "vaddhn.i32   d28, q5, " tlo "\n vaddhn.i32   d29, q6, " thi "\n"                      \
  "vqrshrun.s16 " out ", q14, #4\n"
#define OV_I420_HALF(ybytes, o0, o1, o2)                                                 \
  "vmovl.u8     q5, " ybytes "\n vmovl.u16    q6, d11\n vmovl.u16    q5, d10\n"          \
  "vmul.i32     q5, q5, d8[0]\n vmul.i32     q6, q6, d8[0]\n"                            \
  OV_I420_CHANNEL("q8", "q9", o0) OV_I420_CHANNEL("q10", "q11", o1)                      \
  OV_I420_CHANNEL("q12", "q13", o2)
#define OV_I420_ROW(yp, dp, store)                                                       \
  "vld2.8       {d14, d15}, [" yp "]!\n"                                                 \
  "vqsub.u8     d14, d14, d9\n vqsub.u8     d15, d15, d9\n"                              \
  OV_I420_HALF("d14", "d0", "d2", "d4") OV_I420_HALF("d15", "d1", "d3", "d5")            \
  "vzip.8       d0, d1\n vzip.8       d2, d3\n vzip.8       d4, d5\n" store(dp)
#define OV_I420_ST3(dp) "vst3.8 {d0, d2, d4}, [" dp "]!\n vst3.8 {d1, d3, d5}, [" dp "]!\n"
#define OV_I420_ST4(dp) \
  "vst4.8 {d0, d2, d4, d6}, [" dp "]!\n vst4.8 {d1, d3, d5, d7}, [" dp "]!\n"
#define OV_I420_LOOP(terms0, terms2, store)                                              \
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
#define OV_I420_ASM(terms0, terms2, store)                                                 \
  __asm__ volatile(OV_I420_LOOP(terms0, terms2, store)                                     \
                   : [ya] "+r"(ya), [yb] "+r"(yb), [u] "+r"(up), [v] "+r"(vp), [da] "+r"(da), \
                     [db] "+r"(db), [n] "+r"(n)                                            \
                   : [k] "r"(k), [ys] "r"(kYScale)                                         \
                   : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8",  \
                     "d9", "d10", "d11", "d12", "d13", "d14", "d15", "d16", "d17", "d18",  \
                     "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", \
                     "d29", "d30", "d31")
  if (Px == 3) {
    if (bp == 0) OV_I420_ASM(OV_I420_TERMS_B, OV_I420_TERMS_R, OV_I420_ST3);
    else OV_I420_ASM(OV_I420_TERMS_R, OV_I420_TERMS_B, OV_I420_ST3);
  } else {
    if (bp == 0) OV_I420_ASM(OV_I420_TERMS_B, OV_I420_TERMS_R, OV_I420_ST4);
    else OV_I420_ASM(OV_I420_TERMS_R, OV_I420_TERMS_B, OV_I420_ST4);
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
inline int32_t Decoder<Px>::blocks8(const uint8_t*, const uint8_t*, const uint8_t*,
                                    const uint8_t*, uint8_t*, uint8_t*, int32_t) const {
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
