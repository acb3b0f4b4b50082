// Routing of convolution algorithm ids to kernels. Every entry point validates the shape first
// (a model pack supplies it), and the four entry points agree on which kernel family serves a
// shape, so prepared weights always match the kernels that read them.
// Scalar checks and routing: vectorising the record copies through the stack costs more than
// it saves on every forward.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include "conv_contract.h"

#include <algorithm>

#include "kl/conv.h"
#include "kl/rectifier_forms.h"
#include "conv_detail.h"
#include "conv_winograd_contract.h"
#include "ov/checked.h"

namespace {

int64_t align64(int64_t v) { return v > INT64_MAX - 63 ? INT64_MAX : (v + 63) & ~(int64_t)63; }

// In this order: the forward tells the routes that read raw weights, the packed ones and the
// im2col id's ones apart by ranges.
enum Route { kNone, kIm2col, kDepthwiseDirect, kDepthwise1x1, kPacked4s1, kPacked4s2, kDirect };

// a / b for a >= 0 and b > 0, in 32 bits when a fits (a 64-bit division is a library call on
// 32-bit ARM, and every call of the entry points validates the shape again).
int64_t quot(int64_t a, int32_t b) {
  if (b == 1) return a;
  return a <= INT32_MAX ? (int32_t)a / b : a / b;
}

// True when 4 * a * b * c * d <= INT32_MAX for factors >= 1. Each partial product of two
// 32-bit values is one widening multiply; a 64-bit overflow check per step would cost more
// than the small layers' whole convolution (every forward validates the shape again).
bool productFits(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint64_t n = (uint64_t)a * b;
  if (n > INT32_MAX / 4) return false;
  n = (uint64_t)(uint32_t)n * c;
  if (n > INT32_MAX / 4) return false;
  n = (uint64_t)(uint32_t)n * d;
  return n <= INT32_MAX / 4;
}

// d / s + 1 == o for d >= 0 and s >= 1, by multiplying back rather than dividing.
bool extentIs(int64_t d, int32_t s, int32_t o) {
  if (o < 1) return false;
  const int64_t lo = (int64_t)(o - 1) * s;
  return lo <= d && d - lo < s;
}

bool validShape(const ConvProblem* p) {
  if (p->N < 0 || p->C < 1 || p->H < 1 || p->W < 1 || p->Cout < 1 || p->Cin < 1 || p->kh < 1 ||
      p->kw < 1 || p->G < 1 || p->stride_h < 1 || p->stride_w < 1 || p->dil_h < 1 || p->dil_w < 1 ||
      p->pad_h < 0 || p->pad_w < 0)
    return false;
  if ((int64_t)p->Cin * p->G != p->C || (p->G > 1 && p->Cout % p->G != 0)) return false;
  const int64_t ekh = (int64_t)(p->kh - 1) * p->dil_h + 1,
                ekw = (int64_t)(p->kw - 1) * p->dil_w + 1;
  const int64_t ph = p->H + 2 * (int64_t)p->pad_h, pw = p->W + 2 * (int64_t)p->pad_w;
  if (ph < ekh || pw < ekw) return false;
  if (!extentIs(ph - ekh, p->stride_h, p->outH) || !extentIs(pw - ekw, p->stride_w, p->outW))
    return false;
  // Element counts and byte sizes of input, output and filter must fit 32 bits.
  return productFits(p->C, p->H, p->W, std::max(p->N, 1)) &&
         productFits(p->Cout, p->outH, p->outW, std::max(p->N, 1)) &&
         productFits(p->Cout, p->Cin, p->kh, p->kw);
}

bool dilated(const ConvProblem* p) { return p->dil_h > 1 || p->dil_w > 1; }
bool depthwise(const ConvProblem* p) { return p->Cin == 1 && p->Cout == p->G; }
// a / b, called only for b > 1: kept out of line so that the compiler does not fold the G = 1
// test of its callers into the division, a library call on 32-bit ARM on every forward.
__attribute__((noinline)) int quotient(int a, int b) { return a / b; }

// Output channels per group (Cout is a multiple of G in a valid shape).
int groupCout(const ConvProblem* p) { return p->G == 1 ? p->Cout : quotient(p->Cout, p->G); }

// The im2col id on one thread for a float depthwise shape with no packed kernel: the direct
// depthwise run gives its bytes without the column matrix and the product, where the padded
// plane it needs fits the workspace's 32 bits (else the im2col run serves it).
__attribute__((noinline)) bool depthwiseDirect(int32_t threads, const ConvProblem* p) {
  if (!depthwise(p) || threads != 1 || p->dataType != KL_DATA_FLOAT32 ||
      p->kh > KL_DWD_MAX_KERNEL || p->kw > KL_DWD_MAX_KERNEL)
    return false;
  // The shapes convPacked4WorkspaceSize supports (unpadded 1x1 at stride 1, 3x3 at equal
  // strides 1 or 2), without a call per forward.
  if (!dilated(p) && ((p->kh == 1 && p->kw == 1 && p->stride_h == 1 && p->stride_w == 1 &&
                       p->pad_h == 0 && p->pad_w == 0) ||
                      (p->kh == 3 && p->kw == 3 && p->stride_h == p->stride_w &&
                       (p->stride_h == 1 || p->stride_h == 2))))
    return false;
  return ov_size_fits_i32(
      align64(convDepthwiseDirectWorkspaceSize(p->H, p->W, p->pad_h, p->pad_w)));
}

// The kernel family that serves (shape, id), or kNone. Shapes are already valid. Inline: the
// forward asks it on every call.
__attribute__((always_inline)) inline Route routeOf(int32_t threads, const ConvProblem* p,
                                                    int32_t algo) {
  if (algo == KL_CONV_ALGO_IM2COL)
    return p->Cin == 1 && depthwiseDirect(threads, p) ? kDepthwiseDirect : kIm2col;
  if (algo != KL_CONV_ALGO_DIRECT || p->dataType != KL_DATA_FLOAT32 || dilated(p)) return kNone;
  if (depthwise(p)) {
    int supported = 0;
    int64_t bytes = 0;
    convPacked4WorkspaceSize(threads, p->H, p->W, p->kh, p->kw, p->stride_h, p->stride_w, p->pad_h,
                             p->pad_w, p->G, &supported, &bytes);
    if (!supported) return kNone;
    if (p->kh == 1) return kDepthwise1x1;
    return p->stride_h == 1 ? kPacked4s1 : kPacked4s2;
  }
  // convDirectSupported, without a call per forward.
  return kl_conv_detail::directVariant(p->kh, p->kw, p->stride_h, p->stride_w) >= 0 &&
                 (int64_t)p->H + 2 * (int64_t)p->pad_h >= p->kh &&
                 (int64_t)p->W + 2 * (int64_t)p->pad_w >= p->kw
             ? kDirect
             : kNone;
}

__attribute__((always_inline)) inline int64_t workspaceOf(int32_t threads, const ConvProblem* p,
                                                          Route r) {
  const int Cg = groupCout(p);
  switch (r) {
    case kIm2col:
    case kDepthwiseDirect:
      if (r == kDepthwiseDirect)
        return align64(convDepthwiseDirectWorkspaceSize(p->H, p->W, p->pad_h, p->pad_w));
      return align64(convIm2colWorkspaceSize(threads, p->H, p->W, p->Cin, p->outH, p->outW, p->kh,
                                             p->kw, p->stride_h, p->stride_w, p->pad_h, p->pad_w,
                                             Cg));
    case kDirect:
      // One thread: the variant's formula in place of the size function's dispatch.
      if (threads <= 1)
        return align64(kl_conv_detail::directWorkspace1(
            kl_conv_detail::directVariant(p->kh, p->kw, p->stride_h, p->stride_w), p->Cin));
      return align64(convDirectWorkspaceSize(threads, p->H, p->W, p->Cin, p->stride_h, p->stride_w,
                                             p->pad_h, p->pad_w, p->kh, p->kw, Cg));
    case kPacked4s1:
    case kPacked4s2:
    case kDepthwise1x1: {
      int supported = 0;
      int64_t bytes = 0;
      convPacked4WorkspaceSize(threads, p->H, p->W, p->kh, p->kw, p->stride_h, p->stride_w,
                               p->pad_h, p->pad_w, p->G, &supported, &bytes);
      return bytes;  // exact, not rounded
    }
    default:
      return -1;
  }
}

}  // namespace

