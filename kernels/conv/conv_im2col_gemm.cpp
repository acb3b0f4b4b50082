// Im2col convolution: for every image, lay the input out as a column matrix (skipped for the
// pointwise case, where the image already is one), multiply the raw filter by it with sgemm and
// add the bias per output plane. The product sums in the order (input channel, kernel row,
// kernel column) from 0, and the bias is added last, so the result has the direct kernels'
// bits.
#include <algorithm>

#include "conv_detail.h"
#include "kl/conv.h"
#include "kl/rectifier_forms.h"
#include "kl/sgemm.h"
#include "ov/neon.h"

// Runs each image through three stages in a fixed order: fill the column matrix, multiply, then
// apply bias and rectifier, which need finished sums. Both public entry points share im2colRun,
// whose template flag decides whether a rectifier is considered. One caller-supplied workspace
// serves the whole batch and is overwritten for each image; im2colRun carves it by the layout that
// convIm2colWorkspaceSize adds up, so the two must change together. With a pool, the stages before
// the bias are split into tasks described by records inside that workspace.
#define KL_IM2COL_INLINE inline __attribute__((always_inline))

namespace {

// Dilation is not asked for, because the only index of a 1x1 kernel is 0 and 0 times any dilation
// is 0.
bool pointwise(int kh, int kw, int pad_h, int pad_w, int stride_h, int stride_w) {
  return kh == 1 && kw == 1 && pad_h == 0 && pad_w == 0 && stride_h == 1 && stride_w == 1;
}

// out[o][n] = bias[o] + out[o][n], the sum the bias step of the product makes, then the
// rectifier R in its vector form (kl/rectifier_forms.h) on every element.
template <int R>
void addBias(int Cout, size_t N, const float* bias, float* out, float slope) {
  const float32x4_t s = vdupq_n_f32(slope);
  for (int o = 0; o < Cout; ++o) {
    float* d = out + o * N;
    const float32x4_t b = vdupq_n_f32(bias[o]);
    size_t i = 0;
    for (; i + 4 <= N; i += 4)
      vst1q_f32(d + i, kl_store_lanes<R>(vaddq_f32(b, vld1q_f32(d + i)), s));
    for (; i < N; ++i) d[i] = kl_store_one<R>(bias[o] + d[i], s);
  }
}

// The bias step, with the rectifier that rect names when R (none for null).
template <bool R>
KL_IM2COL_INLINE void finish(int Cout, size_t N, const float* bias, float* out,
                             const KlStoreRectifier* rect) {
  // Without R, rect is never read and may be null; with no bias either, the product is left as it
  // is.
  if constexpr (!R) {
    if (bias) addBias<KL_STORE_PLAIN>(Cout, N, bias, out, 0.0f);
    return;
  }
  const int form = rect ? rect->form : KL_STORE_PLAIN;
  const float slope = rect ? rect->slope : 0.0f;
  if (bias) {
    // The form becomes a template argument here, once per call, so the element loops carry no
    // branch on it. Any form other than these two is stored plain.
    if (form == KL_STORE_RELU)
      addBias<KL_STORE_RELU>(Cout, N, bias, out, slope);
    else if (form == KL_STORE_LEAKY)
      addBias<KL_STORE_LEAKY>(Cout, N, bias, out, slope);
    else
      addBias<KL_STORE_PLAIN>(Cout, N, bias, out, slope);
  } else {
    // With no bias there is no addition to attach the rectifier to, so it gets its own pass over
    // all output planes.
    kl_conv_detail::rectifyPass(out, (size_t)Cout * N, form, slope);
  }
}

// Ceiling split of n items over T tasks: the first q*T - n tasks take one fewer.
void ceilSplit(int n, int T, int i, int* begin, int* count) {
  // For n = 10 and T = 4, q is 3 and two tasks are short: counts 2, 2, 3, 3 starting at 0, 2, 4,
  // 7. With n = 2 the counts are 0, 0, 1, 1, so callers must skip empty shares.
  const int q = (n + T - 1) / T, shortTasks = q * T - n;
  *count = i < shortTasks ? q - 1 : q;
  *begin = i < shortTasks ? i * (q - 1) : shortTasks * (q - 1) + (i - shortTasks) * q;
}

}  // namespace

