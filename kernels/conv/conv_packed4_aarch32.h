// The depthwise convolution of conv_packed4.cpp on ARMv7: packing and the full-block rows,
// with the steps where the intrinsics fall short in assembly. Twins of packInput and
// blockKernel there (same signatures), picked where OV_AARCH32_ASM is 1; partial blocks still
// run the portable kernel. Both give every output its taps in the same order.
#ifndef KL_CONV_CONV_PACKED4_AARCH32_H
#define KL_CONV_CONV_PACKED4_AARCH32_H

#include <ov/neon.h>

#include <stddef.h>

#include <algorithm>

// blockKernel below calls blockKernelGeneric, which conv_packed4.cpp defines, so this header has
// to be included after that definition.
static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// One source row of NCH planes (1..4) as copyW pixels; lanes of missing channels are zero.
// vst4q interleaves four plane vectors into four pixels in two instructions. The four-plane
// assembly stays in this function: as a function of its own, inlined or not, it changes GCC's
// register allocation of packInputN<4>.
template <int NCH>
inline float* packRow(const float* s0, size_t plane, int copyW, float* d) {
  // The planes lie back to back, so the same row of the next channel is plane floats further on.
  // Pointers for channels from NCH up are not read through; the NCH tests below put zeros in those
  // lanes instead.
  const float* s1 = s0 + plane;
  const float* s2 = s0 + 2 * plane;
  const float* s3 = s0 + 3 * plane;
  const float32x4_t z = vdupq_n_f32(0.0f);
  int x = 0;
  // The assembly ends by stepping back to the last four pixels of the row, so it needs at least
  // four; shorter rows fall through to the scalar loop.
  if (NCH == 4 && copyW >= 4) {
    // Eight pixels a step, then four if left, then the last one to three as the four that
    // end the row (the first of those rewritten with the values they already hold): four
    // plane loads and two VST4 per four pixels, the pointers post-incremented.
    int steps = copyW / 8;
    // Nonzero when four more pixels remain after the steps of eight. With copyW=15 there is one
    // step of eight, then these four, and three pixels are left.
    const int four = copyW & 4;
    // How far to step back so that the last four pixels end exactly at the row's end. copyW=15 has
    // done 12 pixels with 3 left, so back is 4 bytes, one float, and the last load covers pixels
    // 11 to 14. copyW=13 has 1 left, so back is 12 bytes and the load covers 9 to 12. It is 0 when
    // copyW is a multiple of four.
    const int back = (copyW & 3) ? 16 - 4 * (copyW & 3) : 0;  // bytes
    // q0 to q3 take four floats of planes 0 to 3. The first VST4 stores their low halves as pixels
    // 0 and 1, the second their high halves as pixels 2 and 3; q8 to q11 do the same for the next
    // four. The loop tests its count at the bottom, so a count of zero must branch past it. The
    // final step moves each source back by bk bytes but d by four times that, since a pixel is
    // four floats. The memory clobber is needed because the block image is written through a
    // pointer the compiler can't follow.
    __asm__ __volatile__(
        "cmp %[n], #0\n"
        "beq 2f\n"
        "1:\n"
        "vld1.32 {d0-d1}, [%[s0]]!\n"
        "vld1.32 {d2-d3}, [%[s1]]!\n"
        "vld1.32 {d4-d5}, [%[s2]]!\n"
        "vld1.32 {d6-d7}, [%[s3]]!\n"
        "vld1.32 {d16-d17}, [%[s0]]!\n"
        "vld1.32 {d18-d19}, [%[s1]]!\n"
        "vld1.32 {d20-d21}, [%[s2]]!\n"
        "vld1.32 {d22-d23}, [%[s3]]!\n"
        "vst4.32 {d0, d2, d4, d6}, [%[d]]!\n"
        "vst4.32 {d1, d3, d5, d7}, [%[d]]!\n"
        "vst4.32 {d16, d18, d20, d22}, [%[d]]!\n"
        "vst4.32 {d17, d19, d21, d23}, [%[d]]!\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        "2:\n"
        "cmp %[f], #0\n"
        "beq 3f\n"
        "vld1.32 {d0-d1}, [%[s0]]!\n"
        "vld1.32 {d2-d3}, [%[s1]]!\n"
        "vld1.32 {d4-d5}, [%[s2]]!\n"
        "vld1.32 {d6-d7}, [%[s3]]!\n"
        "vst4.32 {d0, d2, d4, d6}, [%[d]]!\n"
        "vst4.32 {d1, d3, d5, d7}, [%[d]]!\n"
        "3:\n"
        "cmp %[bk], #0\n"
        "beq 4f\n"
        "sub %[s0], %[s0], %[bk]\n"
        "sub %[s1], %[s1], %[bk]\n"
        "sub %[s2], %[s2], %[bk]\n"
        "sub %[s3], %[s3], %[bk]\n"
        "sub %[d], %[d], %[bk], lsl #2\n"
        "vld1.32 {d0-d1}, [%[s0]]!\n"
        "vld1.32 {d2-d3}, [%[s1]]!\n"
        "vld1.32 {d4-d5}, [%[s2]]!\n"
        "vld1.32 {d6-d7}, [%[s3]]!\n"
        "vst4.32 {d0, d2, d4, d6}, [%[d]]!\n"
        "vst4.32 {d1, d3, d5, d7}, [%[d]]!\n"
        "4:\n"
        : [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2), [s3] "+r"(s3), [d] "+r"(d), [n] "+r"(steps)
        : [f] "r"(four), [bk] "r"(back)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21",
          "d22", "d23", "cc", "memory");
    // d has moved by exactly copyW pixels even after a step back: for copyW=15 it goes to 12, back
    // to 11 and on to 15. The caller writes the next zeros from here.
    return d;
  }
  // Rows of one to three planes come here, since the assembly loads all four. NCH is a template
  // constant, so the choices between a load and z are settled at compile time.
  for (; x + 4 <= copyW; x += 4) {
    float32x4x4_t q;
    q.val[0] = vld1q_f32(s0);
    q.val[1] = NCH > 1 ? vld1q_f32(s1) : z;
    q.val[2] = NCH > 2 ? vld1q_f32(s2) : z;
    q.val[3] = NCH > 3 ? vld1q_f32(s3) : z;
    // Writes 16 floats, lane i of the four vectors becoming pixel i, the layout the kernels load
    // with one vector per pixel.
    vst4q_f32(d, q);
    s0 += 4;
    s1 += 4;
    s2 += 4;
    s3 += 4;
    d += 16;
  }
  // The last one to three pixels are read singly so that no load passes the end of the source row.
  // A four-plane row shorter than four pixels is handled wholly here, and a copyW of zero or less
  // leaves d unchanged.
  for (; x < copyW; ++x) {
    d[0] = *s0++;
    d[1] = NCH > 1 ? *s1++ : 0.0f;
    d[2] = NCH > 2 ? *s2++ : 0.0f;
    d[3] = NCH > 3 ? *s3++ : 0.0f;
    d += 4;
  }
  return d;
}

