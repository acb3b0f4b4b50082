// Pooling kernels. The fast kernels split each output row into a left range and a right range
// computed one output at a time and a middle range of four outputs per step whose windows lie
// inside the input row; de-interleaving loads give every lane its own window's columns.
#include "kl/pooling_kernels.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "pooling_simd.h"

namespace {

using kl::poolMax;

enum class Fam { kMax, kAve, kIndex };
// Kernel kinds: 0 general, 1..4 the horizontal stride, 5 the 3x3 stride-2 window.
constexpr int kGeneral = 0;
constexpr int k3x3s2 = 5;

struct Plane {
  int H, W, outH, outW, winH, winW, sH, sW, padH, padW;
};

// One output computed tap by tap, as the general kernel does; fast kernels average with a
// reciprocal instead of a division.
template <Fam F>
inline void scalarOutput(const Plane& g, const float* in, int y0, int y1, int areaH, int ox,
                         bool reciprocal, float* out, int32_t* idx) {
  const int xs = ox * g.sW - g.padW;
  const int x0 = std::max(xs, 0), x1 = std::min(xs + g.winW, g.W);
  if (F == Fam::kAve) {
    float s = 0.0f;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s += in[static_cast<ptrdiff_t>(y) * g.W + x];
    const int areaW = std::min(xs + g.winW, g.W + g.padW) - xs;
    // A window without taps is 0; this also covers an area of 0 from inconsistent sizes.
    if (y0 >= y1 || x0 >= x1) {
      *out = 0.0f;
    } else {
      const float area = static_cast<float>(areaH * areaW);
      *out = reciprocal ? s * (1.0f / area) : s / area;
    }
  } else {
    float m = -FLT_MAX;
    int32_t at = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const float v = in[static_cast<ptrdiff_t>(y) * g.W + x];
        if (v > m) {
          m = v;
          at = y * g.W + x;
        }
      }
    *out = m;
    if (F == Fam::kIndex) *idx = at;
  }
}

template <Fam F>
struct Lanes {
  float32x4_t acc;
  int32x4_t idx;
  inline void take(float32x4_t c, int32x4_t at) {
    if (F == Fam::kAve) {
      acc = vaddq_f32(acc, c);
    } else {
      if (F == Fam::kIndex) idx = vbslq_s32(kl::poolGreater(c, acc), at, idx);
      acc = poolMax(acc, c);
    }
  }
};

// One row of a middle-range block: p points at lane 0's first window column; base holds the
// lane's index of that column.
template <Fam F, int K>
inline void middleRow(Lanes<F>& l, const float* p, int winW, int32x4_t base) {
  if (K == 1) {
    for (int k = 0; k < winW; ++k) l.take(vld1q_f32(p + k), vaddq_s32(base, vdupq_n_s32(k)));
  } else if (K == 2) {
    for (int g = 0; g < winW; g += 2) {
      const float32x4x2_t v = vld2q_f32(p + g);
      if (F == Fam::kAve) {
        l.acc = vaddq_f32(l.acc, vaddq_f32(v.val[0], v.val[1]));
      } else {
        l.take(v.val[0], vaddq_s32(base, vdupq_n_s32(g)));
        l.take(v.val[1], vaddq_s32(base, vdupq_n_s32(g + 1)));
      }
    }
  } else if (K == 3) {
    for (int g = 0; g < winW; g += 3) {
      const float32x4x3_t v = vld3q_f32(p + g);
      if (F == Fam::kAve) {
        l.acc = vaddq_f32(vaddq_f32(l.acc, v.val[2]), vaddq_f32(v.val[0], v.val[1]));
      } else {
        for (int m = 0; m < 3; ++m) l.take(v.val[m], vaddq_s32(base, vdupq_n_s32(g + m)));
      }
    }
  } else if (K == 4) {
    for (int g = 0; g < winW; g += 4) {
      const float32x4x4_t v = vld4q_f32(p + g);
      if (F == Fam::kAve) {
        l.acc = vaddq_f32(l.acc,
                          vaddq_f32(vaddq_f32(v.val[0], v.val[1]), vaddq_f32(v.val[2], v.val[3])));
      } else {
        for (int m = 0; m < 4; ++m) l.take(v.val[m], vaddq_s32(base, vdupq_n_s32(g + m)));
      }
    }
  } else {  // 3x3, stride 2
    const float32x4x2_t a = vld2q_f32(p);
    const float32x4x2_t b = vld2q_f32(p + 2);
    if (F == Fam::kAve) {
      l.acc = vaddq_f32(vaddq_f32(l.acc, vaddq_f32(a.val[0], a.val[1])), b.val[0]);
    } else {
      l.take(a.val[0], base);
      l.take(a.val[1], vaddq_s32(base, vdupq_n_s32(1)));
      l.take(b.val[0], vaddq_s32(base, vdupq_n_s32(2)));
    }
  }
}

