// Winograd convolutions at stride 1: one scheme, four tile sizes.
//
// Each variant is a table of three transform matrices and a few sizes; the scheme below is
// written once over them. Every transform value is a chain of multiply-adds that starts from 0
// and takes the nonzero terms of its matrix row in index order, each product rounded before the
// add, rows of the block combined before columns. Four tiles go through a transform at once, one
// per vector lane, so the grouping of tiles into lanes never changes a result: a threaded run
// gives the same bits as one thread.
#include <string.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "kl/conv_winograd.h"
#include "kl/rectifier_forms.h"
#include "kl/sgemm.h"
#include "ov/compiler.h"
#include "ov/neon.h"

namespace {

// ---- The four variants ------------------------------------------------------------------------

struct F23 {
  static constexpr int m = 2, r = 3, a = 4;
  static constexpr int scratchBytes = 512, recordMinimum = 576;
  static constexpr bool weightZeroTerms = false;
  static constexpr float G[4][3] = {{1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0, 1}};
  static constexpr float BT[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, -1}};
  static constexpr float AT[2][4] = {{1, 1, 1, 0}, {0, 1, -1, -1}};
};

// The filter constants are multiplied in as float values, never divided.
constexpr float k1_6 = 1.0f / 6.0f, k1_12 = 1.0f / 12.0f, k1_24 = 1.0f / 24.0f;

struct F43 {
  static constexpr int m = 4, r = 3, a = 6;
  static constexpr int scratchBytes = 1152, recordMinimum = 1296;
  static constexpr bool weightZeroTerms = false;
  static constexpr float G[6][3] = {{0.25f, 0, 0},         {-k1_6, -k1_6, -k1_6},
                                    {-k1_6, k1_6, -k1_6},  {k1_24, k1_12, k1_6},
                                    {k1_24, -k1_12, k1_6}, {0, 0, 1}};
  static constexpr float BT[6][6] = {{4, 0, -5, 0, 1, 0},  {0, -4, -4, 1, 1, 0},
                                     {0, 4, -4, -1, 1, 0}, {0, -2, -1, 2, 1, 0},
                                     {0, 2, -1, -2, 1, 0}, {0, 4, 0, -5, 0, 1}};
  static constexpr float AT[4][6] = {
      {1, 1, 1, 1, 1, 0}, {0, 1, -1, 2, -2, 0}, {0, 1, 1, 4, 4, 0}, {0, 1, -1, 8, -8, 1}};
};

// The eight-point input matrix shared by F(4x4,5x5) and F(6x6,3x3).
#define KL_WINOGRAD_BT8                                                                \
  {                                                                                    \
    {1, 0, -5.25f, 0, 5.25f, 0, -1, 0}, {0, 1, 1, -4.25f, -4.25f, 1, 1, 0},            \
        {0, -1, 1, 4.25f, -4.25f, -1, 1, 0}, {0, 0.5f, 0.25f, -2.5f, -1.25f, 2, 1, 0}, \
        {0, -0.5f, 0.25f, 2.5f, -1.25f, -2, 1, 0}, {0, 2, 4, -2.5f, -5, 0.5f, 1, 0},   \
        {0, -2, 4, 2.5f, -5, -0.5f, 1, 0}, {                                           \
      0, -1, 0, 5.25f, 0, -5.25f, 0, 1                                                 \
    }                                                                                  \
  }

constexpr float k2_9 = (float)(2.0 / 9.0), k1_90 = (float)(1.0 / 90.0), k1_45 = (float)(1.0 / 45.0),
                k2_45 = (float)(2.0 / 45.0), k4_45 = (float)(4.0 / 45.0),
                k8_45 = (float)(8.0 / 45.0), k16_45 = (float)(16.0 / 45.0),
                k32_45 = (float)(32.0 / 45.0), k1_180 = (float)(1.0 / 180.0);

// Rows 5 and 6 of G are one eighth of their interpolation values; columns 5 and 6 of AT carry
// the eight back, so this filter is only valid with this output matrix.
struct F45 {
  static constexpr int m = 4, r = 5, a = 8;
  static constexpr int scratchBytes = 2048, recordMinimum = 2304;
  static constexpr bool weightZeroTerms = true;
  static constexpr float G[8][5] = {{1, 0, 0, 0, 0},
                                    {-k2_9, -k2_9, -k2_9, -k2_9, -k2_9},
                                    {-k2_9, k2_9, -k2_9, k2_9, -k2_9},
                                    {k1_90, k1_45, k2_45, k4_45, k8_45},
                                    {k1_90, -k1_45, k2_45, -k4_45, k8_45},
                                    {k4_45, k2_45, k1_45, k1_90, k1_180},
                                    {k4_45, -k2_45, k1_45, -k1_90, k1_180},
                                    {0, 0, 0, 0, 1}};
  static constexpr float BT[8][8] = KL_WINOGRAD_BT8;
  static constexpr float AT[4][8] = {{1, 1, 1, 1, 1, 8, 8, 0},
                                     {0, 1, -1, 2, -2, 4, -4, 0},
                                     {0, 1, 1, 4, 4, 2, 2, 0},
                                     {0, 1, -1, 8, -8, 1, -1, 1}};
};

struct F63 {
  static constexpr int m = 6, r = 3, a = 8;
  static constexpr int scratchBytes = 2048, recordMinimum = 2304;
  static constexpr bool weightZeroTerms = true;
  static constexpr float G[8][3] = {{1, 0, 0},
                                    {-k2_9, -k2_9, -k2_9},
                                    {-k2_9, k2_9, -k2_9},
                                    {k1_90, k1_45, k2_45},
                                    {k1_90, -k1_45, k2_45},
                                    {k32_45, k16_45, k8_45},
                                    {k32_45, -k16_45, k8_45},
                                    {0, 0, 1}};
  static constexpr float BT[8][8] = KL_WINOGRAD_BT8;
  static constexpr float AT[6][8] = {{1, 1, 1, 1, 1, 1, 1, 0},
                                     {0, 1, -1, 2, -2, 0.5f, -0.5f, 0},
                                     {0, 1, 1, 4, 4, 0.25f, 0.25f, 0},
                                     {0, 1, -1, 8, -8, 0.125f, -0.125f, 0},
                                     {0, 1, 1, 16, 16, 0.0625f, 0.0625f, 0},
                                     {0, 1, -1, 32, -32, 0.03125f, -0.03125f, 1}};
};
#undef KL_WINOGRAD_BT8

// ---- Geometry and workspace -------------------------------------------------------------------

template <class F>
struct Geometry {
  int OH, OW, OHr, OWr, PH, PW, tilesX, tiles;
  static Geometry fromOutput(int OH, int OW) {
    Geometry g;
    g.OH = OH;
    g.OW = OW;
    g.OHr = (OH + F::m - 1) / F::m * F::m;
    g.OWr = (OW + F::m - 1) / F::m * F::m;
    g.PH = g.OHr + F::r - 1;
    g.PW = g.OWr + F::r - 1;
    g.tilesX = g.OWr / F::m;
    g.tiles = (g.OHr / F::m) * g.tilesX;
    return g;
  }
  static Geometry fromInput(int H, int W, int pad_h, int pad_w) {
    return fromOutput(H + 2 * pad_h - F::r + 1, W + 2 * pad_w - F::r + 1);
  }
};

constexpr int64_t kRecordBytes =
    (int64_t)std::max({sizeof(WinogradInputTaskRecord), sizeof(WinogradGemmTaskRecord),
                       sizeof(WinogradOutputTaskRecord)});
constexpr int64_t kRecordAlign = (int64_t)alignof(WinogradInputTaskRecord);
// The workspace is only promised float alignment: reserve what aligning the records may take.
constexpr int64_t kRecordAlignSlack = kRecordAlign > 4 ? kRecordAlign - 4 : 0;

struct Carve {
  char* scratch;
  char* gemm;
  float* A;
  float* B;
  void* records;
};

template <class F>
struct Sizes {
  int64_t scratch, gemm, A, B;
};

// 64-bit region sizes; a negative tile count (an output extent below 1) counts as 0.
template <class F>
Sizes<F> regionSizes(int T, const Geometry<F>& g, int Cin, int Cout) {
  constexpr int64_t P = (int64_t)F::a * F::a;
  const int64_t ohr = std::max(g.OHr, 0), owr = std::max(g.OWr, 0);
  const int64_t tiles = ohr / F::m * (owr / F::m);
  const int64_t ph = ohr + F::r - 1, pw = owr + F::r - 1;
  Sizes<F> s;
  s.scratch = (int64_t)F::scratchBytes * T;
  s.gemm = (int64_t)T * SGEMM_WORKSPACE_BYTES;
  s.A = std::max(4 * P * tiles * std::max(Cin, 0), 4 * (int64_t)T * ohr * owr);
  s.B = std::max(4 * P * tiles * std::max(Cout, 0), 4 * (int64_t)T * ph * pw);
  return s;
}