// n zero pixels; the pads are a few pixels per row, too short for a call to memset.
inline float* zeroPixels(float* d, size_t n) {
  // n counts pixels of four floats, not floats: n=9 takes two steps of four pixels and one single,
  // 144 bytes in all. The result points just past the zeros, so packing can go on from it.
  const float32x4_t z = vdupq_n_f32(0.0f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4, d += 16) {
    vst1q_f32(d, z);
    vst1q_f32(d + 4, z);
    vst1q_f32(d + 8, z);
    vst1q_f32(d + 12, z);
  }
  for (; i < n; ++i, d += 4) vst1q_f32(d, z);
  return d;
}

// Packs `channels` planes (1..4); lanes of missing channels are zero. A row's right pad and the
// next row's left pad are one run of zeros in the block image, and so are written.
template <int NCH>
void packInputN(const float* src, int H, int W, int padLeft, int padRight, int padTop,
                int padBottom, float* block) {
  // Negative right and bottom pads crop the source, as at stride 2 with W=6 and no padding, where
  // padRight is -1 and five columns are copied. Below, the pad amounts are clamped at zero so that
  // a crop writes no zeros.
  const int copyW = W + std::min(padRight, 0);
  const int copyH = H + std::min(padBottom, 0);
  const size_t right = std::max(padRight, 0);
  const size_t rowPixels = (size_t)padLeft + copyW + right;
  const size_t bottom = (size_t)std::max(padBottom, 0) * rowPixels;
  // Taken from the uncropped H and W, because the source planes keep their full size whatever is
  // copied.
  const size_t plane = (size_t)H * W;
  // With every source row cropped away, only the top and bottom pads are left to write. The
  // general path can't do this: it writes the first row's left pad ahead of the loop and the
  // bottom pad after the last row, and here there is no row.
  if (copyH <= 0) {
    zeroPixels(block, (size_t)padTop * rowPixels + bottom);
    return;
  }
  // The top pad and the first row's left pad are one run, so every turn of the loop starts with d
  // at the row's first source pixel.
  float* d = zeroPixels(block, (size_t)padTop * rowPixels + padLeft);
  for (int y = 0; y < copyH; ++y) {
    d = packRow<NCH>(src + (size_t)y * W, plane, copyW, d);
    // Between rows the run is this row's right pad and the next row's left pad; after the last row
    // it is the right pad and the whole bottom pad. For a 5 x 5 source with pads of 1 before and 2
    // after, the runs are 9 at the top, 25 copied pixels, four gaps of 3 and 18 at the end: 64
    // pixels, the full 8 x 8 image.
    d = zeroPixels(d, right + (y + 1 < copyH ? (size_t)padLeft : bottom));
  }
}

