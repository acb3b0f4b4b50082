// The Winograd product's ARMv7 assembly steps (winograd.cpp): four rows of U against W tiles,
// and against the four tiles of a small input, twins of productBlock<4, W> there (same
// arguments); four rows against the last one to three tiles, twin of productTail<4, n>, and
// against the last eight tiles and one more, twin of the two in turn; the sweep over blocks of
// eight tiles for one to four channels, twin of the narrowBlock<4, 2, C> loop in narrowRows; and
// the F(2x2,3x3) and F(4x4,3x3) output runs, twins of outputRun23 and outputRun43; picked where
// OV_AARCH32_ASM is 1.
#ifndef KL_CONV_WINOGRAD_AARCH32_H
#define KL_CONV_WINOGRAD_AARCH32_H

#include <ov/neon.h>

#include <stddef.h>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// The 4 x 8 and 4 x 4 blocks on ARMv7, where the compiler's allocation of the live vectors costs
// register moves and address arithmetic in every step: rows of U in q0-q3 (lanes = four
// channels), the tiles of V in q4 (and q5) in one load, sums in q8-q15 (q8-q11), the same VMLA
// by lane in the same ascending channel order from +0.
#define KL_WG_MLA8(l0, l1, l2, l3)                    \
  "vmla.f32 q8, q4, " l0 "\n\tvmla.f32 q9, q5, " l0   \
  "\n\t"                                              \
  "vmla.f32 q10, q4, " l1 "\n\tvmla.f32 q11, q5, " l1 \
  "\n\t"                                              \
  "vmla.f32 q12, q4, " l2 "\n\tvmla.f32 q13, q5, " l2 \
  "\n\t"                                              \
  "vmla.f32 q14, q4, " l3 "\n\tvmla.f32 q15, q5, " l3 "\n\t"
#define KL_WG_MLA4(l0, l1, l2, l3)                  \
  "vmla.f32 q8, q4, " l0 "\n\tvmla.f32 q9, q4, " l1 \
  "\n\t"                                            \
  "vmla.f32 q10, q4, " l2 "\n\tvmla.f32 q11, q4, " l3 "\n\t"
#define KL_WG_ZERO8                                                                \
  "vmov.i32 q8, #0\n\tvmov.i32 q9, #0\n\tvmov.i32 q10, #0\n\tvmov.i32 q11, #0\n\t" \
  "vmov.i32 q12, #0\n\tvmov.i32 q13, #0\n\tvmov.i32 q14, #0\n\tvmov.i32 q15, #0\n\t"
#define KL_WG_ZERO4 "vmov.i32 q8, #0\n\tvmov.i32 q9, #0\n\tvmov.i32 q10, #0\n\tvmov.i32 q11, #0\n\t"
#define KL_WG_STORE8                                                         \
  "vst1.32 {d16-d19}, [%[o]], %[os]\n\tvst1.32 {d20-d23}, [%[o]], %[os]\n\t" \
  "vst1.32 {d24-d27}, [%[o]], %[os]\n\tvst1.32 {d28-d31}, [%[o]]\n\t"
#define KL_WG_STORE4                                                         \
  "vst1.32 {d16-d17}, [%[o]], %[os]\n\tvst1.32 {d18-d19}, [%[o]], %[os]\n\t" \
  "vst1.32 {d20-d21}, [%[o]], %[os]\n\tvst1.32 {d22-d23}, [%[o]]\n\t"
// Four channels of the rows (q0-q3, lanes = channels), each against its row of V; AFTER: more
// work on the same rows.
#define KL_WG_STEP4(LOADV, MLA, AFTER)                                                            \
  "vld1.32 {d0-d1}, [%[u0]]!\n\tvld1.32 {d2-d3}, [%[u1]]!\n\t"                                    \
  "vld1.32 {d4-d5}, [%[u2]]!\n\tvld1.32 {d6-d7}, [%[u3]]!\n\t" LOADV MLA(                         \
      "d0[0]", "d2[0]", "d4[0]", "d6[0]") LOADV MLA("d0[1]", "d2[1]", "d4[1]", "d6[1]")           \
      LOADV MLA("d1[0]", "d3[0]", "d5[0]", "d7[0]") LOADV MLA("d1[1]", "d3[1]", "d5[1]", "d7[1]") \
          AFTER
#define KL_WG_STEP1(LOADV, MLA)                                                            \
  "vld1.32 {d0[0]}, [%[u0]]!\n\tvld1.32 {d2[0]}, [%[u1]]!\n\t"                             \
  "vld1.32 {d4[0]}, [%[u2]]!\n\tvld1.32 {d6[0]}, [%[u3]]!\n\t" LOADV MLA("d0[0]", "d2[0]", \
                                                                         "d4[0]", "d6[0]")
// Four channels a step, then the last one to three one at a time.
#define KL_WG_BLOCK(ZERO, STEP4, STEP1, STORE) \
  ZERO "cmp %[n4], #0\n\t"                     \
       "beq 2f\n"                              \
       "1:\n\t" STEP4                          \
       "subs %[n4], %[n4], #1\n\t"             \
       "bne 1b\n"                              \
       "2:\n\t"                                \
       "cmp %[rest], #0\n\t"                   \
       "beq 4f\n"                              \
       "3:\n\t" STEP1                          \
       "subs %[rest], %[rest], #1\n\t"         \
       "bne 3b\n"                              \
       "4:\n\t" STORE