int64_t convIm2colWorkspaceSize(int threads, int, int, int Cin, int outH, int outW, int kh, int kw,
                                int stride_h, int stride_w, int pad_h, int pad_w, int Cout) {
  if (threads <= 0) return 0;
  const int64_t S = sgemmWorkspaceSize(1, Cout, outH * outW, Cin * kh * kw);
  const bool pw = pointwise(kh, kw, pad_h, pad_w, stride_h, stride_w);
  int64_t L = 0;
  // Bytes of the column matrix, 4 per float: 3 channels, a 3x3 kernel and 100 output pixels give
  // 27 * 100 * 4 = 10800. Pointwise runs read the image directly and keep L at 0. An overflowing
  // size is reported as INT64_MAX.
  if (!pw && (__builtin_mul_overflow((int64_t)Cin * kh * kw, (int64_t)outH * outW, &L) ||
              __builtin_mul_overflow(L, (int64_t)4, &L)))
    return INT64_MAX;
  // A single thread calls sgemm directly and needs no task records.
  if (threads == 1) return S + L;
  // The records after the column buffer need pointer alignment (a no-op on 32-bit builds).
  L = (L + (int64_t)alignof(void*) - 1) & ~((int64_t)alignof(void*) - 1);
  const int64_t perThread =
      S + (int64_t)KL_IM2COL_GEMM_RECORD_BYTES + (pw ? 0 : (int64_t)KL_IM2COL_RECORD_BYTES);
  int64_t total;
  if (__builtin_mul_overflow(perThread, (int64_t)threads, &total) ||
      __builtin_add_overflow(total, L, &total))
    return INT64_MAX;
  return total;
}

// Every record points to its own sgemm scratch, so these tasks can run at the same time.
void convIm2colGemmTask(void* record, uint32_t) {
  const Im2colGemmTaskRecord* r = static_cast<const Im2colGemmTaskRecord*>(record);
  sgemm(1, r->M, r->N, r->K, r->alpha, r->lda, r->A, r->ldb, r->B, r->workspace, r->beta, r->ldc,
        r->C);
}

