// The Winograd and dilated routes of the convolution contract: which kernel serves a request,
// its workspace and prepared weights, and the forward over groups and images.
#include "conv_winograd_contract.h"

#include "kl/conv.h"
#include "kl/conv_winograd.h"
#include "kl/rectifier_forms.h"
#include "ov/checked.h"
#include "ov/neon.h"

namespace {

// Values start at 1 because convWinogradRoute keeps 0 for a request that belongs to another route
// and -1 for one it refuses. The first four are undilated, the last three dilated.
enum { kW23 = 1, kW43, kW45, kW63, kDilDirect, kDilW23, kDilW4x };

// Rounds up to a multiple of 64: 65 becomes 128, 64 stays 64. Within 63 of the maximum the
// addition would overflow, so the result saturates at INT64_MAX, which is not itself a multiple of
// 64.
int64_t align64(int64_t v) { return v > INT64_MAX - 63 ? INT64_MAX : (v + 63) & ~(int64_t)63; }

// Dilation on one axis is enough to leave the undilated kernels.
bool dilated(const ConvProblem* p) { return p->dil_h > 1 || p->dil_w > 1; }
int outPerGroup(const ConvProblem* p) { return p->Cout / p->G; }

// Meaningful for the three dilated routes only: any other value would fall through to
// KL_DILATED_WINOGRAD4X.
int subOf(int route) {
  return route == kDilDirect ? KL_DILATED_DIRECT
         : route == kDilW23  ? KL_DILATED_WINOGRAD23
                             : KL_DILATED_WINOGRAD4X;
}

// Bytes of prepared weights of one group.
int64_t groupWeightBytes(const ConvProblem* p, int route) {
  const int Cg = outPerGroup(p);
  switch (route) {
    case kW23:
    // Dilation does not enter the size, so both F(2x2,3x3) routes share one weight layout.
    case kDilW23:
      return convWinograd23PackedWeightSize(p->Cin, Cg);
    case kW43:
      return convWinograd43PackedWeightSize(p->Cin, Cg);
    case kW45:
      return convWinograd45PackedWeightSize(p->Cin, Cg);
    case kW63:
      return convWinograd63PackedWeightSize(p->Cin, Cg);
    case kDilDirect:
      // The two constant ones must agree with those given to convDirectPackWeights in
      // convWinogradRoutePack, or size and layout part ways.
      return convDirectPackedWeightSize(p->kh, p->kw, 1, 1, p->Cin, Cg);
    // kDilW4x lands here. The kernel height picks the tile, and convWinogradRoutePack has to split
    // on the same test.
    default:
      return p->kh == 3 ? convWinograd43PackedWeightSize(p->Cin, Cg)
                        : convWinograd45PackedWeightSize(p->Cin, Cg);
  }
}

}  // namespace

// Returns a positive route, 0 when the request is not for these kernels, or -1 when it is but
// cannot be served. The 0 exits come before the data type check, so a non-float im2col request
// yields 0, not -1.
int convWinogradRoute(const ConvProblem* p, int32_t algo) {
  const bool winogradId = algo == KL_CONV_ALGO_WINOGRAD23 || algo == KL_CONV_ALGO_WINOGRAD4X ||
                          algo == KL_CONV_ALGO_WINOGRAD63;
  if (!dilated(p) && !winogradId) return 0;
  if (dilated(p) && algo != KL_CONV_ALGO_DIRECT && !winogradId) return 0;  // im2col and others
  if (p->dataType != KL_DATA_FLOAT32) return -1;
  const int Cg = outPerGroup(p);
  if (dilated(p)) {
    // KL_CONV_ALGO_WINOGRAD63 has no dilated form and maps to -1. The test of sub comes first
    // below, so convDilatedSupported is not called with that value.
    const int sub = algo == KL_CONV_ALGO_DIRECT       ? KL_DILATED_DIRECT
                    : algo == KL_CONV_ALGO_WINOGRAD23 ? KL_DILATED_WINOGRAD23
                    : algo == KL_CONV_ALGO_WINOGRAD4X ? KL_DILATED_WINOGRAD4X
                                                      : -1;
    if (sub < 0 || !convDilatedSupported(p->H, p->W, p->Cin, p->kh, p->kw, p->stride_h, p->stride_w,
                                         p->pad_h, p->pad_w, p->dil_h, p->dil_w, Cg, sub))
      return -1;
    return sub == KL_DILATED_DIRECT ? kDilDirect : sub == KL_DILATED_WINOGRAD23 ? kDilW23 : kDilW4x;
  }
  if (algo == KL_CONV_ALGO_WINOGRAD23)
    return convWinograd23Supported(p->H, p->W, p->Cin, p->kh, p->kw, p->stride_h, p->stride_w,
                                   p->pad_h, p->pad_w, Cg)
               ? kW23
               : -1;
  // One id stands for two routes, told apart by kernel height once the support check has passed.
  if (algo == KL_CONV_ALGO_WINOGRAD4X)
    return convWinograd43Supported(p->H, p->W, p->Cin, p->kh, p->kw, p->stride_h, p->stride_w,
                                   p->pad_h, p->pad_w, Cg)
               ? (p->kh == 3 ? kW43 : kW45)
               : -1;
  // Only KL_CONV_ALGO_WINOGRAD63 is left here, since the other ids have returned above.
  return convWinograd63Supported(p->H, p->W, p->Cin, p->kh, p->kw, p->stride_h, p->stride_w,
                                 p->pad_h, p->pad_w, Cg)
             ? kW63
             : -1;
}