// Four rows by one vector of four tiles where V and the sums are Cin x 4 and 4 x 4 runs (four
// tiles in all): each load of V brings two channels and each load of a row of
// U eight, with the rows in q0-q7 (d0-d3 row 0 ... d12-d15 row 3), V in q8-q11, sums in q12-q15;
// the same VMLA by lane per row in ascending channel order from +0.
#define KL_WG_CH(vq, a, b, c, d)                            \
  "vmla.f32 q12, " vq ", " a "\n\tvmla.f32 q13, " vq ", " b \
  "\n\t"                                                    \
  "vmla.f32 q14, " vq ", " c "\n\tvmla.f32 q15, " vq ", " d "\n\t"
// Channels j and j + 1 of the rows' registers d(4r + j/2), V pair in vq0, vq1.
#define KL_WG_CH2(vq0, vq1, a, b, c, d)             \
  KL_WG_CH(vq0, a "[0]", b "[0]", c "[0]", d "[0]") \
  KL_WG_CH(vq1, a "[1]", b "[1]", c "[1]", d "[1]")
// Four channels: V pairs loaded into q8-q9 and q10-q11, rows' lanes in a..d (channels 0 and 1)
// and e..h (2 and 3).
#define KL_WG_CH4(a, b, c, d, e, f, g, h)     \
  "vld1.32 {d16-d19}, [%[v]]!\n\t" KL_WG_CH2( \
      "q8", "q9", a, b, c, d) "vld1.32 {d20-d23}, [%[v]]!\n\t" KL_WG_CH2("q10", "q11", e, f, g, h)

KL_WINOGRAD_INLINE void productBlock4x1Runs(const float* u, size_t ldu, int Cin, const float* v,
                                            float* out) {
  const float* u0 = u;
  const float* u1 = u0 + ldu;
  const float* u2 = u1 + ldu;
  const float* u3 = u2 + ldu;
  int n16 = Cin >> 4, rest = Cin & 15;
  // Sixteen channels a loop, then eight if Cin & 8, four if Cin & 4, then one at a time.
#define KL_WG_CH8                                                            \
  "vld1.32 {d0-d3}, [%[u0]]!\n\tvld1.32 {d4-d7}, [%[u1]]!\n\t"               \
  "vld1.32 {d8-d11}, [%[u2]]!\n\tvld1.32 {d12-d15}, [%[u3]]!\n\t" KL_WG_CH4( \
      "d0", "d4", "d8", "d12", "d1", "d5", "d9", "d13")                      \
      KL_WG_CH4("d2", "d6", "d10", "d14", "d3", "d7", "d11", "d15")
  __asm__ volatile(
      "vmov.i32 q12, #0\n\tvmov.i32 q13, #0\n\tvmov.i32 q14, #0\n\tvmov.i32 q15, #0\n\t"
      "cmp %[n16], #0\n\t"
      "beq 2f\n"
      "1:\n\t" KL_WG_CH8 KL_WG_CH8
      "subs %[n16], %[n16], #1\n\t"
      "bne 1b\n"
      "2:\n\t"
      "tst %[rest], #8\n\t"
      "beq 6f\n\t" KL_WG_CH8
      "6:\n\t"
      "tst %[rest], #4\n\t"
      "beq 3f\n\t"
      "vld1.32 {d0-d1}, [%[u0]]!\n\tvld1.32 {d4-d5}, [%[u1]]!\n\t"
      "vld1.32 {d8-d9}, [%[u2]]!\n\tvld1.32 {d12-d13}, [%[u3]]!\n\t"
      KL_WG_CH4("d0", "d4", "d8", "d12", "d1", "d5", "d9", "d13")
      "3:\n\t"
      "ands %[rest], %[rest], #3\n\t"
      "beq 5f\n"
      "4:\n\t"
      "vld1.32 {d0[0]}, [%[u0]]!\n\tvld1.32 {d4[0]}, [%[u1]]!\n\t"
      "vld1.32 {d8[0]}, [%[u2]]!\n\tvld1.32 {d12[0]}, [%[u3]]!\n\t"
      "vld1.32 {d16-d17}, [%[v]]!\n\t"
      KL_WG_CH("q8", "d0[0]", "d4[0]", "d8[0]", "d12[0]")
      "subs %[rest], %[rest], #1\n\t"
      "bne 4b\n"
      "5:\n\t"
      "vst1.32 {d24-d27}, [%[o]]!\n\tvst1.32 {d28-d31}, [%[o]]\n\t"
      : [u0] "+r"(u0), [u1] "+r"(u1), [u2] "+r"(u2), [u3] "+r"(u3), [v] "+r"(v), [n16] "+r"(n16),
        [rest] "+r"(rest), [o] "+r"(out)
      :
      : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
        "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24",
        "d25", "d26", "d27", "d28", "d29", "d30", "d31");
}
#undef KL_WG_CH8
#undef KL_WG_CH4
#undef KL_WG_CH2
#undef KL_WG_CH

