// BN, BatchNorm, LRN and Normalize against double-precision references of their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kl/bn_kernels.h"
#include "kl/norm_kernels.h"
#include "kl/norm_ops.h"
#include "ov/neon.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

// The allowance grows with the reference: abs + rel * |want|, so a wanted 0 still tolerates 1e-6.
// A NaN result fails, since no comparison with NaN holds. ASSERT_NEAR returns only from this
// helper, so the calling test carries on after a mismatch. The array behind got must hold at least
// want.size() values.
void expectClose(const std::vector<double>& want, const float* got, double rel, double abs = 1e-6) {
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_NEAR(got[i], want[i], abs + rel * std::fabs(want[i])) << i;
}

TEST(Bn, GivenAndBatchStatisticsOnEveryThreadCount) {
  oplib_test::Handles handles;
  BNDesc* d = nullptr;
  ASSERT_EQ(kl_bn_desc_create(&d), KL_STATUS_SUCCESS);
  ov::test::Rng rng(4);
  // Planes of 5 x 3 = 15 values, six channels, two batches: 180 values. The scale and shift
  // tensors only provide storage for six floats each; the kernel is given the one-dimensional
  // descriptors sd and hd for them.
  Tensor in(5, 3, 6, 2), out(5, 3, 6, 2), scale(6, 1, 1, 1), shift(6, 1, 1, 1);
  TensorDesc sd{}, hd{};
  kl_tensor_desc_set_1d(KL_DATA_FLOAT32, 6, &sd);
  kl_tensor_desc_set_1d(KL_DATA_FLOAT32, 6, &hd);
  rng.fill_floats(in.f(), in.desc.count, -3, 5);
  rng.fill_floats(scale.f(), 6, 0.5f, 2);
  rng.fill_floats(shift.f(), 6, -1, 1);
  // The six means come first and the six variances follow, so channel c reads stats[c] and stats[6
  // + c]. Variances start at 0.1, which keeps the square root well above zero.
  std::vector<float> stats(12);
  for (int c = 0; c < 6; ++c) stats[c] = rng.uniform(-1, 1), stats[6 + c] = rng.uniform(0.1f, 2);
  const float eps = 1e-3f;
  for (uint8_t global : {0, 1}) {
    ASSERT_EQ(kl_bn_desc_set(d, eps, 42, 0, global),
              KL_STATUS_SUCCESS);  // the byte flag alone selects given
    std::vector<double> want(in.desc.count);
    for (uint32_t c = 0; c < 6; ++c) {
      double m = stats[c], v = stats[6 + c];
      // With the flag at 0 the statistics are recomputed from the input, and the given ones must
      // have no influence on the result.
      if (!global) {
        double s = 0, q = 0;
        for (uint32_t n = 0; n < 2; ++n)
          for (uint32_t i = 0; i < 15; ++i) s += in.f()[(n * 6 + c) * 15 + i];
        // Each channel has 2 batches * 15 values = 30 samples.
        m = s / 30;
        for (uint32_t n = 0; n < 2; ++n)
          for (uint32_t i = 0; i < 15; ++i) q += std::pow(in.f()[(n * 6 + c) * 15 + i] - m, 2);
        // The variance divides by all 30 samples, not by 29.
        v = q / 30;
      }
      for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t i = 0; i < 15; ++i) {
          // Planes lie one after another, channels inside batches: n = 1, c = 2, i = 3 gives (6 +
          // 2) * 15 + 3 = 123.
          size_t k = (n * 6 + c) * 15 + i;
          want[k] = shift.f()[c] + (in.f()[k] - m) * scale.f()[c] / std::sqrt(v + eps);
        }
    }
    // One reference serves every handle, so the split over threads may not change the result
    // beyond the tolerance. The workspace is queried again for each handle because its size
    // depends on the thread count.
    for (KernelHandle* h : handles.all()) {
      ASSERT_EQ(kl_bn_check(d, &in.desc, &sd, &hd, &out.desc), KL_STATUS_SUCCESS);
      uint32_t statBytes = 0, bytes = 0;
      ASSERT_EQ(kl_bn_workspace_size(h, d, &in.desc, &sd, &hd, &out.desc, &statBytes, &bytes),
                KL_STATUS_SUCCESS);
      ov::test::GuardedBuffer ws(bytes);
      // Refilling stops the results of the previous handle from passing for new ones. No right
      // answer comes near 99: with given statistics the largest is about (5 + 1) * 2 / sqrt(0.101)
      // + 1, below 39.
      out.fillValue(99);
      ASSERT_EQ(kl_bn_forward(h, d, &in.desc, in.f(), &sd, scale.f(), &hd, shift.f(), &out.desc,
                              out.f(), stats.data(), ws.data()),
                KL_STATUS_SUCCESS);
      expectClose(want, out.f(), 2e-5);
    }
  }
  // Sixteen channels: 128 bytes on one thread; four threads add four task records
  // (60 bytes each on the 32-bit target: 368).
  Tensor big(2, 2, 16, 1);
  TensorDesc s16{};
  kl_tensor_desc_set_1d(KL_DATA_FLOAT32, 16, &s16);
  uint32_t statBytes = 0, bytes = 0;
  // The descriptor still carries the settings of the last round, global = 1. The 128 bytes equal
  // 16 channels * 2 floats * 4 bytes.
  ASSERT_EQ(kl_bn_workspace_size(handles.all()[0], d, &big.desc, &s16, &s16, &big.desc, &statBytes,
                                 &bytes),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(statBytes, 128u);
  EXPECT_EQ(bytes, 128u);
  // Index 2 is the four-thread handle, as Handles creates 1, 2, 4 and 128 threads in that order.
  ASSERT_EQ(kl_bn_workspace_size(handles.all()[2], d, &big.desc, &s16, &s16, &big.desc, &statBytes,
                                 &bytes),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 128u + 4 * sizeof(BnTaskRecord));
#if defined(__arm__)
  EXPECT_EQ(bytes, 368u);
#endif
  // A scale descriptor of sixteen values does not fit an input of six channels.
  EXPECT_EQ(kl_bn_check(d, &in.desc, &s16, &hd, &out.desc), KL_STATUS_BAD_PARAM);
  // Only the type differs from the valid input descriptor, so the type alone causes the refusals
  // below. The check and the forward call report it with different codes.
  TensorDesc d64 = in.desc;
  d64.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_bn_check(d, &d64, &sd, &hd, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_bn_forward(handles.one(), d, &d64, in.f(), &sd, scale.f(), &hd, shift.f(), &out.desc,
                          out.f(), stats.data(), nullptr),
            KL_STATUS_NOT_SUPPORTED);
  kl_bn_desc_destroy(d);
}