// The middle range of a row whose windows span R input rows (1 to 3, the usual windows), as the
// general middle loop computes it: the same middleRow calls in the same row order for every
// group of four outputs, with the row pointers stepped instead of recomputed. Maxima only (the
// averages' general loop is as fast on ARM and faster through SIMDe).
template <Fam F, int K, bool kWinIsStride, int R, int kTaps = 0>
inline void middleFixedRows(const float* first, int W, int groups, int winW, int sW,
                            float32x4_t scale, float* out) {
  const int rowTaps = kTaps > 0 ? kTaps : kWinIsStride ? K : winW;
  const float* p0 = first;
  const float* p1 = first + (R > 1 ? W : 0);
  const float* p2 = first + (R > 2 ? 2 * W : 0);
  // The kinds 1 to 4 are the horizontal stride, the 3x3 window's is 2: steps the compiler knows.
  const ptrdiff_t step = K == k3x3s2 ? 8 : 4 * K;
  (void)sW;
  const int32x4_t noIndex = vdupq_n_s32(0);
  const float32x4_t seed = vdupq_n_f32(F == Fam::kAve ? 0.0f : -FLT_MAX);
  auto group = [&](ptrdiff_t at) {
    Lanes<F> l{seed, noIndex};
    middleRow<F, K>(l, p0 + at, rowTaps, noIndex);
    if (R > 1) middleRow<F, K>(l, p1 + at, rowTaps, noIndex);
    if (R > 2) middleRow<F, K>(l, p2 + at, rowTaps, noIndex);
    return F == Fam::kAve ? vmulq_f32(l.acc, scale) : l.acc;
  };
  int k = 0;
  // Two groups a step: the loop's own instructions weigh on a group of a few loads and maxima.
  for (; k + 2 <= groups; k += 2) {
    const float32x4_t a = group(0), b = group(step);
    vst1q_f32(out, a);
    vst1q_f32(out + 4, b);
    out += 8;
    p0 += 2 * step;
    p1 += 2 * step;
    p2 += 2 * step;
  }
  if (k < groups) vst1q_f32(out, group(0));
}

