// The 32-pixel grey steps and the channel moves of packed.cpp in ARMv7 assembly, twins of the
// intrinsic steps of packed_neon.h (same signatures); packed_neon.h picks them where
// OV_AARCH32_ASM is 1.
//
// GCC 12 splits each q-register structure load into two with separate address arithmetic and
// moves every narrowed half through a spare register before the store, which costs half again
// as many instructions as the arithmetic itself. The arithmetic is grey16's: widening byte
// multiplies accumulated in 16-bit lanes, then (sum + 128) >> 8 narrowed (VRSHRN), so every
// path gives the same bytes.
#ifndef IMAGEPROC_COLOR_PACKED_AARCH32_H
#define IMAGEPROC_COLOR_PACKED_AARCH32_H

#include <ov/neon.h>

#include <cstdint>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// n32 (a positive multiple of 32) pixels of blue, green, red bytes.
inline void grey32x3Run(const uint8_t* s, uint8_t* d, int32_t n32) {
  __asm__ volatile(
      "vmov.i8     d28, #29                \n"
      "vmov.i8     d29, #150               \n"
      "vmov.i8     d30, #77                \n"
      "1:                                  \n"
      "vld3.8      {d0, d1, d2}, [%0]!     \n"
      "vld3.8      {d3, d4, d5}, [%0]!     \n"
      "vld3.8      {d16, d17, d18}, [%0]!  \n"
      "vld3.8      {d19, d20, d21}, [%0]!  \n"
      "subs        %2, %2, #32             \n"
      "vmull.u8    q11, d0, d28            \n"
      "vmull.u8    q12, d3, d28            \n"
      "vmull.u8    q13, d16, d28           \n"
      "vmull.u8    q3, d19, d28            \n"
      "vmlal.u8    q11, d1, d29            \n"
      "vmlal.u8    q12, d4, d29            \n"
      "vmlal.u8    q13, d17, d29           \n"
      "vmlal.u8    q3, d20, d29            \n"
      "vmlal.u8    q11, d2, d30            \n"
      "vmlal.u8    q12, d5, d30            \n"
      "vmlal.u8    q13, d18, d30           \n"
      "vmlal.u8    q3, d21, d30            \n"
      "vrshrn.i16  d0, q11, #8             \n"
      "vrshrn.i16  d1, q12, #8             \n"
      "vrshrn.i16  d2, q13, #8             \n"
      "vrshrn.i16  d3, q3, #8              \n"
      "vst1.8      {d0, d1, d2, d3}, [%1]! \n"
      "bgt         1b                      \n"
      : "+r"(s), "+r"(d), "+r"(n32)
      :
      : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19",
        "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30");
}

// The 4-byte step: four 8-pixel structure loads fill d0-d15 (one channel per register), the
// weights sit in d24-d26 and the sums in q8-q11. B is the blue byte, 0 (BGRA) or 1 (ABGR).
#define OV_GREY32X4_ASM(b0, g0, r0, b1, g1, r1, b2, g2, r2, b3, g3, r3) \
  "vmov.i8     d24, #29                \n"                              \
  "vmov.i8     d25, #150               \n"                              \
  "vmov.i8     d26, #77                \n"                              \
  "1:                                  \n"                              \
  "vld4.8      {d0, d1, d2, d3}, [%0]! \n"                              \
  "vld4.8      {d4, d5, d6, d7}, [%0]! \n"                              \
  "vld4.8      {d8, d9, d10, d11}, [%0]! \n"                            \
  "vld4.8      {d12, d13, d14, d15}, [%0]! \n"                          \
  "subs        %2, %2, #32             \n"                              \
  "vmull.u8    q8, " b0                                                 \
  ", d24         \n"                                                    \
  "vmull.u8    q9, " b1                                                 \
  ", d24         \n"                                                    \
  "vmull.u8    q10, " b2                                                \
  ", d24        \n"                                                     \
  "vmull.u8    q11, " b3                                                \
  ", d24        \n"                                                     \
  "vmlal.u8    q8, " g0                                                 \
  ", d25         \n"                                                    \
  "vmlal.u8    q9, " g1                                                 \
  ", d25         \n"                                                    \
  "vmlal.u8    q10, " g2                                                \
  ", d25        \n"                                                     \
  "vmlal.u8    q11, " g3                                                \
  ", d25        \n"                                                     \
  "vmlal.u8    q8, " r0                                                 \
  ", d26         \n"                                                    \
  "vmlal.u8    q9, " r1                                                 \
  ", d26         \n"                                                    \
  "vmlal.u8    q10, " r2                                                \
  ", d26        \n"                                                     \
  "vmlal.u8    q11, " r3                                                \
  ", d26        \n"                                                     \
  "vrshrn.i16  d0, q8, #8              \n"                              \
  "vrshrn.i16  d1, q9, #8              \n"                              \
  "vrshrn.i16  d2, q10, #8             \n"                              \
  "vrshrn.i16  d3, q11, #8             \n"                              \
  "vst1.8      {d0, d1, d2, d3}, [%1]! \n"                              \
  "bgt         1b                      \n"

