// Depthwise convolution on blocks of four channels: the four planes of a block are interleaved
// into one zero-padded block image of four-float pixels, so every vector multiply-add advances
// four channels. Each output is bias first, then the nine taps in row-major order, each product
// rounded before it is added. The 1x1 shape is a per-channel scale and shift.
// Keep the multiply-adds in source order at expansion (see conv_direct.cpp); no scheduling
// before register allocation, which on ARMv7 hoists loads until the accumulators spill.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-ter", "no-schedule-insns")
#endif

#include <string.h>

#include <algorithm>

#include "kl/conv.h"
#include "ov/neon.h"

namespace {

// Sizes of one block image and its output. Hp and Wp are the padded height and width in pixels;
// right and bottom are what is left after the leading pad and the source, and turn negative when
// the last source column or row feeds no output.
struct Pads {
  int Hp, Wp, outH, outW, right, bottom;
};

// Stride 1 rounds the output size up to even and adds 2: H=5, ph=1 gives outH=5, Hp=8, bottom=2.
// Stride 2 rounds it up to even, doubles it and adds 1: the same input gives outH=3, Hp=9,
// bottom=3. With H=6, ph=0 at stride 2, outH=2 and Hp=5, so bottom is -1 and packing drops the
// sixth row.
Pads padsFor(int stride, int H, int W, int ph, int pw) {
  Pads p;
  if (stride == 1) {
    p.Hp = ((H + 2 * ph - 1) / 2) * 2 + 2;
    p.Wp = ((W + 2 * pw - 1) / 2) * 2 + 2;
    p.outH = H + 2 * ph - 2;
    p.outW = W + 2 * pw - 2;
  } else {
    p.Hp = ((H + 2 * ph - 1) / 2 + 1) / 2 * 4 + 1;
    p.Wp = ((W + 2 * pw - 1) / 2 + 1) / 2 * 4 + 1;
    p.outH = (H + 2 * ph - 1) / 2;
    p.outW = (W + 2 * pw - 1) / 2;
  }
  p.right = p.Wp - pw - W;
  p.bottom = p.Hp - ph - H;
  return p;
}

// acc + w * v with the product rounded before the add. ARMv7's VMLA.F32 rounds its product
// and flushes subnormals like a separate VMUL and VADD, so it gives the same bits in one
// instruction; elsewhere the two operations are kept apart so nothing fuses them.
inline float32x4_t mla(float32x4_t acc, float32x4_t w, float32x4_t v) {
#if OV_AARCH32_ASM
  return vmlaq_f32(acc, w, v);
#else
  return ov_vmlaq_f32(acc, w, v);
#endif
}

// ---- Portable form -----------------------------------------------------------------------------

template <int S>
inline float32x4_t pixelSum(const float* P, int Wp, int y, int x, const float32x4_t* w,
                            float32x4_t bias) {
  float32x4_t acc = bias;
  // Output (y, x) starts at block pixel (S*y, S*x). With S=2, Wp=9, y=1, x=3 that is pixel
  // 2*9+6=24, float 96.
  const float* p = P + 4 * ((size_t)(S * y) * Wp + S * x);
#pragma GCC unroll 3
  for (int ky = 0; ky < 3; ++ky)
#pragma GCC unroll 3
    for (int kx = 0; kx < 3; ++kx)
      acc = mla(acc, w[ky * 3 + kx], vld1q_f32(p + 4 * ((size_t)ky * Wp + kx)));
  return acc;
}

// Lane l belongs to plane l, so it lands l*plane floats after at, the index within one plane.
// Lanes from n up are dropped, since a partial block has no output planes for them.
inline void storePixel(float32x4_t v, int n, float* out, size_t plane, size_t at) {
  float lanes[4];
  vst1q_f32(lanes, v);
  for (int l = 0; l < n; ++l) out[l * plane + at] = lanes[l];
}

// Two neighbouring outputs of a row. After the zip each half register holds one plane's two
// floats; n must be at least 1, as plane 0 is stored unconditionally.
inline void storePair(float32x4_t a, float32x4_t b, int n, float* out, size_t plane, size_t at) {
  const float32x4x2_t z = vzipq_f32(a, b);  // {a0 b0 a1 b1}, {a2 b2 a3 b3}
  vst1_f32(out + at, vget_low_f32(z.val[0]));
  if (n > 1) vst1_f32(out + plane + at, vget_high_f32(z.val[0]));
  if (n > 2) vst1_f32(out + 2 * plane + at, vget_low_f32(z.val[1]));
  if (n > 3) vst1_f32(out + 3 * plane + at, vget_high_f32(z.val[1]));
}

// Four pixels of one row, {c0..c3} each, go out as four-float runs of the first n planes.
inline void storeQuad(const float32x4_t* v, int n, float* out, size_t plane, size_t at) {
  // Zipping 0 with 2 and 1 with 3 first makes the second zip come out in order: {a0 c0 a1 c1} with
  // {b0 d0 b1 d1} gives {a0 b0 c0 d0} and {a1 b1 c1 d1}.
  const float32x4x2_t ac = vzipq_f32(v[0], v[2]);
  const float32x4x2_t bd = vzipq_f32(v[1], v[3]);
  const float32x4x2_t lo = vzipq_f32(ac.val[0], bd.val[0]);
  const float32x4x2_t hi = vzipq_f32(ac.val[1], bd.val[1]);
  vst1q_f32(out + at, lo.val[0]);
  if (n > 1) vst1q_f32(out + plane + at, lo.val[1]);
  if (n > 2) vst1q_f32(out + 2 * plane + at, hi.val[0]);
  if (n > 3) vst1q_f32(out + 3 * plane + at, hi.val[1]);
}

// N (4 or 8) outputs of one row. Independent sums hide the adder's latency; each block-image
// pixel is loaded once per kernel row and fed to every output that takes it. Walking the pixels
// left to right gives each sum its taps in row-major order after the bias, as pixelSum does.
template <int S, int N>
inline void rowTile(const float* P, int Wp, int y, int x, const float32x4_t* w, float32x4_t bv,
                    float* out, int n, size_t plane, size_t at) {
  float32x4_t a[N];
  for (int j = 0; j < N; ++j) a[j] = bv;
  const float* p = P + 4 * ((size_t)(S * y) * Wp + S * x);
#pragma GCC unroll 3
  for (int ky = 0; ky < 3; ++ky) {
    const float* r = p + 4 * (size_t)ky * Wp;
#pragma GCC unroll 17
    // N outputs S pixels apart, each three wide, span (N-1)*S+3 pixels: 6 for S=1, N=4 and 17 for
    // S=2, N=8, the largest case.
    for (int c = 0; c < (N - 1) * S + 3; ++c) {
      const float32x4_t v = vld1q_f32(r + 4 * c);
#pragma GCC unroll 3
      for (int kx = 0; kx < 3; ++kx) {
        const int j = (c - kx) / S;
        // Pixel c is tap kx of output j when c = j*S + kx. At S=2, pixel 4 is tap 0 of output 2
        // and tap 2 of output 1. The c >= kx test keeps j from going negative (c=0, kx=2 would
        // give -1), and j < N drops outputs past the tile.
        if (c >= kx && (c - kx) % S == 0 && j < N) a[j] = mla(a[j], w[ky * 3 + kx], v);
      }
    }
  }
#pragma GCC unroll 2
  for (int q = 0; q < N; q += 4) storeQuad(a + q, n, out, plane, at + q);
}

// One row's columns [0, x8) in tiles of eight, then a tile of four if it fits; returns the
// first column left for the pair and single-pixel code.
template <int S>
inline int rowTiles(const float* P, int Wp, int y, int outW, const float32x4_t* w, float32x4_t bv,
                    float* out, int n, size_t plane) {
  const size_t at = (size_t)y * outW;
  int x = 0;
  // outW=15 runs one tile of eight and one of four and returns 12, so at most three columns are
  // left to the caller.
  for (; x + 8 <= outW; x += 8) rowTile<S, 8>(P, Wp, y, x, w, bv, out, n, plane, at + x);
  if (x + 4 <= outW) {
    rowTile<S, 4>(P, Wp, y, x, w, bv, out, n, plane, at + x);
    x += 4;
  }
  return x;
}

// Output rows go in pairs so that the columns the tiles leave can run as two-by-two groups with
// four independent sums. wts holds 36 floats, four lanes for each of the nine taps, and P must be
// packed with the same Wp.
template <int S>
void blockKernelGeneric(const float* P, int Wp, int outH, int outW, const float* wts,
                        const float* bias, int n, float* out) {
  // padsFor can give a negative size (H=1, ph=0 at stride 1 gives -1), which would turn into a
  // huge size_t in plane below.
  if (outH <= 0 || outW <= 0) return;
  float32x4_t w[9];
  for (int t = 0; t < 9; ++t) w[t] = vld1q_f32(wts + 4 * t);
  // Just n bias values are read, so a partial block does not read four; the other lanes are
  // computed with zero bias and not stored.
  float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int l = 0; l < n; ++l) b[l] = bias[l];
  const float32x4_t bv = vld1q_f32(b);
  const size_t plane = (size_t)outH * outW;
  int y = 0;
  for (; y + 2 <= outH; y += 2) {
    rowTiles<S>(P, Wp, y, outW, w, bv, out, n, plane);
    // Both rows have the same outW, so both calls stop at the same column and one x serves the
    // pair.
    int x = rowTiles<S>(P, Wp, y + 1, outW, w, bv, out, n, plane);
    for (; x + 2 <= outW; x += 2) {
      float32x4_t a00 = bv, a01 = bv, a10 = bv, a11 = bv;
      const float* p0 = P + 4 * ((size_t)(S * y) * Wp + S * x);
      // The lower output row starts S block rows further down, not one.
      const float* p1 = p0 + 4 * (size_t)S * Wp;
#pragma GCC unroll 3
      for (int ky = 0; ky < 3; ++ky)
#pragma GCC unroll 3
        for (int kx = 0; kx < 3; ++kx) {
          const size_t o = 4 * ((size_t)ky * Wp + kx);
          const float32x4_t wt = w[ky * 3 + kx];
          a00 = mla(a00, wt, vld1q_f32(p0 + o));
          a01 = mla(a01, wt, vld1q_f32(p0 + o + 4 * S));
          a10 = mla(a10, wt, vld1q_f32(p1 + o));
          a11 = mla(a11, wt, vld1q_f32(p1 + o + 4 * S));
        }
      storePair(a00, a01, n, out, plane, (size_t)y * outW + x);
      storePair(a10, a11, n, out, plane, (size_t)(y + 1) * outW + x);
    }
    // An odd outW leaves one last column, done for both rows here.
    if (x < outW) {
      storePixel(pixelSum<S>(P, Wp, y, x, w, bv), n, out, plane, (size_t)y * outW + x);
      storePixel(pixelSum<S>(P, Wp, y + 1, x, w, bv), n, out, plane, (size_t)(y + 1) * outW + x);
    }
  }
  // An odd outH leaves one last row, with the same split into tiles, pairs and a single pixel.
  if (y < outH) {
    int x = rowTiles<S>(P, Wp, y, outW, w, bv, out, n, plane);
    for (; x + 2 <= outW; x += 2)
      storePair(pixelSum<S>(P, Wp, y, x, w, bv), pixelSum<S>(P, Wp, y, x + 1, w, bv), n, out, plane,
                (size_t)y * outW + x);
    if (x < outW) storePixel(pixelSum<S>(P, Wp, y, x, w, bv), n, out, plane, (size_t)y * outW + x);
  }
}

