/* Winograd convolutions F(2x2,3x3), F(4x4,3x3), F(4x4,5x5) and F(6x6,3x3), all at stride 1,
 * and the phase-split dilated convolution that runs the direct and Winograd kernels on a
 * stacked phase image.
 *
 * Every Winograd variant pads each input plane to the tile extent, transforms the tiles into one
 * panel per tile position (input channels by tiles), multiplies each panel by the transformed
 * filter panel (output channels by input channels) with sgemm, and transforms the products back
 * with a crop and the bias. The weights are transformed once, at preparation.
 *
 * Kernels check nothing; size queries answer in 64 bits so that no shape can wrap a byte count
 * (the convolution contract refuses sizes past 32 bits). */
#ifndef KL_CONV_WINOGRAD_H
#define KL_CONV_WINOGRAD_H

#include <stddef.h>
#include <stdint.h>

#include "kl/handle.h"

/* Task records of the three stages of every threaded Winograd run. */
struct WinogradInputTaskRecord {
  const float* input; /* plane 0 of the image */
  int H, W, Cin, first, end, pad_h, pad_w;
  float* padded;   /* region B: one padded plane per thread */
  void* workspace; /* the per-thread scratch areas */
  float* V;        /* region A */
};

struct WinogradGemmTaskRecord {
  const float* U;
  const float* V;
  int tiles, Cout, Cin, first, end;
  void* gemmWorkspace; /* the first of the per-thread sgemm workspaces */
  float* M;
};

struct WinogradOutputTaskRecord {
  const float* M;
  int OH, OW, Cout, first, end;
  void* workspace; /* the per-thread scratch areas */
  float* planes;   /* region A: one output plane per thread */
  const float* bias;
  float* output; /* plane 0 of the image */
};

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(WinogradInputTaskRecord) == 44, "input record is 11 words");
static_assert(sizeof(WinogradGemmTaskRecord) == 36, "gemm record is 9 words");
static_assert(sizeof(WinogradOutputTaskRecord) == 40, "output record is 10 words");
#endif

/* Eligibility: stride 1x1 and a 3x3 kernel; convWinograd43Supported also admits 5x5, which is
 * then served by the F(4x4,5x5) entry points. */
int convWinograd23Supported(int H, int W, int Cin, int kh, int kw, int stride_h, int stride_w,
                            int pad_h, int pad_w, int Cout);
int convWinograd43Supported(int H, int W, int Cin, int kh, int kw, int stride_h, int stride_w,
                            int pad_h, int pad_w, int Cout);
int convWinograd63Supported(int H, int W, int Cin, int kh, int kw, int stride_h, int stride_w,
                            int pad_h, int pad_w, int Cout);

#define KL_WINOGRAD_VARIANT(name)                                                               \
  int64_t convWinograd##name##WorkspaceSize(int T, int H, int W, int Cin, int pad_h, int pad_w, \
                                            int Cout);                                          \
  int64_t convWinograd##name##PackedWeightSize(int Cin, int Cout);                              \
  void convWinograd##name##TransformWeights(const float* raw, int Cin, int Cout, void* scratch, \
                                            float* U);                                          \
  void convWinograd##name##Run(const float* x, int H, int W, int Cin, int pad_h, int pad_w,     \
                               const float* U, int Cout, const float* bias, void* workspace,    \
                               float* y);                                                       \
  /* Run whose output values take the store rectifier form (KL_STORE_RELU, KL_STORE_LEAKY of    \
   * kl/rectifier_forms.h) of the given slope, in its vector form on every value. */            \
  void convWinograd##name##RunRectified(const float* x, int H, int W, int Cin, int pad_h,       \
                                        int pad_w, const float* U, int Cout, const float* bias, \
                                        int form, float slope, void* workspace, float* y);      \
  void convWinograd##name##RunMt(KernelThreadPool* pool, const float* x, int H, int W, int Cin, \
                                 int pad_h, int pad_w, const float* U, int Cout,                \
                                 const float* bias, void* workspace, float* y);                 \
  void convWinograd##name##InputTask(void* record, uint32_t threadIndex);                       \
  void convWinograd##name##GemmTask(void* record, uint32_t threadIndex);                        \
  void convWinograd##name##OutputTask(void* record, uint32_t threadIndex);
KL_WINOGRAD_VARIANT(23)
KL_WINOGRAD_VARIANT(43)
KL_WINOGRAD_VARIANT(45)
KL_WINOGRAD_VARIANT(63)
#undef KL_WINOGRAD_VARIANT

/* Bytes of the record area that a threaded run with T threads carves after regions A and B
 * (0 for T = 1): the larger of the channel-count figure, the variant's minimum and T records,
 * so that no stage writes past the workspace, plus room to align the records for pointers. */
int64_t convWinogradRecordAreaBytes(int T, int Cin, int Cout, int minimum);

/* ---- Dilated convolution ------------------------------------------------------------------- */

/* Sub-algorithm codes. */
enum { KL_DILATED_DIRECT = 0, KL_DILATED_WINOGRAD23 = 1, KL_DILATED_WINOGRAD4X = 2 };

int convDilatedSupported(int H, int W, int Cin, int kh, int kw, int stride_h, int stride_w,
                         int pad_h, int pad_w, int dil_h, int dil_w, int Cout, int sub);
int64_t convDilatedWorkspaceSize(int H, int W, int Cin, int kh, int kw, int pad_h, int pad_w,
                                 int stride_h, int stride_w, int dil_h, int dil_w, int Cout,
                                 int sub);
/* reserved is not read. weights: prepared for the sub-algorithm (direct layout, or the
 * transformed filter of F(2x2,3x3), F(4x4,3x3) or F(4x4,5x5)). Runs on the calling thread. */
void convDilatedRun(int Cin, int H, int W, int Cout, int kh, int kw, int pad_h, int pad_w,
                    int stride_h, int stride_w, int dil_h, int dil_w, const float* x,
                    const void* reserved, float* y, const float* bias, void* workspace,
                    const float* weights, int sub);

#endif /* KL_CONV_WINOGRAD_H */
