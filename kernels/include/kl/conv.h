/* Convolution kernels: direct 1x1/3x3/5x5 at strides 1 and 2, im2col plus GEMM, and the
 * four-channel packed depthwise kernels, with the algorithm-id contract that the operator
 * library drives them through.
 *
 * Kernels take plain float pointers and int sizes (heights before widths) and check nothing;
 * the contract functions at the end of this header are where shapes are validated and routed.
 * Size queries answer in 64 bits so that no shape from a model pack can wrap a byte count. */
#ifndef KL_CONV_H
#define KL_CONV_H

#include <stddef.h>
#include <stdint.h>

#include "kl/handle.h"

/* ---- Direct convolution: entry functions -------------------------------------------------- */

int convDirectSupported(int threads, int H, int W, int Cin, int kh, int kw, int stride_h,
                        int stride_w, int pad_h, int pad_w, int Cout);
int64_t convDirectWorkspaceSize(int threads, int H, int W, int Cin, int stride_h, int stride_w,
                                int pad_h, int pad_w, int kh, int kw, int Cout);
int64_t convDirectPackedWeightSize(int kh, int kw, int stride_h, int stride_w, int Cin, int Cout);
void convDirectPackWeights(const float* raw, int Cout, int Cin, int kh, int kw, int stride_h,
                           int stride_w, float* packed);
void convDirectRun(const float* in, int H, int W, int Cin, int stride_h, int stride_w, int pad_h,
                   int pad_w, const float* packed, int kh, int kw, int Cout, void* workspace,
                   float* out, const float* bias);
void convDirectRunMt(KernelThreadPool* pool, int threads, const float* in, int H, int W, int Cin,
                     int stride_h, int stride_w, int pad_h, int pad_w, const float* packed, int kh,
                     int kw, int Cout, void* workspace, float* out, const float* bias);

/* ---- Direct convolution: the shared tile scheme ------------------------------------------- */

/* One output-channel block of one tile (a block task). */
struct DirectConvBlockRecord {
  const float* tile;
  int th, tw;
  const float* weights;
  float* accBase; /* the task adds threadIndex * accumulator-tile bytes */
  int outH, outW, oh, ow, rows, cols;
  int Cin, lanes, channels;
  float* out;
  const float* bias;
};

/* One tile (a tile task or a pad task). */
struct DirectConvTileRecord {
  const float* in;
  int H, W, Cin;
  int x0, x_end, y0, y_end;
  int ty, tx;
  float* buffer;
  float* out;
  int outH, outW;
  float* accBase;
  int th, tw;
  int oy, ox;
  int Cout, C4;
  const float* packed;
  const float* bias;
};

/* Bytes reserved per record in the workspace: the 32-bit figures, or the record's own size
 * where pointers are wider. */
#define KL_DIRECT_BLOCK_RECORD_BYTES \
  (sizeof(DirectConvBlockRecord) > 88 ? ((sizeof(DirectConvBlockRecord) + 7) & ~(size_t)7) : 88)
#define KL_DIRECT_TILE_RECORD_BYTES \
  (sizeof(DirectConvTileRecord) > 92 ? ((sizeof(DirectConvTileRecord) + 7) & ~(size_t)7) : 92)

int convDirectPadTile(const float* in, int H, int W, int C, int kh, int kw, int sh, int sw, int x0,
                      int x_end, int y0, int y_end, int T, int* ty, int* tx, float* buffer, int* th,
                      int* tw);
int convDirectTileCount(int kh, int kw, int sh, int sw, int x0, int x_end, int y0, int y_end,
                        int T);
void convDirectBuildTileRecords(int kh, int kw, int sh, int sw, int x0, int x_end, int y0,
                                int y_end, int T, DirectConvTileRecord* records);
void convDirectStore8(const float* acc, const float* bias, int rows, int cols, float* out, int outH,
                      int outW, int n);
void convDirectStore4(const float* acc, const float* bias, int rows, int cols, float* out, int outH,
                      int outW, int n);

/* Variant sizes, runs and drivers. Runs: (in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out,
 * bias); drivers take (pool, threads) in front. */
#define KL_DIRECT_VARIANT(name)                                                                    \
  int64_t convDirect##name##WorkspaceSize(int threads, int H, int W, int Cin, int pad_h,           \
                                          int pad_w, int Cout);                                    \
  void convDirect##name##Run(const float* in, int H, int W, int Cin, int pad_h, int pad_w,         \
                             const float* packed, int Cout, void* ws, float* out,                  \
                             const float* bias);                                                   \
  void convDirect##name##RunMt(KernelThreadPool* pool, int threads, const float* in, int H, int W, \
                               int Cin, int pad_h, int pad_w, const float* packed, int Cout,       \
                               void* ws, float* out, const float* bias);                           \
  void convDirect##name##BlockTask(void* record, uint32_t threadIndex);                            \
  void convDirect##name##TileTask(void* record, uint32_t threadIndex);                             \
  void convDirect##name##PadTask(void* record, uint32_t threadIndex);                              \
  void convDirect##name##Kernel8(const float* tile, int oh, int ow, int n, const float* w,         \
                                 float* acc);                                                      \
  void convDirect##name##Kernel4(const float* tile, int oh, int ow, int n, const float* w,         \
                                 float* acc);