// pairs (at least 1) times eight maxima of 2x2 stride-2 windows from rows p0 and p1 (R = 2)
// or p0 alone (R = 1): middleRow's taps in its order; on ARMv7 in assembly
// (pooling_kernels_aarch32.h).
#if OV_AARCH32_ASM
}  // namespace
#include "pooling_kernels_aarch32.h"
namespace {
#else
template <int R>
void middle2x2Pairs(const float* p0, const float* p1, int pairs, float* out) {
  const float32x4_t seed = vdupq_n_f32(-FLT_MAX);
  for (; pairs > 0; --pairs, p0 += 16, p1 += 16, out += 8) {
    const float32x4x2_t a0 = vld2q_f32(p0), b0 = vld2q_f32(p0 + 8);
    float32x4_t a = poolMax(poolMax(seed, a0.val[0]), a0.val[1]);
    float32x4_t b = poolMax(poolMax(seed, b0.val[0]), b0.val[1]);
    if (R > 1) {
      const float32x4x2_t a1 = vld2q_f32(p1), b1 = vld2q_f32(p1 + 8);
      a = poolMax(poolMax(a, a1.val[0]), a1.val[1]);
      b = poolMax(poolMax(b, b1.val[0]), b1.val[1]);
    }
    vst1q_f32(out, a);
    vst1q_f32(out + 4, b);
  }
}
#endif

// The middle range of 2x2 stride-2 maxima over R rows (2, or 1 where the plane cuts the last
// window row), two groups a step (the loop's own instructions weighed on a group of four
// loads and maxima).
template <int R>
inline void middle2x2(const float* p0, int W, int groups, float* out) {
  const float* p1 = p0 + (R > 1 ? W : 0);
  const int pairs = groups / 2;
  if (pairs > 0) middle2x2Pairs<R>(p0, p1, pairs, out);
  if (groups & 1) {
    const ptrdiff_t at = 16 * static_cast<ptrdiff_t>(pairs);
    const float32x4x2_t v0 = vld2q_f32(p0 + at);
    float32x4_t a = poolMax(poolMax(vdupq_n_f32(-FLT_MAX), v0.val[0]), v0.val[1]);
    if (R > 1) {
      const float32x4x2_t v1 = vld2q_f32(p1 + at);
      a = poolMax(poolMax(a, v1.val[0]), v1.val[1]);
    }
    vst1q_f32(out + 8 * pairs, a);
  }
}

// One tap of the right range's vector form, with the scalar outputs' semantics: the sum in tap
// order, or the larger value kept only when strictly greater (NaN taps are skipped).
// kExact false: the NEON maximum instead, for maxima whose lanes are checked afterwards.
template <Fam F, bool kExact = true>
inline float32x4_t orderedTake(float32x4_t acc, float32x4_t c) {
  if (F == Fam::kAve) return vaddq_f32(acc, c);
  return kExact ? kl::poolOrderedMax(acc, c) : poolMax(acc, c);
}

// One row of four right-range outputs, taps in the scalar order; loads as in middleRow.
template <Fam F, int K, bool kExact = true>
inline float32x4_t orderedRow(float32x4_t acc, const float* p, int winW) {
  if (K == 1) {
    for (int k = 0; k < winW; ++k) acc = orderedTake<F, kExact>(acc, vld1q_f32(p + k));
  } else if (K == 2) {
    for (int g = 0; g < winW; g += 2) {
      const float32x4x2_t v = vld2q_f32(p + g);
      acc = orderedTake<F, kExact>(orderedTake<F, kExact>(acc, v.val[0]), v.val[1]);
    }
  } else if (K == 3) {
    for (int g = 0; g < winW; g += 3) {
      const float32x4x3_t v = vld3q_f32(p + g);
      for (int m = 0; m < 3; ++m) acc = orderedTake<F, kExact>(acc, v.val[m]);
    }
  } else if (K == 4) {
    for (int g = 0; g < winW; g += 4) {
      const float32x4x4_t v = vld4q_f32(p + g);
      for (int m = 0; m < 4; ++m) acc = orderedTake<F, kExact>(acc, v.val[m]);
    }
  } else {  // 3x3, stride 2
    const float32x4x2_t a = vld2q_f32(p);
    const float32x4x2_t b = vld2q_f32(p + 2);
    acc = orderedTake<F, kExact>(
        orderedTake<F, kExact>(orderedTake<F, kExact>(acc, a.val[0]), a.val[1]), b.val[0]);
  }
  return acc;
}

// Lanes whose maximum can tell forms apart: NaN, zero or subnormal (the order of +0 and -0,
// NaN taps skipped or not, NEON flushing subnormals). Any other maximum is one value with one
// bit pattern, whatever the order of the taps or repeats among them.
inline uint32x4_t formMatters(float32x4_t m) {
  const uint32x4_t twice = vshlq_n_u32(vreinterpretq_u32_f32(m), 1);
  return vcgtq_u32(vsubq_u32(twice, vdupq_n_u32(0x01000000u)), vdupq_n_u32(0xfe000000u));
}

inline bool anyLane(uint32x4_t m) {
  const uint32x2_t h = vorr_u32(vget_low_u32(m), vget_high_u32(m));
  return (vget_lane_u32(h, 0) | vget_lane_u32(h, 1)) != 0;
}

template <int K, bool kExact>
inline float32x4_t maxOverRows(const float* p, ptrdiff_t step, int rows, int rowTaps) {
  float32x4_t acc = vdupq_n_f32(-FLT_MAX);
  for (int j = 0; j < rows; ++j, p += step) acc = orderedRow<Fam::kMax, K, kExact>(acc, p, rowTaps);
  return acc;
}

// Four maxima under the scalar rule (rows from p, step apart): the NEON maximum where no used
// lane can tell it from the scalar rule, else tap by tap in the scalar order.
template <int K>
inline float32x4_t scalarRuleMax(const float* p, ptrdiff_t step, int rows, int rowTaps,
                                 uint32x4_t used) {
  if (kl::kPoolOrderedMaxIsCheap) return maxOverRows<K, true>(p, step, rows, rowTaps);
  const float32x4_t m = maxOverRows<K, false>(p, step, rows, rowTaps);
  if (!anyLane(vandq_u32(formMatters(m), used))) return m;
  return maxOverRows<K, true>(p, step, rows, rowTaps);
}

// The last four 2x2 stride-2 maxima of a row of odd width under the scalar rule, from p, one
// column before the first window: lane 3's window is the row's last column, which it takes
// twice (a repeat next to the tap it repeats changes no maximum under the scalar rule: a tap
// is taken only when strictly greater). Taps in the scalar order, checked as in scalarRuleMax.
template <bool kExact>
inline float32x4_t oddEndRows(const float* p, int W, int rows) {
  float32x4_t acc = vdupq_n_f32(-FLT_MAX);
  for (int j = 0; j < rows; ++j, p += W) {
    const float32x4x2_t v = vld2q_f32(p);
    const float32x4_t second = vextq_f32(v.val[0], vdupq_lane_f32(vget_high_f32(v.val[1]), 1), 1);
    acc = orderedTake<Fam::kMax, kExact>(orderedTake<Fam::kMax, kExact>(acc, v.val[1]), second);
  }
  return acc;
}

inline void oddEndMax(const float* p, int W, int rows, float* out) {
  float32x4_t m = oddEndRows<kl::kPoolOrderedMaxIsCheap>(p, W, rows);
  if (!kl::kPoolOrderedMaxIsCheap && anyLane(formMatters(m))) m = oddEndRows<true>(p, W, rows);
  vst1q_f32(out, m);
}

constexpr int kColumnCap = 64;

// Max pooling with vertical stride 1: the outputs of output column ox whose windows hold one
// input column, x, down the whole plane four output rows at a time (row by row they are
// scalar outputs), every output row's window holding a row of the plane. The column is copied
// with the rows outside the plane reading as its nearest end row; a repeat of a tap placed
// before the tap's window rows or after them changes no maximum under the scalar rule.
inline void maxColumn(const Plane& g, const float* in, int x, int ox, float* out) {
  float ext[kColumnCap];
  const int n = g.outH + g.winH - 1;
  const float* col = in + x;
  int k = 0;
  for (; k < n && k < g.padH; ++k) ext[k] = col[0];
  for (; k < n && k - g.padH < g.H; ++k) ext[k] = col[static_cast<ptrdiff_t>(k - g.padH) * g.W];
  for (; k < n; ++k) ext[k] = col[static_cast<ptrdiff_t>(g.H - 1) * g.W];
  const ptrdiff_t rowStep = g.outW;
  for (int oy = 0; oy < g.outH; oy += 4) {
    const int o = std::min(oy, g.outH - 4);  // the last group may rewrite outputs, same bits
    float32x4_t m = vdupq_n_f32(-FLT_MAX);
    for (int j = 0; !kl::kPoolOrderedMaxIsCheap && j < g.winH; ++j)
      m = poolMax(m, vld1q_f32(ext + o + j));
    if (kl::kPoolOrderedMaxIsCheap || anyLane(formMatters(m))) {
      m = vdupq_n_f32(-FLT_MAX);
      for (int j = 0; j < g.winH; ++j) m = kl::poolOrderedMax(m, vld1q_f32(ext + o + j));
    }
    float* p = out + static_cast<ptrdiff_t>(o) * rowStep + ox;
    vst1q_lane_f32(p, m, 0);
    vst1q_lane_f32(p + rowStep, m, 1);
    vst1q_lane_f32(p + 2 * rowStep, m, 2);
    vst1q_lane_f32(p + 3 * rowStep, m, 3);
  }
}

// Four right-range outputs from input column xs, rows [y0, y1), taps in the scalar order.
template <Fam F, int K>
inline void orderedGroup(const float* in, int W, int y0, int y1, int xs, int rowTaps,
                         float32x4_t scale, float* out) {
  float32x4_t acc = vdupq_n_f32(F == Fam::kAve ? 0.0f : -FLT_MAX);
  for (int y = y0; y < y1; ++y)
    acc = orderedRow<F, K>(acc, in + static_cast<ptrdiff_t>(y) * W + xs, rowTaps);
  vst1q_f32(out, F == Fam::kAve ? vmulq_f32(acc, scale) : acc);
}

// kWinIsStride: the window is as wide as the horizontal stride (2x2 stride 2 and the like), so
// the vector rows take a single load group and their loops unroll.
template <Fam F, int K, bool kWinIsStride>
void poolPlane(const Plane& g, const float* in, int32_t* idx, float* out) {
  const int rowTaps = kWinIsStride ? K : g.winW;
  int L = 0, M = 0;
  if (K != kGeneral) {
    L = (g.padW + g.sW - 1) / g.sW;
    const int R = (g.padW + g.W - g.winW) / g.sW;
    M = L + 4 * ((R - 3 - L) / 4);
    // The middle range is derived from the input width; never let it pass the output row.
    M = std::min(M, L + 4 * ((g.outW - L) / 4));
  }
  const bool middle = K != kGeneral && M > L;
  const int leftEnd = K == kGeneral ? g.outW : std::min(L, g.outW);
  const int rightBegin = middle ? M : leftEnd;
  const int32x4_t laneStep = {0, g.sW, 2 * g.sW, 3 * g.sW};
  // Max pooling's right range, planned once for every row with taps: groups of four whose
  // windows lie inside the row up to groupsEnd; then the group of four that ends the row
  // (endGroup) when its windows lie inside the row, or for a 2x2 stride-2 row of odd width
  // ending on a one-column window from loads one column to its left, lane 3 taking that
  // column twice (endOdd); then scalar outputs from scalarFrom. The group that ends the row
  // covers no middle-range output; the maxima it rewrites were made by the same rule (a
  // maximum is exact, so they get the bits they hold). The 3x3 loads read one column past
  // lane 3's window.
  int groupsEnd = rightBegin, endGroup = -1, scalarFrom = rightBegin;
  bool endOdd = false;
  if (F == Fam::kMax && K != kGeneral && g.winW > 0) {
    const int overRead = K == k3x3s2 ? 1 : 0;
    auto fits = [&](int o) { return (o + 3) * g.sW - g.padW + g.winW + overRead <= g.W; };
    while (groupsEnd + 4 <= g.outW && fits(groupsEnd)) groupsEnd += 4;
    const int last = g.outW - 4, lastX = last * g.sW - g.padW;
    endOdd = kWinIsStride && K == 2 && lastX >= 1 && lastX + 7 == g.W && groupsEnd >= last;
    if (groupsEnd < g.outW && last >= rightBegin && (fits(last) || endOdd)) endGroup = last;
    scalarFrom = endGroup >= 0 ? g.outW : groupsEnd;
  }
  // Max pooling with stride 1 (the padded 2x2 window and the like): the edge columns of
  // outputs whose windows hold one input column run down the plane (maxColumn); the rows do
  // [leftFrom, rightTo).
  int leftFrom = 0, rightTo = g.outW;
  if (F == Fam::kMax && K == 1 && g.sH == 1 && g.outH >= 4 && g.outH + g.winH - 1 <= kColumnCap &&
      g.winH > g.padH && g.outH - 1 - g.padH < g.H) {
    auto oneColumn = [&](int ox, int* x) {
      const int xs = ox * g.sW - g.padW;
      *x = std::max(xs, 0);
      return std::min(xs + g.winW, g.W) - *x == 1;
    };
    int x = 0;
    for (; leftFrom < leftEnd && oneColumn(leftFrom, &x); ++leftFrom)
      maxColumn(g, in, x, leftFrom, out);
    for (; rightTo > scalarFrom && oneColumn(rightTo - 1, &x); --rightTo)
      maxColumn(g, in, x, rightTo - 1, out);
  }
  for (int oy = 0; oy < g.outH; ++oy) {
    const int ys = oy * g.sH - g.padH;
    const int y0 = std::max(ys, 0), y1 = std::min(ys + g.winH, g.H);
    const int areaH = std::min(ys + g.winH, g.H + g.padH) - ys;
    float* orow = out + static_cast<ptrdiff_t>(oy) * g.outW;
    int32_t* irow = F == Fam::kIndex ? idx + static_cast<ptrdiff_t>(oy) * g.outW : nullptr;
    const bool fast = K != kGeneral;
    const int rows = y1 - y0;
    // (The other kinds and families keep their bounds as they were: only these have columns.)
    for (int ox = F == Fam::kMax && K == 1 ? leftFrom : 0; ox < leftEnd; ++ox)
      scalarOutput<F>(g, in, y0, y1, areaH, ox, fast, orow + ox, irow ? irow + ox : nullptr);
    if (middle && F == Fam::kMax && K == 1 && g.winW == 2 && rows >= 1 && rows <= 2) {
      // 2x2 stride 1: the taps of a row unrolled.
      const float* first = in + static_cast<ptrdiff_t>(y0) * g.W + (L - g.padW);
      const float32x4_t none = vdupq_n_f32(0.0f);
      if (rows == 1)
        middleFixedRows<F, K, false, 1, 2>(first, g.W, (M - L) / 4, 2, 1, none, orow + L);
      else
        middleFixedRows<F, K, false, 2, 2>(first, g.W, (M - L) / 4, 2, 1, none, orow + L);
    } else if (middle && F == Fam::kMax && (kWinIsStride || K == k3x3s2) && rows >= 1 &&
               rows <= 3) {
      const float32x4_t scale = vdupq_n_f32(1.0f / static_cast<float>(areaH * g.winW));
      const float* first = in + static_cast<ptrdiff_t>(y0) * g.W + (L * g.sW - g.padW);
      if (kWinIsStride && K == 2 && rows == 2)
        middle2x2<2>(first, g.W, (M - L) / 4, orow + L);
      else if (kWinIsStride && K == 2 && rows == 1)
        middle2x2<1>(first, g.W, (M - L) / 4, orow + L);
      else if (rows == 1)
        middleFixedRows<F, K, kWinIsStride, 1>(first, g.W, (M - L) / 4, g.winW, g.sW, scale,
                                               orow + L);
      else if (rows == 2)
        middleFixedRows<F, K, kWinIsStride, 2>(first, g.W, (M - L) / 4, g.winW, g.sW, scale,
                                               orow + L);
      else
        middleFixedRows<F, K, kWinIsStride, 3>(first, g.W, (M - L) / 4, g.winW, g.sW, scale,
                                               orow + L);
    } else if (middle) {
      const float32x4_t scale = vdupq_n_f32(1.0f / static_cast<float>(areaH * g.winW));
      for (int ox = L; ox < M; ox += 4) {
        const int xs = ox * g.sW - g.padW;
        Lanes<F> l;
        l.acc = vdupq_n_f32(F == Fam::kAve ? 0.0f : -FLT_MAX);
        l.idx = vdupq_n_s32(0);
        for (int y = y0; y < y1; ++y) {
          const int32x4_t base = vaddq_s32(laneStep, vdupq_n_s32(y * g.W + xs));
          middleRow<F, K>(l, in + static_cast<ptrdiff_t>(y) * g.W + xs, rowTaps, base);
        }
        if (F == Fam::kAve) {
          vst1q_f32(orow + ox, vmulq_f32(l.acc, scale));
        } else {
          vst1q_f32(orow + ox, l.acc);
          if (F == Fam::kIndex) vst1q_s32(irow + ox, l.idx);
        }
      }
    }
    int ox = rightBegin;
    // Right-range maxima as planned above (the same for every row with taps).
    if (F == Fam::kMax && K != kGeneral && y0 < y1 && g.winW > 0) {
      const uint32x4_t all = vdupq_n_u32(~0u);
      const float* first = in + static_cast<ptrdiff_t>(y0) * g.W;
      for (const float* p = first + (rightBegin * g.sW - g.padW); ox < groupsEnd;
           ox += 4, p += 4 * g.sW)
        vst1q_f32(orow + ox, scalarRuleMax<K>(p, g.W, rows, rowTaps, all));
      if (endGroup >= 0) {
        const float* p = first + (endGroup * g.sW - g.padW);
        if (kWinIsStride && K == 2 && endOdd)
          oddEndMax(p - 1, g.W, rows, orow + endGroup);
        else
          vst1q_f32(orow + endGroup, scalarRuleMax<K>(p, g.W, rows, rowTaps, all));
      }
      ox = scalarFrom;
    } else if (F == Fam::kAve && K != kGeneral && y0 < y1 && g.winW > 0) {
      const float32x4_t scale = vdupq_n_f32(1.0f / static_cast<float>(areaH * g.winW));
      const int overRead = K == k3x3s2 ? 1 : 0;
      for (; ox + 4 <= g.outW && (ox + 3) * g.sW - g.padW + g.winW + overRead <= g.W; ox += 4)
        orderedGroup<F, K>(in, g.W, y0, y1, ox * g.sW - g.padW, rowTaps, scale, orow + ox);
    }
    for (; ox < (F == Fam::kMax && K == 1 ? rightTo : g.outW); ++ox)
      scalarOutput<F>(g, in, y0, y1, areaH, ox, fast, orow + ox, irow ? irow + ox : nullptr);
  }
}

template <Fam F, int K>
void poolRun(int n, int planes, int planesPerImage, int H, int W, int outH, int outW, int winH,
             int winW, int sH, int sW, int padH, int padW, const float* input, int32_t* index,
             float* output) {
  const Plane g{H, W, outH, outW, winH, winW, sH, sW, padH, padW};
  const ptrdiff_t inPlane = static_cast<ptrdiff_t>(H) * W;
  const ptrdiff_t outPlane = static_cast<ptrdiff_t>(outH) * outW;
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < planes; ++p) {
      const ptrdiff_t plane = static_cast<ptrdiff_t>(i) * planesPerImage + p;
      int32_t* planeIndex = index ? index + plane * outPlane : nullptr;
      if (K >= 1 && K <= 4 && winW == K)
        poolPlane<F, K, true>(g, input + plane * inPlane, planeIndex, output + plane * outPlane);
      else
        poolPlane<F, K, false>(g, input + plane * inPlane, planeIndex, output + plane * outPlane);
    }
}

}  // namespace

