// Correlation kernels. Both inputs are first copied into zero-bordered, channel-interleaved
// buffers (each pixel's C values together), so that every patch row is one contiguous run of
// k * C floats and the comparisons are four-lane loops without bounds tests.
#include "kl/correlation_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "kl/sgemm.h"
#include "kl/vecmat_kernels.h"
#include "ov/checked.h"
#include "ov/neon.h"

namespace {

// Compares patches of two planar images at a set of displacements and writes one output plane per
// displacement. makeShape checks the parameters and derives the extents; the kernels then pad both
// images, fill R with each output pixel's scores side by side, and let matTransposeScaled turn R
// into planes while applying alpha and beta. The 1-d kernel can split its rows over a pool, and
// for one set of parameters it uses a matrix product per row that writes y directly. Size queries
// and kernels derive their buffers from the same shape, so both need the same parameters, T
// included.
constexpr int64_t kMaxWords = 0x3fffffff;  // floats addressable in a 32-bit byte count

// Output extents are the ceiling of a float division, as the operator's shape function takes
// them; the operands are bounded below, so the float-to-int conversion is in range.
inline int64_t ceilDiv(int64_t a, int64_t b) {
  // ceilDiv(7, 2) is 4. Operands above 2^24 are rounded to a float first, so an integer ceiling
  // could give another extent. A zero or negative a gives a result below 1, which makeShape
  // rejects.
  return static_cast<int64_t>(std::ceil(static_cast<float>(a) / static_cast<float>(b)));
}

// Each early return hands back the zeroed shape, so valid stays false until the last check has
// passed. For W = 10, pad = 3, md = 3, k = 1 and s1 = 1 the padded width is 16, the border 3 and
// outW 10.
CorrelationShape makeShape(bool oneD, int W, int H, int C, int k, int pad, int md, int sd, int s1,
                           int s2, int padShift) {
  CorrelationShape s{};
  // k has to be odd: the last patch starts at Wp - md - 2 * kr - 1, and only with 2 * kr = k - 1
  // does that patch, moved by md, end on the last padded column. An even k would read one column
  // further.
  if (W < 1 || H < 1 || C < 1 || k < 1 || k % 2 == 0 || pad < 0 || md < 0 || s1 < 1 || s2 < 1)
    return s;
  // Keeps both side borders, pad - padShift and pad + padShift, at zero or more; they become
  // unsigned memset lengths later.
  if (oneD && (padShift > pad || padShift < -pad)) return s;
  if (W > kMaxWords || H > kMaxWords || pad > kMaxWords / 4 || md > kMaxWords / 4) return s;
  const int64_t kr = (k - 1) / 2, border = md + kr;
  const int64_t Wp = static_cast<int64_t>(W) + 2 * static_cast<int64_t>(pad);
  // The 1-d form searches along the row only, so its height grows just by the kr rows a patch
  // needs above and below, and outH depends on H alone.
  const int64_t Hp = oneD ? H + 2 * kr : static_cast<int64_t>(H) + 2 * static_cast<int64_t>(pad);
  const int64_t outW = ceilDiv(Wp - 2 * border, s1);
  const int64_t outH = oneD ? ceilDiv(H, s1) : ceilDiv(Hp - 2 * border, s1);
  if (outW < 1 || outH < 1) return s;
  // Displacements are multiples of s2 up to md. With md = 5 and s2 = 2, r is 2: five displacements
  // in both directions, or three when sd picks one side. The 2-d form squares D below.
  const int64_t r = md / s2;
  const int64_t D = oneD ? (sd == 0 ? 2 * r + 1 : r + 1) : 2 * r + 1;
  int64_t channels = D, S = 0, R = 0, patch = 0;
  if (!oneD && !ov_size_mul(D, D, &channels)) return s;
  // S is one padded image, R the score buffer and patch the divisor of patchCompare, all counted
  // in floats. Bounding them by kMaxWords keeps four times each within 32 bits and makes the
  // int32_t casts below lossless.
  if (!ov_size_mul3(C, Hp, Wp, &S) || !ov_size_mul3(channels, outW, outH, &R) ||
      !ov_size_mul3(k, k, C, &patch))
    return s;
  if (Wp > kMaxWords || Hp > kMaxWords || S > kMaxWords || R > kMaxWords || patch > kMaxWords)
    return s;
  s.valid = true;
  s.kr = static_cast<int32_t>(kr);
  s.border = static_cast<int32_t>(border);
  s.outW = static_cast<int32_t>(outW);
  s.outH = static_cast<int32_t>(outH);
  s.r = static_cast<int32_t>(r);
  s.D = static_cast<int32_t>(D);
  s.channels = static_cast<int32_t>(channels);
  s.Hp = static_cast<int32_t>(Hp);
  s.Wp = static_cast<int32_t>(Wp);
  return s;
}

// Patch comparison: each patch row is k*C floats; floats 0 .. 4*floor(kC/4)-1 go through four
// lanes and the rest through one scalar, both over all k rows; the sum is divided by k*k*C.
template <bool kMultiply>
inline float patchCompare(const float* a, const float* b, int k, int C, ptrdiff_t rowStride) {
  const int kc = k * C;
  // With k = 3 and C = 3 a patch row has 9 floats: 8 go through the lanes and 1 through the scalar
  // sum.
  const int kc4 = kc & ~3;
  float32x4_t acc = vdupq_n_f32(0.0f);
  float sc = 0.0f;
  for (int row = 0; row < k; ++row) {
    const float* pa = a + row * rowStride;
    const float* pb = b + row * rowStride;
    int q = 0;
    for (; q < kc4; q += 4) {
      const float32x4_t va = vld1q_f32(pa + q), vb = vld1q_f32(pb + q);
      acc = kMultiply ? ov_vmlaq_f32(acc, va, vb) : vaddq_f32(acc, vabdq_f32(va, vb));
    }
    for (; q < kc; ++q) sc += kMultiply ? pa[q] * pb[q] : std::fabs(pa[q] - pb[q]);
  }
  // The lanes are added in a fixed order and the scalar rest last. Float addition is not
  // associative, so another order can change the low bits of the result.
  const float lanes = ((vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) + vgetq_lane_f32(acc, 2)) +
                      vgetq_lane_f32(acc, 3);
  return (lanes + sc) / static_cast<float>(kc * k);
}

// Planar C x H x W image to pixel-major, channel-interleaved rows of Wp pixels, the image placed
// at (top, left). Only the image pixels are written.
void interleaveRows(const float* src, float* dst, int C, int W, int H, int y0, int y1, int top,
                    int left, int Wp) {
  // Channel c of pixel (x, y) moves from c * plane + y * W + x to ((y + top) * Wp + left + x) * C
  // + c. The row range [y0, y1) lets several tasks fill one buffer without overlap.
  const ptrdiff_t plane = static_cast<ptrdiff_t>(H) * W;
  for (int y = y0; y < y1; ++y) {
    float* d = dst + (static_cast<ptrdiff_t>(y + top) * Wp + left) * C;
    const float* s = src + static_cast<ptrdiff_t>(y) * W;
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) d[static_cast<ptrdiff_t>(x) * C + c] = s[c * plane + x];
  }
}