// Owns a descriptor and a single-threaded handle for its lifetime, with one-dimensional shapes for
// c means, c variances and one scale factor. Call kl_batch_norm_desc_set on d before run, since
// the constructor leaves epsilon and the choice of statistics alone.
struct BatchNormRig {
  BatchNormDesc* d = nullptr;
  KernelHandle* h = nullptr;
  TensorDesc md{}, vd{}, sd{};
  BatchNormRig(uint32_t c) {
    kl_batch_norm_desc_create(&d);
    kl_handle_create(&h, 1);
    kl_tensor_desc_set_1d(KL_DATA_FLOAT32, c, &md);
    kl_tensor_desc_set_1d(KL_DATA_FLOAT32, c, &vd);
    kl_tensor_desc_set_1d(KL_DATA_FLOAT32, 1, &sd);
  }
  ~BatchNormRig() {
    kl_batch_norm_desc_destroy(d);
    kl_handle_destroy(h);
  }
  // Goes through check, workspace query and forward in that order, and returns only the status of
  // forward. The first two use EXPECT because ASSERT cannot be used in a function that returns a
  // value. When beta is not zero, out must already hold the values to blend with.
  KernelStatus run(Tensor& in, Tensor& out, const std::vector<float>& mean,
                   const std::vector<float>& var, const std::vector<float>& sf, float alpha,
                   float beta) {
    EXPECT_EQ(kl_batch_norm_check(d, &in.desc, &md, &vd, &sd, &out.desc), KL_STATUS_SUCCESS);
    uint32_t bytes = 0;
    EXPECT_EQ(kl_batch_norm_workspace_size(h, d, &in.desc, &md, &vd, &sd, &out.desc, &bytes),
              KL_STATUS_SUCCESS);
    ov::test::GuardedBuffer ws(bytes);
    return kl_batch_norm_forward(h, d, &alpha, &in.desc, in.f(), &md, mean.data(), &vd, var.data(),
                                 &sd, sf.data(), &beta, &out.desc, out.f(), ws.data());
  }
};

