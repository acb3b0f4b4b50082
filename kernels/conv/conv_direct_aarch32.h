// The direct convolution's ARMv7 assembly steps (conv_direct.cpp): the 8-lane groups of the
// 1x1 and 3x3 kernels (convGroup and storeLanes4 of one group, same arguments), the 1x1
// stride-1 rows in steps of 6 pixels and the 3x3 rows that end in groups of 5, picked where
// OV_AARCH32_ASM is 1.
#ifndef KL_CONV_CONV_DIRECT_AARCH32_H
#define KL_CONV_CONV_DIRECT_AARCH32_H

#include <ov/neon.h>

#include <stddef.h>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace kl_conv_detail {

// The 8-lane inner loops of the 1x1 and 3x3 kernels written out: convGroup's loads and
// multiply-adds in the same order, with the 8 accumulators pinned to q8-q15, the tap weights
// alternating between d0-d3 and d4-d7 and the inputs in q4-q7. GCC's register allocation of
// the intrinsics form adds moves and, at stride 2, spills. The sums are the same (VMLA.F32
// rounds its product before the add).
#define KL_MLA8(x, a, b, c, d) \
  "vmla.f32 q8, " x ", " a     \
  "[0]\n\t"                    \
  "vmla.f32 q9, " x ", " a     \
  "[1]\n\t"                    \
  "vmla.f32 q10, " x ", " b    \
  "[0]\n\t"                    \
  "vmla.f32 q11, " x ", " b    \
  "[1]\n\t"                    \
  "vmla.f32 q12, " x ", " c    \
  "[0]\n\t"                    \
  "vmla.f32 q13, " x ", " c    \
  "[1]\n\t"                    \
  "vmla.f32 q14, " x ", " d    \
  "[0]\n\t"                    \
  "vmla.f32 q15, " x ", " d "[1]\n\t"
#define KL_TAP_A(x) "vld1.32 {d0-d3}, [%[w]]!\n\t" KL_MLA8(x, "d0", "d1", "d2", "d3")
#define KL_TAP_B(x) "vld1.32 {d4-d7}, [%[w]]!\n\t" KL_MLA8(x, "d4", "d5", "d6", "d7")
// One kernel row of inputs: 3 taps at stride 1 (q4, q5, q6), or at stride 2 from two
// de-interleaving loads (q4, q5 and q6; q7 is the unused odd half).
#define KL_ROW_S1(inc)                      \
  "vld1.32 {d8-d9}, [%[p]], %[along]\n\t"   \
  "vld1.32 {d10-d11}, [%[p]], %[along]\n\t" \
  "vld1.32 {d12-d13}, [%[p]], %[" inc "]\n\t"
#define KL_ROW_S2(inc)                     \
  "vld2.32 {d8-d11}, [%[p]], %[along]\n\t" \
  "vld2.32 {d12-d15}, [%[p]], %[" inc "]\n\t"
// clang-format off
#define KL_CHANNEL_3x3(ROW) \
  ROW("down") KL_TAP_A("q4") KL_TAP_B("q5") KL_TAP_A("q6") \
  ROW("down") KL_TAP_B("q4") KL_TAP_A("q5") KL_TAP_B("q6") \
  ROW("next") KL_TAP_A("q4") KL_TAP_B("q5") KL_TAP_A("q6")
// clang-format on
// The same 8 lanes for one more pixel, the one after the 4 (a row's last): q2 holds its lanes
// 0..3 and q3 its lanes 4..7, each tap adding the whole weight vector times the pixel's value
// (scalar s), so no weight is loaded twice.
#define KL_TAP_T(x, s)                                                                    \
  "vld1.32 {d0-d3}, [%[w]]!\n\t" KL_MLA8(x, "d0", "d1", "d2", "d3") "vmla.f32 q2, q0, " s \
                                                                    "\n\t"                \
                                                                    "vmla.f32 q3, q1, " s "\n\t"