template <int W>
KL_WINOGRAD_INLINE void productBlock4xW(const float* u, size_t ldu, int Cin, const float* v,
                                        size_t ldv, float* out, size_t ldo) {
  const float* u0 = u;
  const float* u1 = u0 + ldu;
  const float* u2 = u1 + ldu;
  const float* u3 = u2 + ldu;
  int n4 = Cin >> 2, rest = Cin & 3;
  const size_t vs = ldv * sizeof(float), os = ldo * sizeof(float);
#define KL_WG_OPERANDS                                                                         \
  : [u0] "+r"(u0), [u1] "+r"(u1), [u2] "+r"(u2), [u3] "+r"(u3), [v] "+r"(v), [n4] "+r"(n4),   \
    [rest] "+r"(rest), [o] "+r"(out)                                                         \
  : [vs] "r"(vs), [os] "r"(os)                                                               \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", \
    "d29", "d30", "d31"
#define KL_WG_V8 "vld1.32 {d8-d11}, [%[v]], %[vs]\n\t"
#define KL_WG_V4 "vld1.32 {d8-d9}, [%[v]], %[vs]\n\t"
  if constexpr (W == 2)
    __asm__ volatile(KL_WG_BLOCK(KL_WG_ZERO8, KL_WG_STEP4(KL_WG_V8, KL_WG_MLA8, ""),
                                 KL_WG_STEP1(KL_WG_V8, KL_WG_MLA8), KL_WG_STORE8) KL_WG_OPERANDS);
  else
    __asm__ volatile(KL_WG_BLOCK(KL_WG_ZERO4, KL_WG_STEP4(KL_WG_V4, KL_WG_MLA4, ""),
                                 KL_WG_STEP1(KL_WG_V4, KL_WG_MLA4), KL_WG_STORE4) KL_WG_OPERANDS);
#undef KL_WG_V4
#undef KL_WG_OPERANDS
}
// The last n tiles (one to three) of four rows, twin of productTail<4, n> in winograd.cpp (same
// arguments): each four channels of the rows come in transposed by four single-lane VLD4s
// (q0-q3: channel c + j of the four rows), the tiles' values of those channels in q4-q6 (vt
// channel by channel, n floats each), the sums in q8-q10 (lane r = row r) by VMLA by lane in
// ascending channel order from +0; each row's n values go out in one interleaving lane store.
template <int n>
KL_WINOGRAD_INLINE void productTail4xN(const float* u, size_t ldu, int Cin, const float* vt,
                                       float* out, size_t ldo) {
  static_assert(n >= 1 && n <= 3, "one to three tiles");
  const float* u0 = u;
  const float* u1 = u0 + ldu;
  const float* u2 = u1 + ldu;
  const float* u3 = u2 + ldu;
  int n4 = Cin >> 2, rest = Cin & 3;
  const size_t os = ldo * sizeof(float);
#define KL_WG_TAIL(ZERO, LOAD4, MLA4, LOAD1, MLA1, STORE)                      \
  ZERO "cmp %[n4], #0\n\t"                                                     \
       "beq 2f\n"                                                              \
       "1:\n\t"                                                                \
       "vld4.32 {d0[0], d2[0], d4[0], d6[0]}, [%[u0]]!\n\t"                    \
       "vld4.32 {d0[1], d2[1], d4[1], d6[1]}, [%[u1]]!\n\t"                    \
       "vld4.32 {d1[0], d3[0], d5[0], d7[0]}, [%[u2]]!\n\t"                    \
       "vld4.32 {d1[1], d3[1], d5[1], d7[1]}, [%[u3]]!\n\t" LOAD4 MLA4         \
       "subs %[n4], %[n4], #1\n\t"                                             \
       "bne 1b\n"                                                              \
       "2:\n\t"                                                                \
       "cmp %[rest], #0\n\t"                                                   \
       "beq 4f\n"                                                              \
       "3:\n\t"                                                                \
       "vld1.32 {d0[0]}, [%[u0]]!\n\tvld1.32 {d0[1]}, [%[u1]]!\n\t"            \
       "vld1.32 {d1[0]}, [%[u2]]!\n\tvld1.32 {d1[1]}, [%[u3]]!\n\t" LOAD1 MLA1 \
       "subs %[rest], %[rest], #1\n\t"                                         \
       "bne 3b\n"                                                              \
       "4:\n\t" STORE
#define KL_WG_OPERANDS                                                                        \
  : [u0] "+r"(u0), [u1] "+r"(u1), [u2] "+r"(u2), [u3] "+r"(u3), [v] "+r"(vt), [n4] "+r"(n4),  \
    [rest] "+r"(rest), [o] "+r"(out)                                                         \
  : [os] "r"(os)                                                                             \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d12", "d13", "d16", "d17", "d18", "d19", "d20", "d21"
  if constexpr (n == 1)
    __asm__ volatile(KL_WG_TAIL(
        "vmov.i32 q8, #0\n\t", "vld1.32 {d8-d9}, [%[v]]!\n\t",
        "vmla.f32 q8, q0, d8[0]\n\tvmla.f32 q8, q1, d8[1]\n\t"
        "vmla.f32 q8, q2, d9[0]\n\tvmla.f32 q8, q3, d9[1]\n\t",
        "vld1.32 {d8[0]}, [%[v]]!\n\t", "vmla.f32 q8, q0, d8[0]\n\t",
        "vst1.32 {d16[0]}, [%[o]], %[os]\n\tvst1.32 {d16[1]}, [%[o]], %[os]\n\t"
        "vst1.32 {d17[0]}, [%[o]], %[os]\n\tvst1.32 {d17[1]}, [%[o]]\n\t") KL_WG_OPERANDS);
  else if constexpr (n == 2)
    // q4-q5: channels c..c+3, two values each (d8 = channel c's tiles 0 and 1 ...)
    __asm__ volatile(KL_WG_TAIL(
        "vmov.i32 q8, #0\n\tvmov.i32 q9, #0\n\t", "vld1.32 {d8-d11}, [%[v]]!\n\t",
        "vmla.f32 q8, q0, d8[0]\n\tvmla.f32 q9, q0, d8[1]\n\t"
        "vmla.f32 q8, q1, d9[0]\n\tvmla.f32 q9, q1, d9[1]\n\t"
        "vmla.f32 q8, q2, d10[0]\n\tvmla.f32 q9, q2, d10[1]\n\t"
        "vmla.f32 q8, q3, d11[0]\n\tvmla.f32 q9, q3, d11[1]\n\t",
        "vld1.32 {d8}, [%[v]]!\n\t", "vmla.f32 q8, q0, d8[0]\n\tvmla.f32 q9, q0, d8[1]\n\t",
        "vst2.32 {d16[0], d18[0]}, [%[o]], %[os]\n\tvst2.32 {d16[1], d18[1]}, [%[o]], %[os]\n\t"
        "vst2.32 {d17[0], d19[0]}, [%[o]], %[os]\n\tvst2.32 {d17[1], d19[1]}, [%[o]]\n\t")
                         KL_WG_OPERANDS);
  else
    // q4-q6: channels c..c+3, three values each (d8 = c tiles 0 1, d9 = c tile 2, c+1 tile 0 ...)
    __asm__ volatile(KL_WG_TAIL(
        "vmov.i32 q8, #0\n\tvmov.i32 q9, #0\n\tvmov.i32 q10, #0\n\t",
        "vld1.32 {d8-d11}, [%[v]]!\n\tvld1.32 {d12-d13}, [%[v]]!\n\t",
        "vmla.f32 q8, q0, d8[0]\n\tvmla.f32 q9, q0, d8[1]\n\tvmla.f32 q10, q0, d9[0]\n\t"
        "vmla.f32 q8, q1, d9[1]\n\tvmla.f32 q9, q1, d10[0]\n\tvmla.f32 q10, q1, d10[1]\n\t"
        "vmla.f32 q8, q2, d11[0]\n\tvmla.f32 q9, q2, d11[1]\n\tvmla.f32 q10, q2, d12[0]\n\t"
        "vmla.f32 q8, q3, d12[1]\n\tvmla.f32 q9, q3, d13[0]\n\tvmla.f32 q10, q3, d13[1]\n\t",
        "vld1.32 {d8}, [%[v]]!\n\tvld1.32 {d9[0]}, [%[v]]!\n\t",
        "vmla.f32 q8, q0, d8[0]\n\tvmla.f32 q9, q0, d8[1]\n\tvmla.f32 q10, q0, d9[0]\n\t",
        "vst3.32 {d16[0], d18[0], d20[0]}, [%[o]], %[os]\n\t"
        "vst3.32 {d16[1], d18[1], d20[1]}, [%[o]], %[os]\n\t"
        "vst3.32 {d17[0], d19[0], d21[0]}, [%[o]], %[os]\n\t"
        "vst3.32 {d17[1], d19[1], d21[1]}, [%[o]]\n\t") KL_WG_OPERANDS);
#undef KL_WG_OPERANDS
#undef KL_WG_TAIL
}