TEST(BatchNorm, GlobalAndBatchStatistics) {
  {  // batch statistics of 1, 2, 3, 4: mean 2.5, var 1.25; nothing stored changes
    BatchNormRig r(1);
    ASSERT_EQ(kl_batch_norm_desc_set(r.d, 1e-5f, 0.999f, 0), KL_STATUS_SUCCESS);
    Tensor in(2, 2, 1, 1), out(2, 2, 1, 1);
    in.fillIota(1.0f);
    // Stored values far from the batch's own mean and variance, so using them by mistake would
    // show in the output.
    std::vector<float> mean = {7}, var = {8}, sf = {9};
    ASSERT_EQ(r.run(in, out, mean, var, sf, 1.0f, 0.0f), 0u);
    // The first value is (1 - 2.5) / sqrt(1.25001), about -1.3416.
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(out.f()[i], float((i + 1 - 2.5) / std::sqrt(1.25 + 1e-5)));
    EXPECT_EQ(mean[0], 7.0f);
    EXPECT_EQ(var[0], 8.0f);
    EXPECT_EQ(sf[0], 9.0f);
  }
  {  // global statistics with a stored scale factor of 0: y = x / sqrt(eps)
    BatchNormRig r(2);
    ASSERT_EQ(kl_batch_norm_desc_set(r.d, 0.25f, 0.999f, 1), KL_STATUS_SUCCESS);
    Tensor in(3, 1, 2, 1), out(3, 1, 2, 1);
    in.fillIota(-2.0f);
    ASSERT_EQ(r.run(in, out, {5, 6}, {7, 8}, {0}, 1.0f, 0.0f), 0u);
    // Epsilon 0.25 has the exact root 0.5, so inputs -2 to 3 become exactly -4 to 6 and can be
    // compared without a tolerance. The stored means 5 and 6 and variances 7 and 8 drop out.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.f()[i], (i - 2.0f) / 0.5f);
  }
  {  // random batch with a blend against the double formula; scale factor 2 halves the stats
    ov::test::Rng rng(8);
    for (uint8_t global : {0, 1}) {
      BatchNormRig r(3);
      ASSERT_EQ(kl_batch_norm_desc_set(r.d, 1e-4f, 0.9f, global), KL_STATUS_SUCCESS);
      Tensor in(4, 5, 3, 2), out(4, 5, 3, 2);
      rng.fill_floats(in.f(), in.desc.count, -2, 6);
      // The blend reads the old output, so this value enters the reference as 2.0 * 1.5 = 3.
      out.fillValue(1.5f);
      std::vector<float> mean = {1, -1, 0.5f}, var = {2, 3, 4}, sf = {2};
      std::vector<double> want(in.desc.count);
      for (uint32_t c = 0; c < 3; ++c) {
        // Stored sums are divided by the scale factor before use: channel 2 gets mean 0.5 / 2 =
        // 0.25 and variance 4 / 2 = 2.
        double m = mean[c] / 2.0, v = var[c] / 2.0;
        if (!global) {
          // Here i walks the 4 x 5 plane row by row: i = 13 is x = 1, y = 3. Two batches of 20
          // values give the 40 samples.
          double s = 0, q = 0;
          for (uint32_t n = 0; n < 2; ++n)
            for (uint32_t i = 0; i < 20; ++i) s += in.at(i % 4, i / 4, c, n);
          m = s / 40;
          for (uint32_t n = 0; n < 2; ++n)
            for (uint32_t i = 0; i < 20; ++i) q += std::pow(in.at(i % 4, i / 4, c, n) - m, 2);
          v = q / 40;
        }
        for (uint32_t n = 0; n < 2; ++n)
          for (uint32_t i = 0; i < 20; ++i)
            want[in.index(i % 4, i / 4, c, n)] =
                0.5 * (in.at(i % 4, i / 4, c, n) - m) / std::sqrt(v + 1e-4) + 2.0 * 1.5;
      }
      ASSERT_EQ(r.run(in, out, mean, var, sf, 0.5f, 2.0f), 0u);
      expectClose(want, out.f(), 2e-5);
    }
  }
  {  // checks, workspace formula and refusals
    BatchNormRig r(3);
    Tensor in(4, 5, 3, 2), out(4, 5, 3, 2), other(4, 5, 2, 2);
    uint32_t bytes = 0;
    ASSERT_EQ(
        kl_batch_norm_workspace_size(r.h, r.d, &in.desc, &r.md, &r.vd, &r.sd, &out.desc, &bytes),
        KL_STATUS_SUCCESS);
    // 12 * (4 + 120) = 1488 bytes, where 120 is the number of input values.
    EXPECT_EQ(bytes, 4u * 3 * (2 + 2 + 3 * 2 * 5 * 4));
    // The output has two channels where the input has three.
    EXPECT_EQ(kl_batch_norm_check(r.d, &in.desc, &r.md, &r.vd, &r.sd, &other.desc),
              KL_STATUS_BAD_PARAM);
    // The three-value mean descriptor stands in the place of the scale factor, which must be a
    // single value.
    EXPECT_EQ(kl_batch_norm_check(r.d, &in.desc, &r.md, &r.vd, &r.md, &out.desc),
              KL_STATUS_BAD_PARAM);
    // Holds the right number of values, three, but as a four-dimensional shape, so the rank is
    // what gets refused.
    Tensor rank4(3, 1, 1, 1);
    EXPECT_EQ(kl_batch_norm_check(r.d, &in.desc, &rank4.desc, &r.vd, &r.sd, &out.desc),
              KL_STATUS_BAD_PARAM);
    TensorDesc huge{};
    // The tensor itself fits 32 bits: 805306368 values are 3221225472 bytes. The workspace formula
    // above gives 12 * (4 + 805306368), about 9.7e9 bytes, which a uint32_t cannot hold, so the
    // query must fail rather than wrap.
    ASSERT_EQ(kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 32768, 8192, 3, 1, &huge), KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_batch_norm_workspace_size(r.h, r.d, &huge, &r.md, &r.vd, &r.sd, &huge, &bytes),
              KL_STATUS_BAD_PARAM);
  }
}