namespace {

// The run, with the store rectifier rect when R (one copy per form).
template <bool R>
KL_IM2COL_INLINE void im2colRun(const KernelHandle* handle, int batch, int Cin, int H, int W,
                                int Cout, int outH, int outW, int kh, int kw, int pad_h, int pad_w,
                                int stride_h, int stride_w, int dil_h, int dil_w,
                                const float* input, const float* weights, const float* bias,
                                void* workspace, float* output, const KlStoreRectifier* rect) {
  const int T = handle->threadCount;
  if (T <= 0 || batch <= 0) return;
  const int N = outH * outW, K = Cin * kh * kw;
  const bool pw = pointwise(kh, kw, pad_h, pad_w, stride_h, stride_w);
  const size_t inImage = (size_t)Cin * H * W, outImage = (size_t)Cout * N;
  char* ws = static_cast<char*>(workspace);
  // Sized for the whole product even when a task computes only a part of it. The offsets of
  // everything behind the scratch depend on this value matching the one in
  // convIm2colWorkspaceSize.
  const size_t S = sgemmWorkspaceSize(1, Cout, N, K);

  // A null pool with several threads also lands here and uses only the first S + L bytes of the
  // workspace.
  if (T == 1 || handle->pool == nullptr) {
    float* columns = reinterpret_cast<float*>(ws + S);
    for (int b = 0; b < batch; ++b) {
      const float* in = input + b * inImage;
      float* out = output + b * outImage;
      if (!pw)
        im2colKernel(in, Cin, H, W, kh, kw, pad_h, pad_w, stride_h, stride_w, dil_h, dil_w, outH,
                     outW, columns);
      // The filter is a Cout x K matrix and the columns are K x N, so each output plane is one row
      // of the result. Beta is 0 because every image starts its sums afresh.
      sgemm(1, Cout, N, K, 1.0f, K, weights, N, pw ? in : columns, ws, 0.0f, N, out);
      finish<R>(Cout, N, bias, out, rect);
    }
    return;
  }

  KernelThreadPool* pool = handle->pool;
  float* columns = reinterpret_cast<float*>(ws + S * T);
  // Rounded up as in the size function: with 8-byte pointers, 36 bytes of columns take 40, so the
  // records behind them start at a multiple of 8 from the buffer's beginning.
  const size_t L = pw ? 0 : ((size_t)K * N * 4 + alignof(void*) - 1) & ~(alignof(void*) - 1);
  char* gemmRecs = ws + S * T + L;
  char* colRecs = gemmRecs + KL_IM2COL_GEMM_RECORD_BYTES * T;
  auto gemmAt = [&](int i) {
    return reinterpret_cast<Im2colGemmTaskRecord*>(gemmRecs + KL_IM2COL_GEMM_RECORD_BYTES * i);
  };
  auto colAt = [&](int i) {
    return reinterpret_cast<Im2colTaskRecord*>(colRecs + KL_IM2COL_RECORD_BYTES * i);
  };
  // The longer side of the output matrix is divided. With 4 tasks, Cout = 64 and N = 3136 give 784
  // pixels each, while Cout = 512 and N = 49 give 128 channels each.
  const bool splitColumns = Cout <= N;
  // Fields that do not depend on the image.
  for (int i = 0; i < T; ++i) {
    Im2colGemmTaskRecord* r = gemmAt(i);
    int begin, count;
    ceilSplit(splitColumns ? N : Cout, T, i, &begin, &count);
    r->M = splitColumns ? Cout : count;
    r->N = splitColumns ? count : N;
    r->K = K;
    r->lda = K;
    // The strides stay at the full N even when a task covers only some of the columns, since its
    // part still lies inside full-width rows.
    r->ldb = N;
    r->ldc = N;
    r->alpha = 1.0f;
    r->beta = 0.0f;
    r->workspace = ws + S * i;
    r->A = splitColumns ? weights : weights + (size_t)begin * K;
  }
  for (int b = 0; b < batch; ++b) {
    const float* in = input + b * inImage;
    float* out = output + b * outImage;
    if (!pw) {
      for (int i = 0; i < T; ++i) {
        int s, c;
        // Tasks divide the input channels, and each fills its own kh * kw rows per channel. For 3
        // channels, 2 tasks and a 3x3 kernel, the second task starts at channel 1, which is row 9.
        ceilSplit(Cin, T, i, &s, &c);
        Im2colTaskRecord* r = colAt(i);
        *r = Im2colTaskRecord{in + (size_t)s * H * W,
                              c,
                              H,
                              W,
                              kh,
                              kw,
                              pad_h,
                              pad_w,
                              stride_h,
                              stride_w,
                              dil_h,
                              dil_w,
                              outH,
                              outW,
                              columns + (size_t)s * kh * kw * N};
        if (c > 0) add_task(pool, convIm2colTask, r);
      }
      threadPoolRun(pool);
      // Every product task reads rows from all input channels, so the whole matrix must be
      // finished before any of them starts.
      threadPoolWait(pool);
    }
    const float* B = pw ? in : columns;
    for (int i = 0; i < T; ++i) {
      Im2colGemmTaskRecord* r = gemmAt(i);
      int begin, count;
      // Must be the same split as in the setup loop, which already fixed M, N and A from it; only
      // B and C change with the image.
      ceilSplit(splitColumns ? N : Cout, T, i, &begin, &count);
      r->B = splitColumns ? B + begin : B;
      r->C = splitColumns ? out + begin : out + (size_t)begin * N;
      if (count > 0) add_task(pool, convIm2colGemmTask, r);
    }
    threadPoolRun(pool);
    threadPoolWait(pool);
    // Runs on the calling thread after the wait, over the complete output of this image.
    finish<R>(Cout, N, bias, out, rect);
  }
}

}  // namespace

void convIm2colRun(const KernelHandle* handle, int batch, int Cin, int H, int W, int Cout, int outH,
                   int outW, int kh, int kw, int pad_h, int pad_w, int stride_h, int stride_w,
                   int dil_h, int dil_w, const float* input, const float* weights,
                   const float* bias, void* workspace, float* output) {
  im2colRun<false>(handle, batch, Cin, H, W, Cout, outH, outW, kh, kw, pad_h, pad_w, stride_h,
                   stride_w, dil_h, dil_w, input, weights, bias, workspace, output, nullptr);
}

// A null rect is accepted and stores the plain result.
void convIm2colRunRectified(const KernelHandle* handle, int batch, int Cin, int H, int W, int Cout,
                            int outH, int outW, int kh, int kw, int pad_h, int pad_w, int stride_h,
                            int stride_w, int dil_h, int dil_w, const float* input,
                            const float* weights, const float* bias, void* workspace, float* output,
                            const KlStoreRectifier* rect) {
  im2colRun<true>(handle, batch, Cin, H, W, Cout, outH, outW, kh, kw, pad_h, pad_w, stride_h,
                  stride_w, dil_h, dil_w, input, weights, bias, workspace, output, rect);
}