#define OV_GREY32X4_CLOBBERS                                                                       \
  "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", \
      "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25",   \
      "d26"

template <int B>
inline void grey32x4Run(const uint8_t* s, uint8_t* d, int32_t n32) {
  static_assert(B == 0 || B == 1, "blue at byte 0 or 1");
  if (B == 0) {
    __asm__ volatile(
        OV_GREY32X4_ASM("d0", "d1", "d2", "d4", "d5", "d6", "d8", "d9", "d10", "d12", "d13", "d14")
        : "+r"(s), "+r"(d), "+r"(n32)
        :
        : OV_GREY32X4_CLOBBERS);
  } else {
    __asm__ volatile(
        OV_GREY32X4_ASM("d1", "d2", "d3", "d5", "d6", "d7", "d9", "d10", "d11", "d13", "d14", "d15")
        : "+r"(s), "+r"(d), "+r"(n32)
        :
        : OV_GREY32X4_CLOBBERS);
  }
}

#undef OV_GREY32X4_ASM
#undef OV_GREY32X4_CLOBBERS

// Channel moves, 32 pixels per step: four 8-pixel structure loads, an optional exchange of the
// first and third channel registers, four structure stores. A whole block is read before any
// of its bytes is written, so the swaps still work in place.
#define OV_MOVE8(load, fix, store) load fix store
#define OV_MOVE_RUN(name, setup, load, fix, store, ...)                                          \
  inline int32_t name(const uint8_t* s, uint8_t* d, int32_t n) {                                 \
    int32_t n32 = n & ~31;                                                                       \
    if (n32 == 0) return 0;                                                                      \
    __asm__ volatile(setup                                                                       \
                     "1:                                  \n"                                    \
                     "subs        %2, %2, #32             \n" OV_MOVE8(load, fix, store)         \
                         OV_MOVE8(load, fix, store) OV_MOVE8(load, fix, store)                   \
                             OV_MOVE8(load, fix, store) "bgt         1b                      \n" \
                     : "+r"(s), "+r"(d), "+r"(n32)                                               \
                     :                                                                           \
                     : "cc", "memory", __VA_ARGS__);                                             \
    return n & ~31;                                                                              \
  }

#define OV_LD3 "vld3.8      {d0, d1, d2}, [%0]!     \n"
#define OV_LD4 "vld4.8      {d0, d1, d2, d3}, [%0]! \n"
#define OV_ST3 "vst3.8      {d0, d1, d2}, [%1]!     \n"
#define OV_ST4 "vst4.8      {d0, d1, d2, d3}, [%1]! \n"
#define OV_SWAP "vswp        d0, d2                  \n"
#define OV_ALPHA3 "vmov.i8     d3, #255                \n"

OV_MOVE_RUN(swapRB3Run, "", OV_LD3, OV_SWAP, OV_ST3, "d0", "d1", "d2")
OV_MOVE_RUN(channels3To4Run, OV_ALPHA3, OV_LD3, "", OV_ST4, "d0", "d1", "d2", "d3")
OV_MOVE_RUN(channels3To4SwapRBRun, OV_ALPHA3, OV_LD3, OV_SWAP, OV_ST4, "d0", "d1", "d2", "d3")
OV_MOVE_RUN(channels4To3Run, "", OV_LD4, "", OV_ST3, "d0", "d1", "d2", "d3")
OV_MOVE_RUN(channels4To3SwapRBRun, "", OV_LD4, OV_SWAP, OV_ST3, "d0", "d1", "d2", "d3")
OV_MOVE_RUN(swapRB4Run, "", OV_LD4, OV_SWAP, OV_ST4, "d0", "d1", "d2", "d3")
// Alpha first: the three channels load into d1-d3 behind a register of 255.
OV_MOVE_RUN(bgrToABGRRun, "vmov.i8     d0, #255                \n",
            "vld3.8      {d1, d2, d3}, [%0]!     \n", "", OV_ST4, "d0", "d1", "d2", "d3")

#undef OV_MOVE8
#undef OV_MOVE_RUN
#undef OV_LD3
#undef OV_LD4
#undef OV_ST3
#undef OV_ST4
#undef OV_SWAP
#undef OV_ALPHA3

}  // namespace

#endif
