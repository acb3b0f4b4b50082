// Dilated (and strided) convolution through the phase split, on each sub-algorithm.
#include <gtest/gtest.h>

#include <vector>

#include "kl/conv.h"
#include "kl/conv_winograd.h"
#include "winograd_test_util.h"

namespace {

using wgtest::Conv;
using wgtest::Data;

// Prepares the weights the sub-algorithm reads and runs the path in guard-paged buffers; the
// workspace starts as poison (NaN by default) so that a stale value reaching a kept output
// shows.
std::vector<float> runDilated(const Conv& s, const Data& d, int sub, float poison) {
  std::vector<float> packed;
  std::vector<uint8_t> scratch(864);
  if (sub == KL_DILATED_DIRECT) {
    packed.resize(convDirectPackedWeightSize(s.kh, s.kw, 1, 1, s.Cin, s.Cout) / 4);
    convDirectPackWeights(d.w.data(), s.Cout, s.Cin, s.kh, s.kw, 1, 1, packed.data());
  } else if (sub == KL_DILATED_WINOGRAD23) {
    packed.resize(convWinograd23PackedWeightSize(s.Cin, s.Cout) / 4);
    convWinograd23TransformWeights(d.w.data(), s.Cin, s.Cout, scratch.data(), packed.data());
  } else if (s.kh == 3) {
    packed.resize(convWinograd43PackedWeightSize(s.Cin, s.Cout) / 4);
    convWinograd43TransformWeights(d.w.data(), s.Cin, s.Cout, scratch.data(), packed.data());
  } else {
    packed.resize(convWinograd45PackedWeightSize(s.Cin, s.Cout) / 4);
    convWinograd45TransformWeights(d.w.data(), s.Cin, s.Cout, scratch.data(), packed.data());
  }
  const int64_t ws = convDilatedWorkspaceSize(s.H, s.W, s.Cin, s.kh, s.kw, s.ph, s.pw, s.sh, s.sw,
                                              s.dh, s.dw, s.Cout, sub);
  ov::test::GuardedBuffer work(ws);
  float* wf = work.as<float>();
  for (int64_t i = 0; i < ws / 4; ++i) wf[i] = poison;
  ov::test::GuardedBuffer in(d.in.size() * 4);
  memcpy(in.data(), d.in.data(), d.in.size() * 4);
  const size_t n = (size_t)s.Cout * s.outH() * s.outW();
  ov::test::GuardedBuffer out(n * 4);
  wgtest::fillNaN(out.data(), n * 4);
  convDilatedRun(s.Cin, s.H, s.W, s.Cout, s.kh, s.kw, s.ph, s.pw, s.sh, s.sw, s.dh, s.dw,
                 in.as<float>(), nullptr, out.as<float>(), d.bias.data(), work.data(),
                 packed.data(), sub);
  return std::vector<float>(out.as<float>(), out.as<float>() + n);
}

// Dilations that are multiples of their strides, padded extents that are and are not multiples
// of the dilation (H = 7, pad 1, dilation 2 leaves phase entries without a source).
const Conv kCases[] = {
    // Cin Cout H  W  kh kw sh sw ph pw dh dw
    {3, 4, 8, 8, 3, 3, 1, 1, 2, 2, 2, 2},   {2, 3, 9, 9, 3, 3, 2, 2, 2, 2, 2, 2},
    {2, 5, 7, 7, 3, 3, 1, 1, 1, 1, 2, 2},   {3, 2, 7, 10, 3, 3, 1, 1, 1, 1, 2, 1},
    {5, 3, 11, 9, 3, 3, 2, 1, 1, 0, 4, 3},  {4, 9, 13, 12, 3, 3, 1, 1, 3, 3, 3, 3},
    {2, 3, 12, 11, 5, 5, 1, 1, 2, 2, 2, 2}, {3, 2, 14, 13, 5, 5, 2, 2, 4, 3, 2, 2},
    {1, 1, 6, 17, 1, 1, 1, 1, 0, 0, 2, 2},
};

TEST(Dilated, EachSubAlgorithmMatchesTheDilatedCorrelation) {
  const double tol[] = {0, 1e-6, 3e-5};
  for (const Conv& s : kCases)
    for (int sub = 0; sub <= 2; ++sub) {
      if (!convDilatedSupported(s.H, s.W, s.Cin, s.kh, s.kw, s.sh, s.sw, s.ph, s.pw, s.dh, s.dw,
                                s.Cout, sub))
        continue;
      SCOPED_TRACE("sub " + std::to_string(sub) + " " + s.str());
      const Data d(s, 29 + s.H);
      const std::vector<float> got = runDilated(s, d, sub, std::numeric_limits<float>::quiet_NaN());
      if (sub == KL_DILATED_DIRECT) {
        // The direct kernels sum the taps in the reference's order.
        const std::vector<float> want =
            wgtest::referenceOrdered(s, d.in.data(), d.w.data(), d.bias.data());
        ASSERT_TRUE(ov::test::BytesEqual(want.data(), got.data(), want.size() * 4));
      } else {
        ASSERT_TRUE(wgtest::withinTolerance(s, d, got.data(), tol[sub]));
      }
    }
}

// Huge leftovers in the workspace must not reach kept outputs through a Winograd tile.
TEST(Dilated, StaleWorkspaceValuesDoNotReachOutputs) {
  const Conv s{2, 5, 7, 7, 3, 3, 1, 1, 1, 1, 2, 2};
  const Data d(s, 4);
  for (int sub = 0; sub <= 2; ++sub) {
    SCOPED_TRACE(sub);
    const std::vector<float> a = runDilated(s, d, sub, std::numeric_limits<float>::infinity());
    const std::vector<float> b = runDilated(s, d, sub, 3.0e38f);
    const std::vector<float> c = runDilated(s, d, sub, 0.0f);
    ASSERT_TRUE(ov::test::BytesEqual(c.data(), a.data(), a.size() * 4));
    ASSERT_TRUE(ov::test::BytesEqual(c.data(), b.data(), b.size() * 4));
  }
}

TEST(Dilated, Eligibility) {
  struct Case {
    int kh, stride_h, stride_w, dil_h, dil_w, sub, want;
  };
  const Case cases[] = {
      {3, 1, 1, 2, 2, 0, 1},
      {3, 1, 1, 2, 2, 1, 1},
      {3, 1, 1, 2, 2, 2, 1},
      {5, 1, 1, 2, 2, 2, 1},
      {5, 1, 1, 2, 2, 1, 0},
      {1, 1, 1, 2, 2, 2, 0},
      {1, 1, 1, 2, 2, 0, 1},
      {3, 2, 2, 2, 2, 0, 1},
      {3, 2, 1, 3, 2, 0, 0},
      {3, 1, 2, 2, 3, 1, 0},
      {3, 1, 1, 2, 2, 3, 0},
      {3, 0, 1, 2, 2, 0, 0},
      // A 1x1 kernel with dilations whose phase count overflows int.
      {1, 1, 1, 1 << 30, 1 << 30, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.kh << " s " << c.stride_h << "," << c.stride_w
                                    << " d " << c.dil_h << "," << c.dil_w << " sub " << c.sub);
    EXPECT_EQ(convDilatedSupported(20, 20, 3, c.kh, c.kh, c.stride_h, c.stride_w, 2, 2, c.dil_h,
                                   c.dil_w, 4, c.sub),
              c.want);
  }
}

// H = W = 8, pad 2, 3x3, dilation 2 on F(2x2,3x3): P, stacked images, stacked output and the
// sub-workspace for the 24 x 6 stacked image.
TEST(Dilated, WorkspaceSize) {
  const int64_t floats = 1 * (12 * 12 + 24 * 6) + 1 * 22 * 4;
  EXPECT_EQ(convDilatedWorkspaceSize(8, 8, 1, 3, 3, 2, 2, 1, 1, 2, 2, 1, 1),
            4 * floats + convWinograd23WorkspaceSize(1, 24, 6, 1, 0, 0, 1));
  EXPECT_EQ(convDilatedWorkspaceSize(8, 8, 1, 1, 1, 0, 0, 1, 1, 2, 2, 1, 2) - 4 * (64 + 64 + 64),
            0);
}

}  // namespace