template <class F>
Carve carve(void* workspace, int T, const Geometry<F>& g, int Cin, int Cout) {
  const Sizes<F> s = regionSizes<F>(T, g, Cin, Cout);
  char* base = static_cast<char*>(workspace);
  Carve c;
  c.scratch = base;
  c.gemm = base + s.scratch;
  c.A = reinterpret_cast<float*>(c.gemm + s.gemm);
  c.B = reinterpret_cast<float*>(reinterpret_cast<char*>(c.A) + s.A);
  uintptr_t rec = reinterpret_cast<uintptr_t>(c.B) + (uintptr_t)s.B;
  rec = (rec + (uintptr_t)kRecordAlign - 1) & ~((uintptr_t)kRecordAlign - 1);
  c.records = reinterpret_cast<void*>(rec);
  return c;
}

template <class F>
int64_t workspaceSize(int T, int H, int W, int Cin, int pad_h, int pad_w, int Cout) {
  if (T < 1) T = 1;
  const Geometry<F> g = Geometry<F>::fromInput(H, W, pad_h, pad_w);
  const Sizes<F> s = regionSizes<F>(T, g, Cin, Cout);
  int64_t bytes = s.scratch + s.gemm + s.A + s.B;
  if (T >= 2) bytes += convWinogradRecordAreaBytes(T, Cin, Cout, F::recordMinimum);
  return bytes;
}

// ---- Transforms -------------------------------------------------------------------------------

// Unrolled, the zero coefficients fold away at compile time. Sanitizer builds keep the loops:
// unrolled and instrumented, this file takes minutes to compile, and the arithmetic is the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KL_WINOGRAD_UNROLL
#else
#define KL_WINOGRAD_UNROLL _Pragma("GCC unroll 8")
#endif

// The chains below are many small templates; they only pay off inlined into one straight block.
#define KL_WINOGRAD_INLINE inline __attribute__((always_inline))

// A step the compiler must not see as a constant: unrolled, constant steps from one base would
// become a spilled table of precomputed addresses on ARMv7; an opaque step keeps one walking
// pointer.
KL_WINOGRAD_INLINE size_t opaqueStep(size_t v) {
  OV_OPAQUE_ON_ARM(v);
  return v;
}

// Rows a, b, c, d of a 4 x 4 block to its columns.
KL_WINOGRAD_INLINE float32x4x4_t transpose4(float32x4_t a, float32x4_t b, float32x4_t c,
                                            float32x4_t d) {
  const float32x4x2_t ab = vtrnq_f32(a, b), cd = vtrnq_f32(c, d);
  return float32x4x4_t{{vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0])),
                        vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1])),
                        vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0])),
                        vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]))}};
}

// Structure loads and stores, and whether transform constants sit in vector lanes: one header
// per instruction set (the vector header's emulation spells structure loads as element loops).
#if OV_X86_PATHS
#include "winograd_x86.h"
#else
#include "winograd_neon.h"
#endif

// The magnitudes other than 0 and 1 of a transform matrix, in first-seen order: on ARM they sit in
// the lanes of a few constant vectors, so that each multiply-add is one lane-operand VMLA or VMLS.
struct LaneTable {
  float v[12];
  int n;
};

template <int R, int K>
constexpr LaneTable laneTable(const float (&Mx)[R][K]) {
  LaneTable t{};
  for (int i = 0; i < R; ++i)
    for (int l = 0; l < K; ++l) {
      const float c = Mx[i][l] < 0 ? -Mx[i][l] : Mx[i][l];
      if (c == 0.0f || c == 1.0f) continue;
      bool seen = false;
      for (int k = 0; k < t.n; ++k) seen = seen || t.v[k] == c;
      if (!seen) t.v[t.n++] = c;
    }
  return t;
}

// Only the lane form of the products reads it.
[[maybe_unused]] constexpr int laneOf(const LaneTable& t, float c) {
  for (int k = 0; k < t.n; ++k)
    if (t.v[k] == c) return k;
  return -1;
}

template <int R, int K, const float (&Mx)[R][K]>
struct Coefficients {
  static constexpr LaneTable table = laneTable(Mx);
  static constexpr int vectors = (table.n + 3) / 4;
  static_assert(vectors <= 3, "at most twelve constants");
  // The constant vectors, loaded once per stage (unused on x86, where constants fold in).
  struct Regs {
    float32x4_t q[vectors > 0 ? vectors : 1];
  };
  static Regs load() {
    Regs r{};  // no constants at all for F(2x2,3x3)
    for (int k = 0; k < vectors; ++k) r.q[k] = vld1q_f32(table.v + 4 * k);
    return r;
  }
};

// acc + Mx[i][l] * x with the product rounded first; a zero coefficient adds no term. For 1
// and -1 the product is exact, so a plain add or subtract gives the same bits. On ARMv7 the
// lane-operand VMLA/VMLS rounds the product before the add and flushes subnormals like a
// separate VMUL and VADD, and acc - |c|x is acc + (-|c|)x bit for bit.
template <int R, int K, const float (&Mx)[R][K], int i, int l>
KL_WINOGRAD_INLINE float32x4_t term(float32x4_t acc, float32x4_t x,
                                    const typename Coefficients<R, K, Mx>::Regs& cv) {
  constexpr float c = Mx[i][l];
  if constexpr (c == 0.0f) {
    (void)cv;
    return acc;
  } else if constexpr (c == 1.0f) {
    return vaddq_f32(acc, x);
  } else if constexpr (c == -1.0f) {
    return vsubq_f32(acc, x);
  } else if constexpr (kLaneConstants) {
    constexpr int k = laneOf(Coefficients<R, K, Mx>::table, c < 0 ? -c : c);
    static_assert(k >= 0, "coefficient in the lane table");
    const float32x2_t h = (k & 2) ? vget_high_f32(cv.q[k >> 2]) : vget_low_f32(cv.q[k >> 2]);
    if constexpr (c > 0)
      return ov_vmlaq_lane_f32(acc, x, h, k & 1);
    else
      return ov_vmlsq_lane_f32(acc, x, h, k & 1);
  } else {
    (void)cv;
    return ov_vmlaq_f32(acc, x, vdupq_n_f32(c));
  }
}

// Row i of Mx applied to x[0..K): the chain from +0 over the nonzero terms in index order.
template <int R, int K, const float (&Mx)[R][K], int i, int... l>
KL_WINOGRAD_INLINE float32x4_t chain(const float32x4_t (&x)[K],
                                     const typename Coefficients<R, K, Mx>::Regs& cv,
                                     std::integer_sequence<int, l...>) {
  float32x4_t acc = vdupq_n_f32(0.0f);
  ((acc = term<R, K, Mx, i, l>(acc, x[l], cv)), ...);
  return acc;
}

// out(i, y_i) for every row i of Mx, y = Mx x; each value is handed on as soon as it is made,
// so only the K inputs, one sum and the constants are live.
template <int R, int K, const float (&Mx)[R][K], class Out, int... i>
KL_WINOGRAD_INLINE void applyRows(const float32x4_t (&x)[K],
                                  const typename Coefficients<R, K, Mx>::Regs& cv, Out&& out,
                                  std::integer_sequence<int, i...>) {
  (out(i, chain<R, K, Mx, i>(x, cv, std::make_integer_sequence<int, K>())), ...);
}

template <int R, int K, const float (&Mx)[R][K], class Out>
KL_WINOGRAD_INLINE void apply(const float32x4_t (&x)[K],
                              const typename Coefficients<R, K, Mx>::Regs& cv, Out&& out) {
  applyRows<R, K, Mx>(x, cv, out, std::make_integer_sequence<int, R>());
}

// The first n lanes of v to p[0..n).
inline void storeLanes(float* p, float32x4_t v, int n) {
  if (n == 4) {
    vst1q_f32(p, v);
    return;
  }
  if (n & 2) vst1_f32(p, vget_low_f32(v));
  if (n == 3) vst1q_lane_f32(p + 2, v, 2);
  if (n == 1) vst1q_lane_f32(p, v, 0);
}

// Four-column blocks of an a-wide row: 0 and 4 for a = 8, 0 and 2 (overlapping) for a = 6.
template <int a>
constexpr int blockColumn(int h) {
  return h == 0 ? 0 : a - 4;
}