// The size covers one group of one image. It is not multiplied by G or N because the forward runs
// them one after another in the same workspace. The thread count has to match the one the forward
// will use; the dilated routes ignore it, as they stay on the calling thread.
int64_t convWinogradRouteWorkspace(int32_t threads, const ConvProblem* p, int route) {
  const int Cg = outPerGroup(p);
  switch (route) {
    case kW23:
      return align64(
          convWinograd23WorkspaceSize(threads, p->H, p->W, p->Cin, p->pad_h, p->pad_w, Cg));
    case kW43:
      return align64(
          convWinograd43WorkspaceSize(threads, p->H, p->W, p->Cin, p->pad_h, p->pad_w, Cg));
    case kW45:
      return align64(
          convWinograd45WorkspaceSize(threads, p->H, p->W, p->Cin, p->pad_h, p->pad_w, Cg));
    case kW63:
      return align64(
          convWinograd63WorkspaceSize(threads, p->H, p->W, p->Cin, p->pad_h, p->pad_w, Cg));
    default:
      return align64(convDilatedWorkspaceSize(p->H, p->W, p->Cin, p->kh, p->kw, p->pad_h, p->pad_w,
                                              p->stride_h, p->stride_w, p->dil_h, p->dil_w, Cg,
                                              subOf(route)));
  }
}

// Two special results: -1 for a mode or route that has no prepared weights, INT64_MAX when the
// total overflows.
int64_t convWinogradRouteWeightSize(const ConvProblem* p, int route) {
  // An undilated problem admits ids 3, 6, 7 and 8; a dilated one 3, 6 and 7.
  if (p->mode != KL_CONV_MODE_PLAIN && p->mode != KL_CONV_MODE_DILATED) return -1;
  if (p->mode == KL_CONV_MODE_DILATED && route == kW63) return -1;
  int64_t b = 0;
  // The groups lie back to back at equal size, so 4 groups of 1024 bytes give 4096.
  if (!ov_size_mul(groupWeightBytes(p, route), p->G, &b)) return INT64_MAX;
  return b;
}

void convWinogradRoutePack(const ConvProblem* p, int route, const float* raw, float* packed) {
  const int Cg = outPerGroup(p);
  // Cin counts the input channels of one group. With Cin 4, Cout 16, G 2 and a 3x3 kernel, Cg is 8
  // and a group holds 8 * 4 * 9 = 288 floats. The leading cast keeps the whole product in size_t.
  const size_t rawGroup = (size_t)Cg * p->Cin * p->kh * p->kw;
  // Bytes to floats. The forward steps through the packed weights by the same quotient, so the two
  // must change together.
  const size_t packedGroup = (size_t)(groupWeightBytes(p, route) / 4);
  float scratch[256];  // the largest transform needs 104 floats
  for (int g = 0; g < p->G; ++g) {
    const float* r = raw + g * rawGroup;
    float* u = packed + g * packedGroup;
    switch (route) {
      case kW23:
      case kDilW23:
        convWinograd23TransformWeights(r, p->Cin, Cg, scratch, u);
        break;
      case kW43:
        convWinograd43TransformWeights(r, p->Cin, Cg, scratch, u);
        break;
      case kW45:
        convWinograd45TransformWeights(r, p->Cin, Cg, scratch, u);
        break;
      case kW63:
        convWinograd63TransformWeights(r, p->Cin, Cg, scratch, u);
        break;
      case kDilDirect:
        convDirectPackWeights(r, Cg, p->Cin, p->kh, p->kw, 1, 1, u);
        break;
      // Same height test as in groupWeightBytes: a different choice here would fill a group's
      // share with the wrong layout or overrun it.
      default:
        if (p->kh == 3)
          convWinograd43TransformWeights(r, p->Cin, Cg, scratch, u);
        else
          convWinograd45TransformWeights(r, p->Cin, Cg, scratch, u);
    }
  }
}