// The normalisation step against its scalar form, bit for bit, on planes of 1 to 17 values
// (the vector groups and the scalar tail) with NaN, infinities, both zeros and subnormals,
// with and without the blend, in place and not. Vector lanes flush subnormal operands and
// results on ARMv7; the reference does the same for the elements of whole groups of four.
TEST(BatchNorm, PlanesMatchTheScalarFormBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  // 1e-40, -3e-39 and 1e-38 all lie below the smallest normal float, about 1.18e-38. 3e38 is
  // finite but overflows to infinity when divided by a small root.
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           inf,
                           -inf,
                           0.0f,
                           -0.0f,
                           1e-40f,
                           -3e-39f,
                           1e-38f,
                           3e38f};
  // Flushes only where the build uses native NEON; elsewhere it returns its argument, and whole
  // groups are expected to keep subnormals like the tail does.
  auto lane = [](float v) { return OV_NATIVE_NEON ? ov_flush_f32(v) : v; };
  // 1 and 3 are all tail, 4, 8 and 16 have no tail, and 5, 13 and 17 mix both: 13 is three groups
  // and one single value.
  for (size_t plane : {1u, 3u, 4u, 5u, 8u, 13u, 16u, 17u})
    for (float beta : {0.0f, -0.5f})
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "plane=" << plane << " beta=" << beta << " inPlace=" << inPlace);
        const size_t C = 3, N = 2, count = plane * C * N;
        // The last two terms add 0 to 3, so every combination gets its own seed: plane 5 with a
        // blend in place gives 50 + 1 + 2 = 53.
        ov::test::Rng rng(uint32_t(plane * 10 + (beta != 0.0f) + 2 * inPlace));
        std::vector<float> x = rng.floats(count, -3.0f, 3.0f), y0 = rng.floats(count);
        // Every third value is special, taken in turn from the list. The shift against groups of
        // four moves them through the lanes. Planes of 5 or more, with at least 30 values, meet
        // all nine.
        for (size_t i = 1; i < count; i += 3) x[i] = special[(i / 3) % 9];
        // The subnormal mean tests that the mean operand is flushed too, and the last variance is
        // smaller than epsilon.
        const std::vector<float> mean = {0.5f, 1e-39f, -1.0f}, var = {2.0f, 0.25f, 1e-6f};
        const float eps = 1e-5f, alpha = 1.5f;
        std::vector<float> want(count);
        for (size_t n = 0; n < N; ++n)
          for (size_t c = 0; c < C; ++c) {
            const float root = std::sqrt(var[c] + eps);
            const size_t groups = plane / 4 * 4;
            for (size_t i = 0; i < plane; ++i) {
              const size_t k = (n * C + c) * plane + i;
              // In place, the value to blend with is the input itself, because the same buffer
              // holds both.
              const float old = inPlace ? x[k] : y0[k];
              if (i < groups) {
                // Each operand and result is flushed at its own step, since one flush at the end
                // would give other bits. The quotient is flushed where the next line uses it.
                const float v = lane(lane(x[k]) - lane(mean[c])) / root;
                const float r = lane(alpha * lane(v));
                // A beta of 0 leaves the old value out instead of multiplying by it: in place it
                // may be NaN or infinite, and 0 times either is NaN.
                want[k] = beta == 0.0f ? r : lane(r + lane(beta * lane(old)));
              } else {
                // The tail is plain scalar arithmetic and keeps subnormals.
                const float v = (x[k] - mean[c]) / root;
                want[k] = beta == 0.0f ? alpha * v : alpha * v + beta * old;
              }
            }
          }
        // The expected values are complete before the kernel runs, so overwriting the input in
        // place cannot disturb them. The scratch has two floats per channel.
        std::vector<float> xs = x, out = inPlace ? x : y0, ws(2 * C);
        batchNormPlanes(plane, 1, C, N, inPlace ? out.data() : xs.data(), true, mean.data(),
                        var.data(), 1.0f, eps, alpha, beta, out.data(), ws.data());
        for (size_t k = 0; k < count; ++k) {
          if (std::isnan(want[k]) && std::isnan(out[k])) continue;  // payloads differ by target
          // Comparing the bits tells -0 from +0, which a float comparison would treat as equal.
          uint32_t a, b;
          std::memcpy(&a, &want[k], 4);
          std::memcpy(&b, &out[k], 4);
          ASSERT_EQ(a, b) << "element " << k << ": " << want[k] << " against " << out[k];
        }
      }
}

