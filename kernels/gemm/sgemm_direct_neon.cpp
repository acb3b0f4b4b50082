// Products with few rows, little depth or few columns: the convolutions of the first layers
// (4 x 76800 x 9), the small Winograd products (10 x 140 x 10) and the deep layers with tiny
// planes (80 x 16 x 720). There, packing B into panels and the blocked driver's tile glue cost
// more than the products, so A is packed once into the workspace, B is read in place row by
// row, and each 4 x 8 tile of C keeps its accumulators in registers from its first k to its
// write-back.
//
// The values are the blocked path's, bit for bit. Every element is +0 plus its products in
// ascending k, each rounded before its add (VMLA.F32 in both paths). The blocked path also adds
// the products of its zero padding (k up to a multiple of 4 and at least 8): each is 0 x 0 = +0,
// and adding +0 changes no sum that started from +0, since such a sum is never -0 ((+0) + (-0)
// is +0, and x + 0 is x for x != 0). The write-back is the blocked one too: vector products for
// whole strips of 8 columns, scalar ones for the columns of a last partial strip (they differ
// where NEON flushes a subnormal product and the scalar unit does not).
//
// Workspace (floats): per group of 4 rows of A a block of 36 + 4K: alpha, beta, two unused,
// 32 zeros (the accumulators' start, one load), then A k-major: a(4g + r, k) at 4k + r, the
// rows past M zero. After the groups, the last partial strip of B: K rows of 8, zero-padded.
//
// This path has no x86 twin: where OV_X86_PATHS is 1 the file is not built and sgemm() runs
// every shape through the blocked path (sgemm_blocked.cpp, tile loop sgemm_kernel_x86.cpp),
// whose values these are, bit for bit.
#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

#include "sgemm_internal.h"