// The last single output of a row, the same for both strides: the nine taps of one pixel
// from the three rows at p, stored one lane per channel plane.
#define KL_DW_TAIL1                   \
  "3:\n"                              \
  "tst %[t], #1\n"                    \
  "beq 4f\n"                          \
  "vld1.32 {d18-d19}, [%[b]]\n"       \
  "mov %[r], %[p]\n"                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"      \
  "vmla.f32 q9, q0, q13\n"            \
  "vmla.f32 q9, q1, q14\n"            \
  "vld1.32 {d26-d27}, [%[r]]\n"       \
  "vmla.f32 q9, q2, q13\n"            \
  "add %[r], %[p], %[st]\n"           \
  "vld1.32 {d26-d29}, [%[r]]!\n"      \
  "vmla.f32 q9, q3, q13\n"            \
  "vmla.f32 q9, q4, q14\n"            \
  "vld1.32 {d26-d27}, [%[r]]\n"       \
  "vmla.f32 q9, q5, q13\n"            \
  "add %[r], %[p], %[st], lsl #1\n"   \
  "vld1.32 {d26-d29}, [%[r]]!\n"      \
  "vmla.f32 q9, q6, q13\n"            \
  "vmla.f32 q9, q7, q14\n"            \
  "vld1.32 {d26-d27}, [%[r]]\n"       \
  "vmla.f32 q9, q8, q13\n"            \
  "mov %[r], %[o]\n"                  \
  "vst1.32 {d18[0]}, [%[r]], %[pl]\n" \
  "vst1.32 {d18[1]}, [%[r]], %[pl]\n" \
  "vst1.32 {d19[0]}, [%[r]], %[pl]\n" \
  "vst1.32 {d19[1]}, [%[r]]\n"        \
  "4:\n"

// Steps shared by both strides. HEAD: the nine weights, then the four-output loop's entry with
// the bias in all four accumulators. STORE4: four outputs transposed into four plane runs.
// PAIR: the loop's end and the entry of the two-output step. STORE2: two outputs to the planes.
#define KL_DW_HEAD               \
  "vld1.32 {d0-d3}, [%[w]]!\n"   \
  "vld1.32 {d4-d7}, [%[w]]!\n"   \
  "vld1.32 {d8-d11}, [%[w]]!\n"  \
  "vld1.32 {d12-d15}, [%[w]]!\n" \
  "vld1.32 {d16-d17}, [%[w]]\n"  \
  "cmp %[n], #0\n"               \
  "beq 2f\n"                     \
  "1:\n"                         \
  "vld1.32 {d18-d19}, [%[b]]\n"  \
  "vmov q10, q9\n"               \
  "vmov q11, q9\n"               \
  "vmov q12, q9\n"               \
  "mov %[r], %[p]\n"