// Packing and the block kernel: on ARMv7 with the full blocks' rows in assembly
// (conv_packed4_aarch32.h), elsewhere the portable form.
#if OV_AARCH32_ASM
}  // namespace
#include "conv_packed4_aarch32.h"
namespace {
#else
// Packs `channels` planes (1..4); lanes of missing channels are zero.
void packInputGeneric(const float* src, int H, int W, int padLeft, int padRight, int padTop,
                      int padBottom, int channels, float* block) {
  // A negative right or bottom pad crops the source instead of adding zeros: W=6 with padRight=-1
  // copies five columns. The left and top pads must not be negative, as they are used directly as
  // sizes.
  const int copyW = W + std::min(padRight, 0);
  const int copyH = H + std::min(padBottom, 0);
  const int rowPixels = padLeft + copyW + std::max(padRight, 0);
  // The plane step uses the full H and W, because cropping changes what is copied, not how the
  // source is laid out.
  const size_t plane = (size_t)H * W;
  float* d = block;
  memset(d, 0, sizeof(float) * 4 * (size_t)padTop * rowPixels);
  d += (size_t)4 * padTop * rowPixels;
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int y = 0; y < copyH; ++y) {
    memset(d, 0, sizeof(float) * 4 * padLeft);
    d += 4 * padLeft;
    const float* s[4];
    // Rows step by the full W even when copyW is smaller. Missing channels point at zero, so no
    // pointer is formed past the planes given.
    for (int l = 0; l < 4; ++l) s[l] = l < channels ? src + l * plane + (size_t)y * W : zero;
    int x = 0;
    // The transpose loads from all four planes, so partial blocks take the scalar loop for the
    // whole row.
    if (channels == 4) {
      for (; x + 4 <= copyW; x += 4) {
        // 4 x 4 transpose: pixel i takes element i of every plane.
        const float32x4x2_t ac = vzipq_f32(vld1q_f32(s[0] + x), vld1q_f32(s[2] + x));
        const float32x4x2_t bd = vzipq_f32(vld1q_f32(s[1] + x), vld1q_f32(s[3] + x));
        const float32x4x2_t lo = vzipq_f32(ac.val[0], bd.val[0]);
        const float32x4x2_t hi = vzipq_f32(ac.val[1], bd.val[1]);
        vst1q_f32(d, lo.val[0]);
        vst1q_f32(d + 4, lo.val[1]);
        vst1q_f32(d + 8, hi.val[0]);
        vst1q_f32(d + 12, hi.val[1]);
        d += 16;
      }
    }
    for (; x < copyW; ++x) {
      for (int l = 0; l < 4; ++l) d[l] = l < channels ? s[l][x] : 0.0f;
      d += 4;
    }
    const int right = std::max(padRight, 0);
    // A cropped row has right = 0, and this writes nothing.
    memset(d, 0, sizeof(float) * 4 * right);
    d += 4 * right;
  }
  const int bottom = std::max(padBottom, 0);
  memset(d, 0, sizeof(float) * 4 * (size_t)bottom * rowPixels);
}