// V = BT d B for the windows w[0..3] (row stride PW), one tile per lane; position k's run of four
// goes to dst + k * panelStride (dst may be e itself with stride 4: each row of results lands on
// rows of e that have been read). The row pass runs tile by tile with
// the window's rows as vectors of four columns (no gather); its rows are kept so that one
// de-interleaving load gives a column of all four tiles for the column pass.
template <class F>
KL_WINOGRAD_INLINE void inputTransformInline(
    const float* const* w, size_t PW, float* e,
    const typename Coefficients<F::a, F::a, F::BT>::Regs& constants, float* dst,
    size_t panelStride) {
  constexpr int a = F::a, Hb = (a + 3) / 4;
  // A copy: every store here may alias the caller's (the build does not assume strict
  // aliasing), and the constants would be loaded again after each one.
  const typename Coefficients<F::a, F::a, F::BT>::Regs cv = constants;
  const size_t eStep = opaqueStep(Hb * 16), vStep = opaqueStep(16);
  KL_WINOGRAD_UNROLL
  for (int l = 0; l < 4; ++l) KL_WINOGRAD_UNROLL
  for (int h = 0; h < Hb; ++h) {
    float32x4_t x[a];
    const float* s = w[l] + blockColumn<a>(h);
    KL_WINOGRAD_UNROLL
    for (int r = 0; r < a; ++r, s += PW) x[r] = vld1q_f32(s);
    float* q = e + (h * 4 + l) * 4;
    apply<a, a, F::BT>(x, cv, [&](int, float32x4_t v) {
      vst1q_f32(q, v);
      q += eStep;
    });
  }
  const float* q = e;
  float* d = dst;
  KL_WINOGRAD_UNROLL
  for (int i = 0; i < a; ++i) {
    float32x4_t x[a];
    KL_WINOGRAD_UNROLL
    for (int h = 0; h < Hb; ++h, q += vStep) {
      const float32x4x4_t t = load4Deinterleaved(q);
      KL_WINOGRAD_UNROLL
      for (int c = 0; c < 4; ++c) x[blockColumn<a>(h) + c] = t.val[c];
    }
    apply<a, a, F::BT>(x, cv, [&](int, float32x4_t v) {
      vst1q_f32(d, v);
      d += panelStride;
    });
  }
}

// Row i of V for the 4x4 windows of four tiles: E[i][c] = row i of BT over d[.][c], then row i
// of V = BT applied within E[i].
template <class F, int i>
KL_WINOGRAD_INLINE void inputRow4(const float32x4_t (&d)[4][4],
                                  const typename Coefficients<4, 4, F::BT>::Regs& cv, float*& dst,
                                  size_t panelStride) {
  float32x4_t e[4];
  KL_WINOGRAD_UNROLL
  for (int c = 0; c < 4; ++c) {
    const float32x4_t x[4] = {d[0][c], d[1][c], d[2][c], d[3][c]};
    e[c] = chain<4, 4, F::BT, i>(x, cv, std::make_integer_sequence<int, 4>());
  }
  apply<4, 4, F::BT>(e, cv, [&](int, float32x4_t v) {
    vst1q_f32(dst, v);
    dst += panelStride;
  });
}

// F(2x2,3x3) for four neighbouring tiles of one tile row, windows two columns apart from p:
// two de-interleaving loads give one window row of all four tiles, a column a vector, so the
// whole transform runs in registers. Each row of V needs two window rows; they are loaded
// as late as the rows of V in order allow, so that no more than two are live.
template <class F>
KL_WINOGRAD_INLINE void inputTransformRow4(const float* p, size_t PW,
                                           const typename Coefficients<4, 4, F::BT>::Regs& cv,
                                           float* dst, size_t panelStride) {
  static_assert(F::a == 4 && F::m == 2, "4x4 windows two columns apart");
  float32x4_t d[4][4];
  auto load = [&](int l) {
    const float32x4x2_t lo = load2Deinterleaved(p + l * PW),
                        hi = load2Deinterleaved(p + l * PW + 2);
    d[l][0] = lo.val[0];
    d[l][1] = lo.val[1];
    d[l][2] = hi.val[0];
    d[l][3] = hi.val[1];
  };
  static_assert(F::BT[0][1] == 0 && F::BT[0][3] == 0 && F::BT[1][3] == 0 && F::BT[2][3] == 0,
                "rows 0 to 2 of V need no window row 3, row 0 no window row 1");
  load(0);
  load(2);
  inputRow4<F, 0>(d, cv, dst, panelStride);
  load(1);
  inputRow4<F, 1>(d, cv, dst, panelStride);
  inputRow4<F, 2>(d, cv, dst, panelStride);
  load(3);
  inputRow4<F, 3>(d, cv, dst, panelStride);
}

template <class F>
inline void inputTransform(const float* const* w, size_t PW, float* e,
                           const typename Coefficients<F::a, F::a, F::BT>::Regs& constants,
                           float* dst, size_t panelStride) {
  inputTransformInline<F>(w, PW, e, constants, dst, panelStride);
}

// Y = AT m A for four tiles whose position-k values are at src + k * srcStride. The row pass
// goes through f (m*a vectors); row u of Y goes to out(u, Y[u][0..m)).
template <class F, class Out>
inline void outputTransform(const float* src, size_t srcStride, float* f,
                            const typename Coefficients<F::m, F::a, F::AT>::Regs& constants,
                            Out&& out) {
  constexpr int a = F::a, m = F::m;
  const typename Coefficients<F::m, F::a, F::AT>::Regs cv = constants;  // as in inputTransform
  // The row pass's m*a vectors stay in registers when they fit beside a column's inputs.
  constexpr bool inRegisters = m * a <= 8;
  float32x4_t fr[inRegisters ? m : 1][inRegisters ? a : 1];
  const size_t fStep = opaqueStep(a * 4), xStep = opaqueStep(4);
  KL_WINOGRAD_UNROLL
  for (int j = 0; j < a; ++j) {
    float32x4_t x[a];
    const float* s = src + j * srcStride;
    KL_WINOGRAD_UNROLL
    for (int i = 0; i < a; ++i, s += a * srcStride) x[i] = vld1q_f32(s);
    float* q = f + j * 4;
    apply<m, a, F::AT>(x, cv, [&](int u, float32x4_t v) {
      if constexpr (inRegisters) {
        fr[u][j] = v;
      } else {
        vst1q_f32(q, v);
        q += fStep;
      }
    });
  }
  const float* q = f;
  KL_WINOGRAD_UNROLL
  for (int u = 0; u < m; ++u) {
    float32x4_t x[a], y[m];
    KL_WINOGRAD_UNROLL
    for (int j = 0; j < a; ++j) {
      if constexpr (inRegisters) {
        x[j] = fr[u][j];
      } else {
        x[j] = vld1q_f32(q);
        q += xStep;
      }
    }
    apply<m, a, F::AT>(x, cv, [&](int v, float32x4_t r) { y[v] = r; });
    out(u, y);
  }
}

template <class F>
void transformWeights(const float* raw, int Cin, int Cout, void* scratch, float* U) {
  constexpr int a = F::a, r = F::r;
  float* Q = static_cast<float*>(scratch);  // a x r
  float* t = Q + a * r;                     // a x a
  const size_t panel = (size_t)Cout * Cin;
  for (int o = 0; o < Cout; ++o)
    for (int c = 0; c < Cin; ++c) {
      const float* g = raw + ((size_t)o * Cin + c) * r * r;
      for (int i = 0; i < a; ++i)
        for (int col = 0; col < r; ++col) {
          float acc = 0.0f;
          for (int l = 0; l < r; ++l)
            if (F::weightZeroTerms || F::G[i][l] != 0.0f) {
              const float p = F::G[i][l] * g[l * r + col];
              acc = acc + p;
            }
          Q[i * r + col] = acc;
        }
      for (int i = 0; i < a; ++i)
        for (int j = 0; j < a; ++j) {
          float acc = 0.0f;
          for (int l = 0; l < r; ++l)
            if (F::weightZeroTerms || F::G[j][l] != 0.0f) {
              const float p = Q[i * r + l] * F::G[j][l];
              acc = acc + p;
            }
          t[i * a + j] = acc;
        }
      for (int k = 0; k < a * a; ++k) U[k * panel + (size_t)o * Cin + c] = t[k];
    }
}

// ---- Stages -----------------------------------------------------------------------------------

// n zero floats: the row pads are a few floats, too short for a call to memset.
inline float* zeroFloats(float* d, size_t n) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(d + i, z);
  // The last one to three without a loop, which the compiler would turn into a call.
  if (n & 2) {
    vst1_f32(d + i, vget_low_f32(z));
    i += 2;
  }
  if (n & 1) d[i] = 0.0f;
  return d + n;
}

// n floats from s to d: rows of an image are too short to pay for a call to memcpy.
inline void copyFloats(float* d, const float* s, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(d + i, vld1q_f32(s + i));
  if (n & 2) {  // as in zeroFloats
    vst1_f32(d + i, vld1_f32(s + i));
    i += 2;
  }
  if (n & 1) d[i] = s[i];
}

// A row's zeros after its values and the next row's leading zeros are one run in the plane.
template <class F>
void buildPaddedPlane(const float* x, int H, int W, int pad_h, int pad_w, const Geometry<F>& g,
                      float* plane) {
  const int rest = std::max(g.PW - pad_w - W, 0);
  const int below = std::max(g.PH - pad_h - H, 0);
  if (H <= 0) {
    memset(plane, 0, sizeof(float) * (size_t)(pad_h + below) * g.PW);
    return;
  }
  float* d = zeroFloats(plane, (size_t)pad_h * g.PW + std::max(pad_w, 0));
  for (int y = 0; y < H; ++y) {
    copyFloats(d, x + (size_t)y * W, (size_t)W);
    d = zeroFloats(d + W, rest + (y + 1 < H ? (size_t)std::max(pad_w, 0) : (size_t)below * g.PW));
  }
}