// The whole buffer is cleared before the image goes in, so patches displaced past the image edge
// compare against zeros.
void correlationPadInput(const float* src, float* dst, int C, int W, int H, int pad) {
  const int Wp = W + 2 * pad, Hp = H + 2 * pad;
  std::memset(dst, 0, static_cast<size_t>(Hp) * Wp * C * sizeof(float));
  interleaveRows(src, dst, C, W, H, 0, H, pad, pad, Wp);
}

// One source-row range of the 1-d padded copy: the rows' side borders are zeroed here, the kr
// rows above and below by the caller.
void correlation1dPadRows(const float* src, float* dst, int C, int W, int H, int y0, int y1,
                          int pad, int padShift, int kr) {
  // A positive padShift moves the image left: pad = 4 and padShift = 1 give 3 zero pixels before
  // it and 5 after. The row width stays W + 2 * pad.
  const int Wp = W + 2 * pad, left = pad - padShift, right = pad + padShift;
  for (int y = y0; y < y1; ++y) {
    float* row = dst + static_cast<ptrdiff_t>(y + kr) * Wp * C;
    std::memset(row, 0, static_cast<size_t>(left) * C * sizeof(float));
    std::memset(row + static_cast<ptrdiff_t>(left + W) * C, 0,
                static_cast<size_t>(right) * C * sizeof(float));
  }
  interleaveRows(src, dst, C, W, H, y0, y1, kr, left, Wp);
}