// Call the outputs in q9 to q12 a, b, c, d, with one lane per channel. The two VTRN give {a0 b0 a2
// b2}, {a1 b1 a3 b3}, {c0 d0 c2 d2} and {c1 d1 c3 d3}. Swapping d19 with d22 and d21 with d24 then
// leaves {a0 b0 c0 d0} in q9, and channels 1, 2 and 3 in q10, q11 and q12. r stops being the read
// pointer here and steps through the planes by pl bytes, so the next step must set it from p
// again.
#define KL_DW_STORE4                   \
  "vtrn.32 q9, q10\n"                  \
  "vtrn.32 q11, q12\n"                 \
  "vswp d19, d22\n"                    \
  "vswp d21, d24\n"                    \
  "mov %[r], %[o]\n"                   \
  "vst1.32 {d18-d19}, [%[r]], %[pl]\n" \
  "vst1.32 {d20-d21}, [%[r]], %[pl]\n" \
  "vst1.32 {d22-d23}, [%[r]], %[pl]\n" \
  "vst1.32 {d24-d25}, [%[r]]\n"

// The row macros advance p before this point, so the two-output step starts at the first pixel not
// yet used. Label 2 is also where HEAD jumps when the row has no tile of four; the weights are
// loaded by then, and the later steps rely on them. Bit 1 of t asks for the pair and bit 0, tested
// in TAIL1, for the single output, so a tail of 3 runs both. When the pair is skipped, the branch
// goes to label 3 at the start of TAIL1.
#define KL_DW_PAIR              \
  "add %[o], %[o], #16\n"       \
  "subs %[n], %[n], #1\n"       \
  "bne 1b\n"                    \
  "2:\n"                        \
  "tst %[t], #2\n"              \
  "beq 3f\n"                    \
  "vld1.32 {d18-d19}, [%[b]]\n" \
  "vmov q10, q9\n"              \
  "mov %[r], %[p]\n"

// VZIP turns outputs a and b into {a0 b0 a1 b1} and {a2 b2 a3 b3}, so each D register holds one
// channel's two neighbouring floats and goes to its own plane. VTRN would not do: it pairs channel
// 0 with channel 2 in one register.
#define KL_DW_STORE2               \
  "vzip.32 q9, q10\n"              \
  "mov %[r], %[o]\n"               \
  "vst1.32 {d18}, [%[r]], %[pl]\n" \
  "vst1.32 {d19}, [%[r]], %[pl]\n" \
  "vst1.32 {d20}, [%[r]], %[pl]\n" \
  "vst1.32 {d21}, [%[r]]\n"