// Across channels: out = x * (k + alpha/L * sum of squares over the window)^-beta.
// Within a channel: out = x * (1 + alpha * mean of squares over the padded window)^-beta, the
// mean over the window's part inside the padded plane.
std::vector<double> lrnReference(const Tensor& in, uint32_t region, uint32_t L, double alpha,
                                 double beta, double k) {
  std::vector<double> want(in.desc.count);
  // Signed sizes let a window start before the first element. The half width rounds down: L = 5
  // gives 2, L = 4 gives 1.
  const int W = int(in.w()), H = int(in.h()), C = int(in.c()), p = int(L - 1) / 2;
  for (uint32_t n = 0; n < in.n(); ++n)
    for (int c = 0; c < C; ++c)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          double s = 0, v = in.f()[in.index(x, y, c, n)];
          if (region == 0) {
            // For c = 0 and L = 5 the window is -2 to 2. Channels outside the tensor add nothing,
            // yet the divisor stays L.
            for (int j = c - p; j < c - p + int(L); ++j)
              if (j >= 0 && j < C) s += std::pow(double(in.f()[in.index(x, y, j, n)]), 2);
            want[in.index(x, y, c, n)] = v * std::pow(k + alpha / L * s, -beta);
          } else {
            // The window may run over the padding but ends at the padded edge: with H = 4, L = 3,
            // y = 3 it covers rows 2 to 4, and he = min(5, 5).
            int hs = y - p, ws = x - p, he = std::min(hs + int(L), H + p),
                we = std::min(ws + int(L), W + p);
            // The area counts padded positions, while the loops below clip to real values. A
            // corner with L = 3 sums four squares but divides by 9.
            double area = double(he - hs) * (we - ws);
            for (int yy = std::max(hs, 0); yy < std::min(he, H); ++yy)
              for (int xx = std::max(ws, 0); xx < std::min(we, W); ++xx)
                s += std::pow(double(in.f()[in.index(xx, yy, c, n)]), 2);
            want[in.index(x, y, c, n)] = v * std::pow(1 + alpha * s / area, -beta);
          }
        }
  return want;
}