// Channels [first, end), four tiles of a channel at a time, one per lane; a channel's last one to
// three tiles are transformed with the last window repeated in the spare lanes and only their
// own lanes stored. Which tiles share a transform never changes a value.
template <class F>
void inputStage(const float* x, int H, int W, int Cin, int first, int end, int pad_h, int pad_w,
                float* plane, float* scratch, float* V) {
  if (first >= end) return;
  constexpr int m = F::m, P = F::a * F::a;
  const Geometry<F> g = Geometry<F>::fromInput(H, W, pad_h, pad_w);
  const size_t panel = (size_t)Cin * g.tiles, PW = (size_t)g.PW;
  const auto cv = Coefficients<F::a, F::a, F::BT>::load();
  for (int c = first; c < end; ++c) {
    buildPaddedPlane<F>(x + (size_t)c * H * W, H, W, pad_h, pad_w, g, plane);
    float* vc = V + (size_t)c * g.tiles;
    // Tile t = ty * tilesX + tx, its coordinates stepped without a division.
    int tx = 0;
    const float* row = plane;
    for (int t = 0; t < g.tiles; t += 4) {
      const int n = std::min(4, g.tiles - t);
      const float* w[4];
      if (n == 4 && tx + 4 <= g.tilesX) {
        for (int l = 0; l < 4; ++l) w[l] = row + (size_t)(tx + l) * m;
        tx += 4;
      } else {
        for (int l = 0; l < n; ++l) {
          if (tx == g.tilesX) {
            tx = 0;
            row += m * PW;
          }
          w[l] = row + (size_t)tx++ * m;
        }
        for (int l = n; l < 4; ++l) w[l] = w[n - 1];
      }
      if (tx == g.tilesX) {
        tx = 0;
        row += m * PW;
      }
      if (n == 4 && w[3] == w[0] + 3 * m) {
        if constexpr (F::a == 4)
          inputTransformRow4<F>(w[0], PW, cv, vc + t, panel);
        else
          inputTransform<F>(w, PW, scratch, cv, vc + t, panel);
      } else if (n == 4) {
        inputTransform<F>(w, PW, scratch, cv, vc + t, panel);
      } else {
        inputTransform<F>(w, PW, scratch, cv, scratch, 4);
        for (int k = 0; k < P; ++k) storeLanes(vc + k * panel + t, vld1q_f32(scratch + 4 * k), n);
      }
    }
  }
}

// The product of tile element k, M_k = U_k V_k (Cout x Cin by Cin x tiles): every value is the
// plain ascending-c chain of rounded products that starts from +0, as the matrix product
// computes it, but U_k and V_k are read where they lie, so small channel counts pay no panel
// packing or padding. R rows of U_k by W vectors of tiles; four channels of a row of U_k are
// one vector load and each is used as a lane operand.
// The products of four rows of U in ARMv7 assembly (winograd_aarch32.h): the 4 x W blocks and
// the four-tile runs; productBlock and productStage take them where OV_AARCH32_ASM is 1.
#if OV_AARCH32_ASM
}  // namespace
#include "winograd_aarch32.h"
namespace {
#endif

template <int R, int W>
KL_WINOGRAD_INLINE void productBlock(const float* u, size_t ldu, int Cin, const float* v,
                                     size_t ldv, float* out, size_t ldo) {
#if OV_AARCH32_ASM
  if constexpr (R == 4) {
    productBlock4xW<W>(u, ldu, Cin, v, ldv, out, ldo);
    return;
  }
#endif
  float32x4_t acc[R][W];
  KL_WINOGRAD_UNROLL
  for (int r = 0; r < R; ++r) KL_WINOGRAD_UNROLL
  for (int w = 0; w < W; ++w) acc[r][w] = vdupq_n_f32(0.0f);
  int c = 0;
  for (; c + 4 <= Cin; c += 4) {
    float32x4_t wt[R];
    KL_WINOGRAD_UNROLL
    for (int r = 0; r < R; ++r) wt[r] = vld1q_f32(u + (size_t)r * ldu + c);
#define KL_WINOGRAD_STEP(L)                                                                \
  {                                                                                        \
    float32x4_t b[W];                                                                      \
    KL_WINOGRAD_UNROLL                                                                     \
    for (int w = 0; w < W; ++w) b[w] = vld1q_f32(v + 4 * w);                               \
    v += ldv;                                                                              \
    KL_WINOGRAD_UNROLL                                                                     \
    for (int r = 0; r < R; ++r) KL_WINOGRAD_UNROLL                                         \
    for (int w = 0; w < W; ++w) acc[r][w] = ov_vmlaq_laneq_f32(acc[r][w], b[w], wt[r], L); \
  }
    KL_WINOGRAD_STEP(0)
    KL_WINOGRAD_STEP(1)
    KL_WINOGRAD_STEP(2)
    KL_WINOGRAD_STEP(3)
#undef KL_WINOGRAD_STEP
  }
  for (; c < Cin; ++c, v += ldv) {
    float32x4_t b[W];
    KL_WINOGRAD_UNROLL
    for (int w = 0; w < W; ++w) b[w] = vld1q_f32(v + 4 * w);
    KL_WINOGRAD_UNROLL
    for (int r = 0; r < R; ++r) {
      const float32x4_t wr = vld1q_dup_f32(u + (size_t)r * ldu + c);
      KL_WINOGRAD_UNROLL
      for (int w = 0; w < W; ++w) acc[r][w] = ov_vmlaq_f32(acc[r][w], b[w], wr);
    }
  }
  KL_WINOGRAD_UNROLL
  for (int r = 0; r < R; ++r) KL_WINOGRAD_UNROLL
  for (int w = 0; w < W; ++w) vst1q_f32(out + (size_t)r * ldo + 4 * w, acc[r][w]);
}

// The last n = tiles % 4 tiles (one to three) of R rows of M_k, with the lanes over the rows
// instead of the tiles, so that no lane is spent on a missing tile: four channels of the R rows
// are loaded and transposed (a column per channel), and each channel's value of a tile is a
// lane operand. vt: those tiles' values channel by channel, vt[c * n + i] for tile i. Every
// lane is the same ascending-channel chain from +0, the tile's value the first factor as in
// productBlock.
template <int R, int n>
void productTail(const float* u, size_t ldu, int Cin, const float* vt, float* mo, size_t ldo) {
#if OV_AARCH32_ASM
  if constexpr (R == 4) {
    productTail4xN<n>(u, ldu, Cin, vt, mo, ldo);
    return;
  }
#endif
  float32x4_t acc[n];
  KL_WINOGRAD_UNROLL
  for (int i = 0; i < n; ++i) acc[i] = vdupq_n_f32(0.0f);
  int c = 0;
  for (; c + 4 <= Cin; c += 4, vt += 4 * n) {
    float32x4_t row[4];
    KL_WINOGRAD_UNROLL
    for (int r = 0; r < 4; ++r)
      row[r] = r < R ? vld1q_f32(u + (size_t)r * ldu + c) : vdupq_n_f32(0.0f);
    const float32x4x4_t col = transpose4(row[0], row[1], row[2], row[3]);
    KL_WINOGRAD_UNROLL
    for (int j = 0; j < 4; ++j) KL_WINOGRAD_UNROLL
    for (int i = 0; i < n; ++i)
      acc[i] = ov_vmlaq_f32(acc[i], vdupq_n_f32(vt[j * n + i]), col.val[j]);
  }
  for (; c < Cin; ++c, vt += n) {
    float lanes[4] = {};
    for (int r = 0; r < R; ++r) lanes[r] = u[(size_t)r * ldu + c];
    const float32x4_t col = vld1q_f32(lanes);
    KL_WINOGRAD_UNROLL
    for (int i = 0; i < n; ++i) acc[i] = ov_vmlaq_f32(acc[i], vdupq_n_f32(vt[i]), col);
  }
  for (int i = 0; i < n; ++i) {
    float lanes[4];
    vst1q_f32(lanes, acc[i]);
    for (int r = 0; r < R; ++r) mo[(size_t)r * ldo + i] = lanes[r];
  }
}

// The last n = 1 to 3 tiles of R rows, apart from productRows so that its block loop keeps its
// registers.
template <int R>
__attribute__((noinline)) void productTails(int n, const float* u, size_t ldu, int Cin,
                                            const float* vt, float* mo, size_t ldo) {
  switch (n) {
    case 3:
      productTail<R, 3>(u, ldu, Cin, vt, mo, ldo);
      break;
    case 2:
      productTail<R, 2>(u, ldu, Cin, vt, mo, ldo);
      break;
    default:
      productTail<R, 1>(u, ldu, Cin, vt, mo, ldo);
      break;
  }
}

#if OV_AARCH32_ASM
// Four rows over 8m + 1 tiles (m >= 1): the tail tile shares the last block's loads of the rows.
__attribute__((noinline)) void productRowsEightAndOne(const float* u, int Cin, const float* Vk,
                                                      int tiles, const float* vt, float* Mo) {
  const size_t ldu = (size_t)Cin, ld = (size_t)tiles;
  int t = 0;
  for (; t + 9 < tiles; t += 8) productBlock<4, 2>(u, ldu, Cin, Vk + t, ld, Mo + t, ld);
  productBlock4x8Tail1(u, ldu, Cin, Vk + t, ld, Mo + t, ld, vt);
}
#endif

// R rows of M_k over all tiles; with Tails, the last tiles % 4 through productTail from vt.
template <int R, bool Tails>
void productRows(const float* u, int Cin, const float* Vk, int tiles, const float* vt, float* Mo) {
#if OV_AARCH32_ASM
  if constexpr (R == 4 && Tails)
    if (tiles > 8 && (tiles & 7) == 1) {
      productRowsEightAndOne(u, Cin, Vk, tiles, vt, Mo);
      return;
    }
#endif
  const size_t ldu = (size_t)Cin, ld = (size_t)tiles;
  int t = 0;
  for (; t + 8 <= tiles; t += 8) productBlock<R, 2>(u, ldu, Cin, Vk + t, ld, Mo + t, ld);
  if (t + 4 <= tiles) {
    productBlock<R, 1>(u, ldu, Cin, Vk + t, ld, Mo + t, ld);
    t += 4;
  }
  if constexpr (Tails)
    if (t < tiles) productTails<R>(tiles - t, u, ldu, Cin, vt, Mo + t, ld);
}

// The last n < 4 rows of M_k.
template <bool Tails>
KL_WINOGRAD_INLINE void productLastRows(int n, const float* u, int Cin, const float* Vk, int tiles,
                                        const float* vt, float* mo) {
  switch (n) {
    case 3:
      productRows<3, Tails>(u, Cin, Vk, tiles, vt, mo);
      break;
    case 2:
      productRows<2, Tails>(u, Cin, Vk, tiles, vt, mo);
      break;
    case 1:
      productRows<1, Tails>(u, Cin, Vk, tiles, vt, mo);
      break;
    default:
      break;
  }
}

// One to four channels: row r of U_k is one vector (lane c = channel c) for the whole sweep
// over the tiles, where productBlock would load its lanes again in every block. The sums are
// the same ascending-channel chains from +0.
template <int R, int W, int C, int c = 0>
KL_WINOGRAD_INLINE void narrowSteps(float32x4_t (&acc)[R][W], const float32x4_t (&wt)[R],
                                    const float* v, size_t ldv) {
  if constexpr (c < C) {
    float32x4_t b[W];
    KL_WINOGRAD_UNROLL
    for (int w = 0; w < W; ++w) b[w] = vld1q_f32(v + 4 * w);
    KL_WINOGRAD_UNROLL
    for (int r = 0; r < R; ++r) KL_WINOGRAD_UNROLL
    for (int w = 0; w < W; ++w) acc[r][w] = ov_vmlaq_laneq_f32(acc[r][w], b[w], wt[r], c);
    narrowSteps<R, W, C, c + 1>(acc, wt, v + ldv, ldv);
  }
}

template <int R, int W, int C>
KL_WINOGRAD_INLINE void narrowBlock(const float32x4_t (&wt)[R], const float* v, size_t ldv,
                                    float* out, size_t ldo) {
  float32x4_t acc[R][W];
  KL_WINOGRAD_UNROLL
  for (int r = 0; r < R; ++r) KL_WINOGRAD_UNROLL
  for (int w = 0; w < W; ++w) acc[r][w] = vdupq_n_f32(0.0f);
  narrowSteps<R, W, C>(acc, wt, v, ldv);
  KL_WINOGRAD_UNROLL
  for (int r = 0; r < R; ++r) KL_WINOGRAD_UNROLL
  for (int w = 0; w < W; ++w) vst1q_f32(out + (size_t)r * ldo + 4 * w, acc[r][w]);
}

// R rows of M_k over all tiles for C = Cin channels, tails as in productRows.
template <int R, int C>
void narrowRows(const float* u, const float* Vk, int tiles, const float* vTail, float* Mo) {
  // Rows of U as four lanes each, zero past C (the lanes past C are never used).
  float rows[R * 4] = {};
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) rows[r * 4 + c] = u[r * C + c];
  const size_t ld = (size_t)tiles;
  int t = 0;
#if OV_AARCH32_ASM
  if constexpr (R == 4) {
    if (tiles >= 8) productSweep4x8Narrow<C>(rows, Vk, ld, Mo, ld, tiles >> 3);
    t = tiles & ~7;
  }
#endif
  float32x4_t wt[R];
  KL_WINOGRAD_UNROLL
  for (int r = 0; r < R; ++r) wt[r] = vld1q_f32(rows + 4 * r);
  for (; t + 8 <= tiles; t += 8) narrowBlock<R, 2, C>(wt, Vk + t, ld, Mo + t, ld);
  if (t + 4 <= tiles) {
    narrowBlock<R, 1, C>(wt, Vk + t, ld, Mo + t, ld);
    t += 4;
  }
  if (t < tiles) {
    float res[R * 4];
    narrowBlock<R, 1, C>(wt, vTail, 4, res, 4);
    for (int r = 0; r < R; ++r)
      storeLanes(Mo + (size_t)r * ld + t, vld1q_f32(res + r * 4), tiles - t);
  }
}