KernelStatus convAlgoWorkspaceSize(int32_t threads, const ConvProblem* p, int32_t* algo,
                                   int64_t* bytes) {
  if (!p || !algo || !bytes) return KL_STATUS_BAD_PARAM;
  if (threads < 1 || threads > KL_MAX_THREADS || !validShape(p)) return KL_STATUS_BAD_PARAM;
  if (const int wr = convWinogradRoute(p, *algo)) {
    const int64_t b = wr > 0 ? convWinogradRouteWorkspace(threads, p, wr) : -1;
    if (!ov_size_fits_i32(b)) return KL_STATUS_NOT_SUPPORTED;
    return *bytes = b, KL_STATUS_SUCCESS;
  }
  const Route r = routeOf(threads, p, *algo);
  if (r == kNone) return KL_STATUS_NOT_SUPPORTED;
  const int64_t b = workspaceOf(threads, p, r);
  if (!ov_size_fits_i32(b)) return KL_STATUS_NOT_SUPPORTED;
  *bytes = b;
  if (r == kIm2col) *algo = KL_CONV_ALGO_IM2COL;
  return KL_STATUS_SUCCESS;
}

KernelStatus convAlgoWeightSize(const ConvProblem* p, int32_t algo, int64_t* bytes) {
  if (!p || !bytes || !validShape(p)) return KL_STATUS_BAD_PARAM;
  if (const int wr = convWinogradRoute(p, algo)) {
    const int64_t b = wr > 0 ? convWinogradRouteWeightSize(p, wr) : INT64_MAX;
    if (b == -1) return KL_STATUS_BAD_PARAM;
    if (!ov_size_fits_i32(b)) return KL_STATUS_NOT_SUPPORTED;
    return *bytes = b, KL_STATUS_SUCCESS;
  }
  const Route r = routeOf(1, p, algo);
  int64_t b = 0;
  switch (r) {
    case kNone:
      return KL_STATUS_NOT_SUPPORTED;
    case kIm2col:
    case kDepthwiseDirect:
      b = 0;
      break;
    case kPacked4s1:
    case kPacked4s2:
    case kDepthwise1x1:
      b = convPacked4PackedWeightSize(p->kh, p->kw, p->G);
      break;
    case kDirect:
      if (p->mode != KL_CONV_MODE_PLAIN && p->mode != KL_CONV_MODE_DILATED)
        return KL_STATUS_BAD_PARAM;
      if (!ov_size_mul(convDirectPackedWeightSize(p->kh, p->kw, p->stride_h, p->stride_w, p->Cin,
                                                  p->Cout / p->G),
                       p->G, &b))
        return KL_STATUS_NOT_SUPPORTED;
      break;
  }
  if (!ov_size_fits_i32(b)) return KL_STATUS_NOT_SUPPORTED;
  *bytes = b;
  return KL_STATUS_SUCCESS;
}