template <int S>
void blockKernel(const float* P, int Wp, int outH, int outW, const float* wts, const float* bias,
                 int n, float* out) {
  blockKernelGeneric<S>(P, Wp, outH, outW, wts, bias, n, out);
}

// Has the same name and signature as the assembly build's version, so the callers below are shared
// by both.
void packInput(const float* src, int H, int W, int padLeft, int padRight, int padTop, int padBottom,
               int channels, float* block) {
  packInputGeneric(src, H, W, padLeft, padRight, padTop, padBottom, channels, block);
}
#endif

// Runs the blocks one after another, repacking the same image at ws each time, so ws needs room
// for one image of 16*Hp*Wp bytes. C=6 gives a block of four channels and one of two.
template <int S>
void runBlocks(const float* in, int H, int W, int ph, int pw, const float* packed,
               const float* bias, int C, void* ws, float* out) {
  const Pads p = padsFor(S, H, W, ph, pw);
  float* block = static_cast<float*>(ws);
  // A negative output size counts as zero here, which keeps the plane offsets from wrapping.
  const size_t inPlane = (size_t)H * W,
               outPlane = (size_t)std::max(p.outH, 0) * std::max(p.outW, 0);
  for (int k = 0; 4 * k < C; ++k) {
    const int n = std::min(C - 4 * k, 4);
    packInput(in + 4 * k * inPlane, H, W, pw, p.right, ph, p.bottom, n, block);
    blockKernel<S>(block, p.Wp, p.outH, p.outW, packed + 36 * k, bias + 4 * k, n,
                   out + 4 * k * outPlane);
  }
}