// Four rows against the last eight tiles and one tail tile after them, twin of
// productBlock<4, 2> followed by productTail<4, 1> (the tail's values channel by channel at vt,
// its sums to out + 8): the 4 x 8 block's steps as in productBlock4xW<2>, then the rows' four
// channels transposed in place (q0-q3: a channel of the four rows each) for the tail tile's
// sums in q6 (lane r = row r, its values in q7), so that the rows are loaded once for both.
KL_WINOGRAD_INLINE void productBlock4x8Tail1(const float* u, size_t ldu, int Cin, const float* v,
                                             size_t ldv, float* out, size_t ldo, const float* vt) {
  const float* u0 = u;
  const float* u1 = u0 + ldu;
  const float* u2 = u1 + ldu;
  const float* u3 = u2 + ldu;
  int n4 = Cin >> 2, rest = Cin & 3;
  const size_t vs = ldv * sizeof(float), os = ldo * sizeof(float);
#define KL_WG_TAIL4                                                    \
  "vtrn.32 q0, q1\n\tvtrn.32 q2, q3\n\tvswp d1, d4\n\tvswp d3, d6\n\t" \
  "vld1.32 {d14-d15}, [%[t]]!\n\t"                                     \
  "vmla.f32 q6, q0, d14[0]\n\tvmla.f32 q6, q1, d14[1]\n\t"             \
  "vmla.f32 q6, q2, d15[0]\n\tvmla.f32 q6, q3, d15[1]\n\t"
// one channel: the four rows' values in q0, lane r = row r
#define KL_WG_TAIL1 \
  "vld1.32 {d0[0]}, [%[u0]]!\n\tvld1.32 {d0[1]}, [%[u1]]!\n\t"                              \
  "vld1.32 {d1[0]}, [%[u2]]!\n\tvld1.32 {d1[1]}, [%[u3]]!\n\t" KL_WG_V8 KL_WG_MLA8(         \
      "d0[0]", "d0[1]", "d1[0]", "d1[1]") "vld1.32 {d14[0]}, [%[t]]!\n\t"                   \
                                          "vmla.f32 q6, q0, d14[0]\n\t"
  __asm__ volatile(
      KL_WG_BLOCK(KL_WG_ZERO8 "vmov.i32 q6, #0\n\t", KL_WG_STEP4(KL_WG_V8, KL_WG_MLA8, KL_WG_TAIL4),
                  KL_WG_TAIL1, KL_WG_STORE8)
      // o is at row 3 of the block: back to row 0, eight tiles on
      "add %[n4], %[os], %[os], lsl #1\n\t"
      "sub %[o], %[o], %[n4]\n\t"
      "add %[o], %[o], #32\n\t"
      "vst1.32 {d12[0]}, [%[o]], %[os]\n\tvst1.32 {d12[1]}, [%[o]], %[os]\n\t"
      "vst1.32 {d13[0]}, [%[o]], %[os]\n\tvst1.32 {d13[1]}, [%[o]]\n\t"
      : [u0] "+r"(u0), [u1] "+r"(u1), [u2] "+r"(u2), [u3] "+r"(u3), [v] "+r"(v), [n4] "+r"(n4),
        [rest] "+r"(rest), [o] "+r"(out), [t] "+r"(vt)
      : [vs] "r"(vs), [os] "r"(os)
      : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
        "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24",
        "d25", "d26", "d27", "d28", "d29", "d30", "d31");
#undef KL_WG_TAIL1
#undef KL_WG_TAIL4
}