// A kernel row with the fifth pixel: at stride 1 a fourth load (q7, from 3 floats on) holds its
// last tap; q6 holds the first two (lanes 2, 3). At stride 2 the second de-interleaving load
// holds its first two taps (lane 3 of q6 and q7), and its last one is loaded into d8 once the
// first tap is done with q4. Either load reads no further than the fifth pixel's own taps.
#define KL_ROW_T_S1(inc)                                                                        \
  "vld1.32 {d8-d9}, [%[p]], %[along]\n\t"                                                       \
  "vld1.32 {d10-d11}, [%[p]], %[along]\n\t"                                                     \
  "vld1.32 {d12-d13}, [%[p]], %[along]\n\t"                                                     \
  "vld1.32 {d14-d15}, [%[p]], %[" inc "]\n\t" KL_TAP_T("q4", "d13[0]") KL_TAP_T("q5", "d13[1]") \
      KL_TAP_T("q6", "d15[1]")
#define KL_ROW_T_S2(inc)                                                                 \
  "vld2.32 {d8-d11}, [%[p]], %[along]\n\t"                                               \
  "vld2.32 {d12-d15}, [%[p]], %[eight]\n\t" KL_TAP_T(                                    \
      "q4", "d13[1]") "vld1.32 {d8[0]}, [%[p]], %[" inc "]\n\t" KL_TAP_T("q5", "d15[1]") \
      KL_TAP_T("q6", "d8[0]")
#define KL_CHANNEL_1x1_S1(x, TAP) "vld1.32 {d8-d9}, [%[p]], %[next]\n\t" TAP(x)
#define KL_CHANNEL_1x1_S2(x, TAP) "vld2.32 {d8-d11}, [%[p]], %[next]\n\t" TAP(x)