// Packs and convolves one block on a pool thread. Tasks share no locks: each block writes its own
// output planes, and each thread packs into its own slice of the workspace.
template <int S>
void packedTask(void* record, uint32_t threadIndex) {
  const Packed4TaskRecord* r = static_cast<const Packed4TaskRecord*>(record);
  const Pads p = padsFor(S, r->H, r->W, r->ph, r->pw);
  // Slices are 16 bytes per pixel: with Hp=Wp=8 each is 1024 bytes, and thread 2 starts at byte
  // 2048. threadIndex must be below the thread count the workspace was sized for.
  float* block = reinterpret_cast<float*>(static_cast<char*>(r->workspace) +
                                          (size_t)16 * p.Hp * p.Wp * threadIndex);
  packInput(r->in, r->H, r->W, r->pw, p.right, r->ph, p.bottom, r->channels, block);
  blockKernel<S>(block, p.Wp, p.outH, p.outW, r->weights, r->bias, r->channels, r->out);
}

// Queues one task per block. The workspace holds T block images and then one record per block, the
// layout convPacked4WorkspaceSize counts, so it must be sized for this pool's thread count.
template <int S>
void runBlocksMt(KernelThreadPool* pool, const float* in, int H, int W, int ph, int pw,
                 const float* packed, const float* bias, int C, void* ws, float* out) {
  const int T = threadPoolSize(pool);
  const Pads p = padsFor(S, H, W, ph, pw);
  char* recBase = static_cast<char*>(ws) + (size_t)16 * p.Hp * p.Wp * T;
  const size_t inPlane = (size_t)H * W,
               outPlane = (size_t)std::max(p.outH, 0) * std::max(p.outW, 0);
  for (int k = 0; 4 * k < C; ++k) {
    Packed4TaskRecord* r =
        reinterpret_cast<Packed4TaskRecord*>(recBase + KL_PACKED4_RECORD_BYTES * k);
    r->in = in + 4 * k * inPlane;
    r->H = H;
    r->W = W;
    r->ph = ph;
    r->pw = pw;
    // 36 floats per block, nine taps of four lanes, as convPacked4PackWeights lays them out.
    r->weights = packed + 36 * k;
    r->bias = bias + 4 * k;
    r->channels = std::min(C - 4 * k, 4);
    r->workspace = ws;
    r->out = out + 4 * k * outPlane;
    add_task(pool, packedTask<S>, r);
  }
  threadPoolRun(pool);
  // The tasks read their records and pack inside ws, so ws must stay untouched until they have
  // finished.
  threadPoolWait(pool);
}