// One to four channels (C): rows of U in q0-q3 (lane c = channel c) for the whole sweep over
// blocks of eight tiles, V in q4-q5, sums in q8-q15; the same VMLA by lane in ascending channel
// order from +0 as productBlock4xW<2>. w: the four rows, four floats each.
#define KL_WG_NSTEP(l0, l1, l2, l3) "vld1.32 {d8-d11}, [%[v]], %[vs]\n\t" KL_WG_MLA8(l0, l1, l2, l3)
#define KL_WG_NSTEP0 KL_WG_NSTEP("d0[0]", "d2[0]", "d4[0]", "d6[0]")
#define KL_WG_NSTEP1 KL_WG_NSTEP("d0[1]", "d2[1]", "d4[1]", "d6[1]")
#define KL_WG_NSTEP2 KL_WG_NSTEP("d1[0]", "d3[0]", "d5[0]", "d7[0]")
#define KL_WG_NSTEP3 KL_WG_NSTEP("d1[1]", "d3[1]", "d5[1]", "d7[1]")
#define KL_WG_NSWEEP(STEPS)                                                  \
  "vld1.32 {d0-d3}, [%[w]]!\n\tvld1.32 {d4-d7}, [%[w]]\n"                    \
  "1:\n\t" KL_WG_ZERO8 STEPS                                                 \
  "vst1.32 {d16-d19}, [%[o]], %[os]\n\tvst1.32 {d20-d23}, [%[o]], %[os]\n\t" \
  "vst1.32 {d24-d27}, [%[o]], %[os]\n\tvst1.32 {d28-d31}, [%[o]], %[os]\n\t" \
  "sub %[v], %[v], %[vback]\n\t"                                             \
  "sub %[o], %[o], %[oback]\n\t"                                             \
  "subs %[n], %[n], #1\n\t"                                                  \
  "bne 1b\n\t"

template <int C>
KL_WINOGRAD_INLINE void productSweep4x8Narrow(const float* w, const float* v, size_t ldv,
                                              float* out, size_t ldo, int blocks) {
  static_assert(C >= 1 && C <= 4, "one to four channels");
  const size_t vs = ldv * sizeof(float), os = ldo * sizeof(float);
  // After a block: v has walked C rows of V and out four rows of M; both go back to the next
  // block's first row, eight tiles on.
  const size_t vback = C * vs - 32, oback = 4 * os - 32;
#define KL_WG_OPERANDS                                                                         \
  : [w] "+r"(w), [v] "+r"(v), [o] "+r"(out), [n] "+r"(blocks)                                 \
  : [vs] "r"(vs), [os] "r"(os), [vback] "r"(vback), [oback] "r"(oback)                         \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", \
    "d29", "d30", "d31"
  if constexpr (C == 1)
    __asm__ volatile(KL_WG_NSWEEP(KL_WG_NSTEP0) KL_WG_OPERANDS);
  else if constexpr (C == 2)
    __asm__ volatile(KL_WG_NSWEEP(KL_WG_NSTEP0 KL_WG_NSTEP1) KL_WG_OPERANDS);
  else if constexpr (C == 3)
    __asm__ volatile(KL_WG_NSWEEP(KL_WG_NSTEP0 KL_WG_NSTEP1 KL_WG_NSTEP2) KL_WG_OPERANDS);
  else
    __asm__ volatile(KL_WG_NSWEEP(KL_WG_NSTEP0 KL_WG_NSTEP1 KL_WG_NSTEP2 KL_WG_NSTEP3)
                         KL_WG_OPERANDS);
#undef KL_WG_OPERANDS
}
#undef KL_WG_NSWEEP
#undef KL_WG_NSTEP3
#undef KL_WG_NSTEP2
#undef KL_WG_NSTEP1
#undef KL_WG_NSTEP0
#undef KL_WG_NSTEP

#undef KL_WG_V8
#undef KL_WG_BLOCK
#undef KL_WG_STEP1
#undef KL_WG_STEP4
#undef KL_WG_STORE4
#undef KL_WG_STORE8
#undef KL_WG_ZERO4
#undef KL_WG_ZERO8
#undef KL_WG_MLA4
#undef KL_WG_MLA8