// One output row of a full block on ARMv7 (tiles of four, then one of two and one of one as
// the width needs):
// the nine weights (q0-q8, loaded once per row) and four accumulators (q9-q12) stay in
// registers, each VLD1 brings two pixels into q13 and q14 (the intrinsics have no two-register
// load on this target), and two VTRN and two VSWP turn the four pixels into four plane runs.
// Per output the taps go in row-major order after the bias, as in the portable kernel.
#define KL_DW_ROW_S1                                                        \
  KL_DW_HEAD                                                                \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q9, q0, q13\n"                                                  \
  "vmla.f32 q10, q0, q14\n"                                                 \
  "vmla.f32 q9, q1, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q11, q0, q13\n"                                                 \
  "vmla.f32 q10, q1, q13\n"                                                 \
  "vmla.f32 q9, q2, q13\n"                                                  \
  "vmla.f32 q12, q0, q14\n"                                                 \
  "vmla.f32 q11, q1, q14\n"                                                 \
  "vmla.f32 q10, q2, q14\n"                                                 \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q12, q1, q13\n"                                                 \
  "vmla.f32 q11, q2, q13\n"                                                 \
  "vmla.f32 q12, q2, q14\n"                                                 \
  "add %[r], %[p], %[st]\n"                                                 \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q9, q3, q13\n"                                                  \
  "vmla.f32 q10, q3, q14\n"                                                 \
  "vmla.f32 q9, q4, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q11, q3, q13\n"                                                 \
  "vmla.f32 q10, q4, q13\n"                                                 \
  "vmla.f32 q9, q5, q13\n"                                                  \
  "vmla.f32 q12, q3, q14\n"                                                 \
  "vmla.f32 q11, q4, q14\n"                                                 \
  "vmla.f32 q10, q5, q14\n"                                                 \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q12, q4, q13\n"                                                 \
  "vmla.f32 q11, q5, q13\n"                                                 \
  "vmla.f32 q12, q5, q14\n"                                                 \
  "add %[r], %[p], %[st], lsl #1\n"                                         \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q9, q6, q13\n"                                                  \
  "vmla.f32 q10, q6, q14\n"                                                 \
  "vmla.f32 q9, q7, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q11, q6, q13\n"                                                 \
  "vmla.f32 q10, q7, q13\n"                                                 \
  "vmla.f32 q9, q8, q13\n"                                                  \
  "vmla.f32 q12, q6, q14\n"                                                 \
  "vmla.f32 q11, q7, q14\n"                                                 \
  "vmla.f32 q10, q8, q14\n"                                                 \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q12, q7, q13\n"                                                 \
  "vmla.f32 q11, q8, q13\n"                                                 \
  "vmla.f32 q12, q8, q14\n" KL_DW_STORE4 "add %[p], %[p], #64\n" KL_DW_PAIR \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q9, q0, q13\n"                                                  \
  "vmla.f32 q10, q0, q14\n"                                                 \
  "vmla.f32 q9, q1, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q10, q1, q13\n"                                                 \
  "vmla.f32 q9, q2, q13\n"                                                  \
  "vmla.f32 q10, q2, q14\n"                                                 \
  "add %[r], %[p], %[st]\n"                                                 \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q9, q3, q13\n"                                                  \
  "vmla.f32 q10, q3, q14\n"                                                 \
  "vmla.f32 q9, q4, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q10, q4, q13\n"                                                 \
  "vmla.f32 q9, q5, q13\n"                                                  \
  "vmla.f32 q10, q5, q14\n"                                                 \
  "add %[r], %[p], %[st], lsl #1\n"                                         \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q9, q6, q13\n"                                                  \
  "vmla.f32 q10, q6, q14\n"                                                 \
  "vmla.f32 q9, q7, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                            \
  "vmla.f32 q10, q7, q13\n"                                                 \
  "vmla.f32 q9, q8, q13\n"                                                  \
  "vmla.f32 q10, q8, q14\n" KL_DW_STORE2                                    \
  "add %[p], %[p], #32\n"                                                   \
  "add %[o], %[o], #8\n" KL_DW_TAIL1