template <int C>
void narrowProduct(const float* Uk, int Cout, const float* Vk, int tiles, const float* vTail,
                   float* Mk) {
  int o = 0;
  for (; o + 4 <= Cout; o += 4)
    narrowRows<4, C>(Uk + (size_t)o * C, Vk, tiles, vTail, Mk + (size_t)o * tiles);
  const float* u = Uk + (size_t)o * C;
  float* mo = Mk + (size_t)o * tiles;
  switch (Cout - o) {
    case 3:
      narrowRows<3, C>(u, Vk, tiles, vTail, mo);
      break;
    case 2:
      narrowRows<2, C>(u, Vk, tiles, vTail, mo);
      break;
    case 1:
      narrowRows<1, C>(u, Vk, tiles, vTail, mo);
      break;
    default:
      break;
  }
}

#if OV_AARCH32_ASM
// Four tiles in all: U_k, V_k and M_k are runs, and the rows of M_k go four at a time through
// one loop over the positions.
__attribute__((noinline)) void productFourTiles(const float* U, const float* V, int Cout, int Cin,
                                                int first, int end, float* M) {
  const int rows = Cout & ~3;
  for (int k = first; k < end; ++k) {
    const float* Uk = U + (size_t)k * Cout * Cin;
    const float* Vk = V + (size_t)k * Cin * 4;
    float* Mk = M + (size_t)k * Cout * 4;
    for (int o = 0; o < rows; o += 4)
      productBlock4x1Runs(Uk + (size_t)o * Cin, Cin, Cin, Vk, Mk + o * 4);
    productLastRows<false>(Cout - rows, Uk + (size_t)rows * Cin, Cin, Vk, 4, nullptr,
                           Mk + rows * 4);
  }
}
#endif

// The product stage for one to four channels, with the tail copy of gemmStage (kept apart so
// that the deeper channel counts' code stays as it is).
__attribute__((noinline)) void narrowStage(const float* U, const float* V, int tiles, int Cout,
                                           int Cin, int first, int end, void* gemmWorkspace,
                                           float* M) {
  float* vTail = static_cast<float*>(gemmWorkspace);
  const int t0 = tiles & ~3;
  for (int k = first; k < end; ++k) {
    const float* Uk = U + (size_t)k * Cout * Cin;
    const float* Vk = V + (size_t)k * Cin * tiles;
    float* Mk = M + (size_t)k * Cout * tiles;
    if (t0 < tiles)
      for (int c = 0; c < Cin; ++c) {
        const float* src = Vk + (size_t)c * tiles + t0;
        float32x4_t x = vdupq_n_f32(0.0f);
        x = vld1q_lane_f32(src, x, 0);
        if (t0 + 1 < tiles) x = vld1q_lane_f32(src + 1, x, 1);
        if (t0 + 2 < tiles) x = vld1q_lane_f32(src + 2, x, 2);
        vst1q_f32(vTail + c * 4, x);
      }
    switch (Cin) {
      case 1:
        narrowProduct<1>(Uk, Cout, Vk, tiles, vTail, Mk);
        break;
      case 2:
        narrowProduct<2>(Uk, Cout, Vk, tiles, vTail, Mk);
        break;
      case 3:
        narrowProduct<3>(Uk, Cout, Vk, tiles, vTail, Mk);
        break;
      default:
        narrowProduct<4>(Uk, Cout, Vk, tiles, vTail, Mk);
        break;
    }
  }
}

// The last n tiles' values of Cin rows of V_k (row step ld) channel by channel, for productTail;
// four channels a step.
template <int n>
KL_WINOGRAD_INLINE void copyTail(const float* src, size_t ld, int Cin, float* d) {
  int c = 0;
  for (; c + 4 <= Cin; c += 4, d += 4 * n) {
    KL_WINOGRAD_UNROLL
    for (int j = 0; j < 4; ++j, src += ld) KL_WINOGRAD_UNROLL
    for (int i = 0; i < n; ++i) d[j * n + i] = src[i];
  }
  for (; c < Cin; ++c, src += ld, d += n) KL_WINOGRAD_UNROLL
  for (int i = 0; i < n; ++i) d[i] = src[i];
}

