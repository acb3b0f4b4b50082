// Direct depthwise convolution for kernels up to 7x7, with the im2col route's bits and without
// its column matrix: each plane is copied once into a zero-padded plane of the workspace, and
// four neighbouring outputs of a row are summed in one vector.
//
// Every output takes exactly the operations the im2col product gives it: +0, then the taps in
// row-major order, each product rounded before its add (a padding tap multiplies a stored +0),
// all in vector arithmetic. A plane of fewer than 8 outputs goes through the blocked product,
// which also adds the products of its zero padding of k (k up to a multiple of 4, at least 8);
// they are added here too, since where NEON flushes a sum to -0 the first of them makes it +0.
// Then the bias step: bias + sum in vector form, except on the plane's last (outH * outW) % 4
// outputs, which take the scalar form; a store rectifier in its vector form on every output.
#include <string.h>

#include <algorithm>

#include "kl/conv.h"
#include "kl/rectifier_forms.h"
#include "ov/neon.h"

#define KL_DWD_INLINE inline __attribute__((always_inline))

namespace {

// Floats after the padded plane: the last row's groups read up to 5 floats past the end of
// the padded row (the vector runs of eight and four at stride 1, the pair loads at stride 2).
constexpr int kSlack = 8;

struct Plane {
  const float* src;  // the padded plane, Wp floats a row
  ptrdiff_t Wp;
  int kh, kw, dh, dw, sh, sw, outH, outW;
};

// Four outputs' taps at one kernel position, S floats apart (S is 1 or 2).
template <int S>
KL_DWD_INLINE float32x4_t taps(const float* p) {
  if constexpr (S == 1)
    return vld1q_f32(p);
  else
    return vld2q_f32(p).val[0];
}

// acc + x * w[J], with w[0..3] in wa and w[4..7] in wb.
template <int J>
KL_DWD_INLINE float32x4_t tap(float32x4_t acc, float32x4_t x, float32x4_t wa, float32x4_t wb) {
  if constexpr (J < 4)
    return ov_vmlaq_laneq_f32(acc, x, wa, J);
  else
    return ov_vmlaq_laneq_f32(acc, x, wb, J - 4);
}

// Taps J .. KW-1 of one kernel row starting at p, 1 float apart.
template <int KW, int S, int J = 0>
KL_DWD_INLINE float32x4_t rowTaps(float32x4_t acc, const float* p, float32x4_t wa, float32x4_t wb) {
  if constexpr (J == KW) {
    return acc;
  } else {
    acc = tap<J>(acc, taps<S>(p + J), wa, wb);
    return rowTaps<KW, S, J + 1>(acc, p, wa, wb);
  }
}

// The bias step of the n outputs of one group at plane index e (n == 4 and the group before
// the scalar tail: one store).
KL_DWD_INLINE void storeGroup(float32x4_t acc, float32x4_t b, float bias, int e, int n, int Nvec,
                              float* out) {
  const float32x4_t r = vaddq_f32(b, acc);
  if (n == 4 && e + 4 <= Nvec) {
    vst1q_f32(out + e, r);
    return;
  }
  float vr[4], va[4];
  vst1q_f32(vr, r);
  vst1q_f32(va, acc);
  for (int l = 0; l < n; ++l) out[e + l] = e + l < Nvec ? vr[l] : bias + va[l];
}

// The sum of four outputs from p: KH kernel rows (0: kh of them, weights from w) of KW taps at
// column stride S, the taps of a row 1 float apart, the rows rowStep floats apart.
template <int KH, int KW, int S>
KL_DWD_INLINE float32x4_t groupSum(const float* p, ptrdiff_t rowStep, int kh, const float32x4_t* wr,
                                   const float* w) {
  float32x4_t acc = vdupq_n_f32(0.0f);
  if constexpr (KH > 0) {
#pragma GCC unroll 8
    for (int i = 0; i < KH; ++i, p += rowStep)
      acc = rowTaps<KW, S>(acc, p, wr[2 * i], wr[2 * i + 1]);
  } else {
    for (int i = 0; i < kh; ++i, p += rowStep)
      acc = rowTaps<KW, S>(acc, p, vld1q_f32(w + 8 * i), vld1q_f32(w + 8 * i + 4));
  }
  return acc;
}

// Floats J .. J + 3 of the run held in xs (xs[v] = floats 4 v .. 4 v + 3).
template <int J>
KL_DWD_INLINE float32x4_t shifted(const float32x4_t* xs) {
  if constexpr (J % 4 == 0)
    return xs[J / 4];
  else
    return vextq_f32(xs[J / 4], xs[J / 4 + 1], J % 4);
}

// Taps J .. KW-1 of one kernel row for eight outputs at stride 1 from the run xs.
template <int KW, int J = 0>
KL_DWD_INLINE void rowTaps8(float32x4_t& a0, float32x4_t& a1, const float32x4_t* xs, float32x4_t wa,
                            float32x4_t wb) {
  if constexpr (J < KW) {
    a0 = tap<J>(a0, shifted<J>(xs), wa, wb);
    a1 = tap<J>(a1, shifted<J + 4>(xs), wa, wb);
    rowTaps8<KW, J + 1>(a0, a1, xs, wa, wb);
  }
}

// The sums of eight outputs at stride 1 from p, the taps of a row 1 float apart: each kernel
// row loads the run of 8 + KW - 1 floats once (rounded up to whole vectors) and takes the
// shifted taps from it.
template <int KH, int KW>
KL_DWD_INLINE void groupSum8(const float* p, ptrdiff_t rowStep, int kh, const float32x4_t* wr,
                             const float* w, float32x4_t& a0, float32x4_t& a1) {
  constexpr int V = (KW + 10) / 4;
  a0 = a1 = vdupq_n_f32(0.0f);
  const int rows = KH ? KH : kh;
#pragma GCC unroll 8
  for (int i = 0; i < rows; ++i, p += rowStep) {
    float32x4_t xs[V];
    for (int v = 0; v < V; ++v) xs[v] = vld1q_f32(p + 4 * v);
    if constexpr (KH > 0)
      rowTaps8<KW>(a0, a1, xs, wr[2 * i], wr[2 * i + 1]);
    else
      rowTaps8<KW>(a0, a1, xs, vld1q_f32(w + 8 * i), vld1q_f32(w + 8 * i + 4));
  }
}

// Eight outputs from p, with the bias, stored at o.
template <int KH, int KW, int S>
KL_DWD_INLINE void sum8Store(const float* p, ptrdiff_t rowStep, int kh, const float32x4_t* wr,
                             const float* w, float32x4_t b, float* o) {
  float32x4_t a0, a1;
  if constexpr (S == 1) {
    groupSum8<KH, KW>(p, rowStep, kh, wr, w, a0, a1);
  } else {
    a0 = groupSum<KH, KW, S>(p, rowStep, kh, wr, w);
    a1 = groupSum<KH, KW, S>(p + 4 * S, rowStep, kh, wr, w);
  }
  vst1q_f32(o, vaddq_f32(b, a0));
  vst1q_f32(o + 4, vaddq_f32(b, a1));
}

// A plane of at least 8 outputs, undilated columns (see groupSum for KH, KW, S). w: the channel's
// weights, kernel row i at 8 i, zero past kw. Whole groups before the plane's scalar tail are
// stored two at a time without tests; the rest of a row by storeGroup.
template <int KH, int KW, int S>
void planeRun(const Plane& plane, const float* w, float bias, float* out) {
  // The fields in locals: the stores through out may alias the record.
  const Plane q = plane;
  const int N = q.outH * q.outW, Nvec = N - N % 4;
  const float32x4_t b = vdupq_n_f32(bias);
  const ptrdiff_t rowStep = (ptrdiff_t)q.dh * q.Wp, lineStep = (ptrdiff_t)q.sh * q.Wp;
  float32x4_t wr[2 * (KH ? KH : 1)];
  for (int i = 0; i < (KH ? KH : 1); ++i)
    wr[2 * i] = vld1q_f32(w + 8 * i), wr[2 * i + 1] = vld1q_f32(w + 8 * i + 4);
  const float* row = q.src;
  float* o = out;
  for (int y = 0; y < q.outH; ++y, row += lineStep, o += q.outW) {
    const int e = y * q.outW;
    // Rows before the last, at least 8 outputs wide: the row's end as a whole group of four
    // or eight that runs up to 3 outputs into the next row, which that row's own pass writes
    // after this one. The reads stay inside the padded plane and its slack: the next row (or
    // the slack) follows every row the kernel's last row reads.
    const bool spill = y + 1 < q.outH && q.outW >= 8;
    const int whole = spill ? q.outW : std::min(q.outW, Nvec - e);
    int x = 0;
    for (; x + 8 <= whole; x += 8)
      sum8Store<KH, KW, S>(row + (ptrdiff_t)x * S, rowStep, q.kh, wr, w, b, o + x);
    if (spill) {
      if (q.outW - x > 4) {
        sum8Store<KH, KW, S>(row + (ptrdiff_t)x * S, rowStep, q.kh, wr, w, b, o + x);
      } else if (x < q.outW) {
        const float32x4_t acc = groupSum<KH, KW, S>(row + (ptrdiff_t)x * S, rowStep, q.kh, wr, w);
        vst1q_f32(o + x, vaddq_f32(b, acc));
      }
      continue;
    }
    for (; x < q.outW; x += 4) {
      const float32x4_t acc = groupSum<KH, KW, S>(row + (ptrdiff_t)x * S, rowStep, q.kh, wr, w);
      storeGroup(acc, b, bias, x, std::min(4, q.outW - x), Nvec - e, o);
    }
  }
}

// Any plane, any stride and dilation: each group gathers its live lanes (the others are 0),
// and a plane of fewer than 8 outputs adds the blocked product's zero products.
void planeAny(const Plane& q, const float* w, float bias, float* out) {
  const int N = q.outH * q.outW, Nvec = N - N % 4;
  const int K = q.kh * q.kw, Kp = std::max(8, (K + 3) & ~3);
  const int zeroTerms = N < 8 ? Kp - K : 0;
  const float32x4_t b = vdupq_n_f32(bias), z = vdupq_n_f32(0.0f);
  for (int y = 0; y < q.outH; ++y) {
    const float* row = q.src + (ptrdiff_t)y * q.sh * q.Wp;
    const int e = y * q.outW;
    for (int x = 0; x < q.outW; x += 4) {
      const int n = std::min(4, q.outW - x);
      float32x4_t acc = z;
      for (int i = 0; i < q.kh; ++i)
        for (int j = 0; j < q.kw; ++j) {
          const float* p =
              row + (ptrdiff_t)i * q.dh * q.Wp + (ptrdiff_t)x * q.sw + (ptrdiff_t)j * q.dw;
          float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
          for (int l = 0; l < n; ++l) v[l] = p[(ptrdiff_t)l * q.sw];
          acc = ov_vmlaq_f32(acc, vld1q_f32(v), vdupq_n_f32(w[8 * i + j]));
        }
      for (int t = 0; t < zeroTerms; ++t) acc = ov_vmlaq_f32(acc, z, z);
      storeGroup(acc, b, bias, e + x, n, Nvec, out);
    }
  }
}

using PlaneFn = void (*)(const Plane&, const float*, float, float*);

template <int KH, int KW>
PlaneFn byStride(int sw) {
  return sw == 1 ? planeRun<KH, KW, 1> : sw == 2 ? planeRun<KH, KW, 2> : planeAny;
}

PlaneFn pickPlane(const Plane& q) {
  if (q.outH * q.outW < 8 || q.sw > 2 || q.dw > 1) return planeAny;
  if (q.kh == 2 && q.kw == 2) return byStride<2, 2>(q.sw);
  switch (q.kw) {
    case 1:
      return byStride<0, 1>(q.sw);
    case 2:
      return byStride<0, 2>(q.sw);
    case 3:
      return byStride<0, 3>(q.sw);
    case 4:
      return byStride<0, 4>(q.sw);
    case 5:
      return byStride<0, 5>(q.sw);
    case 6:
      return byStride<0, 6>(q.sw);
    default:
      return byStride<0, 7>(q.sw);
  }
}

void zeros(float* d, size_t n) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(d + i, z);
  for (; i < n; ++i) d[i] = 0.0f;
}