// Lane j's 4 pixels summed over the n >= 1 channels (arguments as convGroup), plus bias[j],
// stored at out + j * plane (plane in floats).
template <int KS, int S, int R = 0>
static KL_ALWAYS_INLINE void group8Asm(const float* p, int rs, size_t cs, int n, const float* w,
                                       float* out, const float* bias, size_t plane,
                                       float32x4_t sv) {
  constexpr int last = KS - 1;
  const int along = 4 * S, down = 4 * (rs - last), next = 4 * ((int)cs - last * rs - last);
  const int pstep = (int)(4 * plane);
#define KL_ASM_OPERANDS                                                                       \
  : [p] "+r"(p), [w] "+r"(w), [n] "+r"(n), [out] "+r"(out), [bias] "+r"(bias)           \
  : [along] "r"(along), [down] "r"(down), [next] "r"(next), [pstep] "r"(pstep)          \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",     \
    "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31"
#define KL_ZERO8         \
  "vmov.i32 q8, #0\n\t"  \
  "vmov.i32 q9, #0\n\t"  \
  "vmov.i32 q10, #0\n\t" \
  "vmov.i32 q11, #0\n\t" \
  "vmov.i32 q12, #0\n\t" \
  "vmov.i32 q13, #0\n\t" \
  "vmov.i32 q14, #0\n\t" \
  "vmov.i32 q15, #0\n\t"
#define KL_OUT(q, d)                     \
  "vld1.32 {d0[], d1[]}, [%[bias]]!\n\t" \
  "vadd.f32 " q ", " q                   \
  ", q0\n\t"                             \
  "vst1.32 {" d "}, [%[out]], %[pstep]\n\t"
// clang-format off
#define KL_STORE_OUT \
  KL_OUT("q8", "d16-d17") KL_OUT("q9", "d18-d19") KL_OUT("q10", "d20-d21") \
  KL_OUT("q11", "d22-d23") KL_OUT("q12", "d24-d25") KL_OUT("q13", "d26-d27") \
  KL_OUT("q14", "d28-d29") KL_OUT("q15", "d30-d31")
// clang-format on
// The stores through the store rectifier (kl/rectifier_forms.h): ReLU max(x, +0) with q1 zero;
// leaky max(x, 0) + slope * min(x, 0) with the slope in q3 (VMLA.F32 rounds the product first).
#define KL_OUT_RELU(q, d)                \
  "vld1.32 {d0[], d1[]}, [%[bias]]!\n\t" \
  "vadd.f32 " q ", " q                   \
  ", q0\n\t"                             \
  "vmax.f32 " q ", " q                   \
  ", q1\n\t"                             \
  "vst1.32 {" d "}, [%[out]], %[pstep]\n\t"
#define KL_OUT_LEAKY(q, d)               \
  "vld1.32 {d0[], d1[]}, [%[bias]]!\n\t" \
  "vadd.f32 " q ", " q                   \
  ", q0\n\t"                             \
  "vmin.f32 q2, " q                      \
  ", q1\n\t"                             \
  "vmax.f32 " q ", " q                   \
  ", q1\n\t"                             \
  "vmla.f32 " q                          \
  ", q3, q2\n\t"                         \
  "vst1.32 {" d "}, [%[out]], %[pstep]\n\t"
// clang-format off
#define KL_STORE_OUT_WITH(OUT) \
  OUT("q8", "d16-d17") OUT("q9", "d18-d19") OUT("q10", "d20-d21") OUT("q11", "d22-d23") \
  OUT("q12", "d24-d25") OUT("q13", "d26-d27") OUT("q14", "d28-d29") OUT("q15", "d30-d31")
  // clang-format on
  const float slope = vgetq_lane_f32(sv, 0);
  const float* sl = &slope;
#define KL_ASM_OPERANDS_R                                                                     \
  : [p] "+r"(p), [w] "+r"(w), [n] "+r"(n), [out] "+r"(out), [bias] "+r"(bias)           \
  : [along] "r"(along), [down] "r"(down), [next] "r"(next), [pstep] "r"(pstep),         \
    [sl] "r"(sl)                                                                          \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",     \
    "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31"
#define KL_GROUP_ASM_R(LOOP)                                                         \
  if constexpr (R == 1)                                                              \
    asm volatile(KL_ZERO8 LOOP "vmov.i32 q1, #0\n\t" KL_STORE_OUT_WITH(KL_OUT_RELU)  \
                     KL_ASM_OPERANDS_R);                                             \
  else                                                                               \
    asm volatile(KL_ZERO8 LOOP                                                       \
                 "vmov.i32 q1, #0\n\t"                                               \
                 "vld1.32 {d6[], d7[]}, [%[sl]]\n\t" KL_STORE_OUT_WITH(KL_OUT_LEAKY) \
                     KL_ASM_OPERANDS_R);
#define KL_GROUP_ASM(LOOP)                                    \
  if constexpr (R == 0) {                                     \
    (void)sl;                                                 \
    asm volatile(KL_ZERO8 LOOP KL_STORE_OUT KL_ASM_OPERANDS); \
  } else {                                                    \
    KL_GROUP_ASM_R(LOOP)                                      \
  }
  if constexpr (KS == 3 && S == 1) {
    KL_GROUP_ASM("1:\n\t" KL_CHANNEL_3x3(
        KL_ROW_S1) "subs %[n], %[n], #1\n\t"
                   "bne 1b\n\t")
  } else if constexpr (KS == 3 && S == 2) {
    KL_GROUP_ASM("1:\n\t" KL_CHANNEL_3x3(
        KL_ROW_S2) "subs %[n], %[n], #1\n\t"
                   "bne 1b\n\t")
  } else if constexpr (KS == 1 && S == 1) {
    // Two channels per iteration after an odd one.
    KL_GROUP_ASM("tst %[n], #1\n\t" "beq 1f\n\t" KL_CHANNEL_1x1_S1("q4", KL_TAP_A)
                 "subs %[n], %[n], #1\n\t" "beq 2f\n\t"
                 "1:\n\t" KL_CHANNEL_1x1_S1("q4", KL_TAP_A) KL_CHANNEL_1x1_S1("q4", KL_TAP_B)
                 "subs %[n], %[n], #2\n\t" "bne 1b\n\t" "2:\n\t")
  } else {
    static_assert(KS == 1 && S == 2, "no written-out loop for this kernel");
    KL_GROUP_ASM("tst %[n], #1\n\t" "beq 1f\n\t" KL_CHANNEL_1x1_S2("q4", KL_TAP_A)
                 "subs %[n], %[n], #1\n\t" "beq 2f\n\t"
                 "1:\n\t" KL_CHANNEL_1x1_S2("q4", KL_TAP_A) KL_CHANNEL_1x1_S2("q4", KL_TAP_B)
                 "subs %[n], %[n], #2\n\t" "bne 1b\n\t" "2:\n\t")
  }
#undef KL_ASM_OPERANDS
#undef KL_ZERO8
#undef KL_STORE_OUT
#undef KL_GROUP_ASM
#undef KL_OUT
#undef KL_OUT_RELU
#undef KL_OUT_LEAKY
#undef KL_STORE_OUT_WITH
#undef KL_ASM_OPERANDS_R
#undef KL_GROUP_ASM_R
}

