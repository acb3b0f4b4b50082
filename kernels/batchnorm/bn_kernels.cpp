// Batch-normalisation kernels. Images are the outer loop and channels the inner one in every
// pass, so each channel's sums take its planes in image order whatever the channel split.
#include "kl/bn_kernels.h"

#include <cmath>
#include <cstddef>

#include "ov/neon.h"

namespace {

// Normalises each channel to shift + factor * (x - mean), with the mean and variance either given
// or measured over the batch. The range functions work on channels c0 up to but excluding c1 and
// write per-channel arrays only there, so tasks with separate ranges can share those arrays. The
// plain kernels pass the full range; the threaded ones copy a prototype record per task, set its
// channel range and wait for the pool. Between passes y carries the centred values.
inline ptrdiff_t planeOffset(int n, int C, int c, ptrdiff_t S) {
  return (static_cast<ptrdiff_t>(n) * C + c) * S;
}

// The given var is only read; the multiplier goes to factor, which must be filled before the
// second pass over y. With mean 2, var 4, eps 0, scale 3 and shift 1, x = 6 becomes 4, factor is
// 1.5 and the output is 7.
void globalStatsRange(int N, int C, int c0, int c1, ptrdiff_t S, float eps, const float* x,
                      const float* scale, const float* shift, float* y, const float* mean,
                      const float* var, float* factor) {
  for (int n = 0; n < N; ++n)
    for (int c = c0; c < c1; ++c) {
      const ptrdiff_t o = planeOffset(n, C, c, S);
      for (ptrdiff_t i = 0; i < S; ++i) y[o + i] = x[o + i] - mean[c];
    }
  for (int c = c0; c < c1; ++c) factor[c] = scale[c] / std::sqrt(var[c] + eps);
  for (int n = 0; n < N; ++n)
    for (int c = c0; c < c1; ++c) {
      const ptrdiff_t o = planeOffset(n, C, c, S);
      for (ptrdiff_t i = 0; i < S; ++i) y[o + i] = shift[c] + y[o + i] * factor[c];
    }
}

// The lanes are added strictly from 0 to 3: float addition is not associative, so another order
// could change the last bits.
inline float reduceLanes(float32x4_t a) {
  return ((vgetq_lane_f32(a, 0) + vgetq_lane_f32(a, 1)) + vgetq_lane_f32(a, 2)) +
         vgetq_lane_f32(a, 3);
}

// var first gathers squared deviations and ends up holding the multiplier, so on return the caller
// finds scale / sqrt(eps + variance) there, not the variance. N * S must be above zero, as inv is
// its reciprocal.
void batchStatsRange(int N, int C, int c0, int c1, ptrdiff_t S, float eps, const float* x,
                     const float* scale, const float* shift, float* y, float* mean, float* var) {
  const float inv = 1.0f / static_cast<float>(static_cast<int64_t>(N) * S);
  // Rounds S down to a multiple of four: S = 10 gives 8, leaving elements 8 and 9 to the scalar
  // loops.
  const ptrdiff_t S4 = S & ~static_cast<ptrdiff_t>(3);
  for (int c = c0; c < c1; ++c) mean[c] = 0.0f;
  for (int n = 0; n < N; ++n)
    for (int c = c0; c < c1; ++c) {
      const float* p = x + planeOffset(n, C, c, S);
      if (S4 > 0) {
        float32x4_t acc = vdupq_n_f32(0.0f);
        for (ptrdiff_t i = 0; i < S4; i += 4) acc = vaddq_f32(acc, vld1q_f32(p + i));
        mean[c] += reduceLanes(acc);
      }
      for (ptrdiff_t i = S4; i < S; ++i) mean[c] += p[i];
    }
  {
    int c = c0;
    const float32x4_t vi = vdupq_n_f32(inv);
    for (; c + 4 <= c1; c += 4) vst1q_f32(mean + c, vmulq_f32(vld1q_f32(mean + c), vi));
    for (; c < c1; ++c) mean[c] = mean[c] * inv;
  }
  for (int c = c0; c < c1; ++c) var[c] = 0.0f;
  for (int n = 0; n < N; ++n)
    for (int c = c0; c < c1; ++c) {
      const ptrdiff_t o = planeOffset(n, C, c, S);
      const float* p = x + o;
      float* q = y + o;
      const float m = mean[c];
      if (S4 > 0) {
        const float32x4_t vm = vdupq_n_f32(m);
        float32x4_t acc = vdupq_n_f32(0.0f);
        for (ptrdiff_t i = 0; i < S4; i += 4) {
          const float32x4_t d = vsubq_f32(vld1q_f32(p + i), vm);
          // Keeping the deviation in y spares the last pass from reading x and mean again.
          vst1q_f32(q + i, d);
          acc = ov_vmlaq_f32(acc, d, d);
        }
        var[c] += reduceLanes(acc);
      }
      for (ptrdiff_t i = S4; i < S; ++i) {
        const float d = p[i] - m;
        q[i] = d;
        var[c] += d * d;
      }
    }
  // One plane of 1, 2, 3, 4 has mean 2.5, squared deviations summing to 5 and variance 1.25, so
  // scale 1 and eps 0 leave about 0.894 here.
  for (int c = c0; c < c1; ++c) var[c] = scale[c] / std::sqrt(eps + inv * var[c]);
  for (int n = 0; n < N; ++n)
    for (int c = c0; c < c1; ++c) {
      float* q = y + planeOffset(n, C, c, S);
      const float f = var[c], b = shift[c];
      const float32x4_t vf = vdupq_n_f32(f), vb = vdupq_n_f32(b);
      ptrdiff_t i = 0;
      for (; i < S4; i += 4) vst1q_f32(q + i, vaddq_f32(vmulq_f32(vld1q_f32(q + i), vf), vb));
      for (; i < S; ++i) q[i] = q[i] * f + b;
    }
}

}  // namespace

