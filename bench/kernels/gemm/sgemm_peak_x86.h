// The measured 128-bit peak of the SGEMM benchmark (x86 only: SSE multiply and add).
#ifndef OV_BENCH_KERNELS_GEMM_SGEMM_PEAK_X86_H
#define OV_BENCH_KERNELS_GEMM_SGEMM_PEAK_X86_H

#include <benchmark/benchmark.h>
#include <immintrin.h>

// 128-bit multiply, then add (never fused), on 12 independent accumulators: acc = acc * m + a.
inline void runPeak(benchmark::State& st) {
  const __m128 m = _mm_set1_ps(0.999999f), a = _mm_set1_ps(1e-6f);
  __m128 x0 = _mm_set1_ps(1.0f), x1 = x0, x2 = x0, x3 = x0, x4 = x0, x5 = x0;
  __m128 x6 = x0, x7 = x0, x8 = x0, x9 = x0, x10 = x0, x11 = x0;
  const int kIter = 4096;
  for (auto _ : st) {
    for (int i = 0; i < kIter; ++i) {
      x0 = _mm_add_ps(_mm_mul_ps(x0, m), a);
      x1 = _mm_add_ps(_mm_mul_ps(x1, m), a);
      x2 = _mm_add_ps(_mm_mul_ps(x2, m), a);
      x3 = _mm_add_ps(_mm_mul_ps(x3, m), a);
      x4 = _mm_add_ps(_mm_mul_ps(x4, m), a);
      x5 = _mm_add_ps(_mm_mul_ps(x5, m), a);
      x6 = _mm_add_ps(_mm_mul_ps(x6, m), a);
      x7 = _mm_add_ps(_mm_mul_ps(x7, m), a);
      x8 = _mm_add_ps(_mm_mul_ps(x8, m), a);
      x9 = _mm_add_ps(_mm_mul_ps(x9, m), a);
      x10 = _mm_add_ps(_mm_mul_ps(x10, m), a);
      x11 = _mm_add_ps(_mm_mul_ps(x11, m), a);
      __asm__ volatile("" : "+x"(x0), "+x"(x1), "+x"(x2), "+x"(x3), "+x"(x4), "+x"(x5));
      __asm__ volatile("" : "+x"(x6), "+x"(x7), "+x"(x8), "+x"(x9), "+x"(x10), "+x"(x11));
    }
  }
  float sink[4];
  _mm_storeu_ps(sink, _mm_add_ps(_mm_add_ps(x0, x11), _mm_add_ps(x5, x6)));
  benchmark::DoNotOptimize(sink[0]);
  st.counters["GFLOPS"] =
      benchmark::Counter(12.0 * 8 * kIter * 1e-9 * st.iterations(), benchmark::Counter::kIsRate);
}

#endif