// +0 for 16 d registers: the accumulators' starting value.
alignas(16) static const float kZeroD16[32] = {};

// The 1x1 stride-1 rows of an 8-lane block, 6 pixels per step (steps >= 1, n >= 1): each channel
// is one weight load (lanes 0..3 in q0, 4..7 in q1), one load of the 6 pixels (d4-d6) and 12
// multiply-adds into pixel-major accumulators: pixel i's lanes 0..3 in q(4 + i) and 4..7 in
// q(8 + i) for i < 4, pixels 4 and 5 in q12, q13 and q14, q15. Every lane's sum is convGroup's
// (from 0, the channels in order, each product rounded before its add), then the bias and the store
// rectifier R as group8Asm's; the lane stores write each channel's 6 pixels without a transpose.
// p, out: the first pixel of the first step; steps of 6 pixels follow one another.
#define KL_PW6_CHANNEL                  \
  "vld1.32 {d0-d3}, [%[w]]!\n\t"        \
  "vld1.32 {d4-d6}, [%[p]], %[cs4]\n\t" \
  "vmla.f32 q4, q0, d4[0]\n\t"          \
  "vmla.f32 q8, q1, d4[0]\n\t"          \
  "vmla.f32 q5, q0, d4[1]\n\t"          \
  "vmla.f32 q9, q1, d4[1]\n\t"          \
  "vmla.f32 q6, q0, d5[0]\n\t"          \
  "vmla.f32 q10, q1, d5[0]\n\t"         \
  "vmla.f32 q7, q0, d5[1]\n\t"          \
  "vmla.f32 q11, q1, d5[1]\n\t"         \
  "vmla.f32 q12, q0, d6[0]\n\t"         \
  "vmla.f32 q14, q1, d6[0]\n\t"         \
  "vmla.f32 q13, q0, d6[1]\n\t"         \
  "vmla.f32 q15, q1, d6[1]\n\t"
// The 12 accumulators from +0 in two loads of a block of zeros.
#define KL_PW6_ZERO           \
  "vldmia %[z], {d8-d23}\n\t" \
  "vldmia %[z], {d24-d31}\n\t"
#define KL_PW6_BIAS                \
  "vld1.32 {d0-d3}, [%[bias]]\n\t" \
  "vadd.f32 q4, q4, q0\n\t"        \
  "vadd.f32 q5, q5, q0\n\t"        \
  "vadd.f32 q6, q6, q0\n\t"        \
  "vadd.f32 q7, q7, q0\n\t"        \
  "vadd.f32 q12, q12, q0\n\t"      \
  "vadd.f32 q13, q13, q0\n\t"      \
  "vadd.f32 q8, q8, q1\n\t"        \
  "vadd.f32 q9, q9, q1\n\t"        \
  "vadd.f32 q10, q10, q1\n\t"      \
  "vadd.f32 q11, q11, q1\n\t"      \
  "vadd.f32 q14, q14, q1\n\t"      \
  "vadd.f32 q15, q15, q1\n\t"
#define KL_PW6_RELU           \
  "vmov.i32 q2, #0\n\t"       \
  "vmax.f32 q4, q4, q2\n\t"   \
  "vmax.f32 q5, q5, q2\n\t"   \
  "vmax.f32 q6, q6, q2\n\t"   \
  "vmax.f32 q7, q7, q2\n\t"   \
  "vmax.f32 q12, q12, q2\n\t" \
  "vmax.f32 q13, q13, q2\n\t" \
  "vmax.f32 q8, q8, q2\n\t"   \
  "vmax.f32 q9, q9, q2\n\t"   \
  "vmax.f32 q10, q10, q2\n\t" \
  "vmax.f32 q11, q11, q2\n\t" \
  "vmax.f32 q14, q14, q2\n\t" \
  "vmax.f32 q15, q15, q2\n\t"
