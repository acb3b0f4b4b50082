// Direct depthwise run behind the im2col id: bit for bit the im2col + GEMM run it replaces
// (one group at a time, as that id ran a depthwise shape), store rectifiers and special values
// included, in guard-paged buffers with the query's workspace; and which shapes take it.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conv/conv_contract.h"
#include "conv_test_util.h"
#include "kl/conv.h"
#include "kl/rectifier_forms.h"
#include "ov/neon.h"
#include "ov_test.h"

namespace {

struct Handle {
  KernelHandle* h = nullptr;
  explicit Handle(int n) { EXPECT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS); }
  ~Handle() { kl_handle_destroy(h); }
};

struct Dw {
  int C, H, W, kh, kw, sh, sw, ph, pw, dil = 1, N = 1;
};

ConvProblem problemOf(const Dw& d) {
  ConvProblem p{};
  p.N = d.N;
  p.C = p.Cout = p.G = d.C;
  p.Cin = 1;
  p.H = d.H;
  p.W = d.W;
  p.kh = d.kh;
  p.kw = d.kw;
  p.pad_h = d.ph;
  p.pad_w = d.pw;
  p.stride_h = d.sh;
  p.stride_w = d.sw;
  p.dil_h = p.dil_w = d.dil;
  p.mode = d.dil > 1 ? KL_CONV_MODE_DILATED : KL_CONV_MODE_PLAIN;
  p.dataType = KL_DATA_FLOAT32;
  p.outH = (d.H + 2 * d.ph - (d.kh - 1) * d.dil - 1) / d.sh + 1;
  p.outW = (d.W + 2 * d.pw - (d.kw - 1) * d.dil - 1) / d.sw + 1;
  return p;
}

std::string describe(const Dw& d) {
  return "C " + std::to_string(d.C) + " " + std::to_string(d.H) + "x" + std::to_string(d.W) +
         " k " + std::to_string(d.kh) + "x" + std::to_string(d.kw) + " s " + std::to_string(d.sh) +
         "," + std::to_string(d.sw) + " p " + std::to_string(d.ph) + "," + std::to_string(d.pw) +
         " d " + std::to_string(d.dil) + " N " + std::to_string(d.N);
}

struct Data {
  std::vector<float> in, w, bias;
};

// The im2col id's run of a depthwise shape before the direct run took it: im2col + GEMM per
// group and image on one thread.
std::vector<float> im2colRoute(const ConvProblem& p, const Data& d, const KlStoreRectifier* rect) {
  Handle one(1);
  const int64_t ws = convIm2colWorkspaceSize(1, p.H, p.W, 1, p.outH, p.outW, p.kh, p.kw, p.stride_h,
                                             p.stride_w, p.pad_h, p.pad_w, 1);
  std::vector<float> work(ws / 4 + 1);
  const size_t inPlane = (size_t)p.H * p.W, outPlane = (size_t)p.outH * p.outW;
  std::vector<float> out((size_t)p.N * p.C * outPlane);
  for (int b = 0; b < p.N; ++b)
    for (int g = 0; g < p.G; ++g) {
      const float* x = d.in.data() + ((size_t)b * p.C + g) * inPlane;
      const float* w = d.w.data() + (size_t)g * p.kh * p.kw;
      float* y = out.data() + ((size_t)b * p.C + g) * outPlane;
      if (rect)
        convIm2colRunRectified(one.h, 1, 1, p.H, p.W, 1, p.outH, p.outW, p.kh, p.kw, p.pad_h,
                               p.pad_w, p.stride_h, p.stride_w, p.dil_h, p.dil_w, x, w,
                               d.bias.data() + g, work.data(), y, rect);
      else
        convIm2colRun(one.h, 1, 1, p.H, p.W, 1, p.outH, p.outW, p.kh, p.kw, p.pad_h, p.pad_w,
                      p.stride_h, p.stride_w, p.dil_h, p.dil_w, x, w, d.bias.data() + g,
                      work.data(), y);
    }
  return out;
}