// Outputs are two pixels apart, so a pixel at an even position inside the tile is tap 2 of one
// output and tap 0 of the next: the second load's q13 goes to q10 with q0 and to q9 with q2. Four
// outputs span nine pixels, read as four loads of two and one of one. That last load must stay
// single, because for outW=4 the image is exactly nine pixels wide and a wider load in the bottom
// row would pass its end. p then moves 128 bytes, eight pixels for four outputs; the pair reads
// five pixels and moves 64 bytes.
#define KL_DW_ROW_S2                                                         \
  KL_DW_HEAD                                                                 \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q9, q0, q13\n"                                                   \
  "vmla.f32 q9, q1, q14\n"                                                   \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q10, q0, q13\n"                                                  \
  "vmla.f32 q9, q2, q13\n"                                                   \
  "vmla.f32 q10, q1, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q11, q0, q13\n"                                                  \
  "vmla.f32 q10, q2, q13\n"                                                  \
  "vmla.f32 q11, q1, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q12, q0, q13\n"                                                  \
  "vmla.f32 q11, q2, q13\n"                                                  \
  "vmla.f32 q12, q1, q14\n"                                                  \
  "vld1.32 {d26-d27}, [%[r]]\n"                                              \
  "vmla.f32 q12, q2, q13\n"                                                  \
  "add %[r], %[p], %[st]\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q9, q3, q13\n"                                                   \
  "vmla.f32 q9, q4, q14\n"                                                   \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q10, q3, q13\n"                                                  \
  "vmla.f32 q9, q5, q13\n"                                                   \
  "vmla.f32 q10, q4, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q11, q3, q13\n"                                                  \
  "vmla.f32 q10, q5, q13\n"                                                  \
  "vmla.f32 q11, q4, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q12, q3, q13\n"                                                  \
  "vmla.f32 q11, q5, q13\n"                                                  \
  "vmla.f32 q12, q4, q14\n"                                                  \
  "vld1.32 {d26-d27}, [%[r]]\n"                                              \
  "vmla.f32 q12, q5, q13\n"                                                  \
  "add %[r], %[p], %[st], lsl #1\n"                                          \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q9, q6, q13\n"                                                   \
  "vmla.f32 q9, q7, q14\n"                                                   \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q10, q6, q13\n"                                                  \
  "vmla.f32 q9, q8, q13\n"                                                   \
  "vmla.f32 q10, q7, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q11, q6, q13\n"                                                  \
  "vmla.f32 q10, q8, q13\n"                                                  \
  "vmla.f32 q11, q7, q14\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q12, q6, q13\n"                                                  \
  "vmla.f32 q11, q8, q13\n"                                                  \
  "vmla.f32 q12, q7, q14\n"                                                  \
  "vld1.32 {d26-d27}, [%[r]]\n"                                              \
  "vmla.f32 q12, q8, q13\n" KL_DW_STORE4 "add %[p], %[p], #128\n" KL_DW_PAIR \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q9, q0, q13\n"                                                   \
  "vmla.f32 q9, q1, q14\n"                                                   \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q10, q0, q13\n"                                                  \
  "vmla.f32 q9, q2, q13\n"                                                   \
  "vmla.f32 q10, q1, q14\n"                                                  \
  "vld1.32 {d26-d27}, [%[r]]\n"                                              \
  "vmla.f32 q10, q2, q13\n"                                                  \
  "add %[r], %[p], %[st]\n"                                                  \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q9, q3, q13\n"                                                   \
  "vmla.f32 q9, q4, q14\n"                                                   \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q10, q3, q13\n"                                                  \
  "vmla.f32 q9, q5, q13\n"                                                   \
  "vmla.f32 q10, q4, q14\n"                                                  \
  "vld1.32 {d26-d27}, [%[r]]\n"                                              \
  "vmla.f32 q10, q5, q13\n"                                                  \
  "add %[r], %[p], %[st], lsl #1\n"                                          \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q9, q6, q13\n"                                                   \
  "vmla.f32 q9, q7, q14\n"                                                   \
  "vld1.32 {d26-d29}, [%[r]]!\n"                                             \
  "vmla.f32 q10, q6, q13\n"                                                  \
  "vmla.f32 q9, q8, q13\n"                                                   \
  "vmla.f32 q10, q7, q14\n"                                                  \
  "vld1.32 {d26-d27}, [%[r]]\n"                                              \
  "vmla.f32 q10, q8, q13\n" KL_DW_STORE2                                     \
  "add %[p], %[p], #64\n"                                                    \
  "add %[o], %[o], #8\n" KL_DW_TAIL1