TEST(Lrn, AcrossAndWithinChannels) {
  oplib_test::Handles handles;
  ov::test::Rng rng(6);
  // Region 0 is across channels and 1 within a channel; the reference uses k only for region 0.
  struct Case {
    uint32_t region, L, w, h, c;
    float alpha, beta, k;
  };
  // The first case has a window wider than its single channel, and the fourth has a window of one,
  // where each value is scaled by its own square alone.
  const Case cases[] = {
      {0, 5, 3, 2, 1, 1.0f, 0.75f, 1.0f}, {0, 5, 4, 3, 7, 2e-4f, 0.75f, 1.0f},
      {0, 3, 5, 1, 4, 0.5f, 0.6f, 2.0f},  {0, 1, 2, 2, 3, 1.0f, 0.75f, 1.0f},
      {1, 3, 5, 4, 2, 1.0f, 0.75f, 1.0f}, {1, 5, 7, 6, 3, 0.3f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    LRNDesc* d = nullptr;
    ASSERT_EQ(kl_lrn_desc_create(&d), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_lrn_desc_set(d, c.region, c.L, c.alpha, c.beta, c.k), KL_STATUS_SUCCESS);
    Tensor in(c.w, c.h, c.c, 2), out(c.w, c.h, c.c, 2);
    rng.fill_floats(in.f(), in.desc.count, -2, 2);
    ASSERT_EQ(kl_lrn_check(d, &in.desc, &out.desc), KL_STATUS_SUCCESS);
    uint32_t sb = 0, b = 0;
    ASSERT_EQ(kl_lrn_workspace_size(handles.one(), d, &in.desc, &out.desc, &sb, &b),
              KL_STATUS_SUCCESS);
    if (c.region == 0) {
      EXPECT_EQ(sb, 4 * in.desc.count);
      // For w = 4, h = 3, c = 7 and L = 5 this is 4 * (168 + 11 * 12) = 1200 bytes.
      EXPECT_EQ(b, 4 * (in.desc.count + (c.c + c.L - 1) * c.w * c.h));
    } else {
      // Within a channel the scale buffer takes seven floats per value, 2240 bytes for the 80
      // values of the fifth case, and no workspace is asked for, so forward gets a null pointer.
      EXPECT_EQ(sb, 7 * 4 * in.desc.count);
      EXPECT_EQ(b, 0u);
    }
    ov::test::GuardedBuffer scale(sb), ws(b);
    auto want = lrnReference(in, c.region, c.L, c.alpha, c.beta, c.k);
    // Adds the blend to the plain formula: out starts at 3, so every result is 2 * v + 1.5.
    for (double& v : want) v = 2.0 * v + 0.5 * 3.0;
    out.fillValue(3.0f);
    float alpha = 2, beta = 0.5f;
    ASSERT_EQ(kl_lrn_forward(handles.one(), d, &alpha, &in.desc, in.f(), &beta, &out.desc, out.f(),
                             scale.data(), b ? ws.data() : nullptr),
              KL_STATUS_SUCCESS);
    expectClose(want, out.f(), 1e-5);
    if (c.region == 0) {  // the descriptor-less entry computes the same
      Tensor again(c.w, c.h, c.c, 2);
      again.fillValue(3.0f);
      ASSERT_EQ(
          kl_lrn_across_channels(KL_DATA_FLOAT32, c.w, c.h, c.c, 2, &alpha, in.f(), c.L, c.alpha,
                                 c.beta, c.k, &beta, again.f(), scale.data(), ws.data()),
          KL_STATUS_SUCCESS);
      // Both entries must agree exactly, not just within the tolerance.
      EXPECT_EQ(again.values(), out.values());
      EXPECT_EQ(
          kl_lrn_across_channels(KL_DATA_FLOAT64, c.w, c.h, c.c, 2, &alpha, in.f(), c.L, c.alpha,
                                 c.beta, c.k, &beta, again.f(), scale.data(), ws.data()),
          KL_STATUS_NOT_COMPUTED);
    }
    kl_lrn_desc_destroy(d);
  }
  LRNDesc* d = nullptr;
  ASSERT_EQ(kl_lrn_desc_create(&d), KL_STATUS_SUCCESS);
  Tensor in(3, 3, 2, 1), out(3, 3, 2, 1), other(3, 3, 3, 1);
  EXPECT_EQ(kl_lrn_check(d, &in.desc, &other.desc), KL_STATUS_BAD_PARAM);
  // The setter accepts an unknown region; check and forward are the ones that refuse it.
  ASSERT_EQ(kl_lrn_desc_set(d, 2, 5, 1, 0.75f, 1), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_lrn_check(d, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  // Room for seven floats for each of the 18 values, plus 64. It serves as both scale and
  // workspace because every call that gets it is expected to be refused.
  std::vector<float> buf(7 * 18 + 64);
  float a = 1, b = 0;
  EXPECT_EQ(kl_lrn_forward(handles.one(), d, &a, &in.desc, in.f(), &b, &out.desc, out.f(),
                           buf.data(), buf.data()),
            KL_STATUS_NOT_SUPPORTED);
  TensorDesc d64 = in.desc;
  d64.dataType = KL_DATA_FLOAT64;
  // Back to a valid region, so that only the type is left to refuse.
  ASSERT_EQ(kl_lrn_desc_set(d, 0, 5, 1, 0.75f, 1), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_lrn_forward(handles.one(), d, &a, &d64, in.f(), &b, &out.desc, out.f(), buf.data(),
                           buf.data()),
            KL_STATUS_NOT_COMPUTED);
  // The setter accepts the even window as well, and forward turns it down.
  ASSERT_EQ(kl_lrn_desc_set(d, 1, 4, 1, 0.75f, 1),
            KL_STATUS_SUCCESS);  // even window within a channel
  EXPECT_EQ(kl_lrn_forward(handles.one(), d, &a, &in.desc, in.f(), &b, &out.desc, out.f(),
                           buf.data(), buf.data()),
            KL_STATUS_BAD_PARAM);
  kl_lrn_desc_destroy(d);
}

TEST(Normalize, UnitNormTimesScale) {
  NormalizeDesc* d = nullptr;
  ASSERT_EQ(kl_normalize_desc_create(&d), KL_STATUS_SUCCESS);
  KernelHandle* h = nullptr;
  kl_handle_create(&h, 1);
  ov::test::Rng rng(1);
  // A batch holds 6 * w values: 6, 18, 24, 42 and 102. Only 24 is a multiple of four, so the
  // others leave a remainder after groups of four.
  for (uint32_t w : {1u, 3u, 4u, 7u, 17u}) {
    Tensor in(w, 2, 3, 2), out(w, 2, 3, 2);
    rng.fill_floats(in.f(), in.desc.count, -3, 3);
    ASSERT_EQ(kl_normalize_desc_set(d, 2.5f), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_normalize_forward_check(h, d, &in.desc, &out.desc), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_normalize_forward(h, d, &in.desc, in.f(), &out.desc, out.f()), KL_STATUS_SUCCESS);
    // The norm is taken over a whole batch, all channels together, so each half of the tensor is
    // checked on its own.
    const size_t len = in.desc.count / 2;
    for (size_t r = 0; r < 2; ++r) {
      double s = 0;
      for (size_t i = 0; i < len; ++i) s += double(in.f()[r * len + i]) * in.f()[r * len + i];
      std::vector<double> want(len);
      for (size_t i = 0; i < len; ++i) want[i] = in.f()[r * len + i] * 2.5 / std::sqrt(s);
      expectClose(want, out.f() + r * len, 1e-6);
    }
  }
  // An all-zero input has norm 0, and dividing by it would give NaN. Exact zeros are expected
  // instead, and the 7s show whether the output was written at all.
  Tensor zero(5, 1, 1, 1), out(5, 1, 1, 1);
  zero.fillValue(0.0f);
  out.fillValue(7.0f);
  ASSERT_EQ(kl_normalize_forward(h, d, &zero.desc, zero.f(), &out.desc, out.f()),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(out.values(), std::vector<float>(5, 0.0f));
  // The shape is reported width first, so dims[0] is the 5.
  uint32_t rank = 0, dims[6] = {};
  ASSERT_EQ(kl_normalize_output_shape(d, &zero.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(dims[0], 5u);
  TensorDesc d64 = zero.desc;
  d64.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_normalize_forward(h, d, &d64, zero.f(), &out.desc, out.f()), KL_STATUS_NOT_COMPUTED);
  // One value narrower than the input, so the shapes disagree.
  Tensor small(4, 1, 1, 1);
  EXPECT_EQ(kl_normalize_forward(h, d, &zero.desc, zero.f(), &small.desc, small.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_normalize_forward_check(h, d, &zero.desc, nullptr), KL_STATUS_BAD_PARAM);
  kl_normalize_desc_destroy(d);
  kl_handle_destroy(h);
}

}  // namespace