// Clears the first kr rows and the kr rows that follow the H image rows. With kr = 0 both lengths
// are zero and nothing is written.
void zeroBorderRows(float* dst, int C, int Wp, int H, int kr) {
  const size_t rowFloats = static_cast<size_t>(Wp) * C;
  std::memset(dst, 0, kr * rowFloats * sizeof(float));
  std::memset(dst + (static_cast<size_t>(kr) + H) * rowFloats, 0, kr * rowFloats * sizeof(float));
}

// Arguments of one pool task that pads source rows y0 up to, not including, y1. The pointers are
// borrowed from the caller.
struct PadTask {
  const float* src;
  float* dst;
  int C, W, H, y0, y1, pad, padShift, kr;
};

void correlation1dPadTask(void* arg, uint32_t) {
  const PadTask* t = static_cast<const PadTask*>(arg);
  correlation1dPadRows(t->src, t->dst, t->C, t->W, t->H, t->y0, t->y1, t->pad, t->padShift, t->kr);
}

// Runs in the calling thread when there is no pool or T is at most 1; otherwise the source rows
// are divided among the tasks.
void correlation1dPadInput(KernelThreadPool* pool, int T, const float* src, float* dst, int C,
                           int W, int H, int pad, int padShift, int kr) {
  const int Wp = W + 2 * pad;
  if (T <= 1 || pool == nullptr) {
    zeroBorderRows(dst, C, Wp, H, kr);
    correlation1dPadRows(src, dst, C, W, H, 0, H, pad, padShift, kr);
    return;
  }
  // The records live on this stack frame, so the function must not return before threadPoolWait. n
  // is capped by the array's length.
  PadTask tasks[KL_MAX_THREADS];
  const int n = std::min(T, KL_MAX_THREADS);
  for (int t = 0; t < n; ++t) {
    uint32_t b, e;
    kl_chunk_range(static_cast<uint32_t>(H), static_cast<uint32_t>(n), static_cast<uint32_t>(t), &b,
                   &e);
    tasks[t] =
        PadTask{src, dst, C, W, H, static_cast<int>(b), static_cast<int>(e), pad, padShift, kr};
    add_task(pool, correlation1dPadTask, &tasks[t]);
  }
  threadPoolRun(pool);
  zeroBorderRows(dst, C, Wp, H, kr);  // rows no task touches
  threadPoolWait(pool);
}

// Arguments of one direct-form task. y0 and y1 bound output rows, offset is the first displacement
// in units of s2, and R is shared, with each task writing its own rows.
struct Corr1dTask {
  int outW, y0, y1, D, md, offset, k, s1, s2, Wp, C;
  const float* p1;
  const float* p2;
  float* R;
};