// A row of n floats; short rows without a call.
void copyRow(float* d, const float* s, int n) {
  if (n >= 32) {
    memcpy(d, s, sizeof(float) * n);
    return;
  }
  int i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(d + i, vld1q_f32(s + i));
  for (; i < n; ++i) d[i] = s[i];
}

// The store rectifier's vector form on every output of a plane (the same bits as in the store).
template <int R>
void rectifyPlane(float* y, size_t n, float slope) {
  const float32x4_t s = vdupq_n_f32(slope);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, kl_store_lanes<R>(vld1q_f32(y + i), s));
  for (; i < n; ++i) y[i] = kl_store_one<R>(y[i], s);
}

}  // namespace

int64_t convDepthwiseDirectWorkspaceSize(int H, int W, int pad_h, int pad_w) {
  const int64_t Hp = (int64_t)H + 2 * (int64_t)pad_h, Wp = (int64_t)W + 2 * (int64_t)pad_w;
  int64_t floats;
  if (Hp < 1 || Wp < 1 || __builtin_mul_overflow(Hp, Wp, &floats) ||
      __builtin_add_overflow(floats, (int64_t)kSlack, &floats) ||
      __builtin_mul_overflow(floats, (int64_t)sizeof(float), &floats))
    return INT64_MAX;
  return floats;
}

