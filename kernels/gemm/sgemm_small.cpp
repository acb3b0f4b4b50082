// Small-M path of C = alpha * A * B^T + beta * C (at most 8 rows of A): dot-product kernels for
// 4, 3, 2 and 1 rows of A that share their loads of B across rows of A and rows of B.
//
// Summation order of a vector-computed element: lane t sums the products with k mod 4 == t
// over the vector part [0, Kv) in ascending k, a tail sum T covers [Kv, K), and the element is
// ((L0 + L1) + (L2 + L3)) + T. Elements of the scalar remainders are plain sequential sums.
//
// The kernels read the rows of A through (buf, groupStride, rowStride): value (r, 4g + t) at
// buf[g * groupStride + r * rowStride + t]. The packed buffer uses (16, 4); A in place uses
// (4, lda). Both give the same values, so a failed allocation loses nothing.
#include <ov/neon.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sgemm_internal.h"

namespace {

struct Rows {
  const float* buf;
  ptrdiff_t groupStride;
  ptrdiff_t rowStride;
  const float* at(int r, int g) const { return buf + g * groupStride + r * rowStride; }
};

inline void store(float* c, float alpha, float s, float beta) {
  // beta == 0 adds +0 instead of beta * C, and C is not read.
  const float q = beta != 0.0f ? beta * *c : 0.0f;
  const float p = alpha * s;
  *c = p + q;
}

inline float dot(const float* a, const float* b, int K) {
  float s = 0.0f;
  for (int k = 0; k < K; ++k) {
    const float p = a[k] * b[k];
    s = s + p;
  }
  return s;
}

// Four rows of A, B rows two at a time, 12 k per vector pass.
void kernel4(int N, int K, float alpha, Rows a, int lda, const float* A, int ldb, const float* B,
             float beta, int ldc, float* C) {
  const int Kv = (K / 12) * 12;
  const int Np = N - (N % 2);
  for (int j = 0; j < Np; j += 2) {
    const float* b0 = B + static_cast<ptrdiff_t>(j) * ldb;
    const float* b1 = b0 + ldb;
    float32x4_t acc[4][2];
    for (int r = 0; r < 4; ++r) acc[r][0] = acc[r][1] = vdupq_n_f32(0.0f);
    for (int k = 0; k < Kv; k += 12) {
      for (int g = k / 4; g < k / 4 + 3; ++g) {
        const float32x4_t vb0 = vld1q_f32(b0 + g * 4);
        const float32x4_t vb1 = vld1q_f32(b1 + g * 4);
        for (int r = 0; r < 4; ++r) {
          const float32x4_t va = vld1q_f32(a.at(r, g));
          acc[r][0] = ov_vmlaq_f32(acc[r][0], va, vb0);
          acc[r][1] = ov_vmlaq_f32(acc[r][1], va, vb1);
        }
      }
    }
    for (int r = 0; r < 4; ++r) {
      const float* ar = A + static_cast<ptrdiff_t>(r) * lda;
      float t0 = 0.0f, t1 = 0.0f;
      for (int k = Kv; k < K; ++k) {
        const float p0 = ar[k] * b0[k];
        t0 = t0 + p0;
        const float p1 = ar[k] * b1[k];
        t1 = t1 + p1;
      }
      float* cr = C + static_cast<ptrdiff_t>(r) * ldc + j;
      store(cr, alpha, ov_vaddvq_f32(acc[r][0]) + t0, beta);
      store(cr + 1, alpha, ov_vaddvq_f32(acc[r][1]) + t1, beta);
    }
  }
  if (N % 2) {
    const int j = N - 1;
    for (int r = 0; r < 4; ++r)
      store(C + static_cast<ptrdiff_t>(r) * ldc + j, alpha,
            dot(A + static_cast<ptrdiff_t>(r) * lda, B + static_cast<ptrdiff_t>(j) * ldb, K), beta);
  }
}

// R (2 or 3) rows of A, B rows G (4 or 3) at a time, 4 k per vector step; the tail reads the
// last (partial) row group.
template <int R, int G>
void kernelRG(int N, int K, float alpha, Rows a, int lda, const float* A, int ldb, const float* B,
              float beta, int ldc, float* C) {
  const int groups = K / 4;
  const int Kv = groups * 4;
  const int Ng = (N / G) * G;
  for (int j = 0; j < Ng; j += G) {
    const float* b[G];
    for (int q = 0; q < G; ++q) b[q] = B + static_cast<ptrdiff_t>(j + q) * ldb;
    float32x4_t acc[R][G];
    for (int r = 0; r < R; ++r)
      for (int q = 0; q < G; ++q) acc[r][q] = vdupq_n_f32(0.0f);
    for (int g = 0; g < groups; ++g) {
      float32x4_t vb[G];
      for (int q = 0; q < G; ++q) vb[q] = vld1q_f32(b[q] + g * 4);
      for (int r = 0; r < R; ++r) {
        const float32x4_t va = vld1q_f32(a.at(r, g));
        for (int q = 0; q < G; ++q) acc[r][q] = ov_vmlaq_f32(acc[r][q], va, vb[q]);
      }
    }
    for (int r = 0; r < R; ++r) {
      const float* tail = a.at(r, groups);
      for (int q = 0; q < G; ++q) {
        float t = 0.0f;
        for (int k = Kv; k < K; ++k) {
          const float p = tail[k - Kv] * b[q][k];
          t = t + p;
        }
        store(C + static_cast<ptrdiff_t>(r) * ldc + j + q, alpha, ov_vaddvq_f32(acc[r][q]) + t,
              beta);
      }
    }
  }
  for (int j = Ng; j < N; ++j)
    for (int r = 0; r < R; ++r)
      store(C + static_cast<ptrdiff_t>(r) * ldc + j, alpha,
            dot(A + static_cast<ptrdiff_t>(r) * lda, B + static_cast<ptrdiff_t>(j) * ldb, K), beta);
}

// One row of A read in place, B rows two at a time, 16 k per vector pass.
void kernel1(int N, int K, float alpha, const float* A, int ldb, const float* B, float beta,
             float* C) {
  const int N8 = N - (N % 8);
  const int Kv = K - (K % 16);
  for (int j = 0; j < N8; j += 2) {
    const float* b0 = B + static_cast<ptrdiff_t>(j) * ldb;
    const float* b1 = b0 + ldb;
    float32x4_t acc0 = vdupq_n_f32(0.0f), acc1 = vdupq_n_f32(0.0f);
    for (int k = 0; k < Kv; k += 16) {
      for (int s = 0; s < 16; s += 4) {
        const float32x4_t va = vld1q_f32(A + k + s);
        acc0 = ov_vmlaq_f32(acc0, va, vld1q_f32(b0 + k + s));
        acc1 = ov_vmlaq_f32(acc1, va, vld1q_f32(b1 + k + s));
      }
    }
    float t0 = 0.0f, t1 = 0.0f;
    for (int k = Kv; k < K; ++k) {
      const float p0 = A[k] * b0[k];
      t0 = t0 + p0;
      const float p1 = A[k] * b1[k];
      t1 = t1 + p1;
    }
    store(C + j, alpha, ov_vaddvq_f32(acc0) + t0, beta);
    store(C + j + 1, alpha, ov_vaddvq_f32(acc1) + t1, beta);
  }
  for (int j = N8; j < N; ++j)
    store(C + j, alpha, dot(A, B + static_cast<ptrdiff_t>(j) * ldb, K), beta);
}

// Rows r < rows of A into buf: K/4 full groups, then the K mod 4 tail values.
void packRows(const float* A, int lda, int rows, int K, float* buf, int groupStride) {
  const int groups = K / 4;
  for (int r = 0; r < rows; ++r) {
    const float* ar = A + static_cast<ptrdiff_t>(r) * lda;
    for (int g = 0; g < groups; ++g)
      vst1q_f32(buf + g * groupStride + r * 4, vld1q_f32(ar + g * 4));
    for (int t = 0; t < K % 4; ++t) buf[groups * groupStride + r * 4 + t] = ar[groups * 4 + t];
  }
}

// Runs the row blocks; packed selects the buffer or A in place.
void smallM(int M, int N, int K, float alpha, int lda, const float* A, int groupStride, float* buf,
            bool packed, int ldb, const float* B, float beta, int ldc, float* C) {
  const int M4 = M - (M % 4);
  auto rowsAt = [&](int i0, int rows) {
    if (!packed) return Rows{A + static_cast<ptrdiff_t>(i0) * lda, 4, lda};
    packRows(A + static_cast<ptrdiff_t>(i0) * lda, lda, rows, K, buf, groupStride);
    return Rows{buf, groupStride, 4};
  };
  for (int i0 = 0; i0 < M4; i0 += 4) {
    const Rows a = rowsAt(i0, 4);
    kernel4(N, K, alpha, a, lda, A + static_cast<ptrdiff_t>(i0) * lda, ldb, B, beta, ldc,
            C + static_cast<ptrdiff_t>(i0) * ldc);
  }
  const int R = M - M4;
  const float* Ar = A + static_cast<ptrdiff_t>(M4) * lda;
  float* Cr = C + static_cast<ptrdiff_t>(M4) * ldc;
  if (R == 1) {
    kernel1(N, K, alpha, Ar, ldb, B, beta, Cr);
  } else if (R == 2) {
    kernelRG<2, 4>(N, K, alpha, rowsAt(M4, 2), lda, Ar, ldb, B, beta, ldc, Cr);
  } else if (R == 3) {
    kernelRG<3, 3>(N, K, alpha, rowsAt(M4, 3), lda, Ar, ldb, B, beta, ldc, Cr);
  }
}

}  // namespace

extern "C" {

void sgemmSmallM(int M, int N, int K, float alpha, int lda, const float* A, int groupStride,
                 float* buf, int ldb, const float* B, float beta, int ldc, float* C) {
  smallM(M, N, K, alpha, lda, A, groupStride, buf, true, ldb, B, beta, ldc, C);
}

void sgemmSmallMUnpacked(int M, int N, int K, float alpha, int lda, const float* A, int ldb,
                         const float* B, float beta, int ldc, float* C) {
  smallM(M, N, K, alpha, lda, A, 0, nullptr, false, ldb, B, beta, ldc, C);
}

}  // extern "C"
