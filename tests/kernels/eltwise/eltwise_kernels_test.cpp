// Eltwise N-input kernels and the rectifier family.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "kernel_test.h"
#include "kl/activation_kernels.h"
#include "kl/eltwise_kernels.h"

using kgt::Floats;
using kgt::Same;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Op { kMax, kSum, kProd };

// Folds the inputs from k = 0 upward, so the rounding order is fixed and kernels can be compared
// bit for bit. The start value is also the answer for n = 0: -FLT_MAX for max, 0 for the sum and 1
// for the product.
float eltRef(Op op, uint32_t n, const std::vector<std::vector<float>>& in, const float* coeffs,
             size_t i) {
  float r = op == Op::kMax ? -FLT_MAX : op == Op::kSum ? 0.0f : 1.0f;
  for (uint32_t k = 0; k < n; ++k) {
    const float v = in[k][i];
    if (op == Op::kMax)
      r = v > r ? v : r;
    else if (op == Op::kSum)
      r = r + coeffs[k] * v;
    else
      r = r * v;
  }
  return r;
}

// The ranges include lengths below four, odd starts, an empty one {7, 7} and a reversed one {9,
// 2}. For the last two the reference loop does not run, so the kernels must leave the output as it
// was.
TEST(Eltwise, RangesInputCountsAndScaling) {
  struct Range {
    uint32_t begin, end;
  } ranges[] = {{3, 12}, {0, 16}, {5, 6}, {0, 3}, {7, 7}, {9, 2}, {1, 30}};
  const size_t len = 32;
  ov::test::Rng rng(31);
  const float coeffs[4] = {1.0f, -1.0f, 0.5f, 3.0f};
  for (uint32_t n : {0u, 1u, 2u, 3u, 4u}) {
    std::vector<std::vector<float>> in(n);
    std::vector<const float*> ptrs(n);
    for (uint32_t k = 0; k < n; ++k) {
      in[k] = rng.floats(len, -2.0f, 2.0f);
      ptrs[k] = in[k].data();
    }
    for (const Range& rg : ranges)
      for (Op op : {Op::kMax, Op::kSum, Op::kProd})
        for (int scaled = 0; scaled < 3; ++scaled) {
          // scaled 0: plain; 1: alpha 1.5, beta 0 over NaN; 2: alpha 1.5, beta -0.5.
          SCOPED_TRACE(::testing::Message() << "n=" << n << " [" << rg.begin << "," << rg.end
                                            << ") op=" << int(op) << " scaled=" << scaled);
          const float alpha = 1.5f, beta = scaled == 2 ? -0.5f : 0.0f;
          Floats out(len);
          // The old output differs per element, so a wrong beta term or a write at the wrong index
          // changes the result. With scaled = 1 the NaN spreads into the result if the kernel
          // multiplies the old output by beta = 0 instead of skipping it.
          for (size_t i = 0; i < len; ++i) out[i] = scaled == 1 ? kNaN : float(i);
          // The copy is taken before the kernel runs, so elements outside [begin, end) keep their
          // old values in want and a stray write fails the comparison.
          std::vector<float> want = out.vec();
          for (uint32_t i = rg.begin; i < rg.end; ++i) {
            const float r = eltRef(op, n, in, coeffs, i);
            // For scaled = 2 at i = 4 with r = 2, the old value 4 gives 1.5 * 2 - 0.5 * 4 = 1. The
            // middle case leaves out beta * want[i], because 0 * NaN would be NaN.
            want[i] = scaled == 0 ? r : scaled == 1 ? alpha * r : alpha * r + beta * want[i];
          }
          const float* const* p = ptrs.data();
          float* o = out.data();
          if (scaled == 0) {
            if (op == Op::kMax) eltwiseMaxN(n, rg.begin, rg.end, p, o);
            if (op == Op::kSum) eltwiseWeightedSumN(n, rg.begin, rg.end, p, o, coeffs);
            if (op == Op::kProd) eltwiseProdN(n, rg.begin, rg.end, p, o);
          } else {
            if (op == Op::kMax) eltwiseMaxNScaled(n, rg.begin, rg.end, p, o, alpha, beta);
            if (op == Op::kSum)
              eltwiseWeightedSumNScaled(n, rg.begin, rg.end, p, o, coeffs, alpha, beta);
            if (op == Op::kProd) eltwiseProdNScaled(n, rg.begin, rg.end, p, o, alpha, beta);
          }
          EXPECT_TRUE(Same(want, out.vec()));
        }
  }
}