void bnGlobalStatsKernel(int N, int C, int H, int W, float eps, const float* x, const float* scale,
                         const float* shift, float* y, const float* mean, const float* var,
                         float* factor) {
  globalStatsRange(N, C, 0, C, static_cast<ptrdiff_t>(H) * W, eps, x, scale, shift, y, mean, var,
                   factor);
}

void bnBatchStatsKernel(int N, int C, int H, int W, float eps, const float* x, const float* scale,
                        const float* shift, float* y, float* mean, float* var) {
  batchStatsRange(N, C, 0, C, static_cast<ptrdiff_t>(H) * W, eps, x, scale, shift, y, mean, var);
}

// Takes eight bytes per channel, plus one record per task when T is at least 2; T = 1 and C = 64
// give 512. Zero stands for a negative C or a total beyond 32 bits, but C = 0 with T = 1 gives it
// too.
uint32_t bnWorkspaceSize(int T, int C) {
  if (C < 0) return 0;
  uint64_t bytes = 8 * static_cast<uint64_t>(C);
  if (T >= 2) bytes += static_cast<uint64_t>(T) * sizeof(BnTaskRecord);
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

void bnGlobalStatsTask(void* record, uint32_t) {
  const BnTaskRecord* r = static_cast<const BnTaskRecord*>(record);
  globalStatsRange(r->N, r->C, r->first, r->end, static_cast<ptrdiff_t>(r->H) * r->W, r->eps, r->x,
                   r->scale, r->shift, r->y, r->mean, r->var, r->factor);
}

void bnBatchStatsTask(void* record, uint32_t) {
  const BnTaskRecord* r = static_cast<const BnTaskRecord*>(record);
  batchStatsRange(r->N, r->C, r->first, r->end, static_cast<ptrdiff_t>(r->H) * r->W, r->eps, r->x,
                  r->scale, r->shift, r->y, r->mean, r->var);
}

namespace {

// records must hold T entries and stay alive until the wait returns, since each queued task reads
// its own through a pointer.
void bnDrive(KernelThreadPool* pool, int T, const BnTaskRecord& proto, BnTaskRecord* records,
             KernelTaskFunction body) {
  for (int k = 0; k < T; ++k) {
    uint32_t b, e;
    kl_chunk_range(static_cast<uint32_t>(proto.C > 0 ? proto.C : 0), static_cast<uint32_t>(T),
                   static_cast<uint32_t>(k), &b, &e);
    records[k] = proto;
    records[k].first = static_cast<int32_t>(b);
    records[k].end = static_cast<int32_t>(e);
    add_task(pool, body, &records[k]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

}  // namespace

void bnGlobalStatsKernelMt(KernelThreadPool* pool, int T, int N, int C, int H, int W, float eps,
                           const float* x, const float* scale, const float* shift, float* y,
                           const float* mean, const float* var, float* factor,
                           BnTaskRecord* records) {
  // The record type is shared with the batch pass, which writes mean and var, hence the
  // const_cast; the global pass only reads them.
  const BnTaskRecord proto{N,
                           C,
                           0,
                           0,
                           H,
                           W,
                           eps,
                           x,
                           scale,
                           shift,
                           y,
                           const_cast<float*>(mean),
                           const_cast<float*>(var),
                           factor,
                           0};
  bnDrive(pool, T, proto, records, bnGlobalStatsTask);
}

void bnBatchStatsKernelMt(KernelThreadPool* pool, int T, int N, int C, int H, int W, float eps,
                          const float* x, const float* scale, const float* shift, float* y,
                          float* mean, float* var, BnTaskRecord* records) {
  // factor stays null because the batch pass keeps its multiplier in var.
  const BnTaskRecord proto{N, C, 0, 0, H, W, eps, x, scale, shift, y, mean, var, nullptr, 0};
  bnDrive(pool, T, proto, records, bnBatchStatsTask);
}