KL_DIRECT_VARIANT(3x3s1)
KL_DIRECT_VARIANT(3x3s2)
KL_DIRECT_VARIANT(5x5s1)
KL_DIRECT_VARIANT(5x5s2)
#undef KL_DIRECT_VARIANT

/* 1x1: the inner kernels are shared by both strides. */
#define KL_DIRECT_1X1_VARIANT(name)                                                                \
  int64_t convDirect##name##WorkspaceSize(int threads, int H, int W, int Cin, int pad_h,           \
                                          int pad_w, int Cout);                                    \
  void convDirect##name##Run(const float* in, int H, int W, int Cin, int pad_h, int pad_w,         \
                             const float* packed, int Cout, void* ws, float* out,                  \
                             const float* bias);                                                   \
  void convDirect##name##RunMt(KernelThreadPool* pool, int threads, const float* in, int H, int W, \
                               int Cin, int pad_h, int pad_w, const float* packed, int Cout,       \
                               void* ws, float* out, const float* bias);                           \
  void convDirect##name##BlockTask(void* record, uint32_t threadIndex);                            \
  void convDirect##name##TileTask(void* record, uint32_t threadIndex);                             \
  void convDirect##name##PadTask(void* record, uint32_t threadIndex);
KL_DIRECT_1X1_VARIANT(1x1s1)
KL_DIRECT_1X1_VARIANT(1x1s2)
#undef KL_DIRECT_1X1_VARIANT

int convDirectPadTileSubsample2(const float* in, int H, int W, int C, int x0, int x_end, int y0,
                                int y_end, int T, int* ty, int* tx, float* buffer, int* th,
                                int* tw);
void convDirect1x1s2BuildTileRecords(int x0, int x_end, int y0, int y_end, int T,
                                     DirectConvTileRecord* records);
void convDirect1x1Kernel8(const float* tile, int oh, int ow, int n, const float* w, float* acc);
void convDirect1x1Kernel4(const float* tile, int oh, int ow, int n, const float* w, float* acc);
void convDirect1x1Store8(const float* acc, const float* bias, int rows, int cols, float* out,
                         int outH, int outW, int n);
void convDirect1x1Store4(const float* acc, const float* bias, int rows, int cols, float* out,
                         int outH, int outW, int n);

/* ---- Im2col and GEMM ------------------------------------------------------------------------ */

struct Im2colGemmTaskRecord {
  int M, N, K, lda, ldb, ldc;
  float alpha, beta;
  void* workspace;
  const float* A;
  const float* B;
  float* C;
};

struct Im2colTaskRecord {
  const float* input;
  int channels, H, W, kh, kw, pad_h, pad_w, stride_h, stride_w, dil_h, dil_w, outH, outW;
  float* columns;
};

#define KL_IM2COL_GEMM_RECORD_BYTES \
  (sizeof(Im2colGemmTaskRecord) > 48 ? ((sizeof(Im2colGemmTaskRecord) + 7) & ~(size_t)7) : 48)
#define KL_IM2COL_RECORD_BYTES \
  (sizeof(Im2colTaskRecord) > 60 ? ((sizeof(Im2colTaskRecord) + 7) & ~(size_t)7) : 60)

int64_t convIm2colWorkspaceSize(int threads, int H, int W, int Cin, int outH, int outW, int kh,
                                int kw, int stride_h, int stride_w, int pad_h, int pad_w, int Cout);
void convIm2colRun(const KernelHandle* handle, int batch, int Cin, int H, int W, int Cout, int outH,
                   int outW, int kh, int kw, int pad_h, int pad_w, int stride_h, int stride_w,
                   int dil_h, int dil_w, const float* input, const float* weights,
                   const float* bias, void* workspace, float* output);
/* convIm2colRun whose bias step also applies the rectifier rect names (kl/rectifier_forms.h;
 * null: none), in the vector form on every element; without a bias, a pass of that form. */
struct KlStoreRectifier;
void convIm2colRunRectified(const KernelHandle* handle, int batch, int Cin, int H, int W, int Cout,
                            int outH, int outW, int kh, int kw, int pad_h, int pad_w, int stride_h,
                            int stride_w, int dil_h, int dil_w, const float* input,
                            const float* weights, const float* bias, void* workspace, float* output,
                            const struct KlStoreRectifier* rect);