// The one dispatch shared by the entry points and the pool tasks.
static int poolKernelKind(int winH, int winW, int strideH, int strideW) {
  if (winH == 3 && winW == 3 && strideH == 2 && strideW == 2) return k3x3s2;
  if (strideW >= 1 && strideH >= 1 && strideW <= 4 && winW % strideW == 0 && winH % strideH == 0)
    return strideW;
  return kGeneral;
}

void maxPoolGeneralKernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kMax, kGeneral>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW,
                               padH, padW, input, nullptr, output);
}

void maxPool3x3s2Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                        int winH, int winW, int sH, int sW, int padH, int padW, const float* input,
                        float* output) {
  poolRun<Fam::kMax, k3x3s2>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                             padW, input, nullptr, output);
}

void maxPoolStride1Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kMax, 1>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void maxPoolStride2Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kMax, 2>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void maxPoolStride3Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kMax, 3>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void maxPoolStride4Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kMax, 4>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void avePoolGeneralKernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kAve, kGeneral>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW,
                               padH, padW, input, nullptr, output);
}

void avePool3x3s2Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                        int winH, int winW, int sH, int sW, int padH, int padW, const float* input,
                        float* output) {
  poolRun<Fam::kAve, k3x3s2>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                             padW, input, nullptr, output);
}

void avePoolStride1Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kAve, 1>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void avePoolStride2Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kAve, 2>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void avePoolStride3Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kAve, 3>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void avePoolStride4Kernel(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                          int winH, int winW, int sH, int sW, int padH, int padW,
                          const float* input, float* output) {
  poolRun<Fam::kAve, 4>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW,
                        input, nullptr, output);
}

void maxPoolIndexGeneralKernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                               int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                               const float* input, int32_t* index, float* output) {
  poolRun<Fam::kIndex, kGeneral>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW,
                                 padH, padW, input, index, output);
}

void maxPoolIndex3x3s2Kernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                             int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                             const float* input, int32_t* index, float* output) {
  poolRun<Fam::kIndex, k3x3s2>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW,
                               padH, padW, input, index, output);
}

void maxPoolIndexStride1Kernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                               int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                               const float* input, int32_t* index, float* output) {
  poolRun<Fam::kIndex, 1>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                          padW, input, index, output);
}

void maxPoolIndexStride2Kernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                               int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                               const float* input, int32_t* index, float* output) {
  poolRun<Fam::kIndex, 2>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                          padW, input, index, output);
}

void maxPoolIndexStride3Kernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                               int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                               const float* input, int32_t* index, float* output) {
  poolRun<Fam::kIndex, 3>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                          padW, input, index, output);
}

void maxPoolIndexStride4Kernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                               int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                               const float* input, int32_t* index, float* output) {
  poolRun<Fam::kIndex, 4>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                          padW, input, index, output);
}

namespace {

template <Fam F>
void poolDispatch(int n, int planes, int planesPerImage, int H, int W, int outH, int outW, int winH,
                  int winW, int sH, int sW, int padH, int padW, const float* input, int32_t* index,
                  float* output) {
  switch (poolKernelKind(winH, winW, sH, sW)) {
#define KL_CASE(k)                                                                             \
  case k:                                                                                      \
    poolRun<F, k>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH, padW, \
                  input, index, output);                                                       \
    break;
    KL_CASE(1)
    KL_CASE(2)
    KL_CASE(3)
    KL_CASE(4)
    KL_CASE(k3x3s2)
    default:
      poolRun<F, kGeneral>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                           padW, input, index, output);
#undef KL_CASE
  }
}

}  // namespace