// The one-pass form against the two kernels it replaces, bit for bit, over every operation,
// input count and rectifier, with lengths that reach the eight-wide steps, the four-wide steps
// and the scalar tail, and values where the rectifiers' vector and scalar forms part (NaN, -0,
// subnormals, products that round to zero).
TEST(Eltwise, RectifiedPassEqualsEltwiseThenRectifier) {
  const float special[] = {kNaN, -0.0f, 1e-40f, -1e-40f, 1e-38f, -1e-38f, 0.0f, -FLT_MAX};
  const float coeffs[5] = {1.0f, -1.0f, 0.5f, 3.0f, 1e-3f};
  for (uint32_t count : {1u, 3u, 8u, 13u, 33u})
    for (uint32_t n = 1; n <= 5; ++n) {
      ov::test::Rng rng(count * 7 + n);
      std::vector<std::vector<float>> in(n);
      std::vector<const float*> ptrs(n);
      for (uint32_t k = 0; k < n; ++k) {
        in[k] = rng.floats(count, -2.0f, 2.0f);
        // Every third element of input k, starting at i = k, becomes a special value. For k = 1, i
        // = 1, 4, 7 take entries 2, 5 and 0. Inputs 0 and 3 share positions, so from n = 4 on
        // special values also meet each other within one element.
        for (uint32_t i = k; i < count; i += 3) in[k][i] = special[(i + k) % 8];
        ptrs[k] = in[k].data();
      }
      for (uint32_t op = 0; op < 3; ++op)
        for (int leaky = 0; leaky < 2; ++leaky) {
          SCOPED_TRACE(::testing::Message()
                       << "count=" << count << " n=" << n << " op=" << op << " leaky=" << leaky);
          Floats want(count), got(count);
          if (op == 0) eltwiseMaxN(n, 0, count, ptrs.data(), want.data());
          if (op == 1) eltwiseWeightedSumN(n, 0, count, ptrs.data(), want.data(), coeffs);
          if (op == 2) eltwiseProdN(n, 0, count, ptrs.data(), want.data());
          // The rectifier runs in place on the eltwise result, which gives the two-step answer
          // that the single pass must reproduce.
          if (leaky)
            leakyReluKernel(want.data(), int32_t(count), 1e-3f, want.data());
          else
            reluKernel(want.data(), int32_t(count), want.data());
          // The operation is passed as a number here: 0 is max, 1 the weighted sum and 2 the
          // product, matching the three calls above.
          eltwiseRectifiedN(op, n, count, ptrs.data(), got.data(), coeffs, leaky != 0, 1e-3f);
          EXPECT_TRUE(Same(want.vec(), got.vec()));
        }
    }
}

float reluRef(float x) { return x > 0.0f ? x : 0.0f; }
// Both comparisons are false for -0 and NaN, so each gives +0. A plain s * x would keep the NaN,
// and would give -0 for -0 with a positive slope.
float leakyRef(float x, float s) { return x > 0.0f ? x : x < 0.0f ? s * x : 0.0f; }