// Planes are n floats each and back to back. Each channel uses one weight and one bias, spread
// over all four lanes.
void depthwise1x1(const float* in, size_t n, int channels, const float* w, const float* bias,
                  float* out) {
  for (int c = 0; c < channels; ++c) {
    const float* s = in + c * n;
    float* d = out + c * n;
    const float32x4_t wv = vdupq_n_f32(w[c]), bv = vdupq_n_f32(bias[c]);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) vst1q_f32(d + i, ov_vmlaq_f32(bv, vld1q_f32(s + i), wv));
    // The last n % 4 values go one at a time so that nothing passes the end of the plane; n=10
    // leaves two.
    for (; i < n; ++i) {
      const float prod = s[i] * w[c];
      d[i] = bias[c] + prod;
    }
  }
}

}  // namespace

#if UINTPTR_MAX == 0xffffffffu
// The ten fields runBlocksMt fills take four bytes each and make 40; the six that
// convDepthwise1x1RunMt fills make 24.
static_assert(sizeof(Packed4TaskRecord) == 40 && sizeof(Depthwise1x1TaskRecord) == 24,
              "32-bit depthwise record sizes");
#endif

// Tells whether a shape is handled here and how many workspace bytes it takes. An unsupported
// shape leaves both results at 0.
void convPacked4WorkspaceSize(int threads, int H, int W, int kh, int kw, int stride_h, int stride_w,
                              int pad_h, int pad_w, int C, int* supported, int64_t* bytes) {
  *supported = 0;
  *bytes = 0;
  // The 1x1 shape works straight from input to output, so it is supported with zero bytes.
  if (kh == 1 && kw == 1 && stride_h == 1 && stride_w == 1 && pad_h == 0 && pad_w == 0) {
    *supported = 1;
    return;
  }
  if (kh != 3 || kw != 3 || stride_h != stride_w || (stride_h != 1 && stride_h != 2)) return;
  // 64-bit: the block image of a large plane must not wrap the size.
  const int64_t eh = (int64_t)H + 2 * (int64_t)pad_h - 1, ew = (int64_t)W + 2 * (int64_t)pad_w - 1;
  int64_t Hp, Wp;
  // The same formulas as padsFor, in 64 bits; change both together or the runs outgrow the size
  // reported here. H=224, pad 1 gives eh=225 and Hp=226.
  if (stride_h == 1) {
    Hp = eh / 2 * 2 + 2;
    Wp = ew / 2 * 2 + 2;
  } else {
    Hp = (eh / 2 + 1) / 2 * 4 + 1;
    Wp = (ew / 2 + 1) / 2 * 4 + 1;
  }
  int64_t slice;
  // A negative or overflowing size is reported as INT64_MAX, not as a small wrapped number. A 226
  // x 226 image takes 817216 bytes per thread.
  if (Hp < 0 || Wp < 0 || __builtin_mul_overflow(Hp, Wp, &slice) ||
      __builtin_mul_overflow(slice, (int64_t)16 * std::max(threads, 1), &slice))
    slice = INT64_MAX;
  // One record per block, C rounded up to fours; a single thread is counted without records, as
  // runBlocks writes none.
  const int64_t recs = threads > 1 ? (int64_t)KL_PACKED4_RECORD_BYTES * (((int64_t)C + 3) / 4) : 0;
  *supported = 1;
  *bytes = slice > INT64_MAX - recs ? INT64_MAX : slice + recs;
}