template <bool kMultiply>
void correlation1dRows(const Corr1dTask& t) {
  const ptrdiff_t rowStride = static_cast<ptrdiff_t>(t.Wp) * t.C;
  for (int oy = t.y0; oy < t.y1; ++oy)
    for (int ox = 0; ox < t.outW; ++ox) {
      // yy needs no md because nothing is displaced vertically: padded row yy is the patch's top,
      // which centres the patch on source row yy.
      const int yy = oy * t.s1, xx = t.md + ox * t.s1;
      const float* a = t.p1 + yy * rowStride + static_cast<ptrdiff_t>(xx) * t.C;
      float* out = t.R + (static_cast<ptrdiff_t>(oy) * t.outW + ox) * t.D;
      for (int d = 0; d < t.D; ++d) {
        // With md = 2, s2 = 1 and offset = -2, the first output pixel has xx = 2 and x2 runs from
        // 0 to 4. Since r * s2 never exceeds md, x2 cannot fall below 0.
        const int x2 = xx + (d + t.offset) * t.s2;
        const float* b = t.p2 + yy * rowStride + static_cast<ptrdiff_t>(x2) * t.C;
        out[d] = patchCompare<kMultiply>(a, b, t.k, t.C, rowStride);
      }
    }
}

// The pool takes a plain function pointer, so each comparison has its own entry point and the
// choice stays out of the inner loops.
void correlation1dMultiplyTask(void* arg, uint32_t) {
  correlation1dRows<true>(*static_cast<const Corr1dTask*>(arg));
}
void correlation1dAbsDiffTask(void* arg, uint32_t) {
  correlation1dRows<false>(*static_cast<const Corr1dTask*>(arg));
}

// Arguments of one product-form task. G and gemmWorkspace are scratch of this task alone; y is
// shared, and the task writes rows y0 up to y1 in each displacement plane, plane floats apart.
struct Corr1dGemmTask {
  int W, y0, y1, D, md, C;
  float alpha, beta;
  const float* p1;
  const float* p2;
  float* G;
  void* gemmWorkspace;
  float* y;
  ptrdiff_t plane;
};

// For each image row, multiplies the W pixels of the first image by the transposed W pixels of the
// second, giving a W x W table of channel dot products scaled by 1 / C. The wanted displacements
// are then read off its diagonals.
void correlation1dGemmRows(const Corr1dGemmTask& t) {
  const float invC = 1.0f / static_cast<float>(t.C);
  const ptrdiff_t rowFloats = static_cast<ptrdiff_t>(t.W) * t.C;
  for (int yr = t.y0; yr < t.y1; ++yr) {
    const float* a = t.p1 + yr * rowFloats;
    const float* b = t.p2 + yr * rowFloats;
    // The zero beta makes the product replace G, which is reused for each row.
    sgemmTransB(1, t.W, t.W, t.C, invC, t.C, a, t.C, b, t.gemmWorkspace, 0.0f, t.W, t.G);
    for (int d = 0; d < t.D; ++d) {
      float* out = t.y + d * t.plane + static_cast<ptrdiff_t>(yr) * t.W;
      for (int ox = 0; ox < t.W; ++ox) {
        // Partner column of ox at displacement d - md. With md = 2, ox = 1 and d = 0 it is -1,
        // outside the image, and scores 0 just as the zero border does in the direct form.
        const int j = ox - t.md + d;
        const float v = (j >= 0 && j < t.W) ? t.G[static_cast<ptrdiff_t>(ox) * t.W + j] : 0.0f;
        // With beta zero the old output is not read, so y may be uninitialised. Adding 0.0f turns
        // a -0 product into +0.
        out[ox] = t.beta == 0.0f ? 0.0f + t.alpha * v : t.alpha * v + t.beta * out[ox];
      }
    }
  }
}

void correlation1dGemmTask(void* arg, uint32_t) {
  correlation1dGemmRows(*static_cast<const Corr1dGemmTask*>(arg));
}

// Division rather than a mask, so a need not be a power of two: alignUp(100, 8) is 104.
inline uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Byte layout of the 1-d workspace, in 64 bits so that the size query cannot wrap.
struct Corr1dLayout {
  // Byte offsets from the start of the workspace; total is the size to reserve.
  uint64_t p1, p2, R, mvn1, mvn2, G, gemm, records, total;
};