KernelStatus convAlgoPackWeights(const ConvProblem* p, int32_t algo, const float* raw,
                                 float* packed) {
  int64_t bytes = 0;
  const KernelStatus st = convAlgoWeightSize(p, algo, &bytes);
  if (st != KL_STATUS_SUCCESS) return st;
  if (bytes == 0) return KL_STATUS_SUCCESS;
  if (!raw || !packed) return KL_STATUS_BAD_PARAM;
  if (const int wr = convWinogradRoute(p, algo))
    return convWinogradRoutePack(p, wr, raw, packed), KL_STATUS_SUCCESS;
  const Route r = routeOf(1, p, algo);
  if (r == kDirect) {
    const int Cg = p->Cout / p->G;
    const size_t rawPerGroup = (size_t)Cg * p->Cin * p->kh * p->kw;
    const size_t packedPerGroup = (size_t)quot(bytes / 4, p->G);
    for (int g = 0; g < p->G; ++g)
      convDirectPackWeights(raw + g * rawPerGroup, Cg, p->Cin, p->kh, p->kw, p->stride_h,
                            p->stride_w, packed + g * packedPerGroup);
  } else {
    convPacked4PackWeights(raw, p->kh, p->kw, p->G, packed);
  }
  return KL_STATUS_SUCCESS;
}