#define KL_PW6_LEAKY                  \
  "vmov.i32 q2, #0\n\t"               \
  "vld1.32 {d6[], d7[]}, [%[sl]]\n\t" \
  "vmin.f32 q0, q4, q2\n\t"           \
  "vmax.f32 q4, q4, q2\n\t"           \
  "vmla.f32 q4, q3, q0\n\t"           \
  "vmin.f32 q0, q5, q2\n\t"           \
  "vmax.f32 q5, q5, q2\n\t"           \
  "vmla.f32 q5, q3, q0\n\t"           \
  "vmin.f32 q0, q6, q2\n\t"           \
  "vmax.f32 q6, q6, q2\n\t"           \
  "vmla.f32 q6, q3, q0\n\t"           \
  "vmin.f32 q0, q7, q2\n\t"           \
  "vmax.f32 q7, q7, q2\n\t"           \
  "vmla.f32 q7, q3, q0\n\t"           \
  "vmin.f32 q0, q12, q2\n\t"          \
  "vmax.f32 q12, q12, q2\n\t"         \
  "vmla.f32 q12, q3, q0\n\t"          \
  "vmin.f32 q0, q13, q2\n\t"          \
  "vmax.f32 q13, q13, q2\n\t"         \
  "vmla.f32 q13, q3, q0\n\t"          \
  "vmin.f32 q0, q8, q2\n\t"           \
  "vmax.f32 q8, q8, q2\n\t"           \
  "vmla.f32 q8, q3, q0\n\t"           \
  "vmin.f32 q0, q9, q2\n\t"           \
  "vmax.f32 q9, q9, q2\n\t"           \
  "vmla.f32 q9, q3, q0\n\t"           \
  "vmin.f32 q0, q10, q2\n\t"          \
  "vmax.f32 q10, q10, q2\n\t"         \
  "vmla.f32 q10, q3, q0\n\t"          \
  "vmin.f32 q0, q11, q2\n\t"          \
  "vmax.f32 q11, q11, q2\n\t"         \
  "vmla.f32 q11, q3, q0\n\t"          \
  "vmin.f32 q0, q14, q2\n\t"          \
  "vmax.f32 q14, q14, q2\n\t"         \
  "vmla.f32 q14, q3, q0\n\t"          \
  "vmin.f32 q0, q15, q2\n\t"          \
  "vmax.f32 q15, q15, q2\n\t"         \
  "vmla.f32 q15, q3, q0\n\t"
#define KL_PW6_STORE                                        \
  "vst4.32 {d8[0], d10[0], d12[0], d14[0]}, [%[out]]!\n\t"  \
  "vst2.32 {d24[0], d26[0]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d8[1], d10[1], d12[1], d14[1]}, [%[out]]!\n\t"  \
  "vst2.32 {d24[1], d26[1]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d9[0], d11[0], d13[0], d15[0]}, [%[out]]!\n\t"  \
  "vst2.32 {d25[0], d27[0]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d9[1], d11[1], d13[1], d15[1]}, [%[out]]!\n\t"  \
  "vst2.32 {d25[1], d27[1]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d16[0], d18[0], d20[0], d22[0]}, [%[out]]!\n\t" \
  "vst2.32 {d28[0], d30[0]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d16[1], d18[1], d20[1], d22[1]}, [%[out]]!\n\t" \
  "vst2.32 {d28[1], d30[1]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d17[0], d19[0], d21[0], d23[0]}, [%[out]]!\n\t" \
  "vst2.32 {d29[0], d31[0]}, [%[out]], %[pstep]\n\t"        \
  "vst4.32 {d17[1], d19[1], d21[1], d23[1]}, [%[out]]!\n\t" \
  "vst2.32 {d29[1], d31[1]}, [%[out]], %[pstep]\n\t"
// The channel loop of a step: 1, 2 and 4 channels as n's low bits ask, then 8 per pass.
// clang-format off
#define KL_PW6_ANY \
  "mov %[k], %[n]\n\t" \
  "tst %[k], #1\n\t" "beq 2f\n\t" KL_PW6_CHANNEL "subs %[k], %[k], #1\n\t" "beq 5f\n\t" \
  "2:\n\t" "tst %[k], #2\n\t" "beq 3f\n\t" KL_PW6_CHANNEL KL_PW6_CHANNEL \
  "subs %[k], %[k], #2\n\t" "beq 5f\n\t" \
  "3:\n\t" "tst %[k], #4\n\t" "beq 4f\n\t" \
  KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL \
  "subs %[k], %[k], #4\n\t" "beq 5f\n\t" \
  "4:\n\t" KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL \
  KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL \
  "subs %[k], %[k], #8\n\t" "bne 4b\n\t" \
  "5:\n\t"
