// Blocked drivers and panel packers of the matrix product. A driver walks C in macro blocks
// of up to 400 x 400 and K in blocks of 200, packs the panels that a K block needs into the
// workspace and accumulates into quadrant slots; the last K block writes the macro block into
// C with alpha and beta. Because every tile starts from zero in the first K block and every K
// block is added in ascending k, each element ends up with the plain ascending-k sum whatever
// the block shapes.
#include <ov/neon.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "sgemm_internal.h"

using kl::kSgemmHalf;
using kl::kSgemmKBlock;
using kl::kSgemmMacro;
using kl::kSgemmPanelFloats;
using kl::kSgemmSlotFloats;
using kl::kSgemmSub;

namespace {

inline int ceilDiv(int a, int b) { return (a + b - 1) / b; }
inline int minInt(int a, int b) { return a < b ? a : b; }

// Source forms: element (i, k) of A and (k, j) of B, as stored by the caller.
struct APlain {
  static float at(const float* s, ptrdiff_t ld, int i, int k) { return s[i * ld + k]; }
};
struct ATrans {
  static float at(const float* s, ptrdiff_t ld, int i, int k) { return s[k * ld + i]; }
};
struct BPlain {
  static float at(const float* s, ptrdiff_t ld, int k, int j) { return s[k * ld + j]; }
};
struct BTrans {
  static float at(const float* s, ptrdiff_t ld, int k, int j) { return s[j * ld + k]; }
};

// One A sub-block of rows x kcount (each 1..40): groups of 4 rows of 4 x 4 blocks, zero rows
// in the last group and zero k up to the packed depth.
template <class Src>
void packASub(const float* src, ptrdiff_t ld, int rows, int kcount, float* dst) {
  const int kp = kl::sgemmPackedDepth(kcount);
  const int groups = ceilDiv(rows, 4);
  for (int g = 0; g < groups; ++g) {
    float* d = dst + g * kp * 4;
    const int r0 = g * 4;
    const bool fullRows = r0 + 4 <= rows;
    int q = 0;
    if (fullRows) {
      for (; q + 4 <= kcount; q += 4, d += 16) {
        if constexpr (std::is_same<Src, APlain>::value) {
          for (int r = 0; r < 4; ++r) vst1q_f32(d + r * 4, vld1q_f32(src + (r0 + r) * ld + q));
        } else {
          for (int r = 0; r < 4; ++r)
            for (int t = 0; t < 4; ++t) d[r * 4 + t] = Src::at(src, ld, r0 + r, q + t);
        }
      }
    }
    for (; q < kp; q += 4, d += 16) {
      for (int r = 0; r < 4; ++r)
        for (int t = 0; t < 4; ++t)
          d[r * 4 + t] = (r0 + r < rows && q + t < kcount) ? Src::at(src, ld, r0 + r, q + t) : 0.0f;
    }
  }
}

// One B sub-block of kcount x cols (each 1..40): strips of 8 columns, k after k, zero columns
// in the last strip and zero k rows up to the packed depth.
template <class Src>
void packBSub(const float* src, ptrdiff_t ld, int kcount, int cols, float* dst) {
  const int kp = kl::sgemmPackedDepth(kcount);
  const int strips = ceilDiv(cols, 8);
  for (int s = 0; s < strips; ++s) {
    float* d = dst + s * kp * 8;
    const int c0 = s * 8;
    const int cn = minInt(8, cols - c0);
    if (std::is_same<Src, BPlain>::value && cn == 8) {
      // A full strip of a row-major source: the rows, then the zero rows.
      sgemmCopyStripRows(src + c0, static_cast<int>(ld), d, kcount);
      d += kcount * 8;
      int k = kcount;
      // At most 7 zero rows: stores, not a call.
      const float32x4_t z = vdupq_n_f32(0.0f);
      for (; k < kp; ++k, d += 8) {
        vst1q_f32(d, z);
        vst1q_f32(d + 4, z);
      }
      continue;
    }
    for (int k = 0; k < kp; ++k, d += 8) {
      if (k >= kcount) {
        std::memset(d, 0, 8 * sizeof(float));
      } else {
        for (int c = 0; c < 8; ++c) d[c] = c < cn ? Src::at(src, ld, k, c0 + c) : 0.0f;
      }
    }
  }
}

// A panel: row blocks of 40, each ceil(kc/40) sub-block slots in ascending k.
template <class Src>
void packAPanel(const float* src, ptrdiff_t ld, float* dst, int rows, int kc) {
  const int nks = ceilDiv(kc, kSgemmSub);
  for (int b = 0; b < ceilDiv(rows, kSgemmSub); ++b) {
    for (int c = 0; c < nks; ++c) {
      const int i0 = b * kSgemmSub, k0 = c * kSgemmSub;
      const float* s = std::is_same<Src, APlain>::value ? src + i0 * ld + k0 : src + k0 * ld + i0;
      packASub<Src>(s, ld, minInt(kSgemmSub, rows - i0), minInt(kSgemmSub, kc - k0),
                    dst + (b * nks + c) * kSgemmSlotFloats);
    }
  }
}

// A B panel: column blocks of 40, each ceil(kc/40) sub-block slots in ascending k.
template <class Src>
void packBPanel(const float* src, ptrdiff_t ld, float* dst, int kc, int cols) {
  const int nks = ceilDiv(kc, kSgemmSub);
  for (int b = 0; b < ceilDiv(cols, kSgemmSub); ++b) {
    for (int c = 0; c < nks; ++c) {
      const int j0 = b * kSgemmSub, k0 = c * kSgemmSub;
      const float* s = std::is_same<Src, BPlain>::value ? src + k0 * ld + j0 : src + j0 * ld + k0;
      packBSub<Src>(s, ld, minInt(kSgemmSub, kc - k0), minInt(kSgemmSub, cols - j0),
                    dst + (b * nks + c) * kSgemmSlotFloats);
    }
  }
}

// Address of element (i, k) of A or (k, j) of B in the caller's storage.
template <class Src>
const float* aOrigin(const float* s, ptrdiff_t ld, int i, int k) {
  return std::is_same<Src, APlain>::value ? s + i * ld + k : s + k * ld + i;
}
template <class Src>
const float* bOrigin(const float* s, ptrdiff_t ld, int k, int j) {
  return std::is_same<Src, BPlain>::value ? s + k * ld + j : s + j * ld + k;
}

template <class SA, class SB>
void blocked(int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
             void* workspace, float beta, float* C, int ldc) {
  if (M <= 0 || N <= 0 || K < 0) return;
  float* ws = static_cast<float*>(workspace);
  float* const apanel[2] = {ws, ws + kSgemmPanelFloats};
  float* const bpanel[2] = {ws + 2 * kSgemmPanelFloats, ws + 3 * kSgemmPanelFloats};
  float* const slots = ws + 4 * kSgemmPanelFloats;
  for (int m0 = 0; m0 < M; m0 += kSgemmMacro) {
    const int mb = minInt(kSgemmMacro, M - m0);
    const int halvesR = mb > kSgemmHalf ? 2 : 1;
    int rq[2] = {minInt(kSgemmHalf, mb), mb - kSgemmHalf};
    for (int n0 = 0; n0 < N; n0 += kSgemmMacro) {
      const int nb = minInt(kSgemmMacro, N - n0);
      const int halvesC = nb > kSgemmHalf ? 2 : 1;
      int cq[2] = {minInt(kSgemmHalf, nb), nb - kSgemmHalf};
      // Quadrant (h, j) accumulates in slot h * halvesC + j. The first K block starts its
      // tiles from zero; only a product without any K block writes back cleared slots.
      if (K == 0)
        for (int h = 0; h < halvesR; ++h)
          for (int j = 0; j < halvesC; ++j)
            sgemmZeroQuadrant(slots + (h * halvesC + j) * kSgemmPanelFloats,
                              ceilDiv(rq[h], kSgemmSub) * kSgemmSub,
                              ceilDiv(cq[j], kSgemmSub) * kSgemmSub);
      for (int k0 = 0; k0 < K; k0 += kSgemmKBlock) {
        const int kc = minInt(kSgemmKBlock, K - k0);
        for (int h = 0; h < halvesR; ++h)
          packAPanel<SA>(aOrigin<SA>(A, lda, m0 + h * kSgemmHalf, k0), lda, apanel[h], rq[h], kc);
        for (int j = 0; j < halvesC; ++j)
          packBPanel<SB>(bOrigin<SB>(B, ldb, k0, n0 + j * kSgemmHalf), ldb, bpanel[j], kc, cq[j]);
        for (int h = 0; h < halvesR; ++h)
          for (int j = 0; j < halvesC; ++j)
            if (k0 + kc < K)
              (k0 == 0 ? sgemmQuadrantFirst : sgemmQuadrantPartial)(
                  rq[h], cq[j], kc, apanel[h], bpanel[j],
                  slots + (h * halvesC + j) * kSgemmPanelFloats);
            else  // the last K block writes C itself, as the write-back would
              sgemmQuadrantLast(
                  rq[h], cq[j], kc, apanel[h], bpanel[j],
                  slots + (h * halvesC + j) * kSgemmPanelFloats, k0 == 0,
                  C + static_cast<ptrdiff_t>(m0 + h * kSgemmHalf) * ldc + n0 + j * kSgemmHalf, ldc,
                  alpha, beta);
      }
      if (K == 0)
        sgemmStoreMacro(slots, mb, nb, C + static_cast<ptrdiff_t>(m0) * ldc + n0, ldc, alpha, beta);
    }
  }
}

}  // namespace

extern "C" {

void sgemmBlockedNN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc) {
  blocked<APlain, BPlain>(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
}
void sgemmBlockedNT(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc) {
  blocked<APlain, BTrans>(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
}
void sgemmBlockedTN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc) {
  blocked<ATrans, BPlain>(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
}
void sgemmBlockedTT(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc) {
  blocked<ATrans, BTrans>(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
}

void sgemmPackAPanel(const float* src, int lda, float* dst, int rows, int kc) {
  packAPanel<APlain>(src, lda, dst, rows, kc);
}
void sgemmPackAtPanel(const float* src, int lda, float* dst, int rows, int kc) {
  packAPanel<ATrans>(src, lda, dst, rows, kc);
}
void sgemmPackBPanel(const float* src, int ldb, float* dst, int kc, int cols) {
  packBPanel<BPlain>(src, ldb, dst, kc, cols);
}
void sgemmPackBtPanel(const float* src, int ldb, float* dst, int kc, int cols) {
  packBPanel<BTrans>(src, ldb, dst, kc, cols);
}

}  // extern "C"
