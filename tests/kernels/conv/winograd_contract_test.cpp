// The Winograd ids and the dilated path through the convolution contract: query, weight size,
// preparation and forward over groups and images, on one thread and on the pool.
#include <gtest/gtest.h>

#include <vector>

#include "conv/conv_contract.h"
#include "kl/handle.h"
#include "winograd_test_util.h"

namespace {

// Drives the convolution contract from its size queries to the forward call. problem() fills the
// descriptor that those calls take, output extents included. The forward test keeps the order the
// calls need: workspace query, weight size, packing, then the run in buffers of the reported
// sizes. It then checks each group of each image as a separate ungrouped convolution. The refusal
// test passes combinations an id does not admit, a wrong mode, a short workspace and null packed
// weights, and checks the status that comes back.
ConvProblem problem(int N, int C, int H, int W, int Cout, int k, int stride, int pad, int G,
                    int dil) {
  ConvProblem p{};
  p.N = N;
  p.C = C;
  p.H = H;
  p.W = W;
  p.Cout = Cout;
  p.Cin = C / G;
  p.kh = p.kw = k;
  p.pad_h = p.pad_w = pad;
  p.stride_h = p.stride_w = stride;
  p.dil_h = p.dil_w = dil;
  p.G = G;
  p.mode = dil > 1 ? 2 : 1;
  p.dataType = KL_DATA_FLOAT32;
  // Dilation spreads the taps: k 3 at dilation 2 spans 5 pixels, so H 9 with pad 2 gives 9 + 4 - 5
  // + 1 = 9 output rows.
  const int ek = (k - 1) * dil + 1;
  p.outH = (H + 2 * pad - ek) / stride + 1;
  p.outW = (W + 2 * pad - ek) / stride + 1;
  return p;
}

struct Handle {
  KernelHandle* h = nullptr;
  explicit Handle(int n) { EXPECT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS); }
  ~Handle() { kl_handle_destroy(h); }
};

TEST(WinogradContract, ForwardOverGroupsAndImagesMatchesTheCorrelation) {
  struct Case {
    ConvProblem p;
    int algo;
    // Zero asks for the exact bits of the ordered reference; other values are passed to
    // withinTolerance().
    double tol;
  };
  const Case cases[] = {
      {problem(2, 6, 9, 7, 10, 3, 1, 1, 2, 1), 6, 1e-6},
      {problem(2, 6, 9, 7, 10, 3, 1, 1, 2, 1), 7, 2e-5},
      {problem(1, 4, 12, 11, 6, 5, 1, 2, 2, 1), 7, 3e-5},
      {problem(2, 6, 9, 7, 10, 3, 1, 1, 2, 1), 8, 5e-5},
      {problem(2, 4, 9, 8, 6, 3, 1, 2, 2, 2), 3, 0},
      {problem(1, 3, 11, 11, 3, 3, 2, 2, 3, 2), 3, 0},  // depthwise, dilated and strided
      {problem(2, 4, 9, 8, 6, 3, 1, 2, 2, 2), 6, 1e-6},
      {problem(2, 4, 9, 8, 6, 3, 1, 2, 2, 2), 7, 3e-5},
      {problem(1, 2, 14, 13, 4, 5, 1, 4, 1, 2), 7, 3e-5},
  };
  for (int threads : {1, 3}) {
    Handle h(threads);
    for (const Case& c : cases) {
      const ConvProblem& p = c.p;
      SCOPED_TRACE("threads " + std::to_string(threads) + " algo " + std::to_string(c.algo) +
                   " k " + std::to_string(p.kh) + " d " + std::to_string(p.dil_h));
      // The query takes the id through a pointer, so it gets a copy, which is then checked to be
      // unchanged before the later calls use it.
      int32_t algo = c.algo;
      int64_t ws = 0, wb = 0;
      ASSERT_EQ(convAlgoWorkspaceSize(threads, &p, &algo, &ws), 0u);
      ASSERT_EQ(algo, c.algo);
      ASSERT_EQ(ws % 64, 0);
      ASSERT_EQ(convAlgoWeightSize(&p, algo, &wb), 0u);
      ov::test::Rng rng(17);
      const auto in = rng.floats((size_t)p.N * p.C * p.H * p.W);
      const auto w = rng.floats((size_t)p.Cout * p.Cin * p.kh * p.kw);
      const auto bias = rng.floats(p.Cout);
      ov::test::GuardedBuffer packed(wb);
      ASSERT_EQ(convAlgoPackWeights(&p, algo, w.data(), packed.as<float>()), 0u);
      ov::test::GuardedBuffer work(ws);
      wgtest::fillNaN(work.data(), ws);
      const int Cg = p.Cout / p.G;
      const size_t outImage = (size_t)p.Cout * p.outH * p.outW;
      std::vector<float> out(p.N * outImage, NAN);
      ASSERT_EQ(convAlgoForward(h.h, &p, algo, in.data(), nullptr, bias.data(), work.data(), ws,
                                packed.as<float>(), out.data()),
                0u);
      // One group of one image is described as a plain convolution with p.Cin inputs and Cg
      // outputs, so the reference needs no notion of groups.
      const wgtest::Conv s{p.Cin,      Cg,         p.H,     p.W,     p.kh,    p.kw,
                           p.stride_h, p.stride_w, p.pad_h, p.pad_w, p.dil_h, p.dil_w};
      for (int b = 0; b < p.N; ++b)
        for (int g = 0; g < p.G; ++g) {
          wgtest::Data d(s, 1);
          // Inputs lie image by image, then group by group: in the first case image 1, group 1
          // starts at (6 + 3) * 63 = 567.
          const float* x = in.data() + ((size_t)b * p.C + (size_t)g * p.Cin) * p.H * p.W;
          d.in.assign(x, x + (size_t)p.Cin * p.H * p.W);
          // The offsets of weights and biases use only the group, because the images share them.
          const float* wg = w.data() + (size_t)g * Cg * p.Cin * p.kh * p.kw;
          d.w.assign(wg, wg + (size_t)Cg * p.Cin * p.kh * p.kw);
          d.bias.assign(bias.begin() + g * Cg, bias.begin() + (g + 1) * Cg);
          const float* got = out.data() + b * outImage + (size_t)g * Cg * p.outH * p.outW;
          if (c.tol == 0) {
            const auto want = wgtest::referenceOrdered(s, d.in.data(), d.w.data(), d.bias.data());
            ASSERT_TRUE(ov::test::BytesEqual(want.data(), got, want.size() * 4));
          } else {
            ASSERT_TRUE(wgtest::withinTolerance(s, d, got, c.tol));
          }
        }
    }
  }
}