#define KL_PW6_BY8 \
  "mov %[k], %[n]\n\t" \
  "3:\n\t" KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL \
  KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL KL_PW6_CHANNEL \
  "subs %[k], %[k], #8\n\t" "bne 3b\n\t"
// The next step's input, weights and outputs: back by the channels' steps, on by 6 pixels.
#define KL_PW6_STEP(LOOP, RECT) \
  "1:\n\t" KL_PW6_ZERO LOOP KL_PW6_BIAS RECT KL_PW6_STORE \
  "add %[p], %[p], %[pback]\n\t" "sub %[w], %[w], %[n], lsl #5\n\t" \
  "add %[out], %[out], %[oback]\n\t" \
  "subs %[steps], %[steps], #1\n\t" "bne 1b\n\t"
// clang-format on
template <int R = 0>
static KL_ALWAYS_INLINE void pointwise8x6Asm(const float* p, size_t cs, int n, const float* w,
                                             float* out, const float* bias, size_t plane, int steps,
                                             float32x4_t sv) {
  const int cs4 = (int)(4 * cs), pstep = (int)(4 * plane) - 16;
  const int pback = 24 - n * cs4, oback = 24 - 32 * (int)plane;
  int k;
#define KL_PW6_OPERANDS                                                                   \
  : [p] "+r"(p), [w] "+r"(w), [k] "=&r"(k), [out] "+r"(out), [steps] "+r"(steps)           \
  : [n] "r"(n), [cs4] "r"(cs4), [pstep] "r"(pstep), [bias] "r"(bias), [pback] "r"(pback), \
    [oback] "r"(oback), [z] "r"(kZeroD16)
#define KL_PW6_CLOBBERS                                                                       \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",     \
    "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31"
#define KL_PW6_ASM(LOOP)                                                                        \
  if constexpr (R == 0) {                                                                       \
    asm volatile(KL_PW6_STEP(LOOP, "") KL_PW6_OPERANDS KL_PW6_CLOBBERS);                        \
  } else if constexpr (R == 1) {                                                                \
    asm volatile(KL_PW6_STEP(LOOP, KL_PW6_RELU) KL_PW6_OPERANDS KL_PW6_CLOBBERS);               \
  } else {                                                                                      \
    asm volatile(KL_PW6_STEP(LOOP, KL_PW6_LEAKY) KL_PW6_OPERANDS, [sl] "r"(sl)KL_PW6_CLOBBERS); \
  }
  const float slope = vgetq_lane_f32(sv, 0);
  const float* sl = &slope;
  (void)sl;
  if (n % 8 == 0) {
    KL_PW6_ASM(KL_PW6_BY8)
  } else {
    KL_PW6_ASM(KL_PW6_ANY)
  }
#undef KL_PW6_ASM
#undef KL_PW6_OPERANDS
#undef KL_PW6_CLOBBERS
}
#undef KL_PW6_CHANNEL
#undef KL_PW6_ZERO
#undef KL_PW6_BIAS
#undef KL_PW6_RELU
#undef KL_PW6_LEAKY
#undef KL_PW6_STORE
#undef KL_PW6_STEP
#undef KL_PW6_ANY
#undef KL_PW6_BY8