// Computes one output row for all four channels. p is the first block pixel under the row and out
// the row's start in plane 0. It loads four bias values and stores to four planes whatever the
// width, so it is unfit for partial blocks. No step reads past the last pixel its outputs need: at
// stride 1, four outputs read six pixels, two read four and one reads three.
template <int S>
inline void rowAsm(const float* p, int Wp, const float* wts, const float* bias, float* out,
                   size_t plane, int outW) {
  // outW=7 gives one tile and a tail of 3, which runs as a pair and then a single output. outW=3
  // gives no tile, and the loop is skipped.
  int tiles = outW / 4;
  const int tail = outW % 4;
  // Scratch pointer set inside the assembly: first it walks the three block rows, then the four
  // output planes.
  const float* r;
  const float* w = wts;
  // Both steps are in bytes, since the assembly adds them to addresses: a block pixel is 16 bytes,
  // so Wp=8 makes a row 128 bytes, and a plane of 25 outputs is 100 bytes.
  const int st = 16 * Wp;
  const int pl = (int)(4 * plane);
// One operand list for both strides, so the two row macros must use the same names. r is marked
// early-clobber because it is written while the inputs are still needed, and must not share a
// register with one. p, out, tiles and w are read-write because the assembly moves them. d8 to d15
// must stay in the clobber list: the ARM calling convention makes them callee-saved, and the
// weights q4 to q7 overwrite them.
#define KL_DW_OPERANDS                                                                         \
  : [r] "=&r"(r), [p] "+r"(p), [o] "+r"(out), [n] "+r"(tiles), [w] "+r"(w)                    \
  : [st] "r"(st), [pl] "r"(pl), [b] "r"(bias), [t] "r"(tail)                                   \
  : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13",     \
    "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", \
    "d27", "d28", "d29", "cc", "memory"
  // S is a template constant, so each instantiation runs just one of the two blocks. The labels
  // are numeric and local, so copies inlined into several places do not clash.
  if (S == 1)
    __asm__ __volatile__(KL_DW_ROW_S1 KL_DW_OPERANDS);
  else
    __asm__ __volatile__(KL_DW_ROW_S2 KL_DW_OPERANDS);
#undef KL_DW_OPERANDS
}
#undef KL_DW_ROW_S1
#undef KL_DW_ROW_S2
#undef KL_DW_TAIL1
#undef KL_DW_HEAD
#undef KL_DW_STORE4
#undef KL_DW_PAIR
#undef KL_DW_STORE2

// A full block on ARMv7: every output row through rowAsm.
template <int S>
void blockKernelArm(const float* P, int Wp, int outH, int outW, const float* wts, const float* bias,
                    float* out) {
  // Distance in floats between the output planes; rowAsm turns it into bytes.
  const size_t plane = (size_t)outH * outW;
  // Output row y starts at block row S*y, so at stride 2 output row 3 reads block rows 6, 7 and 8.
  // Rows share no state: each call loads the weights again and writes its own stretch of the four
  // planes.
  for (int y = 0; y < outH; ++y)
    rowAsm<S>(P + 4 * (size_t)(S * y) * Wp, Wp, wts, bias, out + (size_t)y * outW, plane, outW);
}

// Chooses between the assembly and the portable kernel for one block. With C=6 the first block has
// n=4 and runs in assembly, and the second has n=2 and runs blockKernelGeneric.
template <int S>
void blockKernel(const float* P, int Wp, int outH, int outW, const float* wts, const float* bias,
                 int n, float* out) {
  // The assembly has no channel count: with n below 4 it would load bias values and write output
  // planes that the block does not have. Empty or negative output sizes go to the portable kernel,
  // which returns at once.
  if (n == 4 && outH > 0 && outW > 0) {
    blockKernelArm<S>(P, Wp, outH, outW, wts, bias, out);
    return;
  }
  blockKernelGeneric<S>(P, Wp, outH, outW, wts, bias, n, out);
}

// Turns the run-time channel count into the template argument of packInputN, so the per-lane
// choices in packRow are not made again for each pixel.
void packInput(const float* src, int H, int W, int padLeft, int padRight, int padTop, int padBottom,
               int channels, float* block) {
  switch (channels) {
    case 1:
      packInputN<1>(src, H, W, padLeft, padRight, padTop, padBottom, block);
      return;
    case 2:
      packInputN<2>(src, H, W, padLeft, padRight, padTop, padBottom, block);
      return;
    case 3:
      packInputN<3>(src, H, W, padLeft, padRight, padTop, padBottom, block);
      return;
    // Full blocks come here. Any count outside 1 to 3 is treated as four planes and reads all
    // four, so callers must keep channels within 1 to 4, as the block loops do by taking the
    // smaller of 4 and the channels left.
    default:
      packInputN<4>(src, H, W, padLeft, padRight, padTop, padBottom, block);
      return;
  }
}

}  // namespace

#endif