// Shared by the size query and the kernel, so a region added or moved here changes both together.
// T must be the same in both calls.
Corr1dLayout corr1dLayout(const CorrelationShape& s, int T, int W, int C) {
  const uint64_t t = T > 1 ? static_cast<uint64_t>(T) : 1;
  const uint64_t S = static_cast<uint64_t>(C) * s.Hp * s.Wp;
  Corr1dLayout l;
  l.p1 = 0;
  l.p2 = l.p1 + 4 * S;
  l.R = l.p2 + 4 * S;
  l.mvn1 = l.R + 4 * static_cast<uint64_t>(s.D) * s.outW * s.outH;
  l.mvn2 = l.mvn1 + 4 * S;
  l.G = l.mvn2 + 4 * S;
  // One W x W product table and one sgemm workspace per thread, so that tasks never share scratch.
  l.gemm = l.G + 4 * t * static_cast<uint64_t>(W) * W;
  l.records = l.gemm + t * SGEMM_WORKSPACE_BYTES;
  l.total = l.records;
  if (T > 1) {
    // Records hold pointers: align them and size them by the real record where it is larger
    // than the 72 bytes reserved on the 32-bit target (where the alignment adds nothing).
    const uint64_t rec =
        std::max({size_t{72}, sizeof(Corr1dTask), sizeof(Corr1dGemmTask), sizeof(PadTask)});
    // This aligns the offset only; the workspace pointer itself must be aligned for the records
    // too.
    l.records = alignUp(l.records, std::max(alignof(Corr1dTask), alignof(Corr1dGemmTask)));
    l.total = l.records + rec * static_cast<uint64_t>(T);
  }
  return l;
}

}  // namespace

CorrelationShape correlationShape(int W, int H, int C, int kernel_size, int pad,
                                  int max_displacement, int stride_1, int stride_2) {
  return makeShape(false, W, H, C, kernel_size, pad, max_displacement, 0, stride_1, stride_2, 0);
}

CorrelationShape correlation1dShape(int W, int H, int C, int kernel_size, int pad,
                                    int max_displacement, int single_direction, int stride_1,
                                    int stride_2, int pad_shift) {
  return makeShape(true, W, H, C, kernel_size, pad, max_displacement, single_direction, stride_1,
                   stride_2, pad_shift);
}

// Writes dst[j * ldDst + i] from src[i * ldSrc + j]; with ldSrc = 5 and ldDst = 12, element i = 2,
// j = 1 goes from 11 to 14. Working in 64 x 64 blocks keeps the strided side within a few cache
// lines at a time.
void matTransposeScaled(int M, int N, int ldSrc, float alpha, const float* src, int ldDst,
                        float beta, float* dst) {
  for (int bi = 0; bi < M; bi += 64)
    for (int bj = 0; bj < N; bj += 64) {
      const int ei = std::min(bi + 64, M), ej = std::min(bj + 64, N);
      for (int j = bj; j < ej; ++j) {
        float* d = dst + static_cast<ptrdiff_t>(j) * ldDst;
        for (int i = bi; i < ei; ++i) {
          const float v = alpha * src[static_cast<ptrdiff_t>(i) * ldSrc + j];
          d[i] = beta == 0.0f ? 0.0f + v : v + beta * d[i];
        }
      }
    }
}

