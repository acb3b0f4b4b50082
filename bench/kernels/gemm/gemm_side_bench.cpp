// Vector exponential and softmax over 1M floats against plain expf loops; fully connected rows
// against OpenBLAS sgemv; 2x2 pooling against copying the same bytes; the networks' other
// max-pooling windows, the per-channel affine steps and the two-input Eltwise maximum (their
// own times, compared across commits). One thread. Set
// OPENBLAS_CORETYPE in the environment to pick the anchor's kernels.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kl/eltwise_kernels.h"
#include "kl/fc_kernels.h"
#include "kl/norm_kernels.h"
#include "kl/pooling_kernels.h"
#include "kl/softmax_kernels.h"
#include "kl/vecmat_kernels.h"

namespace {

// 1,048,576 elements, so each float array takes 4 MiB.
constexpr int kExpN = 1 << 20;

// Draws from lo up to hi with a fixed seed. Benchmarks that are compared with each other pass the
// same seed and range, so they work on equal values.
std::vector<float> randomFloats(size_t n, float lo, float hi, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (float& f : v) f = d(g);
  return v;
}

// Inputs between -10 and 10 keep the results finite and normal, from about 4.5e-5 to about 22026,
// so overflow and denormal handling stay out of the timing.
void BM_VecExp(benchmark::State& st) {
  const std::vector<float> x = randomFloats(kExpN, -10.0f, 10.0f, 1);
  std::vector<float> y(kExpN);
  for (auto _ : st) {
    vecExp(kExpN, x.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(st.iterations() * kExpN);
}

// Plain loop counterpart of BM_VecExp: seed 1 and the same range give it the same inputs, and both
// report elements per second.
void BM_ExpfLoop(benchmark::State& st) {
  const std::vector<float> x = randomFloats(kExpN, -10.0f, 10.0f, 1);
  std::vector<float> y(kExpN);
  for (auto _ : st) {
    for (int i = 0; i < kExpN; ++i) y[i] = expf(x[i]);
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(st.iterations() * kExpN);
}

// One instance of 1M values: maximum subtracted, exponentials, sum, scale.
void BM_Softmax(benchmark::State& st) {
  const std::vector<float> x = randomFloats(kExpN, -10.0f, 10.0f, 2);
  std::vector<float> t(kExpN), y(kExpN);
  for (auto _ : st) {
    // The shifted values go to t, not back to x, so each iteration starts from the same input.
    matSubRowMax(1, 1, kExpN, kExpN, x.data(), t.data());
    matSoftmaxRows(1, 1, kExpN, kExpN, 1.0f, t.data(), 0.0f, y.data());
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(st.iterations() * kExpN);
}

// Does by hand what BM_Softmax does with kernels, on the same seed 2 data. Subtracting the maximum
// makes each exponent at most 0, so no exponential exceeds 1, and the largest element contributes
// exactly 1, so the sum cannot be zero. For inputs 1 and 3, the exponentials are 0.135 and 1, the
// sum is 1.135 and the results are 0.119 and 0.881.
void BM_SoftmaxExpfLoop(benchmark::State& st) {
  const std::vector<float> x = randomFloats(kExpN, -10.0f, 10.0f, 2);
  std::vector<float> y(kExpN);
  for (auto _ : st) {
    float m = -FLT_MAX;
    for (int i = 0; i < kExpN; ++i) m = x[i] > m ? x[i] : m;
    float s = 0.0f;
    for (int i = 0; i < kExpN; ++i) {
      y[i] = expf(x[i] - m);
      s += y[i];
    }
    // One division here lets the last pass scale by multiplication.
    const float r = 1.0f / s;
    for (int i = 0; i < kExpN; ++i) y[i] *= r;
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(st.iterations() * kExpN);
}

// N is the number of outputs and K the number of inputs. The weights are packed once before
// timing, so the loop measures the product alone.
void BM_FcKernel(benchmark::State& st) {
  const int N = int(st.range(0)), K = int(st.range(1));
  const std::vector<float> w = randomFloats(size_t(N) * K, -1, 1, 3), x = randomFloats(K, -1, 1, 4);
  // The packed size is in bytes and is divided by 4 to count floats, while the workspace below is
  // a char vector and takes its byte size directly.
  std::vector<float> packed(size_t(fcPackedWeightSize(N, K)) / 4), y(N);
  fcPackWeights(N, K, w.data(), packed.data());
  std::vector<char> ws(fcWorkspaceSize(nullptr, 1, N, K));
  for (auto _ : st) {
    fcKernel(N, K, 1.0f, packed.data(), x.data(), 0.0f, y.data(), ws.data());
    benchmark::DoNotOptimize(y.data());
  }
  // Only the weight bytes are counted, not x or y: 512 by 1280 is 2,621,440 bytes per iteration.
  // BM_OpenblasSgemv uses the same count, so the two rates compare directly.
  st.SetBytesProcessed(st.iterations() * int64_t(N) * K * 4);
}

// Uses the seeds of BM_FcKernel but reads the weights unpacked, in row-major order with K floats
// per row. The label records which OpenBLAS core is in use, since the figure depends on it.
void BM_OpenblasSgemv(benchmark::State& st) {
  const int N = int(st.range(0)), K = int(st.range(1));
  const std::vector<float> w = randomFloats(size_t(N) * K, -1, 1, 3), x = randomFloats(K, -1, 1, 4);
  std::vector<float> y(N);
  for (auto _ : st) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, N, K, 1.0f, w.data(), K, x.data(), 1, 0.0f, y.data(),
                1);
    benchmark::DoNotOptimize(y.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(N) * K * 4);
  st.SetLabel(openblas_get_corename());
}

// The planes shared by several benchmarks below: 64 x 56 x 56 is 200,704 floats, or 802,816 bytes.
constexpr int kPC = 64, kPH = 56, kPW = 56;

// Argument 0 selects maximum and 1 average. The rate counts input bytes, as BM_CopyPoolInput does
// on the same seed 5 data, so pooling can be read as a fraction of copy speed.
void BM_Pool2x2(benchmark::State& st) {
  const bool ave = st.range(0) != 0;
  const std::vector<float> in = randomFloats(size_t(kPC) * kPH * kPW, -1, 1, 5);
  std::vector<float> out(size_t(kPC) * (kPH / 2) * (kPW / 2));
  for (auto _ : st) {
    if (ave)
      avePoolKernel(1, kPC, kPH, kPW, kPH / 2, kPW / 2, 2, 2, 2, 2, 0, 0, in.data(), out.data());
    else
      maxPoolKernel(1, kPC, kPH, kPW, kPH / 2, kPW / 2, 2, 2, 2, 2, 0, 0, in.data(), nullptr,
                    out.data());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(in.size()) * 4);
  st.SetLabel(ave ? "average" : "max");
}

// The detector's 2x2 stride-1 window padded by 1 and the descriptor's 3x3 stride 2.
void BM_PoolMaxNetworks(benchmark::State& st) {
  const bool s1 = st.range(0) == 0;
  const int C = s1 ? 512 : 32, H = s1 ? 13 : 72, win = s1 ? 2 : 3, s = s1 ? 1 : 2, p = s1 ? 1 : 0;
  // Integer division drops a window that does not fit. The first case gives (13 + 2 - 2) / 1 + 1 =
  // 14, and the second (72 - 3) / 2 + 1 = 35, whose last window ends at index 70 and leaves the
  // final row and column unread.
  const int out = (H + 2 * p - win) / s + 1;
  const std::vector<float> in = randomFloats(size_t(C) * H * H, -1, 1, 6);
  std::vector<float> o(size_t(C) * out * out);
  for (auto _ : st) {
    maxPoolKernel(1, C, H, H, out, out, win, win, s, s, p, p, in.data(), nullptr, o.data());
    benchmark::DoNotOptimize(o.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(in.size()) * 4);
  st.SetLabel(s1 ? "2x2 s1 p1 512x13x13" : "3x3 s2 32x72x72");
}

// The per-channel affine steps (the Scale layer's vecScaleShift per plane, batch normalisation
// with given statistics) and the two-input Eltwise maximum, 64 planes of 56 x 56.
void BM_ScaleShiftPlanes(benchmark::State& st) {
  const size_t plane = size_t(kPH) * kPW;
  const std::vector<float> in = randomFloats(kPC * plane, -1, 1, 7);
  std::vector<float> out(in.size());
  for (auto _ : st) {
    // Each plane is one contiguous run of 3,136 floats with its own scale, from 0.5 for plane 0 to
    // 1.13 for plane 63; the shift stays at 0.25.
    for (int c = 0; c < kPC; ++c)
      vecScaleShift(uint32_t(plane), 0.5f + 0.01f * c, in.data() + c * plane, 0.25f,
                    out.data() + c * plane);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(in.size()) * 4);
}

void BM_BatchNormPlanes(benchmark::State& st) {
  const std::vector<float> in = randomFloats(size_t(kPC) * kPH * kPW, -1, 1, 8);
  // One mean and one variance per channel. The variances are drawn from 0.5 to 2, so they are
  // positive and well away from zero.
  const std::vector<float> mean = randomFloats(kPC, -1, 1, 9), var = randomFloats(kPC, 0.5, 2, 10);
  std::vector<float> out(in.size()), ws(2 * kPC);
  for (auto _ : st) {
    batchNormPlanes(kPW, kPH, kPC, 1, in.data(), true, mean.data(), var.data(), 1.0f, 1e-5f, 1.0f,
                    0.0f, out.data(), ws.data());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(in.size()) * 4);
}

void BM_EltwiseMax2(benchmark::State& st) {
  const size_t n = size_t(kPC) * kPH * kPW;
  const std::vector<float> a = randomFloats(n, -1, 1, 11), b = randomFloats(n, -1, 1, 12);
  std::vector<float> out(n);
  const float* ins[2] = {a.data(), b.data()};
  for (auto _ : st) {
    eltwiseMaxN(2, 0, uint32_t(n), ins, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Eight bytes per element, because two float inputs are read for each output; the output itself
  // is not counted.
  st.SetBytesProcessed(st.iterations() * int64_t(n) * 8);
}

// The anchor for BM_Pool2x2. It writes as many bytes as it reads, while the pooling output is a
// quarter of its input.
void BM_CopyPoolInput(benchmark::State& st) {
  const std::vector<float> in = randomFloats(size_t(kPC) * kPH * kPW, -1, 1, 5);
  std::vector<float> out(in.size());
  for (auto _ : st) {
    std::memcpy(out.data(), in.data(), in.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(in.size()) * 4);
}

}  // namespace

BENCHMARK(BM_VecExp);
BENCHMARK(BM_ExpfLoop);
BENCHMARK(BM_Softmax);
BENCHMARK(BM_SoftmaxExpfLoop);
// The arguments are N, then K: 2.5 MiB of weights in the first case and 4 KiB in the second. Keep
// the list equal to the one for BM_OpenblasSgemv, or the rows no longer pair up.
BENCHMARK(BM_FcKernel)->Args({512, 1280})->Args({2, 512});
BENCHMARK(BM_OpenblasSgemv)->Args({512, 1280})->Args({2, 512});
BENCHMARK(BM_Pool2x2)->Arg(0)->Arg(1);
// Argument 0 is the stride-1 window on 512 channels; any other value selects the 3x3 stride-2
// case.
BENCHMARK(BM_PoolMaxNetworks)->Arg(0)->Arg(1);
BENCHMARK(BM_ScaleShiftPlanes);
BENCHMARK(BM_BatchNormPlanes);
BENCHMARK(BM_EltwiseMax2);
BENCHMARK(BM_CopyPoolInput);
BENCHMARK_MAIN();
