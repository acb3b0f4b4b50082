/* Internal geometry of the direct tile scheme, shared by the single-threaded runs and the
 * threaded drivers of the convolution kernels. Not part of the kernels' public surface. */
#ifndef KL_CONV_DETAIL_H
#define KL_CONV_DETAIL_H

#include <stddef.h>
#include <stdint.h>

#include "kl/activation_kernels.h"
#include "kl/conv.h"
#include "kl/rectifier_forms.h"

namespace kl_conv_detail {

typedef void (*KernelFn)(const float*, int, int, int, const float*, float*);

inline int round2(int v) { return (v + 1) & ~1; }
inline int round3(int v) { return (v + 2) / 3 * 3; }
inline int round4(int v) { return (v + 3) & ~3; }
constexpr int64_t align64(int64_t v) { return (v + 63) & ~(int64_t)63; }

// Per-variant constants: full tile T, accumulator tile bytes as laid out, the per-thread
// figures the threaded workspace formulas reserve (small-input and Cout > 8 strategies), and
// the tile buffer bytes for Cin channels.
template <int KS, int S>
struct Geometry;

template <>
struct Geometry<1, 1> {
  static constexpr int kTile = 18, kAccLayout = 10368, kAccSmall = 10368, kAccWide = 10368;
  static constexpr int64_t tileBuf(int64_t Cin) { return (Cin * 324 + 1) * 4; }
  static int outExtent(int n, int pad) { return n + 2 * pad; }
  static int regionEndX(int, int pad, int outW) { return round3(outW) - pad; }
  static int regionEndY(int, int pad, int outH) { return round2(outH) - pad; }
  static int tileOut(int t) { return t; }
};
template <>
struct Geometry<1, 2> {
  static constexpr int kTile = 35, kAccLayout = 10368, kAccSmall = 10368, kAccWide = 10368;
  static int64_t tileBuf(int64_t Cin) { return (Cin * 324 + 1) * 4; }
  static int outExtent(int n, int pad) { return (n + 2 * pad + 1) >> 1; }
  static int regionEndX(int, int pad, int outW) { return 2 * round3(outW) - 1 - pad; }
  static int regionEndY(int, int pad, int outH) { return 2 * round2(outH) - 1 - pad; }
  static int tileOut(int t) { return t; }  // the padding step returns sampled extents
};
template <>
struct Geometry<3, 1> {
  static constexpr int kTile = 16, kAccLayout = 6272, kAccSmall = 6272, kAccWide = 6272;
  static int64_t tileBuf(int64_t Cin) { return Cin * 1024; }
  static int outExtent(int n, int pad) { return n + 2 * pad - 2; }
  static int regionEndX(int n, int pad, int) { return round2(n + 2 * pad) - pad; }
  static int regionEndY(int n, int pad, int) { return round2(n + 2 * pad) - pad; }
  static int tileOut(int t) { return t - 2; }
};
template <>
struct Geometry<3, 2> {
  static constexpr int kTile = 17, kAccLayout = 2048, kAccSmall = 2592, kAccWide = 8192;
  static int64_t tileBuf(int64_t Cin) { return (Cin * 289 + 4) * 4; }
  static int outExtent(int n, int pad) { return (n + 2 * pad - 1) >> 1; }
  static int regionEndX(int, int pad, int o) { return 2 * round2(o) + 1 - pad; }
  static int regionEndY(int, int pad, int o) { return 2 * round2(o) + 1 - pad; }
  static int tileOut(int t) { return (t - 1) / 2; }
};
template <>
struct Geometry<5, 1> {
  static constexpr int kTile = 22, kAccLayout = 10368, kAccSmall = 10368, kAccWide = 10368;
  static int64_t tileBuf(int64_t Cin) { return Cin * 1936; }
  static int outExtent(int n, int pad) { return n + 2 * pad - 4; }
  static int regionEndX(int n, int pad, int) { return round2(n + 2 * pad) - pad; }
  static int regionEndY(int n, int pad, int) { return round2(n + 2 * pad) - pad; }
  static int tileOut(int t) { return t - 4; }
};
template <>
struct Geometry<5, 2> {
  static constexpr int kTile = 23, kAccLayout = 3200, kAccSmall = 5408, kAccWide = 12800;
  static int64_t tileBuf(int64_t Cin) { return (Cin * 529 + 4) * 4; }
  static int outExtent(int n, int pad) { return (n + 2 * pad - 3) >> 1; }
  static int regionEndX(int, int pad, int o) { return 2 * round2(o) + 3 - pad; }
  static int regionEndY(int, int pad, int o) { return 2 * round2(o) + 3 - pad; }
  static int tileOut(int t) { return (t - 3) >> 1; }
};

// The direct variant of a shape: 0..5 for 1x1, 3x3 and 5x5 kernels at stride 1 and 2 (square
// kernels, equal strides), -1 for a kernel or stride that no variant takes.
__attribute__((always_inline)) inline int directVariant(int kh, int kw, int sh, int sw) {
  if (kh != kw || sh != sw || (unsigned)(sh - 1) > 1u || (kh != 1 && kh != 3 && kh != 5)) return -1;
  return kh / 2 * 2 + sh - 1;
}

// Single-threaded workspace bytes of variant v (0..5) for Cin input channels: the tile buffer
// and one accumulator tile, as the variants' size functions answer for one thread.
template <int KS, int S>
constexpr int64_t singleWorkspace(int64_t Cin) {
  return Geometry<KS, S>::tileBuf(Cin) + Geometry<KS, S>::kAccLayout;
}
__attribute__((always_inline)) inline int64_t directWorkspace1(int v, int64_t Cin) {
  switch (v) {
    case 0:
      return singleWorkspace<1, 1>(Cin);
    case 1:
      return singleWorkspace<1, 2>(Cin);
    case 2:
      return singleWorkspace<3, 1>(Cin);
    case 3:
      return singleWorkspace<3, 2>(Cin);
    case 4:
      return singleWorkspace<5, 1>(Cin);
    default:
      return singleWorkspace<5, 2>(Cin);
  }
}

// The single-threaded run of variant v (0..5), as convDirectRun reaches it.
typedef void (*DirectRunFn)(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                            const float* packed, int Cout, void* ws, float* out, const float* bias);
DirectRunFn directRunFor(int v);

// The single-threaded run of an unpadded 1x1 convolution at stride 1 (variant 0, no padding;
// H, W, Cout >= 1), as convDirect1x1s1Run reaches it, without the variant and padding dispatch.
void pointwiseRun1(const float* in, int H, int W, int Cin, const float* packed, int Cout, void* ws,
                   float* out, const float* bias);

// The rectifier kernel of a store form (KL_STORE_RELU, KL_STORE_LEAKY) over n < 2^31 outputs in
// place, for the runs that do not rectify in their stores: the rectifier's own bytes.
inline void rectifyPass(float* y, size_t n, int form, float slope) {
  if (form == KL_STORE_RELU)
    reluKernel(y, (int32_t)n, y);
  else if (form == KL_STORE_LEAKY)
    leakyReluKernel(y, (int32_t)n, slope, y);
}

// pointwiseRun1 whose stores apply the store rectifier form (kl/rectifier_forms.h) of the given
// slope, in its vector form on every element.
void pointwiseRun1Rectified(const float* in, int H, int W, int Cin, const float* packed, int Cout,
                            void* ws, float* out, const float* bias, int form, float slope);

// Pads one tile of the walk for the variant (subsampling for 1x1 stride 2).
template <int KS, int S>
inline int padTileFor(const float* in, int H, int W, int C, int x0, int x_end, int y0, int y_end,
                      int* ty, int* tx, float* buf, int* th, int* tw) {
  if (KS == 1 && S == 2)
    return convDirectPadTileSubsample2(in, H, W, C, x0, x_end, y0, y_end, Geometry<KS, S>::kTile,
                                       ty, tx, buf, th, tw);
  return convDirectPadTile(in, H, W, C, KS, KS, S, S, x0, x_end, y0, y_end, Geometry<KS, S>::kTile,
                           ty, tx, buf, th, tw);
}

// One output-channel block of one padded tile of th x tw buffer positions giving oh x ow
// outputs: zero the accumulator, feed the input-channel groups, store rows x cols with bias.
template <int KS, int S, int L>
void computeBlock(const float* tile, int th, int tw, int oh, int ow, int Cin, const float* w,
                  float* acc, int rows, int cols, float* out, int outH, int outW, const float* bias,
                  int n);

// 1x1 step: pixel-major accumulator of L lanes (8 or 4), blocks of 2 rows x 3 columns; the
// source rows are rs floats apart and its channels cs floats apart.
template <int L>
void pointwiseCore(const float* tile, size_t cs, int rs, int oh, int ow, int n, const float* w,
                   float* acc);

// Four pixels of L lanes (a, b, c, d, each 4 lanes from lane j0) become four lane vectors of
// 4 pixels, plus the lane's bias, stored at out + lane plane.
void transposeStore4(const float* a, const float* b, const float* c, const float* d,
                     const float* bias, int lanes, float* out, size_t plane);

// Single-threaded direct run of the NEON source (what ships; the x86 build compiles it through
// SIMDe as well), and of the x86 twin (conv_direct_x86.cpp, x86 builds only), which the x86
// build runs: the same bits. KS is 1, 3 or 5, S is 1 or 2; arguments as convDirect3x3s1Run.
void directRunNeonSource(int KS, int S, const float* in, int H, int W, int Cin, int pad_h,
                         int pad_w, const float* packed, int Cout, void* ws, float* out,
                         const float* bias);
void directRunX86(int KS, int S, const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                  const float* packed, int Cout, void* ws, float* out, const float* bias);

}  // namespace kl_conv_detail

#endif /* KL_CONV_DETAIL_H */
