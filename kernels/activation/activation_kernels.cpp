// Rectifiers: four-lane groups, then the remaining elements one at a time (the forms of
// kl/rectifier_forms.h).
#include "kl/activation_kernels.h"

#include <cstddef>

#include "kl/rectifier_forms.h"
#include "ov/neon.h"

// Applies plain, leaky and per-channel-slope rectifiers to float arrays, on the calling thread or
// split over a pool. The per-channel form runs the leaky loop once per plane with that channel's
// slope. The threaded forms fill one record per pool thread, queue a task for each, then run the
// pool and wait, so the output is complete on return.
void reluKernel(const float* input, int32_t count, float* output) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) vst1q_f32(output + i, kl_relu_lanes(vld1q_f32(input + i)));
  for (; i < count; ++i) output[i] = kl_relu_scalar(input[i]);
}

void leakyReluKernel(const float* input, int32_t count, float slope, float* output) {
  const float32x4_t s = vdupq_n_f32(slope);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) vst1q_f32(output + i, kl_leaky_lanes(vld1q_f32(input + i), s));
  for (; i < count; ++i) output[i] = kl_leaky_scalar(input[i], slope);
}

// Planes lie in image-then-channel order: with C = 3 and planeSize = 4, channel 2 of image 1
// starts at (1 * 3 + 2) * 4 = 20. Slopes are indexed by channel alone, so the images share them.
void preluKernel(const float* input, int32_t n, int32_t C, int32_t planeSize, const float* slopes,
                 float* output) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < C; ++c) {
      const ptrdiff_t off = (static_cast<ptrdiff_t>(i) * C + c) * planeSize;
      leakyReluKernel(input + off, planeSize, slopes[c], output + off);
    }
}

void reluTask(void* record, uint32_t) {
  const ReluTaskRecord* r = static_cast<const ReluTaskRecord*>(record);
  reluKernel(r->input, r->count, r->output);
}

void leakyReluTask(void* record, uint32_t) {
  const LeakyReluTaskRecord* r = static_cast<const LeakyReluTaskRecord*>(record);
  leakyReluKernel(r->input, r->count, r->slope, r->output);
}

// channels counts only this task's slice while imageStride spans a whole image, so the step to the
// next image skips the channels of other tasks.
void preluTask(void* record, uint32_t) {
  const PreluTaskRecord* r = static_cast<const PreluTaskRecord*>(record);
  for (int32_t i = 0; i < r->n; ++i) {
    const ptrdiff_t img = static_cast<ptrdiff_t>(i) * r->imageStride;
    for (int32_t c = 0; c < r->channels; ++c) {
      const ptrdiff_t off = img + static_cast<ptrdiff_t>(c) * r->planeSize;
      leakyReluKernel(r->input + off, r->planeSize, r->slopes[c], r->output + off);
    }
  }
}

// The tasks hold pointers to records on this stack frame, so the wait must finish before
// returning. The pool size must not exceed KL_MAX_THREADS, the array's length. A negative count
// becomes zero work.
void reluKernelMt(KernelThreadPool* pool, const float* input, int32_t count, float* output) {
  const int32_t T = threadPoolSize(pool);
  ReluTaskRecord rec[KL_MAX_THREADS];
  const uint32_t work = count > 0 ? static_cast<uint32_t>(count) : 0;
  for (int32_t t = 0; t < T; ++t) {
    uint32_t b, e;
    kl_chunk_range(work, static_cast<uint32_t>(T), static_cast<uint32_t>(t), &b, &e);
    rec[t] = ReluTaskRecord{input + b, static_cast<int32_t>(e - b), output + b};
    add_task(pool, reluTask, &rec[t]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

void leakyReluKernelMt(KernelThreadPool* pool, const float* input, int32_t count, float slope,
                       float* output) {
  const int32_t T = threadPoolSize(pool);
  LeakyReluTaskRecord rec[KL_MAX_THREADS];
  const uint32_t work = count > 0 ? static_cast<uint32_t>(count) : 0;
  for (int32_t t = 0; t < T; ++t) {
    uint32_t b, e;
    kl_chunk_range(work, static_cast<uint32_t>(T), static_cast<uint32_t>(t), &b, &e);
    rec[t] = LeakyReluTaskRecord{input + b, static_cast<int32_t>(e - b), slope, output + b};
    add_task(pool, leakyReluTask, &rec[t]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

void preluKernelMt(KernelThreadPool* pool, const float* input, int32_t n, int32_t C,
                   int32_t planeSize, const float* slopes, float* output) {
  const int32_t T = threadPoolSize(pool);
  PreluTaskRecord rec[KL_MAX_THREADS];
  const uint32_t work = C > 0 ? static_cast<uint32_t>(C) : 0;
  for (int32_t t = 0; t < T; ++t) {
    uint32_t b, e;
    kl_chunk_range(work, static_cast<uint32_t>(T), static_cast<uint32_t>(t), &b, &e);
    const ptrdiff_t off = static_cast<ptrdiff_t>(b) * planeSize;
    // With C = 8 and planeSize = 10, a chunk from b = 4 starts at 40 with stride 80, so its image
    // 1 begins at 120, which is (1 * 8 + 4) * 10.
    rec[t] = PreluTaskRecord{
        input + off, n,           static_cast<int32_t>(e - b), planeSize, C * planeSize,
        slopes + b,  output + off};
    add_task(pool, preluTask, &rec[t]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}