// Bytes: 36 floats for each started block of four, so C=6 gives 288. Other kernel shapes have no
// packed form and give 0.
int64_t convPacked4PackedWeightSize(int kh, int kw, int C) {
  return kh == 3 && kw == 3 ? ((int64_t)C + 3) / 4 * 144 : 0;
}

void convPacked4PackWeights(const float* raw, int kh, int kw, int C, float* packed) {
  if (kh != 3 || kw != 3) return;
  for (int b = 0; 4 * b < C; ++b)
    for (int t = 0; t < 9; ++t)
      for (int l = 0; l < 4; ++l) {
        // Turns nine taps per channel into four channels per tap: channel 5, tap 2 moves from
        // raw[47] to packed[45]. Lanes past C get zero without reading raw.
        const int c = 4 * b + l;
        packed[36 * b + 4 * t + l] = c < C ? raw[9 * (size_t)c + t] : 0.0f;
      }
}

void convPacked4PackInput(const float* src, int H, int W, int padLeft, int padRight, int padTop,
                          int padBottom, float* block) {
  packInput(src, H, W, padLeft, padRight, padTop, padBottom, 4, block);
}
void convPacked4PackInputTail(const float* src, int H, int W, int padLeft, int padRight, int padTop,
                              int padBottom, int channels, float* block) {
  packInput(src, H, W, padLeft, padRight, padTop, padBottom, channels, block);
}