void convDepthwiseDirectRun(const float* in, int C, int H, int W, int kh, int kw, int pad_h,
                            int pad_w, int stride_h, int stride_w, int dil_h, int dil_w, int outH,
                            int outW, const float* weights, const float* bias, void* workspace,
                            float* out, const KlStoreRectifier* rect) {
  const ptrdiff_t Hp = (ptrdiff_t)H + 2 * pad_h, Wp = (ptrdiff_t)W + 2 * pad_w;
  float* padded = static_cast<float*>(workspace);
  // The padding and the slack are the same for every plane: zeroed once; each plane's inside
  // is copied over the previous one's.
  zeros(padded, (size_t)(Hp * Wp + kSlack));
  const Plane q{padded, Wp, kh, kw, dil_h, dil_w, stride_h, stride_w, outH, outW};
  const PlaneFn fn = pickPlane(q);
  const size_t inPlane = (size_t)H * W, outPlane = (size_t)outH * outW, taps = (size_t)kh * kw;
  const int form = rect ? rect->form : KL_STORE_PLAIN;
  // Kernel rows 8 floats apart, zero past kw, so that a row loads as two vectors.
  float w[8 * KL_DWD_MAX_KERNEL] = {};
  for (int c = 0; c < C; ++c) {
    const float* src = in + c * inPlane;
    for (int y = 0; y < H; ++y) copyRow(padded + (y + pad_h) * Wp + pad_w, src + (size_t)y * W, W);
    const float* wc = weights + c * taps;
    for (int i = 0; i < kh; ++i)
      for (int j = 0; j < kw; ++j) w[8 * i + j] = wc[i * kw + j];
    float* y = out + c * outPlane;
    fn(q, w, bias[c], y);
    if (form == KL_STORE_RELU)
      rectifyPlane<KL_STORE_RELU>(y, outPlane, rect->slope);
    else if (form == KL_STORE_LEAKY)
      rectifyPlane<KL_STORE_LEAKY>(y, outPlane, rect->slope);
  }
}