// The im2col id through the contract: the query's workspace (exact, NaN-filled), the plan,
// input and output ending at guard pages. *bytes: the query's answer.
std::vector<float> contractRoute(const KernelHandle* h, const ConvProblem& p, const Data& d,
                                 const KlStoreRectifier* rect, int64_t* bytes) {
  int32_t algo = KL_CONV_ALGO_IM2COL;
  int64_t ws = -1, wb = -1;
  EXPECT_EQ(convAlgoWorkspaceSize(h->threadCount, &p, &algo, &ws), KL_STATUS_SUCCESS);
  EXPECT_EQ(algo, KL_CONV_ALGO_IM2COL);
  EXPECT_EQ(convAlgoWeightSize(&p, algo, &wb), KL_STATUS_SUCCESS);
  EXPECT_EQ(wb, 0);
  *bytes = ws;
  ov::test::GuardedBuffer work(ws), in(d.in.size() * 4),
      out((size_t)p.N * p.C * p.outH * p.outW * 4);
  convtest::fillNaN(work.data(), ws);
  convtest::fillNaN(out.data(), out.size());
  memcpy(in.data(), d.in.data(), d.in.size() * 4);
  ConvRoutePlan plan;
  EXPECT_EQ(convAlgoPlanForward(h, &p, algo, &plan), KL_STATUS_SUCCESS);
  const KernelStatus st =
      rect ? convAlgoRunPlanRectified(&plan, in.as<float>(), d.w.data(), d.bias.data(), work.data(),
                                      nullptr, rect, out.as<float>())
           : convAlgoRunPlan(&plan, in.as<float>(), d.w.data(), d.bias.data(), work.data(), nullptr,
                             out.as<float>());
  EXPECT_EQ(st, KL_STATUS_SUCCESS);
  return std::vector<float>(out.as<float>(), out.as<float>() + out.size() / 4);
}

int64_t directBytes(const ConvProblem& p) {
  return (convDepthwiseDirectWorkspaceSize(p.H, p.W, p.pad_h, p.pad_w) + 63) & ~(int64_t)63;
}