void im2colKernel(const float* input, int channels, int H, int W, int kh, int kw, int pad_h,
                  int pad_w, int stride_h, int stride_w, int dil_h, int dil_w, int outH, int outW,
                  float* columns);
void im2col1x1s2Kernel(const float* input, int channels, int H, int W, int kh, int kw, int pad_h,
                       int pad_w, int stride_h, int stride_w, int dil_h, int dil_w, int outH,
                       int outW, float* columns);
void convIm2colGemmTask(void* record, uint32_t threadIndex);
void convIm2colTask(void* record, uint32_t threadIndex);

/* ---- Direct depthwise ----------------------------------------------------------------------- */

/* Depthwise convolution (one input and one output channel per group) of kernels up to
 * KL_DWD_MAX_KERNEL on a side, at any stride, pad and dilation, with the bytes of
 * convIm2colRun on one thread: every output is +0, then its taps in row-major order (each
 * product rounded before its add), then bias + sum, in the scalar form on each plane's last
 * (outH * outW) % 4 outputs and in the vector form elsewhere; rect (null: none) in its vector
 * form on every output. Workspace: convDepthwiseDirectWorkspaceSize bytes (INT64_MAX when the
 * size does not fit 64 bits), float aligned. */
#define KL_DWD_MAX_KERNEL 7
int64_t convDepthwiseDirectWorkspaceSize(int H, int W, int pad_h, int pad_w);
void convDepthwiseDirectRun(const float* in, int C, int H, int W, int kh, int kw, int pad_h,
                            int pad_w, int stride_h, int stride_w, int dil_h, int dil_w, int outH,
                            int outW, const float* weights, const float* bias, void* workspace,
                            float* out, const struct KlStoreRectifier* rect);

/* ---- Four-channel packed depthwise -------------------------------------------------------- */

struct Packed4TaskRecord {
  const float* in;
  int H, W, ph, pw;
  const float* weights;
  const float* bias;
  int channels;
  void* workspace;
  float* out;
};

struct Depthwise1x1TaskRecord {
  const float* in;
  int planeSize, channels;
  const float* weights;
  const float* bias;
  float* out;
};

#define KL_PACKED4_RECORD_BYTES \
  (sizeof(Packed4TaskRecord) > 40 ? ((sizeof(Packed4TaskRecord) + 7) & ~(size_t)7) : 40)

/* supported: 1 or 0; bytes: the exact workspace (64-bit, see the header note). */
void convPacked4WorkspaceSize(int threads, int H, int W, int kh, int kw, int stride_h, int stride_w,
                              int pad_h, int pad_w, int C, int* supported, int64_t* bytes);
int64_t convPacked4PackedWeightSize(int kh, int kw, int C);
void convPacked4PackWeights(const float* raw, int kh, int kw, int C, float* packed);
void convPacked4Run(const float* in, int H, int W, int pad_h, int pad_w, const float* packed,
                    const float* bias, int C, void* workspace, float* out);
void convPacked4s2Run(const float* in, int H, int W, int pad_h, int pad_w, const float* packed,
                      const float* bias, int C, void* workspace, float* out);
void convPacked4RunMt(KernelThreadPool* pool, const float* in, int H, int W, int pad_h, int pad_w,
                      const float* packed, const float* bias, int C, void* workspace, float* out);
void convPacked4s2RunMt(KernelThreadPool* pool, const float* in, int H, int W, int pad_h, int pad_w,
                        const float* packed, const float* bias, int C, void* workspace, float* out);
void convDepthwise1x1Run(const float* in, int H, int W, const float* weights, const float* bias,
                         int C, float* out);
void convDepthwise1x1RunMt(KernelThreadPool* pool, const float* in, int H, int W,
                           const float* weights, const float* bias, int C, float* out);
void convPacked4PackInput(const float* src, int H, int W, int padLeft, int padRight, int padTop,
                          int padBottom, float* block);
void convPacked4PackInputTail(const float* src, int H, int W, int padLeft, int padRight, int padTop,
                              int padBottom, int channels, float* block);
void convPacked4s1Kernel(const float* block, int outH, int outW, const float* w, const float* bias,
                         int channels, float* out);
void convPacked4s2Kernel(const float* block, int outH, int outW, const float* w, const float* bias,
                         int channels, float* out);
void convPacked4s1Task(void* record, uint32_t threadIndex);
void convPacked4s2Task(void* record, uint32_t threadIndex);
void convDepthwise1x1Task(void* record, uint32_t threadIndex);

#endif /* KL_CONV_H */