void maxPoolKernel(int n, int C, int H, int W, int outH, int outW, int winH, int winW, int strideH,
                   int strideW, int padH, int padW, const float* input, void*, float* output) {
  poolDispatch<Fam::kMax>(n, C, C, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW,
                          input, nullptr, output);
}

void avePoolKernel(int n, int C, int H, int W, int outH, int outW, int winH, int winW, int strideH,
                   int strideW, int padH, int padW, const float* input, float* output) {
  poolDispatch<Fam::kAve>(n, C, C, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW,
                          input, nullptr, output);
}

void maxPoolIndexKernel(int n, int C, int H, int W, int outH, int outW, int winH, int winW,
                        int strideH, int strideW, int padH, int padW, const float* input,
                        int32_t* index, float* output) {
  poolDispatch<Fam::kIndex>(n, C, C, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW,
                            input, index, output);
}

int poolingKernelWorkspaceSize(int, int, int, int, int, int, int, int, int, int, int, int,
                               int* supported, int* size) {
  *supported = 1;
  *size = 0;
  return 1;
}

namespace {

template <bool kMaxBins>
void poolingSpecificRun(int n, int planes, int planesPerImage, int H, int W, int outH, int outW,
                        int winH, int winW, int sH, int sW, int padH, int padW, const float* input,
                        float* output) {
  const ptrdiff_t inPlane = static_cast<ptrdiff_t>(H) * W;
  const ptrdiff_t outPlane = static_cast<ptrdiff_t>(outH) * outW;
  const float seed = kMaxBins ? -FLT_MAX : 0.0f;
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < planes; ++p) {
      const ptrdiff_t plane = static_cast<ptrdiff_t>(i) * planesPerImage + p;
      const float* in = input + plane * inPlane;
      float* out = output + plane * outPlane;
      for (int oy = 0; oy < outH; ++oy) {
        const int ys = oy * sH - padH;
        const int y0 = std::max(ys, 0), y1 = std::min(ys + winH, H);
        for (int ox = 0; ox < outW; ++ox) {
          const int xs = ox * sW - padW;
          const int x0 = std::max(xs, 0), x1 = std::min(xs + winW, W);
          float32x4_t lanes = vdupq_n_f32(seed);
          float s = seed;
          for (int y = y0; y < y1; ++y) {
            const float* row = in + static_cast<ptrdiff_t>(y) * W;
            int x = x0;
            for (; x + 4 <= x1; x += 4)
              lanes = kMaxBins ? vmaxq_f32(lanes, vld1q_f32(row + x))
                               : vaddq_f32(lanes, vld1q_f32(row + x));
            for (; x < x1; ++x) {
              if (kMaxBins) {
                if (!(row[x] < s)) s = row[x];
              } else {
                s += row[x];
              }
            }
          }
          float l[4];
          vst1q_f32(l, lanes);
          float r;
          if (kMaxBins) {
            if (!(l[0] < s)) s = l[0];
            for (int k = 1; k < 4; ++k)
              if (!(s > l[k])) s = l[k];
            r = s;
          } else if (y0 >= y1 || x0 >= x1) {
            r = 0.0f;  // no taps; also keeps an empty area from dividing by zero
          } else {
            const int area =
                (std::min(xs + winW, W + padW) - xs) * (std::min(ys + winH, H + padH) - ys);
            r = (s + (l[3] + (l[2] + (l[0] + l[1])))) / static_cast<float>(area);
          }
          out[static_cast<ptrdiff_t>(oy) * outW + ox] = r;
        }
      }
    }
}

}  // namespace

void poolingSpecificMaxKernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                              int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                              const float* input, float* output) {
  poolingSpecificRun<true>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                           padW, input, output);
}

void poolingSpecificAveKernel(int n, int planes, int planesPerImage, int H, int W, int outH,
                              int outW, int winH, int winW, int sH, int sW, int padH, int padW,
                              const float* input, float* output) {
  poolingSpecificRun<false>(n, planes, planesPerImage, H, W, outH, outW, winH, winW, sH, sW, padH,
                            padW, input, output);
}

void padCopyKernel(const float* input, int H, int W, int planes, int left, int right, int bottom,
                   int top, float* output) {
  const int ow = left + W + right, oh = top + H + bottom;
  if (ow <= 0 || oh <= 0 || H < 0 || W < 0 || left < 0 || top < 0) return;
  // Crops larger than the plane copy nothing rather than a negative count.
  const int copyRows = std::max(H + std::min(bottom, 0), 0);
  const int copyCols = std::max(W + std::min(right, 0), 0);
  const ptrdiff_t inPlane = static_cast<ptrdiff_t>(H) * W;
  const ptrdiff_t outPlane = static_cast<ptrdiff_t>(oh) * ow;
  for (int p = 0; p < planes; ++p) {
    const float* in = input + p * inPlane;
    float* out = output + p * outPlane;
    std::memset(out, 0, static_cast<size_t>(top) * ow * sizeof(float));
    out += static_cast<ptrdiff_t>(top) * ow;
    for (int y = 0; y < copyRows; ++y) {
      float* o = out + static_cast<ptrdiff_t>(y) * ow;
      if (left > 0) std::memset(o, 0, static_cast<size_t>(left) * sizeof(float));
      std::memcpy(o + left, in + static_cast<ptrdiff_t>(y) * W,
                  static_cast<size_t>(copyCols) * sizeof(float));
      if (right > 0) std::memset(o + left + W, 0, static_cast<size_t>(right) * sizeof(float));
    }
    if (bottom > 0)
      std::memset(out + static_cast<ptrdiff_t>(copyRows) * ow, 0,
                  static_cast<size_t>(bottom) * ow * sizeof(float));
  }
}