// M_k for k in [first, end) by blocks of rows; with Tails (tiles % 4 > 0) the last tiles'
// values go channel by channel to vt first (Cin * 3 floats at most).
template <bool Tails>
__attribute__((noinline)) void productSweep(const float* U, const float* V, int tiles, int Cout,
                                            int Cin, int first, int end, float* vt, float* M) {
  const int t0 = tiles & ~3, n = tiles - t0;
  for (int k = first; k < end; ++k) {
    const float* Uk = U + (size_t)k * Cout * Cin;
    const float* Vk = V + (size_t)k * Cin * tiles;
    float* Mk = M + (size_t)k * Cout * tiles;
    if constexpr (Tails) switch (n) {
        case 3:
          copyTail<3>(Vk + t0, (size_t)tiles, Cin, vt);
          break;
        case 2:
          copyTail<2>(Vk + t0, (size_t)tiles, Cin, vt);
          break;
        default:
          copyTail<1>(Vk + t0, (size_t)tiles, Cin, vt);
          break;
      }
    int o = 0;
    for (; o + 4 <= Cout; o += 4)
      productRows<4, Tails>(Uk + (size_t)o * Cin, Cin, Vk, tiles, vt, Mk + (size_t)o * tiles);
    productLastRows<Tails>(Cout - o, Uk + (size_t)o * Cin, Cin, Vk, tiles, vt,
                           Mk + (size_t)o * tiles);
  }
}

void gemmStage(const float* U, const float* V, int tiles, int Cout, int Cin, int first, int end,
               void* gemmWorkspace, float* M) {
  if (tiles <= 0 || Cout <= 0) return;
  // Deep channels over many tiles amortise the general product's panel packing, and its inner
  // loop streams packed panels with fewer address steps: there it executes fewer instructions
  // and runs faster (measured). It also serves no channels and a tail copy too large for the
  // workspace.
  if (Cin <= 0 || (Cin >= 24 && tiles >= 64) || (Cin >= 64 && tiles >= 32) ||
      (uint64_t)Cin * 16 > SGEMM_WORKSPACE_BYTES) {
    for (int k = first; k < end; ++k)
      sgemm(1, Cout, tiles, Cin, 1.0f, Cin, U + (size_t)k * Cout * Cin, tiles,
            V + (size_t)k * Cin * tiles, gemmWorkspace, 0.0f, tiles, M + (size_t)k * Cout * tiles);
    return;
  }
  if (tiles & 3)
    productSweep<true>(U, V, tiles, Cout, Cin, first, end, static_cast<float*>(gemmWorkspace), M);
  else
    productSweep<false>(U, V, tiles, Cout, Cin, first, end, nullptr, M);
}

// The product stage: four tiles in all take their own loop on ARMv7, one to four channels theirs.
KL_WINOGRAD_INLINE void productStage(const float* U, const float* V, int tiles, int Cout, int Cin,
                                     int first, int end, void* gemmWorkspace, float* M) {
#if OV_AARCH32_ASM
  if (tiles == 4 && (Cout | Cin) > 0) {
    productFourTiles(U, V, Cout, Cin, first, end, M);
    return;
  }
#endif
  if (Cin >= 1 && Cin <= 4 && tiles > 0 && Cout > 0) {
    narrowStage(U, V, tiles, Cout, Cin, first, end, gemmWorkspace, M);
    return;
  }
  gemmStage(U, V, tiles, Cout, Cin, first, end, gemmWorkspace, M);
}

// Row u of four tiles (lane l of r[0..m) is tile l) as the 4m floats of four neighbouring
// blocks from p: one interleaving store for m = 2 and 4; for m = 6 the values are zipped into
// (v0 v3), (v1 v4), (v2 v5) pairs so that three-way interleaving stores write two tiles each.
// Row u of 6x6 tiles 0 and 1 (12 floats) at p01 and of tiles 2 and 3 at p23.
KL_WINOGRAD_INLINE void storeTilePairsRow(float* p01, float* p23, const float32x4_t (&r)[6]) {
  // Columns 0-3 of each tile through a transpose, columns 4-5 through a zip: with the first
  // four stored early, fewer vectors are live than for three-way interleaving stores.
  const float32x4x4_t t = transpose4(r[0], r[1], r[2], r[3]);
  const float32x4x2_t z = vzipq_f32(r[4], r[5]);
  vst1q_f32(p01, t.val[0]);
  vst1_f32(p01 + 4, vget_low_f32(z.val[0]));
  vst1q_f32(p01 + 6, t.val[1]);
  vst1_f32(p01 + 10, vget_high_f32(z.val[0]));
  vst1q_f32(p23, t.val[2]);
  vst1_f32(p23 + 4, vget_low_f32(z.val[1]));
  vst1q_f32(p23 + 6, t.val[3]);
  vst1_f32(p23 + 10, vget_high_f32(z.val[1]));
}

template <int m>
KL_WINOGRAD_INLINE void storeTilesRow(float* p, const float32x4_t (&r)[m]) {
  if constexpr (m == 2) {
    store2Interleaved(p, r[0], r[1]);
  } else if constexpr (m == 4) {
    store4Interleaved(p, r[0], r[1], r[2], r[3]);
  } else {
    static_assert(m == 6, "output tile");
    storeTilePairsRow(p, p + 12, r);
  }
}

// The last step of every output value, y = Y + b. Columns before a row's last OW % 4 take the
// vector add, the last ones the scalar add (on ARMv7 the two differ on subnormals), whether the
// value goes straight to the image or through the plane.
// R: the store rectifier (kl/rectifier_forms.h) of slope sv, in its vector form on every value
// after that last step.
// Row u of four neighbouring tiles wholly before that tail: r[v] lane l = column v of tile l.
template <int m, int R>
KL_WINOGRAD_INLINE void storeOutputRow(float* d, const float32x4_t (&r)[m], float32x4_t vb,
                                       float32x4_t sv) {
  float32x4_t yb[m];
  KL_WINOGRAD_UNROLL
  for (int v = 0; v < m; ++v) yb[v] = kl_store_lanes<R>(vaddq_f32(r[v], vb), sv);
  storeTilesRow<m>(d, yb);
}

// Columns [c, end) of a plane row to the image, c and end even, end <= vecEnd: vector adds.
template <int R>
inline void biasColumns(float* dst, const float* src, int c, int end, float32x4_t vb,
                        float32x4_t sv) {
  for (; c + 4 <= end; c += 4)
    vst1q_f32(dst + c, kl_store_lanes<R>(vaddq_f32(vld1q_f32(src + c), vb), sv));
  if (c < end) {
    const float32x2_t y = vadd_f32(vld1_f32(src + c), vget_low_f32(vb));
    if constexpr (R == KL_STORE_PLAIN)
      vst1_f32(dst + c, y);
    else
      vst1_f32(dst + c, vget_low_f32(kl_store_lanes<R>(vcombine_f32(y, y), sv)));
  }
}

// The plane row's columns [c, OW) to the image: vector adds before the last OW % 4, then
// scalar adds, each value through the store rectifier R.
template <int R>
inline void biasRowEnd(float* dst, const float* src, int c, int OW, float b, float32x4_t vb,
                       float32x4_t sv) {
  for (; c + 4 <= OW; c += 4)
    vst1q_f32(dst + c, kl_store_lanes<R>(vaddq_f32(vld1q_f32(src + c), vb), sv));
  for (; c < OW; ++c) dst[c] = kl_store_one<R>(src[c] + b, sv);
}

// F(2x2,3x3) (m = 2) and F(4x4,3x3) (m = 4): tile row ty's run of full groups that goes
// straight to the image: the groups of four in the row (the lane groups run over all tiles in
// fours) whose cells all lie before the scalar tail, from tile *tx0, *groups of them, else 0. All
// m output rows must be in the image. Shorter runs do not pay for the run's set-up and the split
// of the plane's rows (counted): at least three groups for F(2x2,3x3), two for F(4x4,3x3).
template <int m>
inline void directRun(int ty, int OH, int tilesX, int fullX, int* tx0, int* groups) {
  constexpr int least = m == 2 ? 3 : 2;
  *tx0 = (4 - (int)(((int64_t)ty * tilesX) & 3)) & 3;
  *groups = m * ty + m <= OH && *tx0 + 4 * least <= fullX ? (fullX - *tx0) / 4 : 0;
}