// F(2x2,3x3) output values of runs of four-tile groups, twin of outputRun23 in winograd.cpp
// (same arguments): the sixteen positions of a group in one walk of loads (q0-q3, a row of the
// 4x4 block at a time), the row pass into q4-q7 and q8-q11, the column pass into q0-q1, then
// Y + b (b in q14) and one interleaving store per output row. Every chain from +0 (q15) in
// index order, as the transform's. R: the store rectifier (kl/rectifier_forms.h) on q0-q1 before
// each store, as kl_store_lanes<R>: ReLU max(y, +0); leaky max(y, +0) + slope * min(y, +0), the
// product rounded before the add (slope in q13, q12 scratch).
#define KL_WG_RELU "vmax.f32 q0, q0, q15\n\tvmax.f32 q1, q1, q15\n\t"
#define KL_WG_LEAKY                                                             \
  "vmin.f32 q12, q0, q15\n\tvmax.f32 q0, q0, q15\n\tvmul.f32 q12, q13, q12\n\t" \
  "vadd.f32 q0, q0, q12\n\t"                                                    \
  "vmin.f32 q12, q1, q15\n\tvmax.f32 q1, q1, q15\n\tvmul.f32 q12, q13, q12\n\t" \
  "vadd.f32 q1, q1, q12\n\t"
#define KL_WG_OUT23(RECT)                                                                                                    \
  "vmov.i32 q15, #0\n\t"                                                                                                     \
  "vld1.32 {d28[], d29[]}, [%[b]]\n"                                                                                         \
  "1:\n\t" /* row 0 of the block: fr0 = 0 + m0j */                                                                           \
  "vld1.32 {d0-d1}, [%[m]], %[ps]\n\tvld1.32 {d2-d3}, [%[m]], %[ps]\n\t"                                                     \
  "vld1.32 {d4-d5}, [%[m]], %[ps]\n\tvld1.32 {d6-d7}, [%[m]], %[ps]\n\t"                                                     \
  "vadd.f32 q4, q15, q0\n\tvadd.f32 q5, q15, q1\n\t"                                                                         \
  "vadd.f32 q6, q15, q2\n\tvadd.f32 q7, q15, q3\n\t" /* row 1: fr0 += m1j, fr1 = 0 + m1j */                                  \
  "vld1.32 {d0-d1}, [%[m]], %[ps]\n\tvld1.32 {d2-d3}, [%[m]], %[ps]\n\t"                                                     \
  "vld1.32 {d4-d5}, [%[m]], %[ps]\n\tvld1.32 {d6-d7}, [%[m]], %[ps]\n\t"                                                     \
  "vadd.f32 q4, q4, q0\n\tvadd.f32 q5, q5, q1\n\t"                                                                           \
  "vadd.f32 q6, q6, q2\n\tvadd.f32 q7, q7, q3\n\t"                                                                           \
  "vadd.f32 q8, q15, q0\n\tvadd.f32 q9, q15, q1\n\t"                                                                         \
  "vadd.f32 q10, q15, q2\n\tvadd.f32 q11, q15, q3\n\t" /* row 2: fr0 += m2j, fr1 -= m2j */                                   \
  "vld1.32 {d0-d1}, [%[m]], %[ps]\n\tvld1.32 {d2-d3}, [%[m]], %[ps]\n\t"                                                     \
  "vld1.32 {d4-d5}, [%[m]], %[ps]\n\tvld1.32 {d6-d7}, [%[m]], %[ps]\n\t"                                                     \
  "vadd.f32 q4, q4, q0\n\tvadd.f32 q5, q5, q1\n\t"                                                                           \
  "vadd.f32 q6, q6, q2\n\tvadd.f32 q7, q7, q3\n\t"                                                                           \
  "vsub.f32 q8, q8, q0\n\tvsub.f32 q9, q9, q1\n\t"                                                                           \
  "vsub.f32 q10, q10, q2\n\tvsub.f32 q11, q11, q3\n\t" /* row 3: fr1 -= m3j */                                               \
  "vld1.32 {d0-d1}, [%[m]], %[ps]\n\tvld1.32 {d2-d3}, [%[m]], %[ps]\n\t"                                                     \
  "vld1.32 {d4-d5}, [%[m]], %[ps]\n\tvld1.32 {d6-d7}, [%[m]], %[ps]\n\t"                                                     \
  "vsub.f32 q8, q8, q0\n\tvsub.f32 q9, q9, q1\n\t"                                                                           \
  "vsub.f32 q10, q10, q2\n\tvsub.f32 q11, q11, q3\n\t" /* output rows: y0 = 0 + f0 + f1 + f2, */ /* y1 = 0 + f1 - f2 - f3 */ \
  "vadd.f32 q0, q15, q4\n\tvadd.f32 q1, q15, q5\n\t"                                                                         \
  "vadd.f32 q0, q0, q5\n\tvsub.f32 q1, q1, q6\n\t"                                                                           \
  "vadd.f32 q0, q0, q6\n\tvsub.f32 q1, q1, q7\n\t"                                                                           \
  "vadd.f32 q0, q0, q14\n\tvadd.f32 q1, q1, q14\n\t" RECT                                                                    \
  "vst2.32 {d0-d3}, [%[d0]]!\n\t"                                                                                            \
  "vadd.f32 q0, q15, q8\n\tvadd.f32 q1, q15, q9\n\t"                                                                         \
  "vadd.f32 q0, q0, q9\n\tvsub.f32 q1, q1, q10\n\t"                                                                          \
  "vadd.f32 q0, q0, q10\n\tvsub.f32 q1, q1, q11\n\t"                                                                         \
  "vadd.f32 q0, q0, q14\n\tvadd.f32 q1, q1, q14\n\t" RECT                                                                    \
  "vst2.32 {d0-d3}, [%[d1]]!\n\t"                                                                                            \
  "sub %[m], %[m], %[back]\n\t"                                                                                              \
  "subs %[n], %[n], #1\n\t"                                                                                                  \
  "bne 1b\n\t"