// Room for two padded images and the scores. Returns 0 for parameters makeShape refuses or a size
// beyond 32 bits.
uint32_t correlationWorkspaceSize(int W, int H, int C, int kernel_size, int pad,
                                  int max_displacement, int stride_1, int stride_2) {
  const CorrelationShape s =
      correlationShape(W, H, C, kernel_size, pad, max_displacement, stride_1, stride_2);
  if (!s.valid) return 0;
  const uint64_t S = static_cast<uint64_t>(C) * s.Hp * s.Wp;
  const uint64_t bytes = 4 * (static_cast<uint64_t>(s.outH) * s.outW * s.channels + 2 * S);
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void correlationKernel(int pad, int max_displacement, int kernel_size, int stride_1, int stride_2,
                       int W, int H, int C, float alpha, const float* x1, const float* x2,
                       float beta, float* y, void* workspace, int correlation_type) {
  const CorrelationShape s =
      correlationShape(W, H, C, kernel_size, pad, max_displacement, stride_1, stride_2);
  // An invalid shape or unknown type returns without touching y. Type 0 multiplies, type 1 takes
  // absolute differences.
  if (!s.valid || (correlation_type != 0 && correlation_type != 1)) return;
  float* p1 = static_cast<float*>(workspace);
  const ptrdiff_t S = static_cast<ptrdiff_t>(C) * s.Hp * s.Wp;
  float* p2 = p1 + S;
  float* R = p2 + S;
  correlationPadInput(x1, p1, C, W, H, pad);
  correlationPadInput(x2, p2, C, W, H, pad);
  const ptrdiff_t rowStride = static_cast<ptrdiff_t>(s.Wp) * C;
  const int k = kernel_size, D = s.D;
  for (int oy = 0; oy < s.outH; ++oy)
    for (int ox = 0; ox < s.outW; ++ox) {
      const int yy = max_displacement + oy * stride_1, xx = max_displacement + ox * stride_1;
      const float* a = p1 + yy * rowStride + static_cast<ptrdiff_t>(xx) * C;
      float* out = R + (static_cast<ptrdiff_t>(oy) * s.outW + ox) * s.channels;
      for (int d = 0; d < s.channels; ++d) {
        // d counts through a D x D grid, rows first. With r = 1, D = 3 and stride_2 = 2, d = 5
        // gives row step 0 and column step +2.
        const int y2 = yy + (d / D - s.r) * stride_2, x2 = xx + (d % D - s.r) * stride_2;
        const float* b = p2 + y2 * rowStride + static_cast<ptrdiff_t>(x2) * C;
        out[d] = correlation_type == 0 ? patchCompare<true>(a, b, k, C, rowStride)
                                       : patchCompare<false>(a, b, k, C, rowStride);
      }
    }
  matTransposeScaled(s.outH * s.outW, s.channels, s.channels, alpha, R, s.outH * s.outW, beta, y);
}

uint32_t correlation1dWorkspaceSize(int T, int W, int H, int C, int kernel_size, int pad,
                                    int max_displacement, int single_direction, int stride_1,
                                    int stride_2) {
  // The pad shift is left at 0 because it moves zeros from one side to the other without changing
  // a buffer's size.
  const CorrelationShape s = correlation1dShape(W, H, C, kernel_size, pad, max_displacement,
                                                single_direction, stride_1, stride_2, 0);
  if (!s.valid || T > KL_MAX_THREADS) return 0;
  const uint64_t bytes = corr1dLayout(s, T, W, C).total;
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void correlation1dKernel(KernelThreadPool* pool, int T, int mvn, int pad, int max_displacement,
                         int kernel_size, int stride_1, int stride_2, int single_direction,
                         int pad_shift, int W, int H, int C, float alpha, const float* x1,
                         const float* x2, float beta, float* y, void* workspace,
                         int correlation_type) {
  const CorrelationShape s = correlation1dShape(W, H, C, kernel_size, pad, max_displacement,
                                                single_direction, stride_1, stride_2, pad_shift);
  if (!s.valid || (correlation_type != 0 && correlation_type != 1) || T > KL_MAX_THREADS) return;
  // Without a pool the work runs in the calling thread, but the layout still uses T so the offsets
  // match the size query.
  const bool threaded = T > 1 && pool != nullptr;
  const Corr1dLayout l = corr1dLayout(s, T, W, C);
  if (l.total > UINT32_MAX) return;  // the size query refuses these too
  char* ws = static_cast<char*>(workspace);
  float* p1 = reinterpret_cast<float*>(ws + l.p1);
  float* p2 = reinterpret_cast<float*>(ws + l.p2);
  float* R = reinterpret_cast<float*>(ws + l.R);
  // The product form pairs the same pixels as the direct form only without a pad shift and
  // with displacements that end at 0 or run both ways.
  const bool gemmForm = stride_1 == 1 && stride_2 == 1 && kernel_size == 1 &&
                        max_displacement == pad && correlation_type == 0 && pad_shift == 0 &&
                        single_direction != 1;
  // The product form handles columns outside the image by itself, so the images are copied without
  // borders into buffers that were sized with them.
  const int padUsed = gemmForm ? 0 : pad, krUsed = gemmForm ? 0 : s.kr;
  const int Hp = H + 2 * krUsed, Wp = W + 2 * padUsed;
  correlation1dPadInput(threaded ? pool : nullptr, T, x1, p1, C, W, H, padUsed, pad_shift, krUsed);
  correlation1dPadInput(threaded ? pool : nullptr, T, x2, p2, C, W, H, padUsed, pad_shift, krUsed);
  if (mvn) {
    float* scratch = reinterpret_cast<float*>(ws + l.mvn1);
    for (float* p : {p1, p2}) {
      // Each pixel's C values form one row. One scratch area serves both images because they are
      // handled in turn, before any comparison task is queued.
      matSubRowMean(0, Hp * Wp, C, C, p, scratch);
      matNormalizeRowsRms(Hp * Wp, C, C, 1e-9f, scratch, p);
    }
  }
  const int n = threaded ? T : 1;
  void* records = ws + l.records;
  if (gemmForm) {
    Corr1dGemmTask local;
    Corr1dGemmTask* tasks = threaded ? static_cast<Corr1dGemmTask*>(records) : &local;
    for (int t = 0; t < n; ++t) {
      uint32_t b, e;
      kl_chunk_range(static_cast<uint32_t>(H), static_cast<uint32_t>(n), static_cast<uint32_t>(t),
                     &b, &e);
      tasks[t] =
          Corr1dGemmTask{W,
                         static_cast<int>(b),
                         static_cast<int>(e),
                         s.D,
                         max_displacement,
                         C,
                         alpha,
                         beta,
                         p1,
                         p2,
                         reinterpret_cast<float*>(ws + l.G) + static_cast<ptrdiff_t>(t) * W * W,
                         ws + l.gemm + static_cast<size_t>(t) * SGEMM_WORKSPACE_BYTES,
                         y,
                         static_cast<ptrdiff_t>(H) * W};
      if (threaded) add_task(pool, correlation1dGemmTask, &tasks[t]);
    }
    if (threaded) {
      threadPoolRun(pool);
      threadPoolWait(pool);
    } else {
      correlation1dGemmRows(tasks[0]);
    }
    // The rows have already applied alpha and beta to y, so the transpose below must be skipped.
    return;
  }
  // Direction 1 looks at displacements 0 to r. Otherwise they start at -r and D decides where they
  // stop: at r for direction 0, at 0 for the rest.
  const int offset = single_direction == 1 ? 0 : -s.r;
  Corr1dTask local;
  Corr1dTask* tasks = threaded ? static_cast<Corr1dTask*>(records) : &local;
  for (int t = 0; t < n; ++t) {
    uint32_t b, e;
    kl_chunk_range(static_cast<uint32_t>(s.outH), static_cast<uint32_t>(n),
                   static_cast<uint32_t>(t), &b, &e);
    tasks[t] = Corr1dTask{s.outW,
                          static_cast<int>(b),
                          static_cast<int>(e),
                          s.D,
                          max_displacement,
                          offset,
                          kernel_size,
                          stride_1,
                          stride_2,
                          Wp,
                          C,
                          p1,
                          p2,
                          R};
    if (threaded)
      add_task(pool, correlation_type == 0 ? correlation1dMultiplyTask : correlation1dAbsDiffTask,
               &tasks[t]);
  }
  if (threaded) {
    // The transpose reads the scores of all rows, so the tasks must have finished first.
    threadPoolRun(pool);
    threadPoolWait(pool);
  } else if (correlation_type == 0) {
    correlation1dRows<true>(tasks[0]);
  } else {
    correlation1dRows<false>(tasks[0]);
  }
  matTransposeScaled(s.outH * s.outW, s.D, s.D, alpha, R, s.outH * s.outW, beta, y);
}