// The block kernels derive the block image's width from the output width: Wp is the padded
// width the runs pack, 2*E(outW) + 1 at stride 2 and round2(outW + 2) at stride 1.
void convPacked4s1Kernel(const float* block, int outH, int outW, const float* w, const float* bias,
                         int channels, float* out) {
  // outW=5 gives 8, the Wp padsFor finds for W=5, pw=1. A block packed to another width would be
  // read with the wrong row step.
  blockKernel<1>(block, ((outW + 1) & ~1) + 2, outH, outW, w, bias, channels, out);
}
void convPacked4s2Kernel(const float* block, int outH, int outW, const float* w, const float* bias,
                         int channels, float* out) {
  // outW=3 gives 2*4+1=9, again matching padsFor for W=5, pw=1.
  blockKernel<2>(block, 2 * ((outW + 1) & ~1) + 1, outH, outW, w, bias, channels, out);
}

void convPacked4Run(const float* in, int H, int W, int pad_h, int pad_w, const float* packed,
                    const float* bias, int C, void* workspace, float* out) {
  runBlocks<1>(in, H, W, pad_h, pad_w, packed, bias, C, workspace, out);
}
void convPacked4s2Run(const float* in, int H, int W, int pad_h, int pad_w, const float* packed,
                      const float* bias, int C, void* workspace, float* out) {
  runBlocks<2>(in, H, W, pad_h, pad_w, packed, bias, C, workspace, out);
}
// The workspace must be the multi-threaded size, not the single image that convPacked4Run uses.
void convPacked4RunMt(KernelThreadPool* pool, const float* in, int H, int W, int pad_h, int pad_w,
                      const float* packed, const float* bias, int C, void* workspace, float* out) {
  runBlocksMt<1>(pool, in, H, W, pad_h, pad_w, packed, bias, C, workspace, out);
}
void convPacked4s2RunMt(KernelThreadPool* pool, const float* in, int H, int W, int pad_h, int pad_w,
                        const float* packed, const float* bias, int C, void* workspace,
                        float* out) {
  runBlocksMt<2>(pool, in, H, W, pad_h, pad_w, packed, bias, C, workspace, out);
}
// Task entry points with the stride fixed; record must be a Packed4TaskRecord.
void convPacked4s1Task(void* record, uint32_t threadIndex) { packedTask<1>(record, threadIndex); }
void convPacked4s2Task(void* record, uint32_t threadIndex) { packedTask<2>(record, threadIndex); }

void convDepthwise1x1Run(const float* in, int H, int W, const float* weights, const float* bias,
                         int C, float* out) {
  depthwise1x1(in, (size_t)H * W, C, weights, bias, out);
}

// The thread index is unused because this task needs no storage of its own per thread.
void convDepthwise1x1Task(void* record, uint32_t) {
  const Depthwise1x1TaskRecord* r = static_cast<const Depthwise1x1TaskRecord*>(record);
  depthwise1x1(r->in, (size_t)r->planeSize, r->channels, r->weights, r->bias, r->out);
}

void convDepthwise1x1RunMt(KernelThreadPool* pool, const float* in, int H, int W,
                           const float* weights, const float* bias, int C, float* out) {
  const int T = threadPoolSize(pool);
  // The records live on this stack frame, so the function must not return while a task still uses
  // them. The pool may have at most KL_MAX_THREADS threads.
  Depthwise1x1TaskRecord recs[KL_MAX_THREADS];
  const size_t plane = (size_t)H * W;
  const int q = C / T, r = C % T;
  int c0 = 0;
  for (int i = 0; i < T; ++i) {
    // The first C % T tasks take one channel more: C=10 on 4 threads splits 3, 3, 2, 2. With fewer
    // channels than threads the last tasks get zero channels and do nothing.
    const int n = q + (i < r ? 1 : 0);
    recs[i].in = in + c0 * plane;
    recs[i].planeSize = H * W;
    recs[i].channels = n;
    recs[i].weights = weights + c0;
    recs[i].bias = bias + c0;
    recs[i].out = out + c0 * plane;
    add_task(pool, convDepthwise1x1Task, &recs[i]);
    c0 += n;
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}