// Returns 1 when the rectifier was already applied while storing the output, 0 when the caller
// still has to run it.
int convWinogradRouteForward(const KernelHandle* handle, const ConvProblem* p, int route,
                             const float* in, const float* bias, void* workspace,
                             const float* packed, float* out, const KlStoreRectifier* rect) {
  typedef void (*Run)(const float*, int, int, int, int, int, const float*, int, const float*, void*,
                      float*);
  typedef void (*RunRect)(const float*, int, int, int, int, int, const float*, int, const float*,
                          int, float, void*, float*);
  typedef void (*RunMt)(KernelThreadPool*, const float*, int, int, int, int, int, const float*, int,
                        const float*, void*, float*);
  // These stay null for the dilated routes, and the loop below takes a null run as the sign to
  // call convDilatedRun.
  Run run = nullptr;
  RunMt runMt = nullptr;
  RunRect runRect = nullptr;
  switch (route) {
    case kW23:
      run = convWinograd23Run;
      runRect = convWinograd23RunRectified;
      runMt = convWinograd23RunMt;
      break;
    case kW43:
      run = convWinograd43Run;
      runRect = convWinograd43RunRectified;
      runMt = convWinograd43RunMt;
      break;
    case kW45:
      run = convWinograd45Run;
      runMt = convWinograd45RunMt;
      break;
    case kW63:
      run = convWinograd63Run;
      runMt = convWinograd63RunMt;
      break;
    default:
      break;
  }
  // A single thread or a handle without a pool both give null, which selects the one-thread
  // kernels.
  KernelThreadPool* pool = handle->threadCount > 1 ? handle->pool : nullptr;
  // The rectifier in the stores of the one-thread NEON F(2x2,3x3) and F(4x4,3x3) runs only (the
  // x86 twin's compiler may commute the bias add and so pick the other operand's NaN; the other
  // tiles' stage costs more with it than the pass: counted; they have no runRect): elsewhere the
  // caller's pass runs.
  const bool fold = !OV_X86_PATHS && rect && runRect && !pool &&
                    (rect->form == KL_STORE_RELU || rect->form == KL_STORE_LEAKY);
  const int Cg = outPerGroup(p);
  // Images step by all C channels, groups by Cin. With C 8, G 2 and 10x10 planes, inImage is 800
  // and inGroup 400, so group 1 of image 1 starts at float 1200.
  const size_t inImage = (size_t)p->C * p->H * p->W, outImage = (size_t)p->Cout * p->outH * p->outW;
  const size_t inGroup = (size_t)p->Cin * p->H * p->W, outGroup = (size_t)Cg * p->outH * p->outW;
  const size_t packedGroup = (size_t)(groupWeightBytes(p, route) / 4);
  // Groups outermost, images within a group, as the contract's other routes.
  for (int g = 0; g < p->G; ++g)
    for (int b = 0; b < p->N; ++b) {
      const float* x = in + b * inImage + g * inGroup;
      float* y = out + b * outImage + g * outGroup;
      const float* w = packed + g * packedGroup;
      // One bias per output channel, the same for each image of the batch.
      const float* bg = bias + g * Cg;
      // This test must precede the pool test, because a dilated route has no runMt even when the
      // handle owns a pool.
      if (!run)  // dilated: always on the calling thread
        convDilatedRun(p->Cin, p->H, p->W, Cg, p->kh, p->kw, p->pad_h, p->pad_w, p->stride_h,
                       p->stride_w, p->dil_h, p->dil_w, x, nullptr, y, bg, workspace, w,
                       subOf(route));
      else if (pool)
        runMt(pool, x, p->H, p->W, p->Cin, p->pad_h, p->pad_w, w, Cg, bg, workspace, y);
      else if (fold)
        runRect(x, p->H, p->W, p->Cin, p->pad_h, p->pad_w, w, Cg, bg, rect->form, rect->slope,
                workspace, y);
      else
        run(x, p->H, p->W, p->Cin, p->pad_h, p->pad_w, w, Cg, bg, workspace, y);
    }
  // The caller relies on this to apply the rectifier exactly once; forms other than KL_STORE_RELU
  // and KL_STORE_LEAKY always give 0.
  return fold ? 1 : 0;
}