namespace {

#define OV_SGEMM_INLINE inline __attribute__((always_inline))

constexpr int kHeadFloats = 36;  // alpha, beta, two unused, 32 zeros
// Strips of 8 columns per pass over the row groups: about 32 KB of B, so that the groups after
// the first find it in the cache.
inline int chunkStrips(int K) {
  const int s = 1024 / K;
  return s < 4 ? 4 : (s > 32 ? 32 : s);
}
constexpr int kWorkspaceFloats = SGEMM_WORKSPACE_BYTES / sizeof(float);

inline int groupFloats(int K) { return kHeadFloats + 4 * K; }
inline int groupsOf(int M) { return (M + 3) / 4; }

// The strips of a group and the packing of four rows of A: ARMv7 assembly where
// OV_AARCH32_ASM is 1 (sgemm_direct_aarch32.h), else their intrinsic twins here, same
// signatures.
#if OV_AARCH32_ASM
}  // namespace
#include "sgemm_direct_aarch32.h"
namespace {
#else
// Four rows of A from r0 .. r3 into d, k-major, 4 k at a time by one interleaving store; the
// pointers advance past what was packed. Returns the k packed (a multiple of 4).
OV_SGEMM_INLINE int packRows4(const float*& r0, const float*& r1, const float*& r2,
                              const float*& r3, float*& d, int K) {
  int k = 0;
  for (; k + 4 <= K; k += 4, d += 16, r0 += 4, r1 += 4, r2 += 4, r3 += 4) {
    const float32x4x4_t v = {{vld1q_f32(r0), vld1q_f32(r1), vld1q_f32(r2), vld1q_f32(r3)}};
    vst4q_f32(d, v);
  }
  return k;
}

enum Finish { kAlpha, kAlphaBeta, kRaw, kRawHalf };

// The accumulators of a tile of R rows: row r, columns 0-3 in c[r][0], 4-7 in c[r][1].
struct Tile {
  float32x4_t c[4][2];
};

// R rows by 8 columns: +0, then k = 0 .. K-1 in order, A k-major in a, B rows ldb floats apart
// from b.
template <int R>
OV_SGEMM_INLINE Tile tileSum(const float* a, const float* b, ptrdiff_t ldb, int K) {
  Tile t;
  for (int r = 0; r < 4; ++r) t.c[r][0] = t.c[r][1] = vdupq_n_f32(0.0f);
  for (int k = 0; k < K; ++k, a += 4, b += ldb) {
    const float32x4_t av = vld1q_f32(a);
    const float32x4_t b0 = vld1q_f32(b);
    const float32x4_t b1 = vld1q_f32(b + 4);
#define OV_SGEMM_ROW(r)                                   \
  if (R > (r)) {                                          \
    t.c[r][0] = ov_vmlaq_laneq_f32(t.c[r][0], b0, av, r); \
    t.c[r][1] = ov_vmlaq_laneq_f32(t.c[r][1], b1, av, r); \
  }
    OV_SGEMM_ROW(0)
    OV_SGEMM_ROW(1)
    OV_SGEMM_ROW(2)
    OV_SGEMM_ROW(3)
#undef OV_SGEMM_ROW
  }
  return t;
}

// A finished tile into memory, rows 8 floats apart, as the blocked write-back reads a tile.
template <int R>
OV_SGEMM_INLINE void spill(const Tile& t, float* tmp) {
  for (int r = 0; r < R; ++r) {
    vst1q_f32(tmp + r * 8, t.c[r][0]);
    vst1q_f32(tmp + r * 8 + 4, t.c[r][1]);
  }
}

// The same products in the same order, through the lane forms of the vector header, and the
// blocked write-back.
template <int R, Finish F>
void strips(const float* a0, const float* bs, int ldbBytes, float* cs, int ldcBytes, int K,
            int ns) {
  const float alpha = a0[-4], beta = F == kAlphaBeta ? a0[-3] : 0.0f;
  for (; ns > 0; --ns, bs += 8, cs += 8) {
    const Tile t = tileSum<R>(a0 + 32, bs, ldbBytes / 4, K);
    if (F == kRaw || F == kRawHalf) {
      spill<R>(t, cs);  // rows 8 floats apart
    } else {
      float tmp[32];
      spill<R>(t, tmp);
      sgemmStoreSubBlock(tmp, R, 8, cs, ldcBytes / 4, alpha, beta);
    }
  }
}
#endif

// Group g of A (rows 4g .. 4g + rows - 1) into its block, k-major, 4 k at a time by one
// interleaving store.
void packGroup(const float* A, ptrdiff_t lda, int rows, int K, float alpha, float beta,
               float* dst) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  dst[0] = alpha;
  dst[1] = beta;
  dst[2] = dst[3] = 0.0f;
  for (int i = 4; i < kHeadFloats; i += 4) vst1q_f32(dst + i, z);
  float* d = dst + kHeadFloats;
  const float* r0 = A;
  const float* r1 = rows > 1 ? A + lda : A;
  const float* r2 = rows > 2 ? A + 2 * lda : A;
  const float* r3 = rows > 3 ? A + 3 * lda : A;
  int k = 0;
  if (rows == 4) {
    k = packRows4(r0, r1, r2, r3, d, K);
  } else {
    for (; k + 4 <= K; k += 4, d += 16) {
      float32x4x4_t v;
      v.val[0] = vld1q_f32(r0 + k);
      v.val[1] = rows > 1 ? vld1q_f32(r1 + k) : z;
      v.val[2] = rows > 2 ? vld1q_f32(r2 + k) : z;
      v.val[3] = z;
      vst4q_f32(d, v);
    }
    r0 += k, r1 += k, r2 += k, r3 += k;
  }
  for (; k < K; ++k, d += 4, ++r0, ++r1, ++r2, ++r3) {
    d[0] = *r0;
    d[1] = rows > 1 ? *r1 : 0.0f;
    d[2] = rows > 2 ? *r2 : 0.0f;
    d[3] = rows > 3 ? *r3 : 0.0f;
  }
}

