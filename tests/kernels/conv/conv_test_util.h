// Runners shared by the convolution kernel tests: random data, guard-paged buffers, NaN-filled
// workspaces and outputs (so a read of stale scratch or a missed output shows), bitwise checks.
#ifndef TESTS_KERNELS_CONV_UTIL_H
#define TESTS_KERNELS_CONV_UTIL_H

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conv_reference.h"
#include "kl/conv.h"
#include "conv/conv_detail.h"
#include "ov/neon.h"
#include "ov_test.h"

namespace convtest {

inline std::string describe(const convref::Shape& s) {
  return "Cin " + std::to_string(s.Cin) + " Cout " + std::to_string(s.Cout) + " H " +
         std::to_string(s.H) + " W " + std::to_string(s.W) + " k " + std::to_string(s.k) + " s " +
         std::to_string(s.stride) + " p " + std::to_string(s.pad) + " d " + std::to_string(s.dil);
}

inline void fillNaN(void* p, size_t bytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float* f = static_cast<float*>(p);
  for (size_t i = 0; i < bytes / 4; ++i) f[i] = nan;
}

struct Data {
  std::vector<float> in, w, bias;
  explicit Data(const convref::Shape& s, uint32_t seed = 7) {
    ov::test::Rng rng(seed);
    in = rng.floats((size_t)s.Cin * s.H * s.W);
    w = rng.floats((size_t)s.Cout * s.Cin * s.k * s.k);
    bias = rng.floats(s.Cout);
  }
};

// Runs the direct kernels (one thread when pool is null) in buffers that end at a guard page.
// neonSource: the NEON source's single-threaded run, which x86 builds replace by their twin.
inline std::vector<float> runDirect(const convref::Shape& s, const Data& d, int threads,
                                    KernelThreadPool* pool, bool neonSource = false) {
  const int64_t wbytes = convDirectPackedWeightSize(s.k, s.k, s.stride, s.stride, s.Cin, s.Cout);
  ov::test::GuardedBuffer packed(wbytes);
  convDirectPackWeights(d.w.data(), s.Cout, s.Cin, s.k, s.k, s.stride, s.stride,
                        packed.as<float>());
  const int64_t ws = convDirectWorkspaceSize(threads, s.H, s.W, s.Cin, s.stride, s.stride, s.pad,
                                             s.pad, s.k, s.k, s.Cout);
  ov::test::GuardedBuffer work(ws);
  fillNaN(work.data(), ws);
  ov::test::GuardedBuffer in(d.in.size() * 4);
  memcpy(in.data(), d.in.data(), d.in.size() * 4);
  const size_t n = (size_t)s.Cout * s.outH() * s.outW();
  ov::test::GuardedBuffer out(n * 4);
  fillNaN(out.data(), n * 4);
  if (neonSource)
    kl_conv_detail::directRunNeonSource(s.k, s.stride, in.as<float>(), s.H, s.W, s.Cin, s.pad,
                                        s.pad, packed.as<float>(), s.Cout, work.data(),
                                        out.as<float>(), d.bias.data());
  else if (threads <= 1)
    convDirectRun(in.as<float>(), s.H, s.W, s.Cin, s.stride, s.stride, s.pad, s.pad,
                  packed.as<float>(), s.k, s.k, s.Cout, work.data(), out.as<float>(),
                  d.bias.data());
  else
    convDirectRunMt(pool, threads, in.as<float>(), s.H, s.W, s.Cin, s.stride, s.stride, s.pad,
                    s.pad, packed.as<float>(), s.k, s.k, s.Cout, work.data(), out.as<float>(),
                    d.bias.data());
  return std::vector<float>(out.as<float>(), out.as<float>() + n);
}

inline ::testing::AssertionResult directMatches(const convref::Shape& s, int threads,
                                                KernelThreadPool* pool) {
  Data d(s);
  const std::vector<float> want = convref::conv(s, d.in.data(), d.w.data(), d.bias.data());
  const std::vector<float> got = runDirect(s, d, threads, pool);
#if OV_X86_PATHS
  // The x86 build runs its twin; the NEON source must give the same bits.
  if (threads <= 1) {
    const std::vector<float> neon = runDirect(s, d, 1, nullptr, true);
    ::testing::AssertionResult r = ov::test::BytesEqual(want.data(), neon.data(), want.size() * 4);
    if (!r) return r << " (NEON source)";
  }
#endif
  return ov::test::BytesEqual(want.data(), got.data(), want.size() * 4);
}

}  // namespace convtest

#endif