// The plane's values to the image, Y + b, around the runs of directRun<m>.
template <int m, int R>
inline void biasAroundRuns(const float* plane, int OWr, int OH, int OW, int tilesX, int fullX,
                           float b, float32x4_t vb, float32x4_t sv, float* yo) {
  const int vecEnd = OW & ~3;
  for (int r = 0; r < OH; ++r) {
    const float* src = plane + (size_t)r * OWr;
    float* dst = yo + (size_t)r * OW;
    int tx0, groups, c = 0;
    directRun<m>(r / m, OH, tilesX, fullX, &tx0, &groups);
    if (groups > 0) {
      biasColumns<R>(dst, src, 0, m * tx0, vb, sv);
      c = m * (tx0 + 4 * groups);
      biasColumns<R>(dst, src, c, vecEnd, vb, sv);
      c = vecEnd;
    }
    biasRowEnd<R>(dst, src, c, OW, b, vb, sv);
  }
}

// Whether any tile row has such a run.
inline bool anyDirect23(int OH, int fullX) { return OH >= 2 && fullX >= 12; }

// F(2x2,3x3): a run of groups of four neighbouring tiles in one tile row, every cell of them in
// the image before the rows' scalar tails; group g's values at m + 4g (position k at
// + k * panel), its two output rows at d0 + 8g and d1 + 8g. ARMv7 twin: outputRun23Asm.
template <int R>
inline void outputRun23(const float* m, size_t panel, int groups, const float* bias, float* d0,
                        float* d1, float32x4_t sv) {
  const auto cv = Coefficients<F23::m, F23::a, F23::AT>::load();
  const float32x4_t vb = vld1q_dup_f32(bias);
  float f[F23::m * F23::a * 4];
  for (int i = 0; i < groups; ++i, m += 4, d0 += 8, d1 += 8)
    outputTransform<F23>(m, panel, f, cv, [&](int u, const float32x4_t(&r)[2]) {
      storeOutputRow<2, R>(u == 0 ? d0 : d1, r, vb, sv);
    });
}

// Whether any tile row has such a run: fullX >= 8, put as OW >= 32 (a cheaper test, made once per
// call on every F(4x4,3x3) run).
inline bool anyDirect43(int OH, int OW) { return OH >= 4 && OW >= 32; }

// F(4x4,3x3): as outputRun23, group g's four output rows at d + 16g + u * OW. ARMv7 twin:
// outputRun43Asm (GCC keeps the transform's values in registers here and spills them).
template <int R>
inline void outputRun43(const float* m, size_t panel, int groups, const float* bias, float* d,
                        int OW, float32x4_t sv) {
  const auto cv = Coefficients<F43::m, F43::a, F43::AT>::load();
  const float32x4_t vb = vld1q_dup_f32(bias);
  const size_t ow = opaqueStep((size_t)OW);
  float f[F43::m * F43::a * 4];
  for (int i = 0; i < groups; ++i, m += 4, d += 16) {
    float* q = d;
    outputTransform<F43>(m, panel, f, cv, [&](int, const float32x4_t(&r)[4]) {
      storeOutputRow<4, R>(q, r, vb, sv);
      q += ow;
    });
  }
}

// Direct: F(2x2,3x3) or F(4x4,3x3) with runs of directRun<m> (outputStage
// picks), else every value through the plane. R: the store rectifier of slope sv on every value.
template <class F, bool Direct, int R>
void outputStageT(const float* M, int OH, int OW, int Cout, int first, int end, float* scratch,
                  float* plane, const float* bias, float* y, float32x4_t sv) {
  constexpr int a = F::a, m = F::m, P = a * a;
  const Geometry<F> g = Geometry<F>::fromOutput(OH, OW);
  const size_t panel = (size_t)Cout * g.tiles, OWr = (size_t)g.OWr;
  float* f = scratch + P * 4;
  float* stage = f + m * a * 4;
  const auto cv = Coefficients<F::m, F::a, F::AT>::load();
  // Tiles tx < fullX have all m columns before the scalar tail of a row.
  const int vecEnd = OW & ~3, fullX = vecEnd / m;
  static_assert(!Direct || std::is_same<F, F23>::value || std::is_same<F, F43>::value,
                "runs of F(2x2,3x3) or F(4x4,3x3) tiles");
  (void)fullX;
  for (int o = first; o < end; ++o) {
    const float* mo = M + (size_t)o * g.tiles;
    // The tile coordinates advance without a division.
    int tx = 0, ty = 0;
    float* row = plane;
    for (int t = 0; t < g.tiles; t += 4) {
      const int n = std::min(4, g.tiles - t);
      if (n == 4 && tx + 4 <= g.tilesX) {
        if constexpr (Direct) {
          int tx0, groups;
          directRun<m>(ty, OH, g.tilesX, fullX, &tx0, &groups);
          if (groups > 0 && tx == tx0) {
            // The row's full groups at once, Y + b straight to the image.
            if constexpr (m == 2) {
              float* d = y + (size_t)o * OH * OW + (size_t)ty * 2 * OW + (size_t)tx * 2;
#if OV_AARCH32_ASM
              outputRun23Asm<R>(mo + t, panel, groups, bias + o, d, d + OW, sv);
#else
              outputRun23<R>(mo + t, panel, groups, bias + o, d, d + OW, sv);
#endif
            } else {
              float* d = y + (size_t)o * OH * OW + (size_t)ty * 4 * OW + (size_t)tx * 4;
#if OV_AARCH32_ASM
              outputRun43Asm<R>(mo + t, panel, groups, bias + o, d, OW, sv, f);
#else
              outputRun43<R>(mo + t, panel, groups, bias + o, d, OW, sv);
#endif
            }
            tx += 4 * groups;
            t += 4 * groups - 4;  // and the loop's step
            if (tx == g.tilesX) {
              tx = 0;
              row += m * OWr;
              ++ty;
            }
            continue;
          }
        }
        // Four neighbours in one tile row: their rows of results are one run of 4m floats.
        float* d = row + (size_t)tx * m;
        outputTransform<F>(mo + t, panel, f, cv, [&](int, const float32x4_t(&r)[m]) {
          storeTilesRow<m>(d, r);
          d += OWr;
        });
        tx += 4;
      } else {
        // A group across tile rows, or a channel's last one to three tiles (their values
        // gathered, so that nothing past the panels is read): rows go through the stage.
        float* dst[4];
        for (int l = 0; l < n; ++l) {
          if (tx == g.tilesX) {
            tx = 0;
            row += m * OWr;
            ++ty;
          }
          dst[l] = row + (size_t)tx++ * m;
        }
        if (tx == g.tilesX) {
          tx = 0;
          row += m * OWr;
          ++ty;
        }
        if constexpr (m == 6) {
          // Across tile rows the tiles usually stay in neighbouring pairs.
          if (n == 4 && dst[1] == dst[0] + m && dst[3] == dst[2] + m) {
            float* p01 = dst[0];
            float* p23 = dst[2];
            outputTransform<F>(mo + t, panel, f, cv, [&](int, const float32x4_t(&r)[m]) {
              storeTilePairsRow(p01, p23, r);
              p01 += OWr;
              p23 += OWr;
            });
            continue;
          }
        }
        const float* src = mo + t;
        size_t stride = panel;
        if (n < 4) {
          for (int k = 0; k < P; ++k)
            for (int l = 0; l < n; ++l) scratch[k * 4 + l] = mo[k * panel + t + l];
          src = scratch;
          stride = 4;
        }
        outputTransform<F>(src, stride, f, cv, [&](int u, const float32x4_t(&r)[m]) {
          storeTilesRow<m>(stage, r);
          for (int l = 0; l < n; ++l) copyFloats(dst[l] + u * OWr, stage + l * m, m);
        });
      }
      if (tx == g.tilesX) {
        tx = 0;
        row += m * OWr;
        ++ty;
      }
    }
    const float b = bias[o];
    const float32x4_t vb = vdupq_n_f32(b);
    float* yo = y + (size_t)o * OH * OW;
    if constexpr (Direct) {
      biasAroundRuns<m, R>(plane, g.OWr, OH, OW, g.tilesX, fullX, b, vb, sv, yo);
      continue;
    }
    for (int r = 0; r < OH; ++r)
      biasRowEnd<R>(yo + (size_t)r * OW, plane + (size_t)r * g.OWr, 0, OW, b, vb, sv);
  }
}

template <class F, int R = KL_STORE_PLAIN>
void outputStage(const float* M, int OH, int OW, int Cout, int first, int end, float* scratch,
                 float* plane, const float* bias, float* y, float32x4_t sv = vdupq_n_f32(0.0f)) {
  if (first >= end) return;
  if constexpr (std::is_same<F, F23>::value) {
    if (anyDirect23(OH, (OW & ~3) / F::m)) {
      outputStageT<F, true, R>(M, OH, OW, Cout, first, end, scratch, plane, bias, y, sv);
      return;
    }
  }
  if constexpr (std::is_same<F, F43>::value) {
    if (anyDirect43(OH, OW)) {
      outputStageT<F, true, R>(M, OH, OW, Cout, first, end, scratch, plane, bias, y, sv);
      return;
    }
  }
  outputStageT<F, false, R>(M, OH, OW, Cout, first, end, scratch, plane, bias, y, sv);
}