// One group of R rows over the strips [s0, s0 + ns) of the product.
template <int R>
void groupStrips(const float* a0, const float* B, int ldb, float* C, int ldc, int K, int s0, int ns,
                 bool readC) {
  const float* bs = B + s0 * 8;
  float* cs = C + s0 * 8;
  if (readC)
    strips<R, kAlphaBeta>(a0, bs, ldb * 4, cs, ldc * 4, K, ns);
  else
    strips<R, kAlpha>(a0, bs, ldb * 4, cs, ldc * 4, K, ns);
}

// The last partial strip (cols 1..7 live) from its zero-padded copy: the sums, then the blocked
// path's scalar write-back.
template <int R>
void tailStrip(const float* a0, const float* strip, int K, int cols, float* C, int ldc, float alpha,
               float beta) {
  float tmp[32];
  if (cols <= 4)
    strips<R, kRawHalf>(a0, strip, 32, tmp, 32, K, 1);
  else
    strips<R, kRaw>(a0, strip, 32, tmp, 32, K, 1);
  sgemmStoreSubBlock(tmp, R, cols, C, ldc, alpha, beta);
}

using GroupFn = void (*)(const float*, const float*, int, float*, int, int, int, int, bool);
using TailFn = void (*)(const float*, const float*, int, int, float*, int, float, float);
const GroupFn kGroup[4] = {groupStrips<1>, groupStrips<2>, groupStrips<3>, groupStrips<4>};
const TailFn kTail[4] = {tailStrip<1>, tailStrip<2>, tailStrip<3>, tailStrip<4>};

}  // namespace

extern "C" {

bool sgemmDirectSuits(int M, int N, int K) {
  if (M <= 0 || N < 8 || K <= 0) return false;
  // In 64 bits: sizes near the int range must not wrap to a small request.
  const int64_t floats = (int64_t{M} + 3) / 4 * (kHeadFloats + 4 * int64_t{K}) + 8 * int64_t{K};
  if (floats > kWorkspaceFloats) return false;
  // Few rows or columns: B (or A) is used too few times to repay its packing; little depth:
  // the blocked tile glue outweighs the products.
  return M <= 48 || N <= 64 || K <= 16;
}

void sgemmDirectNN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                   int ldb, void* workspace, float beta, float* C, int ldc) {
  float* ws = static_cast<float*>(workspace);
  const int groups = groupsOf(M);
  const int gf = groupFloats(K);
  for (int g = 0; g < groups; ++g) {
    const int rows = M - 4 * g < 4 ? M - 4 * g : 4;
    packGroup(A + static_cast<ptrdiff_t>(4 * g) * lda, lda, rows, K, alpha, beta, ws + g * gf);
  }
  const bool readC = beta != 0.0f;
  const int full = N / 8;
  const int chunk = chunkStrips(K);
  for (int s0 = 0; s0 < full; s0 += chunk) {
    const int ns = full - s0 < chunk ? full - s0 : chunk;
    for (int g = 0; g < groups; ++g) {
      const int rows = M - 4 * g < 4 ? M - 4 * g : 4;
      kGroup[rows - 1](ws + g * gf + 4, B, ldb, C + static_cast<ptrdiff_t>(4 * g) * ldc, ldc, K, s0,
                       ns, readC);
    }
  }
  const int cols = N - full * 8;
  if (cols == 0) return;
  float* strip = ws + groups * gf;
  const float* bt = B + full * 8;
  for (int k = 0; k < K; ++k, bt += ldb)
    for (int j = 0; j < 8; ++j) strip[k * 8 + j] = j < cols ? bt[j] : 0.0f;
  for (int g = 0; g < groups; ++g) {
    const int rows = M - 4 * g < 4 ? M - 4 * g : 4;
    kTail[rows - 1](ws + g * gf + 4, strip, K, cols,
                    C + static_cast<ptrdiff_t>(4 * g) * ldc + full * 8, ldc, alpha, beta);
  }
}

}  // extern "C"