namespace {

// The one-thread unpadded 1x1: an undilated, unpadded 1x1 float convolution at stride 1 in one
// group, not the depthwise form, under the direct id on a one-thread handle (routeOf's direct
// route, variant 0 without padding). Its workspace grows with Cin alone, so its route is
// decided in one step.
// The largest Cin whose one-thread unpadded 1x1 workspace fits 32 bits.
constexpr int64_t pointwiseWorkspace(int64_t Cin) {
  return kl_conv_detail::align64(kl_conv_detail::singleWorkspace<1, 1>(Cin));
}
constexpr int32_t kPointwiseMaxCin =
    (int32_t)((INT32_MAX / 64 * 64 - kl_conv_detail::singleWorkspace<1, 1>(0)) /
              (kl_conv_detail::singleWorkspace<1, 1>(1) -
               kl_conv_detail::singleWorkspace<1, 1>(0)));
static_assert(pointwiseWorkspace(kPointwiseMaxCin) <= INT32_MAX &&
                  pointwiseWorkspace(kPointwiseMaxCin + 1) > INT32_MAX,
              "the bound is the workspace's");

// The shape is valid: kernel, strides, dilations and groups are at least 1, pads at least 0.
__attribute__((always_inline)) inline bool pointwiseShape(const ConvProblem* p, int32_t algo) {
  return algo == KL_CONV_ALGO_DIRECT && p->dataType == KL_DATA_FLOAT32 &&
         (p->kh | p->kw | p->stride_h | p->stride_w | p->dil_h | p->dil_w | p->G) == 1 &&
         (p->pad_h | p->pad_w) == 0 && !depthwise(p);
}

// What the forward decided before reading a data pointer: the kernel family (kWinograd: the
// Winograd route wr) and the workspace it needs.
enum { kPointwise = kDirect + 1, kWinograd };
struct Decision {
  int route;
  int wr;
  int64_t need;
};

// The forward's checks that read no data pointer. queried: workspaceBytes is not given, the
// workspace holds the size query's answer for the handle's thread count; the refusals of that
// query come first, as when the caller asks it, then the forward's own. pointwiseFirst: the
// one-thread unpadded 1x1 is decided in one step (a caller that has ruled it out skips it).
template <bool queried, bool pointwiseFirst>
__attribute__((always_inline)) inline KernelStatus decide(const KernelHandle* handle,
                                                          const ConvProblem* p, int32_t algo,
                                                          int64_t workspaceBytes, Decision* d) {
  const int threads = handle->threadCount;
  const bool threadsOk = threads >= 1 && threads <= KL_MAX_THREADS;
  if (queried && !threadsOk) return KL_STATUS_BAD_PARAM;
  // The queried form's caller has validated the shape as validShape does.
  if (!queried && !validShape(p)) return KL_STATUS_BAD_PARAM;
  if (pointwiseFirst && threads == 1 && pointwiseShape(p, algo)) {
    if (p->Cin > kPointwiseMaxCin) return KL_STATUS_NOT_SUPPORTED;
    d->route = kPointwise;
    d->wr = 0;
    d->need = pointwiseWorkspace(p->Cin);
    if (!queried && workspaceBytes < d->need) return KL_STATUS_BAD_PARAM;
    return KL_STATUS_SUCCESS;
  }
  int wr = 0;
  Route r = kNone;
  int64_t queriedBytes = -1;
  if (queried) {
    // Undilated direct convolution is no Winograd route: no call to find that out.
    wr = algo == KL_CONV_ALGO_DIRECT && !dilated(p) ? 0 : convWinogradRoute(p, algo);
    if (wr) {
      queriedBytes = wr > 0 ? convWinogradRouteWorkspace(threads, p, wr) : -1;
    } else {
      r = routeOf(threads, p, algo);
      if (r == kNone) return KL_STATUS_NOT_SUPPORTED;
      queriedBytes = workspaceOf(threads, p, r);
    }
    if (!ov_size_fits_i32(queriedBytes)) return KL_STATUS_NOT_SUPPORTED;
    workspaceBytes = queriedBytes;
  }
  if (p->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (!threadsOk || (threads > 1 && !handle->pool)) return KL_STATUS_BAD_PARAM;
  if (!queried) wr = convWinogradRoute(p, algo);
  if (wr) {
    // A pool may hold more threads than the handle's count the query was asked with.
    const int64_t need =
        queried && threads == 1 ? queriedBytes
        : wr > 0 ? convWinogradRouteWorkspace(threads > 1 ? threadPoolSize(handle->pool) : 1, p, wr)
                 : -1;
    if (!ov_size_fits_i32(need)) return KL_STATUS_NOT_SUPPORTED;
    if (workspaceBytes < need) return KL_STATUS_BAD_PARAM;
    d->route = kWinograd;
    d->wr = wr;
    d->need = need;
    return KL_STATUS_SUCCESS;
  }
  if (!queried) r = routeOf(threads, p, algo);
  if (r == kNone) return KL_STATUS_NOT_SUPPORTED;
  const int64_t need = queried ? queriedBytes : workspaceOf(threads, p, r);
  if (!ov_size_fits_i32(need)) return KL_STATUS_NOT_SUPPORTED;
  if (workspaceBytes < need) return KL_STATUS_BAD_PARAM;
  d->route = r;
  d->wr = 0;
  d->need = need;
  return KL_STATUS_SUCCESS;
}

// The one-thread unpadded 1x1's run: the pointer checks, every image straight to the 1x1 run.
__attribute__((always_inline)) inline KernelStatus runPointwise(
    const ConvProblem* p, const float* in, const float* bias, void* workspace, const float* packed,
    float* out, const KlStoreRectifier* rect = nullptr) {
  if (!workspace || !in || !out || !bias || !packed) return KL_STATUS_BAD_PARAM;
  const size_t inImage = (size_t)p->C * p->H * p->W;
  const size_t outImage = (size_t)p->Cout * p->outH * p->outW;
  for (int b = 0; b < p->N; ++b, in += inImage, out += outImage)
    if (rect)
      kl_conv_detail::pointwiseRun1Rectified(in, p->H, p->W, p->Cin, packed, p->Cout, workspace,
                                             out, bias, rect->form, rect->slope);
    else
      kl_conv_detail::pointwiseRun1(in, p->H, p->W, p->Cin, packed, p->Cout, workspace, out, bias);
  return KL_STATUS_SUCCESS;
}

// The direct depthwise run of every image (out of line: the other routes' forward does not
// carry it).
__attribute__((noinline)) KernelStatus runDepthwiseDirect(const ConvProblem* p, const float* in,
                                                          const float* raw, const float* bias,
                                                          void* workspace, float* out,
                                                          const KlStoreRectifier* rect) {
  const size_t inImage = (size_t)p->C * p->H * p->W;
  const size_t outImage = (size_t)p->Cout * p->outH * p->outW;
  for (int b = 0; b < p->N; ++b)
    convDepthwiseDirectRun(in + b * inImage, p->G, p->H, p->W, p->kh, p->kw, p->pad_h, p->pad_w,
                           p->stride_h, p->stride_w, p->dil_h, p->dil_w, p->outH, p->outW, raw,
                           bias, workspace, out + b * outImage, rect);
  return KL_STATUS_SUCCESS;
}

// The store rectifier's vector form over the whole output, for the routes that do not take it
// in their stores (out of line: the plain forward does not carry it).
__attribute__((noinline)) void rectifyOutput(const ConvProblem* p, float* out,
                                             const KlStoreRectifier* rect) {
  kl_conv_detail::rectifyPass(out, (size_t)p->N * p->Cout * p->outH * p->outW, rect->form,
                              rect->slope);
}

// The forward's checks of the data pointers the route needs, then its run.
// rect: the store rectifier (null: none), applied by the im2col, one-thread 1x1 and one-thread
// Winograd routes in their stores; the other routes' output takes its vector form in a pass
// after the run.
__attribute__((always_inline)) inline KernelStatus run(const KernelHandle* handle,
                                                       const ConvProblem* p, const Decision& d,
                                                       const float* in, const float* raw,
                                                       const float* bias, void* workspace,
                                                       const float* packed, float* out,
                                                       const KlStoreRectifier* rect = nullptr) {
  if (d.route == kPointwise) return runPointwise(p, in, bias, workspace, packed, out, rect);
  if (d.route == kWinograd) {
    if (!workspace || !in || !out || !bias || !packed) return KL_STATUS_BAD_PARAM;
    if (!convWinogradRouteForward(handle, p, d.wr, in, bias, workspace, packed, out, rect) && rect)
      rectifyOutput(p, out, rect);
    return KL_STATUS_SUCCESS;
  }
  const int r = d.route;
  if (d.need > 0 && !workspace) return KL_STATUS_BAD_PARAM;
  if (!in || !out || !bias) return KL_STATUS_BAD_PARAM;
  const bool needsRaw = r <= kDepthwise1x1;  // r is a route, kIm2col or above
  if (needsRaw ? !raw : !packed) return KL_STATUS_BAD_PARAM;
  if (p->N == 0) return KL_STATUS_SUCCESS;

  const int threads = handle->threadCount;
  KernelThreadPool* pool = threads > 1 ? handle->pool : nullptr;
  const size_t inImage = (size_t)p->C * p->H * p->W;
  const size_t outImage = (size_t)p->Cout * p->outH * p->outW;

  if (r >= kDepthwise1x1 && r <= kPacked4s2) {
    for (int b = 0; b < p->N; ++b) {
      const float* x = in + b * inImage;
      float* y = out + b * outImage;
      if (r == kDepthwise1x1) {
        if (pool)
          convDepthwise1x1RunMt(pool, x, p->H, p->W, raw, bias, p->G, y);
        else
          convDepthwise1x1Run(x, p->H, p->W, raw, bias, p->G, y);
      } else if (r == kPacked4s1) {
        if (pool)
          convPacked4RunMt(pool, x, p->H, p->W, p->pad_h, p->pad_w, packed, bias, p->G, workspace,
                           y);
        else
          convPacked4Run(x, p->H, p->W, p->pad_h, p->pad_w, packed, bias, p->G, workspace, y);
      } else {
        if (pool)
          convPacked4s2RunMt(pool, x, p->H, p->W, p->pad_h, p->pad_w, packed, bias, p->G, workspace,
                             y);
        else
          convPacked4s2Run(x, p->H, p->W, p->pad_h, p->pad_w, packed, bias, p->G, workspace, y);
      }
    }
    if (rect) rectifyOutput(p, out, rect);
    return KL_STATUS_SUCCESS;
  }

  // Groups outermost, images within a group; images are whole NCHW images, so group g of
  // image b starts at b * image + g * group planes (both readings agree when G or N is 1).
  const int Cg = groupCout(p);
  const size_t inGroup = (size_t)p->Cin * p->H * p->W;
  const size_t outGroup = (size_t)Cg * p->outH * p->outW;
  if (r <= kDepthwiseDirect) {
    if (r == kDepthwiseDirect) return runDepthwiseDirect(p, in, raw, bias, workspace, out, rect);
    const size_t rawGroup = (size_t)Cg * p->Cin * p->kh * p->kw;
    for (int g = 0; g < p->G; ++g) {
      if (p->G == 1 || p->N == 1) {
        if (rect)
          convIm2colRunRectified(handle, p->N, p->Cin, p->H, p->W, Cg, p->outH, p->outW, p->kh,
                                 p->kw, p->pad_h, p->pad_w, p->stride_h, p->stride_w, p->dil_h,
                                 p->dil_w, in + g * inGroup, raw + g * rawGroup, bias + g * Cg,
                                 workspace, out + g * outGroup, rect);
        else
          convIm2colRun(handle, p->N, p->Cin, p->H, p->W, Cg, p->outH, p->outW, p->kh, p->kw,
                        p->pad_h, p->pad_w, p->stride_h, p->stride_w, p->dil_h, p->dil_w,
                        in + g * inGroup, raw + g * rawGroup, bias + g * Cg, workspace,
                        out + g * outGroup);
      } else {
        for (int b = 0; b < p->N; ++b)
          if (rect)
            convIm2colRunRectified(handle, 1, p->Cin, p->H, p->W, Cg, p->outH, p->outW, p->kh,
                                   p->kw, p->pad_h, p->pad_w, p->stride_h, p->stride_w, p->dil_h,
                                   p->dil_w, in + b * inImage + g * inGroup, raw + g * rawGroup,
                                   bias + g * Cg, workspace, out + b * outImage + g * outGroup,
                                   rect);
          else
            convIm2colRun(handle, 1, p->Cin, p->H, p->W, Cg, p->outH, p->outW, p->kh, p->kw,
                          p->pad_h, p->pad_w, p->stride_h, p->stride_w, p->dil_h, p->dil_w,
                          in + b * inImage + g * inGroup, raw + g * rawGroup, bias + g * Cg,
                          workspace, out + b * outImage + g * outGroup);
      }
    }
    return KL_STATUS_SUCCESS;
  }

  // Prepared floats per group: the weight-size query's answer divided by G (0 where it
  // refuses), without running the query again; one group reads from the start.
  int64_t wbytes = 0;
  if (p->G == 1 || (p->mode != KL_CONV_MODE_PLAIN && p->mode != KL_CONV_MODE_DILATED) ||
      !ov_size_mul(convDirectPackedWeightSize(p->kh, p->kw, p->stride_h, p->stride_w, p->Cin, Cg),
                   p->G, &wbytes) ||
      !ov_size_fits_i32(wbytes))
    wbytes = 0;
  const size_t packedGroup = (size_t)quot(wbytes / 4, p->G);
  // convDirectRun's dispatch, resolved once for every group and image (the one-thread unpadded
  // 1x1 of one group has its own route).
  const kl_conv_detail::DirectRunFn runFn = kl_conv_detail::directRunFor(
      kl_conv_detail::directVariant(p->kh, p->kw, p->stride_h, p->stride_w));
  for (int g = 0; g < p->G; ++g)
    for (int b = 0; b < p->N; ++b) {
      const float* x = in + b * inImage + g * inGroup;
      float* y = out + b * outImage + g * outGroup;
      if (pool)
        convDirectRunMt(pool, threads, x, p->H, p->W, p->Cin, p->stride_h, p->stride_w, p->pad_h,
                        p->pad_w, packed + g * packedGroup, p->kh, p->kw, Cg, workspace, y,
                        bias + g * Cg);
      else
        runFn(x, p->H, p->W, p->Cin, p->pad_h, p->pad_w, packed + g * packedGroup, Cg, workspace, y,
              bias + g * Cg);
    }
  if (rect) rectifyOutput(p, out, rect);
  return KL_STATUS_SUCCESS;
}

// The whole forward, one copy per form.
template <bool queried, bool pointwiseFirst>
__attribute__((noinline)) KernelStatus forward(const KernelHandle* handle, const ConvProblem* p,
                                               int32_t algo, const float* in, const float* raw,
                                               const float* bias, void* workspace,
                                               int64_t workspaceBytes, const float* packed,
                                               float* out) {
  if (!handle || !p) return KL_STATUS_BAD_PARAM;
  Decision d;
  const KernelStatus st = decide<queried, pointwiseFirst>(handle, p, algo, workspaceBytes, &d);
  if (st != KL_STATUS_SUCCESS) return st;
  return run(handle, p, d, in, raw, bias, workspace, packed, out);
}

}  // namespace

KernelStatus convAlgoForward(const KernelHandle* handle, const ConvProblem* p, int32_t algo,
                             const float* in, const float* raw, const float* bias, void* workspace,
                             int64_t workspaceBytes, const float* packed, float* out) {
  return forward<false, true>(handle, p, algo, in, raw, bias, workspace, workspaceBytes, packed,
                              out);
}

KernelStatus convAlgoForwardQueried(const KernelHandle* handle, const ConvProblem* p, int32_t algo,
                                    const float* in, const float* raw, const float* bias,
                                    void* workspace, const float* packed, float* out) {
  // The one-thread unpadded 1x1 in one step, without the general forward's frame.
  if (handle && p && handle->threadCount == 1 && pointwiseShape(p, algo)) {
    if (p->Cin > kPointwiseMaxCin) return KL_STATUS_NOT_SUPPORTED;
    return runPointwise(p, in, bias, workspace, packed, out);
  }
  return forward<true, false>(handle, p, algo, in, raw, bias, workspace, 0, packed, out);
}

KernelStatus convAlgoPlanForward(const KernelHandle* handle, const ConvProblem* p, int32_t algo,
                                 ConvRoutePlan* plan) {
  if (!plan) return KL_STATUS_BAD_PARAM;
  plan->route = kNone;
  if (!handle || !p) return KL_STATUS_BAD_PARAM;
  Decision d;
  const KernelStatus st = decide<true, true>(handle, p, algo, 0, &d);
  if (st != KL_STATUS_SUCCESS) return st;
  plan->p = *p;
  plan->handle = handle;
  plan->winograd = d.wr;
  plan->workspaceBytes = d.need;
  plan->route = d.route;
  return KL_STATUS_SUCCESS;
}

KernelStatus convAlgoRunPlan(const ConvRoutePlan* plan, const float* in, const float* raw,
                             const float* bias, void* workspace, const float* packed, float* out) {
  if (!plan || plan->route == kNone) return KL_STATUS_BAD_PARAM;
  // The route the plan holds first: the small layers' whole forward is this step.
  if (plan->route == kPointwise) return runPointwise(&plan->p, in, bias, workspace, packed, out);
  const Decision d{plan->route, plan->winograd, plan->workspaceBytes};
  return run(plan->handle, &plan->p, d, in, raw, bias, workspace, packed, out);
}

KernelStatus convAlgoRunPlanRectified(const ConvRoutePlan* plan, const float* in, const float* raw,
                                      const float* bias, void* workspace, const float* packed,
                                      const KlStoreRectifier* rect, float* out) {
  if (!plan || plan->route == kNone) return KL_STATUS_BAD_PARAM;
  const Decision d{plan->route, plan->winograd, plan->workspaceBytes};
  return run(plan->handle, &plan->p, d, in, raw, bias, workspace, packed, out, rect);
}