// The counts cover empty input, lengths below four, exact multiples of four and every remainder
// after them.
TEST(Rectifiers, MatchRulesOverTails) {
  for (int32_t count : {0, 1, 3, 4, 5, 9, 17, 16, 21, 35}) {
    ov::test::Rng rng(count + 100);
    Floats in(rng.floats(count, -3.0f, 3.0f));
    Floats out(count);
    std::vector<float> want(count);
    for (int32_t i = 0; i < count; ++i) want[i] = reluRef(in[i]);
    reluKernel(in.data(), count, out.data());
    EXPECT_TRUE(Same(want, out.vec())) << count;
    for (int32_t i = 0; i < count; ++i) {
      const float x = in[i];
      want[i] = x > 0.0f ? x : 0.1f * x;  // the vector form adds +0 for positive x
    }
    leakyReluKernel(in.data(), count, 0.1f, out.data());
    EXPECT_TRUE(Same(want, out.vec())) << count;
  }
  // In place, listed values, in vector groups (first 4) and the tail (last one).
  struct Case {
    float x, relu, leaky;
  } cases[] = {{-0.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, -0.2f}, {3.0f, 3.0f, 3.0f}, {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    // Five equal values put the same input in all four lanes of a vector group and in the
    // one-element tail, so both forms must give the listed result.
    float v[5] = {c.x, c.x, c.x, c.x, c.x}, w[5] = {c.x, c.x, c.x, c.x, c.x};
    reluKernel(v, 5, v);
    leakyReluKernel(w, 5, 0.1f, w);
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(Same(&c.relu, &v[i], 1)) << c.x << " lane " << i;
      const float lw = -2.0f * 0.1f;
      EXPECT_TRUE(Same(c.x == -2.0f ? &lw : &c.leaky, &w[i], 1)) << c.x << " lane " << i;
    }
  }
  // NaN: NaN in a vector group, 0 in the tail.
  float v[5] = {kNaN, 1, 1, 1, kNaN};
  // The two NaNs sit at index 0, inside the group of four, and at index 4, the tail, so one call
  // shows both behaviours.
  reluKernel(v, 5, v);
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v[4], 0.0f);
}

TEST(Rectifiers, PreluPlanesRestartTheirGroups) {
  // A plane of 5 is one group of four plus one tail element. Groups that ran on across planes
  // would put the tail elsewhere.
  const int32_t n = 2, C = 3, plane = 5;
  ov::test::Rng rng(41);
  Floats in(rng.floats(n * C * plane, -2.0f, 2.0f));
  const float slopes[3] = {0.1f, 0.5f, -1.0f};
  std::vector<float> want(in.size());
  for (int32_t i = 0; i < n * C * plane; ++i) {
    // The slope index wraps for each of the n batches: i = 13 is channel 2, position 3, while i =
    // 17 is back at channel 0, position 2.
    const int32_t c = (i / plane) % C, p = i % plane;
    const float x = in[i];
    // Position 4 of each plane is its tail element.
    want[i] = p < 4 ? (x > 0.0f ? x : slopes[c] * x) : leakyRef(x, slopes[c]);
  }
  Floats out(in.size());
  preluKernel(in.data(), n, C, plane, slopes, out.data());
  EXPECT_TRUE(Same(want, out.vec()));
}

TEST(Rectifiers, ThreadedEqualsOneThread) {
  ov::test::Rng rng(43);
  // With 7 elements per plane, each plane has a group of four and a tail of three, and the 70
  // elements do not divide evenly among 3, 4 or 7 threads.
  const int32_t n = 2, C = 5, plane = 7, count = n * C * plane;
  std::vector<float> in = rng.floats(count, -2.0f, 2.0f);
  float slopes[5] = {0.1f, 0.2f, 0.3f, -0.4f, 2.0f};
  std::vector<float> r1(count), l1(count), p1(count);
  reluKernel(in.data(), count, r1.data());
  leakyReluKernel(in.data(), count, 0.25f, l1.data());
  preluKernel(in.data(), n, C, plane, slopes, p1.data());
  for (int T : {2, 3, 4, 7}) {
    auto pool = kgt::makePool(T);
    // Fresh outputs for each thread count keep results of an earlier pass from hiding elements
    // that no task wrote.
    Floats r(count), l(count), p(count);
    reluKernelMt(pool.get(), in.data(), count, r.data());
    leakyReluKernelMt(pool.get(), in.data(), count, 0.25f, l.data());
    preluKernelMt(pool.get(), in.data(), n, C, plane, slopes, p.data());
    EXPECT_TRUE(Same(r1, r.vec())) << T;
    EXPECT_TRUE(Same(l1, l.vec())) << T;
    EXPECT_TRUE(Same(p1, p.vec())) << T;
    // More threads than elements: the extra tasks do nothing.
    float small[3] = {-1.0f, 2.0f, -3.0f};
    // Input and output are the same array, so it is set up again for each pool. Pools of 4 and 7
    // exceed its three elements.
    reluKernelMt(pool.get(), small, 3, small);
    EXPECT_EQ(small[0], 0.0f);
    EXPECT_EQ(small[1], 2.0f);
    EXPECT_EQ(small[2], 0.0f);
  }
}

}  // namespace