// group8Asm for a 3x3 kernel plus the pixel after the 4 (out + 4): a row that ends 1 pixel past
// a group of 4 shares that group's weight loads.
template <int S>
static KL_ALWAYS_INLINE void group8Tail1Asm(const float* p, int rs, size_t cs, int n,
                                            const float* w, float* out, const float* bias,
                                            size_t plane) {
  // Floats the pointer moves along a kernel row: 3 loads 1 apart, or 2 and then 8 at stride 2.
  constexpr int adv = S == 1 ? 3 : 10;
  const int along = 4 * S, eight = 32, down = 4 * (rs - adv), next = 4 * ((int)cs - 2 * rs - adv);
  const int pstep = (int)(4 * plane) - 16;
#define KL_ZERO10        \
  "vmov.i32 q2, #0\n\t"  \
  "vmov.i32 q3, #0\n\t"  \
  "vmov.i32 q8, #0\n\t"  \
  "vmov.i32 q9, #0\n\t"  \
  "vmov.i32 q10, #0\n\t" \
  "vmov.i32 q11, #0\n\t" \
  "vmov.i32 q12, #0\n\t" \
  "vmov.i32 q13, #0\n\t" \
  "vmov.i32 q14, #0\n\t" \
  "vmov.i32 q15, #0\n\t"
// Lane j: the 4 pixels, then the fifth from lane j of q2:q3 (its bias already added).
#define KL_OUT_T(q, d, t)                \
  "vld1.32 {d0[], d1[]}, [%[bias]]!\n\t" \
  "vadd.f32 " q ", " q                   \
  ", q0\n\t"                             \
  "vst1.32 {" d                          \
  "}, [%[out]]!\n\t"                     \
  "vst1.32 {" t "}, [%[out]], %[pstep]\n\t"
#define KL_STORE_OUT_T                                                                            \
  "vld1.32 {d0-d3}, [%[bias]]\n\t"                                                                \
  "vadd.f32 q2, q2, q0\n\t"                                                                       \
  "vadd.f32 q3, q3, q1\n\t" KL_OUT_T("q8", "d16-d17", "d4[0]") KL_OUT_T("q9", "d18-d19", "d4[1]") \
      KL_OUT_T("q10", "d20-d21", "d5[0]") KL_OUT_T("q11", "d22-d23", "d5[1]")                     \
          KL_OUT_T("q12", "d24-d25", "d6[0]") KL_OUT_T("q13", "d26-d27", "d6[1]")                 \
              KL_OUT_T("q14", "d28-d29", "d7[0]") KL_OUT_T("q15", "d30-d31", "d7[1]")
#define KL_CHANNEL_T(ROW) ROW("down") ROW("down") ROW("next")
#define KL_GROUP_T_ASM(ROW) \
  asm volatile(KL_ZERO10 "1:\n\t" KL_CHANNEL_T(ROW) "subs %[n], %[n], #1\n\t" "bne 1b\n\t" \
               KL_STORE_OUT_T                                                           \
               : [p] "+r"(p), [w] "+r"(w), [n] "+r"(n), [out] "+r"(out), [bias] "+r"(bias) \
               : [along] "r"(along), [eight] "r"(eight), [down] "r"(down), [next] "r"(next), \
                 [pstep] "r"(pstep)                                                     \
               : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", \
                 "d10", "d11", "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", \
                 "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
  if constexpr (S == 1) {
    (void)eight;
    KL_GROUP_T_ASM(KL_ROW_T_S1)
  } else {
    KL_GROUP_T_ASM(KL_ROW_T_S2)
  }
#undef KL_ZERO10
#undef KL_OUT_T
#undef KL_STORE_OUT_T
#undef KL_CHANNEL_T
#undef KL_GROUP_T_ASM
}
// The groups of 5 (4 + 1) that a 3x3 row of cols pixels ends in on ARM, instead of a row end of
// 1 or 2 pixels on its own: one for 4k + 1 pixels (k >= 1), two for 4k + 2 (k >= 2), else 0.
static inline int endsInFives(int cols) {
  const int e = cols & 3;
  return (unsigned)(e - 1) < 2u && cols >= 5 * e ? e : 0;
}

// Rows of an 8-lane 3x3 block that end in NF groups of 5 (cols = 4k + NF), Cin > 0: each group
// of 5 shares its weight loads between its 4 pixels and the fifth.
template <int S, int NF>
static __attribute__((noinline)) void rowsEndingInFives(const float* buf, int rs, size_t cs,
                                                        int Cin, const float* w, int rows, int cols,
                                                        const float* bias, float* out, int outW,
                                                        size_t plane) {
  const int body = cols - 5 * NF;
  for (int y = 0; y < rows; ++y) {
    const float* t = buf + (size_t)(S * y) * rs;
    float* o = out + (size_t)y * outW;
    int x = 0;
    for (; x < body; x += 4, t += 4 * S)
      group8Asm<3, S>(t, rs, cs, Cin, w, o + x, bias, plane, vdupq_n_f32(0.0f));
#pragma GCC unroll 2
    for (int f = 0; f < NF; ++f, x += 5, t += 5 * S)
      group8Tail1Asm<S>(t, rs, cs, Cin, w, o + x, bias, plane);
  }
}

}  // namespace kl_conv_detail

#endif