// Both routes on one and two threads, with and without a store rectifier: the same bytes. The
// one-thread handle must have taken the direct run (its workspace is the padded plane's).
::testing::AssertionResult sameAsIm2col(const Dw& c, const Data& d) {
  const ConvProblem p = problemOf(c);
  const KlStoreRectifier relu{KL_STORE_RELU, 0.0f}, leaky{KL_STORE_LEAKY, 0.125f};
  for (const KlStoreRectifier* rect : {(const KlStoreRectifier*)nullptr, &relu, &leaky}) {
    const std::vector<float> want = im2colRoute(p, d, rect);
    for (int threads : {1, 2}) {
      Handle h(threads);
      int64_t bytes = 0;
      const std::vector<float> got = contractRoute(h.h, p, d, rect, &bytes);
      if (threads == 1 && bytes != directBytes(p))
        return ::testing::AssertionFailure() << "the one-thread handle ran another route";
      ::testing::AssertionResult r = ov::test::BytesEqual(want.data(), got.data(), want.size() * 4);
      if (!r)
        return r << " (threads " << threads << ", rectifier " << (rect ? rect->form : 0) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

Data randomData(const ConvProblem& p, uint32_t seed) {
  ov::test::Rng rng(seed);
  Data d;
  d.in = rng.floats((size_t)p.N * p.C * p.H * p.W);
  d.w = rng.floats((size_t)p.C * p.kh * p.kw);
  d.bias = rng.floats(p.C);
  return d;
}

struct Case {
  const char* what;
  Dw dw;
};

std::vector<Case> shapes() {
  std::vector<Case> v = {
      {"2x2 pad 1, the networks' pad layers", {3, 7, 9, 2, 2, 1, 1, 1, 1}},
      {"2x2 pad 1, eight outputs at a time", {5, 14, 14, 2, 2, 1, 1, 1, 1}},
      {"2x2 unpadded", {4, 6, 11, 2, 2, 1, 1, 0, 0}},
      {"3x2, pads per axis", {3, 8, 7, 3, 2, 1, 1, 1, 0}},
      {"3x2, wide", {2, 9, 12, 3, 2, 1, 1, 1, 1}},
      {"2x3", {2, 7, 8, 2, 3, 1, 1, 0, 1}},
      {"5x5", {3, 9, 10, 5, 5, 1, 1, 2, 2}},
      {"3x6", {2, 7, 12, 3, 6, 1, 1, 1, 2}},
      {"7x7", {2, 12, 13, 7, 7, 1, 1, 3, 3}},
      {"1x7", {2, 5, 12, 1, 7, 1, 1, 0, 3}},
      {"7x1", {2, 12, 5, 7, 1, 1, 1, 3, 0}},
      {"padded 1x1", {3, 6, 8, 1, 1, 1, 1, 1, 1}},
      {"5x5 stride 2: pair loads", {2, 11, 13, 5, 5, 2, 2, 2, 2}},
      {"2x2 stride 2", {2, 9, 12, 2, 2, 2, 2, 1, 1}},
      {"4x3 stride 1 x 2", {2, 10, 19, 4, 3, 1, 2, 1, 1}},
      {"4x4 stride 2 x 1", {2, 10, 9, 4, 4, 2, 1, 1, 2}},
      {"strided 1x1", {2, 7, 7, 1, 1, 2, 2, 0, 0}},
      {"3x3 stride 3: gathered lanes", {2, 13, 14, 3, 3, 3, 3, 1, 1}},
      {"dilated 3x3, which no packed kernel takes", {2, 9, 11, 3, 3, 1, 1, 2, 2, 2}},
      {"dilated 2x2 stride 1 x 2", {2, 9, 10, 2, 2, 1, 2, 1, 1, 3}},
      {"1x1 plane, 4 outputs", {3, 1, 1, 2, 2, 1, 1, 1, 1}},
      {"2x3 plane unpadded, 2 outputs", {3, 2, 3, 2, 2, 1, 1, 0, 0}},
      {"2x3 plane padded, 12 outputs", {2, 2, 3, 2, 2, 1, 1, 1, 1}},
      {"one output", {2, 1, 2, 1, 2, 1, 1, 0, 0}},
      {"two images", {2, 6, 5, 3, 2, 1, 1, 1, 1, 1, 2}},
  };
  // Output widths 2 .. 10 (every tail of a row and of a plane) at a few heights.
  for (int W = 1; W <= 9; ++W)
    for (int H : {1, 2, 5}) v.push_back({"2x2 pad 1, width sweep", {2, H, W, 2, 2, 1, 1, 1, 1}});
  return v;
}

TEST(ConvDepthwiseDirect, MatchesIm2colRouteBitForBit) {
  uint32_t seed = 3;
  for (const Case& c : shapes()) {
    SCOPED_TRACE(std::string(c.what) + ": " + describe(c.dw));
    ASSERT_TRUE(sameAsIm2col(c.dw, randomData(problemOf(c.dw), seed++)));
  }
}

// Values whose bits the arithmetic order decides: NaN, infinities (x 0 at padding taps is
// NaN), signed zeros, subnormals, products that are subnormal, and pairs whose sum is a
// subnormal (ARMv7 NEON flushes it to a signed zero), with -0 and subnormal biases. The NaN
// is x86's default NaN: where SSE runs the vector code, an operation on two different NaNs
// keeps the one its operand order (the compiler's choice) puts first, in either route; with
// one NaN there, every NaN is that one. ARMv7 NEON gives its default NaN whatever the inputs.
TEST(ConvDepthwiseDirect, SpecialValuesKeepTheirBits) {
  const float inf = std::numeric_limits<float>::infinity(),
              nan = -std::numeric_limits<float>::quiet_NaN(),
              sub = std::numeric_limits<float>::denorm_min() * 77;
  const float specials[] = {nan,      inf,       -inf,   0.0f,    -0.0f, sub,  -sub,
                            1.5e-38f, -1.6e-38f, 1e-20f, -1e-20f, 1.0f,  -1.0f};
  const Dw cases[] = {
      {4, 7, 9, 2, 2, 1, 1, 1, 1},  {3, 6, 11, 2, 2, 1, 1, 0, 0}, {3, 8, 7, 3, 2, 1, 1, 1, 0},
      {2, 9, 10, 5, 5, 2, 2, 2, 2}, {4, 1, 1, 2, 2, 1, 1, 1, 1},  {4, 2, 3, 2, 2, 1, 1, 0, 0},
      {3, 9, 8, 3, 3, 3, 3, 1, 1},  {2, 7, 12, 3, 6, 1, 1, 1, 2},
  };
  for (const Dw& c : cases) {
    SCOPED_TRACE(describe(c));
    const ConvProblem p = problemOf(c);
    ov::test::Rng rng(17);
    Data d = randomData(p, 29);
    auto sprinkle = [&](std::vector<float>& v, uint32_t oneIn) {
      for (float& f : v)
        if (rng.next() % oneIn == 0)
          f = specials[rng.next() % (sizeof specials / sizeof *specials)];
    };
    sprinkle(d.in, 3);
    sprinkle(d.w, 4);
    for (size_t i = 0; i < d.bias.size(); ++i) d.bias[i] = i % 2 ? -0.0f : sub;
    ASSERT_TRUE(sameAsIm2col(c, d));
  }
  // A sum that NEON flushes to -0 on a plane of fewer than 8 outputs: the blocked product's
  // zero products turn it into +0, which a -0 bias keeps.
  const Dw pair{1, 1, 2, 1, 2, 1, 1, 0, 0};
  const Data d{{1.5e-38f, 1.6e-38f}, {1.0f, -1.0f}, {-0.0f}};
  ASSERT_TRUE(sameAsIm2col(pair, d));
}

// Which shapes the im2col id runs directly: float depthwise, kernels up to 7x7, one thread,
// none that a packed kernel takes, and only where the padded plane fits 32 bits.
TEST(ConvDepthwiseDirect, RouteAndWorkspace) {
  const Dw direct = {8, 9, 9, 2, 2, 1, 1, 1, 1};
  const Dw notDirect[] = {
      {8, 9, 9, 3, 3, 1, 1, 1, 1},  // the packed kernels' shapes
      {8, 9, 9, 3, 3, 2, 2, 0, 0},
      {8, 9, 9, 1, 1, 1, 1, 0, 0},
      {8, 9, 9, 8, 8, 1, 1, 0, 0},  // past 7x7
      // a padded plane past 32 bits, with a column matrix within them
      {1, 1, 1, 1, 1, 7, 7, 30000, 30000},
  };
  auto query = [](int threads, const ConvProblem& p, int64_t* bytes) {
    int32_t algo = KL_CONV_ALGO_IM2COL;
    const KernelStatus st = convAlgoWorkspaceSize(threads, &p, &algo, bytes);
    EXPECT_EQ(algo, KL_CONV_ALGO_IM2COL);
    return st;
  };
  auto im2colBytes = [](int threads, const ConvProblem& p) {
    return (convIm2colWorkspaceSize(threads, p.H, p.W, 1, p.outH, p.outW, p.kh, p.kw, p.stride_h,
                                    p.stride_w, p.pad_h, p.pad_w, 1) +
            63) &
           ~(int64_t)63;
  };
  int64_t bytes = 0;
  ConvProblem p = problemOf(direct);
  ASSERT_EQ(query(1, p, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, directBytes(p));
  EXPECT_EQ(bytes, (11 * 11 + 8) * 4 + 60);
  ASSERT_EQ(query(2, p, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, im2colBytes(2, p));
  p.Cout = p.G = 4;  // not depthwise: two input channels per group
  p.Cin = 2;
  ASSERT_EQ(query(1, p, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes,
            (convIm2colWorkspaceSize(1, p.H, p.W, 2, p.outH, p.outW, 2, 2, 1, 1, 1, 1, 1) + 63) &
                ~(int64_t)63);
  for (const Dw& c : notDirect) {
    SCOPED_TRACE(describe(c));
    p = problemOf(c);
    ASSERT_EQ(query(1, p, &bytes), KL_STATUS_SUCCESS);
    EXPECT_EQ(bytes, im2colBytes(1, p));
  }
  EXPECT_EQ(convDepthwiseDirectWorkspaceSize(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX),
            INT64_MAX);
  // A workspace one byte short of the query's answer is refused.
  p = problemOf(direct);
  Handle h(1);
  const Data d = randomData(p, 1);
  std::vector<float> work(directBytes(p) / 4), out((size_t)p.C * p.outH * p.outW);
  EXPECT_EQ(convAlgoForward(h.h, &p, KL_CONV_ALGO_IM2COL, d.in.data(), d.w.data(), d.bias.data(),
                            work.data(), directBytes(p) - 1, nullptr, out.data()),
            KL_STATUS_BAD_PARAM);
}

}  // namespace