namespace {

template <Fam F>
void poolTaskBody(void* record) {
  const PoolTaskRecord* r = static_cast<const PoolTaskRecord*>(record);
  poolDispatch<F>(r->n, r->planes, r->planesPerImage, r->H, r->W, r->outH, r->outW, r->winH,
                  r->winW, r->strideH, r->strideW, r->padH, r->padW, r->input, r->index, r->output);
}

void poolDrive(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH, int outW,
               int winH, int winW, int sH, int sW, int padH, int padW, const float* input,
               int32_t* index, float* output, KernelTaskFunction body) {
  if (T < 1 || T > KL_MAX_THREADS || C <= 0) return;
  PoolTaskRecord rec[KL_MAX_THREADS];
  const ptrdiff_t inPlane = static_cast<ptrdiff_t>(H) * W;
  const ptrdiff_t outPlane = static_cast<ptrdiff_t>(outH) * outW;
  bool queued = false;
  for (int t = 0; t < T; ++t) {
    uint32_t b, e;
    kl_chunk_range(static_cast<uint32_t>(C), static_cast<uint32_t>(T), static_cast<uint32_t>(t), &b,
                   &e);
    if (e == b) continue;
    rec[t] = PoolTaskRecord{n,
                            static_cast<int32_t>(e - b),
                            C,
                            H,
                            W,
                            outH,
                            outW,
                            winH,
                            winW,
                            sH,
                            sW,
                            padH,
                            padW,
                            input + b * inPlane,
                            index ? index + b * outPlane : nullptr,
                            output + b * outPlane};
    add_task(pool, body, &rec[t]);
    queued = true;
  }
  if (!queued) return;
  threadPoolRun(pool);
  threadPoolWait(pool);
}

}  // namespace

void maxPoolTask(void* record, uint32_t) { poolTaskBody<Fam::kMax>(record); }
void avePoolTask(void* record, uint32_t) { poolTaskBody<Fam::kAve>(record); }
void maxPoolIndexTask(void* record, uint32_t) { poolTaskBody<Fam::kIndex>(record); }

void maxPoolKernelMt(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH, int outW,
                     int winH, int winW, int strideH, int strideW, int padH, int padW,
                     const float* input, float* output) {
  poolDrive(pool, T, n, C, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW, input,
            nullptr, output, maxPoolTask);
}

void avePoolKernelMt(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH, int outW,
                     int winH, int winW, int strideH, int strideW, int padH, int padW,
                     const float* input, float* output) {
  poolDrive(pool, T, n, C, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW, input,
            nullptr, output, avePoolTask);
}

void maxPoolIndexKernelMt(KernelThreadPool* pool, int T, int n, int C, int H, int W, int outH,
                          int outW, int winH, int winW, int strideH, int strideW, int padH,
                          int padW, const float* input, int32_t* index, float* output) {
  poolDrive(pool, T, n, C, H, W, outH, outW, winH, winW, strideH, strideW, padH, padW, input, index,
            output, maxPoolIndexTask);
}

void padCopyTask(void* record, uint32_t) {
  const PadCopyTaskRecord* r = static_cast<const PadCopyTaskRecord*>(record);
  padCopyKernel(r->input, r->H, r->W, r->planes, r->left, r->right, r->bottom, r->top, r->output);
}

void padCopyKernelMt(KernelThreadPool* pool, int T, const float* input, int H, int W, int planes,
                     int left, int right, int bottom, int top, float* output,
                     PadCopyTaskRecord* records) {
  if (T < 1 || planes < 0) return;
  const int chunk = (planes + T - 1) / T;
  const int shortTasks = T * chunk - planes;
  const ptrdiff_t inPlane = static_cast<ptrdiff_t>(H) * W;
  const int ow = left + W + right, oh = top + H + bottom;
  const ptrdiff_t outPlane = ow > 0 && oh > 0 ? static_cast<ptrdiff_t>(ow) * oh : 0;
  int first = 0;
  for (int t = 0; t < T; ++t) {
    const int count = t < shortTasks ? chunk - 1 : chunk;
    records[t] = PadCopyTaskRecord{input + first * inPlane,  H, W, count, left, right, bottom, top,
                                   output + first * outPlane};
    add_task(pool, padCopyTask, &records[t]);
    first += count;
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}