template <int R>
KL_WINOGRAD_INLINE void outputRun23Asm(const float* m, size_t panel, int groups, const float* bias,
                                       float* d0, float* d1, float32x4_t sv) {
  const size_t ps = panel * sizeof(float), back = 16 * ps - 16;
#define KL_WG_OPERANDS                                                                         \
  : [m] "+r"(m), [n] "+r"(groups), [d0] "+r"(d0), [d1] "+r"(d1)                               \
  : [ps] "r"(ps), [back] "r"(back), [b] "r"(bias)                                             \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d28", \
    "d29", "d30", "d31"
  if constexpr (R == KL_STORE_RELU) {
    __asm__ volatile(KL_WG_OUT23(KL_WG_RELU) KL_WG_OPERANDS);
  } else if constexpr (R == KL_STORE_LEAKY) {
    float slope[4];
    vst1q_f32(slope, sv);
    __asm__ volatile("vld1.32 {d26-d27}, [%[s]]\n\t" KL_WG_OUT23(KL_WG_LEAKY)
                     : [m] "+r"(m), [n] "+r"(groups), [d0] "+r"(d0), [d1] "+r"(d1)
                     : [ps] "r"(ps), [back] "r"(back), [b] "r"(bias), [s] "r"(slope)
                     : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9",
                       "d10", "d11", "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20",
                       "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
  } else {
    (void)sv;
    __asm__ volatile(KL_WG_OUT23("") KL_WG_OPERANDS);
  }
#undef KL_WG_OPERANDS
}
#undef KL_WG_OUT23
#undef KL_WG_LEAKY
#undef KL_WG_RELU

// F(4x4,3x3) output values of runs of four-tile groups, twin of outputRun43 in winograd.cpp (same
// arguments; f: the 96-float scratch). Row pass column by column: the six positions of column j
// (i = 0..5, ascending columns walked down the block, the others up, so that one walking pointer
// needs no fix-up) into q1-q6, its four values into q7-q10, stored to f as column j's 64 bytes.
// Column pass per output row u: f's row u of the six columns into q1-q6, the four values into
// q7-q10, then Y + b (b in q11), the store rectifier R as kl_store_lanes<R> (slope in q12, q13
// scratch) and two interleaving stores. Constants 2, 4, 8 in d0-d1, +0 in q15; every chain from
// +0 in index order, the products by lane as the transform's.
// clang-format off
#define KL_WG43_ROWS                                                        \
  "vadd.f32 q7, q15, q1\n\t"  "vadd.f32 q8, q15, q2\n\t"                    \
  "vadd.f32 q9, q15, q2\n\t"  "vadd.f32 q10, q15, q2\n\t"                   \
  "vadd.f32 q7, q7, q2\n\t"   "vsub.f32 q8, q8, q3\n\t"                     \
  "vadd.f32 q9, q9, q3\n\t"   "vsub.f32 q10, q10, q3\n\t"                   \
  "vadd.f32 q7, q7, q3\n\t"   "vmla.f32 q8, q4, d0[0]\n\t"                  \
  "vmla.f32 q9, q4, d0[1]\n\t" "vmla.f32 q10, q4, d1[0]\n\t"                \
  "vadd.f32 q7, q7, q4\n\t"   "vmls.f32 q8, q5, d0[0]\n\t"                  \
  "vmla.f32 q9, q5, d0[1]\n\t" "vmls.f32 q10, q5, d1[0]\n\t"                \
  "vadd.f32 q7, q7, q5\n\t"   "vadd.f32 q10, q10, q6\n\t"
// Column j down the block (positions j, j + 6, ..., j + 30), then on to position j + 31.
#define KL_WG43_DOWN                                                        \
  "vld1.32 {d2-d3}, [%[m]], %[ps6]\n\t"                                     \
  "vld1.32 {d4-d5}, [%[m]], %[ps6]\n\t"                                     \
  "vld1.32 {d6-d7}, [%[m]], %[ps6]\n\t"                                     \
  "vld1.32 {d8-d9}, [%[m]], %[ps6]\n\t"                                     \
  "vld1.32 {d10-d11}, [%[m]], %[ps6]\n\t"                                   \
  "vld1.32 {d12-d13}, [%[m]], %[ps]\n\t"                                    \
  KL_WG43_ROWS                                                              \
  "vstmia %[fp]!, {d14-d21}\n\t"
// Column j up the block (positions j + 30, ..., j), then on to position j + 1.
#define KL_WG43_UP                                                          \
  "vld1.32 {d12-d13}, [%[m]], %[psn6]\n\t"                                  \
  "vld1.32 {d10-d11}, [%[m]], %[psn6]\n\t"                                  \
  "vld1.32 {d8-d9}, [%[m]], %[psn6]\n\t"                                    \
  "vld1.32 {d6-d7}, [%[m]], %[psn6]\n\t"                                    \
  "vld1.32 {d4-d5}, [%[m]], %[psn6]\n\t"                                    \
  "vld1.32 {d2-d3}, [%[m]], %[ps]\n\t"                                      \
  KL_WG43_ROWS                                                              \
  "vstmia %[fp]!, {d14-d21}\n\t"
#define KL_WG43_RELU                                                        \
  "vmax.f32 q7, q7, q15\n\t"  "vmax.f32 q8, q8, q15\n\t"                    \
  "vmax.f32 q9, q9, q15\n\t"  "vmax.f32 q10, q10, q15\n\t"
#define KL_WG43_LEAKY1(Q)                                                   \
  "vmin.f32 q13, " Q ", q15\n\t"  "vmax.f32 " Q ", " Q ", q15\n\t"          \
  "vmul.f32 q13, q12, q13\n\t"    "vadd.f32 " Q ", " Q ", q13\n\t"
#define KL_WG43_LEAKY                                                       \
  KL_WG43_LEAKY1("q7") KL_WG43_LEAKY1("q8") KL_WG43_LEAKY1("q9") KL_WG43_LEAKY1("q10")
// Output row U: row U of the six columns of f (64 bytes apart), its four values, the stores.
#define KL_WG43_OUTROW(U, RECT)                                             \
  "add %[fp], %[f], #" #U " * 16\n\t"                                       \
  "vld1.32 {d2-d3}, [%[fp]], %[s64]\n\t"                                    \
  "vld1.32 {d4-d5}, [%[fp]], %[s64]\n\t"                                    \
  "vld1.32 {d6-d7}, [%[fp]], %[s64]\n\t"                                    \
  "vld1.32 {d8-d9}, [%[fp]], %[s64]\n\t"                                    \
  "vld1.32 {d10-d11}, [%[fp]], %[s64]\n\t"                                  \
  "vld1.32 {d12-d13}, [%[fp]]\n\t"                                          \
  KL_WG43_ROWS                                                              \
  "vadd.f32 q7, q7, q11\n\t"  "vadd.f32 q8, q8, q11\n\t"                    \
  "vadd.f32 q9, q9, q11\n\t"  "vadd.f32 q10, q10, q11\n\t"                  \
  RECT                                                                      \
  "vst4.32 {d14, d16, d18, d20}, [%[d]]!\n\t"                               \
  "vst4.32 {d15, d17, d19, d21}, [%[d]], %[rs]\n\t"
#define KL_WG_OUT43(RECT)                                                   \
  "mov %[fp], %[f]\n\t"                                                     \
  "vld1.32 {d0-d1}, [%[fp]]!\n\t"                                           \
  "vld1.32 {d22-d23}, [%[fp]]!\n\t"                                         \
  "vld1.32 {d24-d25}, [%[fp]]\n\t"                                          \
  "vmov.i32 q15, #0\n"                                                      \
  "1:\n\t"                                                                  \
  "mov %[fp], %[f]\n\t"                                                     \
  KL_WG43_DOWN KL_WG43_UP KL_WG43_DOWN KL_WG43_UP KL_WG43_DOWN KL_WG43_UP   \
  "sub %[m], %[m], %[ps6]\n\t" /* back to the group's start, then the next */ \
  "add %[m], %[m], #16\n\t"                                                 \
  KL_WG43_OUTROW(0, RECT) KL_WG43_OUTROW(1, RECT)                           \
  KL_WG43_OUTROW(2, RECT) KL_WG43_OUTROW(3, RECT)                           \
  "sub %[d], %[d], %[rs], lsl #2\n\t" /* four rows back, the next group */  \
  "sub %[d], %[d], #64\n\t"                                                 \
  "subs %[n], %[n], #1\n\t"                                                 \
  "bne 1b\n\t"
// clang-format on
template <int R>
KL_WINOGRAD_INLINE void outputRun43Asm(const float* m, size_t panel, int groups, const float* bias,
                                       float* d, int OW, float32x4_t sv, float* f) {
  const size_t ps = panel * sizeof(float), ps6 = 6 * ps, psn6 = (size_t)0 - ps6, s64 = 64;
  const size_t rs = (size_t)OW * sizeof(float) - 32;
  // The constants, the bias and the slope, read before f is written.
  const float32x4_t vb = vld1q_dup_f32(bias);
  vst1q_f32(f, float32x4_t{2.0f, 4.0f, 8.0f, 0.0f});
  vst1q_f32(f + 4, vb);
  vst1q_f32(f + 8, sv);
  float* fp;
#define KL_WG43_OPERANDS                                                                       \
  : [m] "+r"(m), [n] "+r"(groups), [d] "+r"(d), [fp] "=&r"(fp)                                \
  : [f] "r"(f), [ps] "r"(ps), [ps6] "r"(ps6), [psn6] "r"(psn6), [s64] "r"(s64), [rs] "r"(rs)  \
  : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", \
    "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", \
    "d25", "d26", "d27", "d30", "d31"
  if constexpr (R == KL_STORE_RELU) {
    __asm__ volatile(KL_WG_OUT43(KL_WG43_RELU) KL_WG43_OPERANDS);
  } else if constexpr (R == KL_STORE_LEAKY) {
    __asm__ volatile(KL_WG_OUT43(KL_WG43_LEAKY) KL_WG43_OPERANDS);
  } else {
    __asm__ volatile(KL_WG_OUT43("") KL_WG43_OPERANDS);
  }
#undef KL_WG43_OPERANDS
}
#undef KL_WG_OUT43
#undef KL_WG43_OUTROW
#undef KL_WG43_LEAKY
#undef KL_WG43_LEAKY1
#undef KL_WG43_RELU
#undef KL_WG43_UP
#undef KL_WG43_DOWN
#undef KL_WG43_ROWS

}  // namespace

#endif