template <class F>
void inputTask(void* record, uint32_t threadIndex) {
  const WinogradInputTaskRecord* rec = static_cast<const WinogradInputTaskRecord*>(record);
  if (rec->first >= rec->end) return;
  const Geometry<F> g = Geometry<F>::fromInput(rec->H, rec->W, rec->pad_h, rec->pad_w);
  float* scratch = reinterpret_cast<float*>(static_cast<char*>(rec->workspace) +
                                            (size_t)F::scratchBytes * threadIndex);
  inputStage<F>(rec->input, rec->H, rec->W, rec->Cin, rec->first, rec->end, rec->pad_h, rec->pad_w,
                rec->padded + (size_t)threadIndex * g.PH * g.PW, scratch, rec->V);
}

void gemmTask(void* record, uint32_t threadIndex) {
  const WinogradGemmTaskRecord* rec = static_cast<const WinogradGemmTaskRecord*>(record);
  if (rec->first >= rec->end) return;
  productStage(rec->U, rec->V, rec->tiles, rec->Cout, rec->Cin, rec->first, rec->end,
               static_cast<char*>(rec->gemmWorkspace) + (size_t)SGEMM_WORKSPACE_BYTES * threadIndex,
               rec->M);
}

template <class F>
void outputTask(void* record, uint32_t threadIndex) {
  const WinogradOutputTaskRecord* rec = static_cast<const WinogradOutputTaskRecord*>(record);
  if (rec->first >= rec->end) return;
  const Geometry<F> g = Geometry<F>::fromOutput(rec->OH, rec->OW);
  float* scratch = reinterpret_cast<float*>(static_cast<char*>(rec->workspace) +
                                            (size_t)F::scratchBytes * threadIndex);
  outputStage<F>(rec->M, rec->OH, rec->OW, rec->Cout, rec->first, rec->end, scratch,
                 rec->planes + (size_t)threadIndex * g.OHr * g.OWr, rec->bias, rec->output);
}

// R: the store rectifier of the given slope on every output value.
template <class F, int R = KL_STORE_PLAIN>
void run(const float* x, int H, int W, int Cin, int pad_h, int pad_w, const float* U, int Cout,
         const float* bias, void* workspace, float* y, float slope = 0.0f) {
  const Geometry<F> g = Geometry<F>::fromInput(H, W, pad_h, pad_w);
  const Carve c = carve<F>(workspace, 1, g, Cin, Cout);
  float* scratch = reinterpret_cast<float*>(c.scratch);
  inputStage<F>(x, H, W, Cin, 0, Cin, pad_h, pad_w, c.B, scratch, c.A);
  productStage(U, c.A, g.tiles, Cout, Cin, 0, F::a * F::a, c.gemm, c.B);
  outputStage<F, R>(c.B, g.OH, g.OW, Cout, 0, Cout, scratch, c.A, bias, y, vdupq_n_f32(slope));
}

void splitRange(int n, int T, int i, int* first, int* end) {
  const int q = n / T, rest = n % T;
  *first = i * q + std::min(i, rest);
  *end = *first + q + (i < rest ? 1 : 0);
}

template <class F>
void runMt(KernelThreadPool* pool, const float* x, int H, int W, int Cin, int pad_h, int pad_w,
           const float* U, int Cout, const float* bias, void* workspace, float* y,
           KernelTaskFunction inTask, KernelTaskFunction gTask, KernelTaskFunction outTask) {
  const int T = threadPoolSize(pool);
  const Geometry<F> g = Geometry<F>::fromInput(H, W, pad_h, pad_w);
  const Carve c = carve<F>(workspace, T, g, Cin, Cout);

  WinogradInputTaskRecord* in = static_cast<WinogradInputTaskRecord*>(c.records);
  for (int i = 0; i < T; ++i) {
    int first, end;
    splitRange(Cin, T, i, &first, &end);
    in[i] = WinogradInputTaskRecord{x, H, W, Cin, first, end, pad_h, pad_w, c.B, c.scratch, c.A};
    add_task(pool, inTask, &in[i]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);

  WinogradGemmTaskRecord* gm = static_cast<WinogradGemmTaskRecord*>(c.records);
  for (int i = 0; i < T; ++i) {
    int first, end;
    splitRange(F::a * F::a, T, i, &first, &end);
    gm[i] = WinogradGemmTaskRecord{U, c.A, g.tiles, Cout, Cin, first, end, c.gemm, c.B};
    add_task(pool, gTask, &gm[i]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);

  WinogradOutputTaskRecord* out = static_cast<WinogradOutputTaskRecord*>(c.records);
  for (int i = 0; i < T; ++i) {
    int first, end;
    splitRange(Cout, T, i, &first, &end);
    out[i] = WinogradOutputTaskRecord{c.B, g.OH, g.OW, Cout, first, end, c.scratch, c.A, bias, y};
    add_task(pool, outTask, &out[i]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

int stride1(int kh, int kw, int stride_h, int stride_w, int k) {
  return stride_h == 1 && stride_w == 1 && kh == k && kw == k;
}

}  // namespace

int64_t convWinogradRecordAreaBytes(int T, int Cin, int Cout, int minimum) {
  if (T < 2) return 0;
  const int64_t area =
      std::max({(int64_t)sizeof(WinogradInputTaskRecord) * std::max(Cin, 0), (int64_t)minimum,
                (int64_t)sizeof(WinogradOutputTaskRecord) * std::max(Cout, 0), kRecordBytes * T});
  return area + kRecordAlignSlack;
}

int convWinograd23Supported(int, int, int, int kh, int kw, int stride_h, int stride_w, int, int,
                            int) {
  return stride1(kh, kw, stride_h, stride_w, 3);
}

int convWinograd43Supported(int, int, int, int kh, int kw, int stride_h, int stride_w, int, int,
                            int) {
  return stride1(kh, kw, stride_h, stride_w, 3) || stride1(kh, kw, stride_h, stride_w, 5);
}

int convWinograd63Supported(int, int, int, int kh, int kw, int stride_h, int stride_w, int, int,
                            int) {
  return stride1(kh, kw, stride_h, stride_w, 3);
}

#define KL_WINOGRAD_DEFINE(name, F)                                                             \
  int64_t convWinograd##name##WorkspaceSize(int T, int H, int W, int Cin, int pad_h, int pad_w, \
                                            int Cout) {                                         \
    return workspaceSize<F>(T, H, W, Cin, pad_h, pad_w, Cout);                                  \
  }                                                                                             \
  int64_t convWinograd##name##PackedWeightSize(int Cin, int Cout) {                             \
    return (int64_t)4 * F::a * F::a * Cin * Cout;                                               \
  }                                                                                             \
  void convWinograd##name##TransformWeights(const float* raw, int Cin, int Cout, void* scratch, \
                                            float* U) {                                         \
    transformWeights<F>(raw, Cin, Cout, scratch, U);                                            \
  }                                                                                             \
  void convWinograd##name##Run(const float* x, int H, int W, int Cin, int pad_h, int pad_w,     \
                               const float* U, int Cout, const float* bias, void* workspace,    \
                               float* y) {                                                      \
    run<F>(x, H, W, Cin, pad_h, pad_w, U, Cout, bias, workspace, y);                            \
  }                                                                                             \
  void convWinograd##name##RunRectified(const float* x, int H, int W, int Cin, int pad_h,       \
                                        int pad_w, const float* U, int Cout, const float* bias, \
                                        int form, float slope, void* workspace, float* y) {     \
    if (form == KL_STORE_LEAKY)                                                                 \
      run<F, KL_STORE_LEAKY>(x, H, W, Cin, pad_h, pad_w, U, Cout, bias, workspace, y, slope);   \
    else                                                                                        \
      run<F, KL_STORE_RELU>(x, H, W, Cin, pad_h, pad_w, U, Cout, bias, workspace, y);           \
  }                                                                                             \
  void convWinograd##name##InputTask(void* record, uint32_t threadIndex) {                      \
    inputTask<F>(record, threadIndex);                                                          \
  }                                                                                             \
  void convWinograd##name##GemmTask(void* record, uint32_t threadIndex) {                       \
    gemmTask(record, threadIndex);                                                              \
  }                                                                                             \
  void convWinograd##name##OutputTask(void* record, uint32_t threadIndex) {                     \
    outputTask<F>(record, threadIndex);                                                         \
  }                                                                                             \
  void convWinograd##name##RunMt(KernelThreadPool* pool, const float* x, int H, int W, int Cin, \
                                 int pad_h, int pad_w, const float* U, int Cout,                \
                                 const float* bias, void* workspace, float* y) {                \
    runMt<F>(pool, x, H, W, Cin, pad_h, pad_w, U, Cout, bias, workspace, y,                     \
             convWinograd##name##InputTask, convWinograd##name##GemmTask,                       \
             convWinograd##name##OutputTask);                                                   \
  }

KL_WINOGRAD_DEFINE(23, F23)
KL_WINOGRAD_DEFINE(43, F43)
KL_WINOGRAD_DEFINE(45, F45)
KL_WINOGRAD_DEFINE(63, F63)
#undef KL_WINOGRAD_DEFINE