TEST(WinogradContract, Refusals) {
  struct Case {
    const char* what;
    ConvProblem p;
    int algo;
    // Dilation 3 is not a multiple of stride 2, which id 3 refuses while id 2 accepts the same
    // problem.
    KernelStatus want;
  } cases[] = {
      {"id 8 dilated", problem(1, 2, 9, 9, 3, 3, 1, 2, 1, 2), 8, 1},
      {"id 6 with 5x5", problem(1, 2, 9, 9, 3, 5, 1, 2, 1, 1), 6, 1},
      {"id 7 with 1x1", problem(1, 2, 9, 9, 3, 1, 1, 0, 1, 1), 7, 1},
      {"id 8 stride 2", problem(1, 2, 9, 9, 3, 3, 2, 1, 1, 1), 8, 1},
      {"dilation 3 stride 2", problem(1, 2, 13, 13, 3, 3, 2, 3, 1, 3), 3, 1},
      {"dilation 3 stride 2 im2col", problem(1, 2, 13, 13, 3, 3, 2, 3, 1, 3), 2, 0},
      {"dilated id 6 with 5x5", problem(1, 2, 13, 13, 3, 5, 1, 4, 1, 2), 6, 1},
  };
  for (const Case& c : cases) {
    int32_t algo = c.algo;
    int64_t bytes = -1;
    EXPECT_EQ(convAlgoWorkspaceSize(1, &c.p, &algo, &bytes), c.want) << c.what;
    // For a refused combination the weight size query must return the same status as the workspace
    // query.
    if (c.want != 0) {
      EXPECT_EQ(convAlgoWeightSize(&c.p, c.algo, &bytes), c.want) << c.what;
    }
  }
  // A ConvDesc mode outside 1 and 2 prepares nothing; mode 2 does not admit id 8.
  ConvProblem p = problem(1, 2, 9, 9, 3, 3, 1, 1, 1, 1);
  int64_t bytes = 0;
  p.mode = 0;
  EXPECT_EQ(convAlgoWeightSize(&p, 6, &bytes), 7u);
  p.mode = 2;
  // The dilations are still 1 here, so the mode alone turns id 8 away, while id 7 stays admitted.
  EXPECT_EQ(convAlgoWeightSize(&p, 8, &bytes), 7u);
  EXPECT_EQ(convAlgoWeightSize(&p, 7, &bytes), 0u);
  // The packed size is 144 bytes, or 36 floats, for each of the 2 * 3 kernels: 864 bytes.
  EXPECT_EQ(bytes, 144 * 2 * 3);
  // A workspace shorter than the answer is refused and nothing is written.
  p.mode = 1;
  int32_t algo = 8;
  int64_t ws = 0;
  ASSERT_EQ(convAlgoWorkspaceSize(1, &p, &algo, &ws), 0u);
  Handle h(1);
  std::vector<float> in(2 * 81, 1.0f), bias(3, 0.0f), packed(64 * 6, 0.0f), out(3 * 81, 7.0f);
  std::vector<uint8_t> work(ws);
  // Being one float short is enough for a refusal; the next call has the full workspace but no
  // packed weights.
  EXPECT_EQ(convAlgoForward(h.h, &p, 8, in.data(), nullptr, bias.data(), work.data(), ws - 4,
                            packed.data(), out.data()),
            7u);
  EXPECT_EQ(convAlgoForward(h.h, &p, 8, in.data(), nullptr, bias.data(), work.data(), ws, nullptr,
                            out.data()),
            7u);
  // The output was filled with 7 before both refused calls, so a changed value means that one of
  // them wrote to it.
  for (float v : out) ASSERT_EQ(v, 7.0f);
}

}  // namespace
