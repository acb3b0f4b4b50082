// Algorithm-id contract: which ids serve which shapes, sizes, refusals of bad shapes, and the
// forward over groups and images on one thread and on the pool.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "conv_reference.h"
#include "conv_test_util.h"
#include "kl/conv.h"
#include "conv/conv_contract.h"
#include "ov_test.h"

namespace {

// Builds a consistent problem with a square kernel and equal stride, padding and dilation in both
// directions. Output size and channels per group are derived here, so a test that edits a field
// afterwards must update the dependent ones itself or expect a refusal.
ConvProblem problem(int N, int C, int H, int W, int Cout, int k, int stride, int pad, int G,
                    int dil = 1) {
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
  // The mode follows the dilation. SizesAndRounding sets it to 0 and expects the weight query to
  // refuse.
  p.mode = dil > 1 ? 2 : 1;
  p.dataType = KL_DATA_FLOAT32;
  // Span of the dilated kernel. With k = 3 and dilation 2 it is 5, so a 9 wide input padded by 2
  // gives (9 + 4 - 5) / 1 + 1 = 9. At larger strides the division drops the remainder.
  const int ek = (k - 1) * dil + 1;
  p.outH = (H + 2 * pad - ek) / stride + 1;
  p.outW = (W + 2 * pad - ek) / stride + 1;
  return p;
}

// Status 0 means that the id can serve the shape, and status 1 that a well-formed shape has no
// kernel under that id. The same shape can differ by id: depthwise 5x5 is refused under 3 and
// accepted under 2.
TEST(ConvContract, QueryRoutesIdsAndShapes) {
  struct Case {
    const char* what;
    ConvProblem p;
    int algo;
    KernelStatus want;
  } cases[] = {
      {"direct 3x3", problem(1, 4, 9, 9, 12, 3, 1, 1, 1), 3, 0},
      {"direct 2x2 input padded", problem(1, 2, 2, 2, 3, 3, 1, 1, 1), 3, 0},
      {"3x3 unpadded on 2x2", problem(1, 2, 3, 3, 3, 3, 1, 0, 1), 3, 0},
      {"direct 7x7", problem(1, 2, 9, 9, 3, 7, 1, 3, 1), 3, 1},
      {"direct stride 3", problem(1, 2, 9, 9, 3, 3, 3, 1, 1), 3, 1},
      {"im2col any shape", problem(1, 2, 9, 9, 3, 7, 3, 3, 1), 2, 0},
      {"im2col dilated", problem(1, 2, 9, 9, 3, 3, 1, 2, 1, 2), 2, 0},
      {"direct dilated", problem(1, 2, 9, 9, 3, 3, 1, 2, 1, 2), 3, 0},
      {"depthwise 3x3 s1", problem(1, 8, 9, 9, 8, 3, 1, 1, 8), 3, 0},
      {"depthwise 3x3 s2", problem(1, 8, 9, 9, 8, 3, 2, 0, 8), 3, 0},
      {"depthwise 1x1", problem(1, 8, 9, 9, 8, 1, 1, 0, 8), 3, 0},
      {"depthwise padded 1x1", problem(1, 8, 9, 9, 8, 1, 1, 1, 8), 3, 1},
      {"depthwise strided 1x1", problem(1, 8, 9, 9, 8, 1, 2, 0, 8), 3, 1},
      {"depthwise 5x5", problem(1, 8, 9, 9, 8, 5, 1, 2, 8), 3, 1},
      {"depthwise dilated", problem(1, 8, 9, 9, 8, 3, 1, 2, 8, 2), 3, 0},
      {"depthwise 5x5 im2col", problem(1, 8, 9, 9, 8, 5, 1, 2, 8), 2, 0},
      {"grouped direct", problem(1, 8, 9, 9, 6, 3, 1, 1, 2), 3, 0},
      {"winograd 6", problem(1, 4, 9, 9, 4, 3, 1, 1, 1), 6, 0},
      {"winograd 7", problem(1, 4, 9, 9, 4, 3, 1, 1, 1), 7, 0},
      {"winograd 8", problem(1, 4, 9, 9, 4, 3, 1, 1, 1), 8, 0},
      {"id 0", problem(1, 4, 9, 9, 4, 3, 1, 1, 1), 0, 1},
      {"id 5", problem(1, 4, 9, 9, 4, 3, 1, 1, 1), 5, 1},
  };
  for (const Case& c : cases) {
    // The query takes the id by address, so it gets a copy, and an accepted id must come back
    // unchanged.
    int32_t algo = c.algo;
    // A value that no accepted query may return, which shows below that a refusal leaves the size
    // unwritten.
    int64_t bytes = -1;
    EXPECT_EQ(convAlgoWorkspaceSize(1, &c.p, &algo, &bytes), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(algo, c.algo) << c.what;
      EXPECT_GE(bytes, 0) << c.what;
    } else {
      EXPECT_EQ(bytes, -1) << c.what;
    }
  }
}

// Malformed problems give status 7, distinct from the 1 for a missing kernel, and both the
// workspace and the weight query must agree on it under ids 2 and 3.
TEST(ConvContract, QueryRefusesInvalidShapes) {
  const ConvProblem good = problem(1, 4, 9, 9, 8, 3, 1, 1, 1);
  // Each edit works on a fresh copy of the good problem, so the faults do not add up.
  auto with = [&](auto edit) {
    ConvProblem p = good;
    edit(p);
    return p;
  };
  const ConvProblem bad[] = {
      with([](ConvProblem& p) { p.stride_h = 0; }),
      with([](ConvProblem& p) { p.dil_w = 0; }),
      with([](ConvProblem& p) { p.pad_h = -1; }),
      with([](ConvProblem& p) { p.G = 3; }),      // does not divide the channels
      with([](ConvProblem& p) { p.outH += 1; }),  // not the shape rule
      with([](ConvProblem& p) { p.kh = 13; }),    // padded input smaller than the kernel
      with([](ConvProblem& p) {
        // The output is set as well, because 40000 + 2 - 3 + 1 = 40000 keeps the shape rule
        // satisfied. What remains is the size: 4 * 40000 * 40000 is 6.4 billion elements.
        p.H = p.W = 40000;
        p.outH = p.outW = 40000;
      }),  // > 32 bits
      with([](ConvProblem& p) { p.Cin = 0; }),
  };
  for (const ConvProblem& p : bad)
    for (int id : {2, 3}) {
      int32_t algo = id;
      int64_t bytes = 0;
      EXPECT_EQ(convAlgoWorkspaceSize(1, &p, &algo, &bytes), 7u) << id;
      EXPECT_EQ(convAlgoWeightSize(&p, id, &bytes), 7u) << id;
    }
  int32_t algo = 2;
  int64_t bytes = 0;
  EXPECT_EQ(convAlgoWorkspaceSize(1, nullptr, &algo, &bytes), 7u);
  // The problem is valid here, so the refusal comes from the thread count, 0 or 129.
  EXPECT_EQ(convAlgoWorkspaceSize(0, &good, &algo, &bytes), 7u);
  EXPECT_EQ(convAlgoWorkspaceSize(129, &good, &algo, &bytes), 7u);
  // A column matrix past 32 bits: valid shape, no workspace that size.
  ConvProblem big = problem(1, 128, 256, 256, 8, 11, 1, 5, 1);
  // Padding 5 with an 11x11 kernel keeps the output at 256x256, so the matrix has 128 * 121 *
  // 65536 = 1,015,021,568 floats, or 4,060,086,272 bytes, beyond a signed 32-bit size. The answer
  // is 1 and not 7 because the shape itself is well formed.
  algo = 2;
  EXPECT_EQ(convAlgoWorkspaceSize(1, &big, &algo, &bytes), 1u);
}

TEST(ConvContract, SizesAndRounding) {
  int32_t algo = 3;
  int64_t bytes = 0;
  // Depthwise: the exact packed size, not rounded to 64.
  ConvProblem dw = problem(1, 5, 7, 7, 5, 3, 1, 1, 5);
  ASSERT_EQ(convAlgoWorkspaceSize(1, &dw, &algo, &bytes), 0u);
  EXPECT_EQ(bytes, 16 * 10 * 10);
  ASSERT_EQ(convAlgoWeightSize(&dw, 3, &bytes), 0u);
  // 288 bytes is not a multiple of 64, so the weight size is not rounded either.
  EXPECT_EQ(bytes, 2 * 144);
  // Direct: rounded up to 64; prepared weights per group times G.
  ConvProblem d = problem(1, 6, 9, 9, 10, 3, 1, 1, 2);
  ASSERT_EQ(convAlgoWorkspaceSize(1, &d, &algo, &bytes), 0u);
  EXPECT_EQ(bytes, (3 * 1024 + 6272 + 63) / 64 * 64);
  ASSERT_EQ(convAlgoWeightSize(&d, 3, &bytes), 0u);
  // Each of the two groups has 10 / 2 = 5 output channels, counted as 8, times 3 input channels
  // and 9 kernel cells of 4 bytes.
  EXPECT_EQ(bytes, 2 * 8 * 27 * 4);
  EXPECT_EQ(convAlgoWeightSize(&d, 2, &bytes), 0u);
  // Id 2 works from the raw weights, so its prepared size is zero and the query still succeeds.
  EXPECT_EQ(bytes, 0);
  d.mode = 0;
  EXPECT_EQ(convAlgoWeightSize(&d, 3, &bytes), 7u);
}

// Reference for a grouped batch: NCHW images, group g of image b on its own channel slices.
std::vector<float> groupedReference(const ConvProblem& p, const std::vector<float>& in,
                                    const std::vector<float>& w, const std::vector<float>& bias) {
  const int Cg = p.Cout / p.G;
  // The reference takes one value each for kernel, stride, padding and dilation, so only the
  // vertical fields are passed. That is enough because problem() makes both directions equal.
  convref::Shape s{p.Cin, Cg, p.H, p.W, p.kh, p.stride_h, p.pad_h, p.dil_h};
  std::vector<float> out;
  for (int b = 0; b < p.N; ++b)
    for (int g = 0; g < p.G; ++g) {
      // For 6 channels in 2 groups, group 1 of image 1 starts at plane 6 + 3 = 9. Weights and bias
      // advance by group only, since all images share them.
      const float* x = in.data() + ((size_t)b * p.C + (size_t)g * p.Cin) * p.H * p.W;
      const float* wg = w.data() + (size_t)g * Cg * p.Cin * p.kh * p.kw;
      const auto y = convref::conv(s, x, wg, bias.data() + g * Cg);
      // Appending in image, then group order already gives the NCHW layout of the whole output.
      out.insert(out.end(), y.begin(), y.end());
    }
  return out;
}

// Ties the handle's life to a scope, so an ASSERT that returns early from a test still destroys
// it.
struct Handle {
  KernelHandle* h = nullptr;
  explicit Handle(int n) { EXPECT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS); }
  ~Handle() { kl_handle_destroy(h); }
};

// Runs the full caller sequence: workspace size, weight size, packing, then the convolution. The
// first nonzero status is returned, so a test sees a refusal from whichever step made it. wsShort
// reduces only the byte count reported to the kernel, while the buffer keeps its full size.
KernelStatus forward(const KernelHandle* h, const ConvProblem& p, int algo,
                     const std::vector<float>& in, const std::vector<float>& w,
                     const std::vector<float>& bias, std::vector<float>& out, int64_t wsShort = 0) {
  int32_t a = algo;
  int64_t ws = 0, wb = 0;
  KernelStatus st = convAlgoWorkspaceSize(h->threadCount, &p, &a, &ws);
  if (st) return st;
  st = convAlgoWeightSize(&p, a, &wb);
  if (st) return st;
  // The extra element keeps the pointer non-null when an id needs no prepared weights.
  std::vector<float> packed(wb / 4 + 1);
  st = convAlgoPackWeights(&p, a, w.data(), packed.data());
  if (st) return st;
  ov::test::GuardedBuffer work(std::max<int64_t>(ws, 64));
  // With NaN in the scratch memory, a kernel that reads a value before writing it is likely to
  // spoil its output visibly.
  convtest::fillNaN(work.data(), ws);
  return convAlgoForward(h, &p, a, in.data(), w.data(), bias.data(), work.data(), ws - wsShort,
                         packed.data(), out.data());
}

// Groups and images together, through both ids, one thread and the pool: the same bits.
TEST(ConvContract, ForwardOverGroupsAndImages) {
  // The list mixes grouped, ordinary and depthwise shapes, with several images in all but one, so
  // that offsets by image and by group are both exercised.
  const ConvProblem shapes[] = {
      problem(2, 6, 9, 7, 10, 3, 1, 1, 2), problem(3, 4, 8, 8, 4, 1, 2, 0, 2),
      problem(2, 9, 11, 6, 3, 5, 2, 2, 1), problem(1, 16, 10, 10, 16, 3, 2, 1, 16),
      problem(2, 7, 6, 5, 7, 1, 1, 0, 7),  problem(2, 5, 13, 9, 5, 3, 1, 1, 5),
  };
  for (int threads : {1, 3}) {
    Handle h(threads);
    for (const ConvProblem& p : shapes)
      for (int algo : {2, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + " algo " + std::to_string(algo) +
                     " G " + std::to_string(p.G) + " k " + std::to_string(p.kh));
        // The generator restarts with the same seed for every combination, so both ids and both
        // thread counts see identical data for a shape.
        ov::test::Rng rng(5);
        const auto in = rng.floats((size_t)p.N * p.C * p.H * p.W);
        const auto w = rng.floats((size_t)p.Cout * p.Cin * p.kh * p.kw);
        const auto bias = rng.floats(p.Cout);
        // NaN marks each output value as unwritten, and a skipped one cannot match a finite
        // reference.
        std::vector<float> out((size_t)p.N * p.Cout * p.outH * p.outW, NAN);
        ASSERT_EQ(forward(h.h, p, algo, in, w, bias, out), 0u);
        std::vector<float> want;
        // Under id 3, one input channel per group with as many outputs as groups is compared with
        // a depthwise reference of its own. Id 2 treats the same shapes as ordinary groups, so it
        // keeps the grouped reference.
        if (algo == 3 && p.Cin == 1 && p.Cout == p.G) {
          for (int b = 0; b < p.N; ++b) {
            const auto y =
                convref::depthwise(p.C, p.H, p.W, p.kh, p.stride_h, p.pad_h,
                                   in.data() + (size_t)b * p.C * p.H * p.W, w.data(), bias.data());
            want.insert(want.end(), y.begin(), y.end());
          }
        } else {
          want = groupedReference(p, in, w, bias);
        }
        // Comparing bytes is stricter than comparing floats: it allows no rounding difference and
        // tells -0 from +0.
        ASSERT_TRUE(ov::test::BytesEqual(want.data(), out.data(), want.size() * 4));
      }
  }
}

TEST(ConvContract, ForwardRefusals) {
  Handle h(1);
  const ConvProblem p = problem(1, 3, 8, 8, 4, 3, 1, 1, 1);
  ov::test::Rng rng(9);
  const auto in = rng.floats(3 * 64), w = rng.floats(4 * 27), bias = rng.floats(4);
  // The fill value lets the later loops detect any write made by a refused call.
  std::vector<float> out(4 * 64, 7.0f);
  // Shorter workspace than the query's answer.
  EXPECT_EQ(forward(h.h, p, 3, in, w, bias, out, 4), 7u);
  EXPECT_EQ(forward(h.h, p, 2, in, w, bias, out, 4), 7u);
  // An id that matches no kernel fails and leaves the output alone.
  int64_t big = 1 << 24;
  std::vector<float> ws(big / 4);
  EXPECT_EQ(convAlgoForward(h.h, &p, 1, in.data(), w.data(), bias.data(), ws.data(), big, w.data(),
                            out.data()),
            1u);
  EXPECT_EQ(convAlgoForward(h.h, &p, 4, in.data(), w.data(), bias.data(), ws.data(), big, w.data(),
                            out.data()),
            1u);
  for (float v : out) ASSERT_EQ(v, 7.0f);
  // Non-float input.
  ConvProblem half = p;
  // Only the declared type changes, and it has a status of its own, 2.
  half.dataType = KL_DATA_FLOAT16;
  EXPECT_EQ(convAlgoForward(h.h, &half, 2, in.data(), w.data(), bias.data(), ws.data(), big,
                            nullptr, out.data()),
            2u);
  // Direct without prepared weights; im2col and depthwise 1x1 without raw weights.
  EXPECT_EQ(convAlgoForward(h.h, &p, 3, in.data(), w.data(), bias.data(), ws.data(), big, nullptr,
                            out.data()),
            7u);
  EXPECT_EQ(convAlgoForward(h.h, &p, 2, in.data(), nullptr, bias.data(), ws.data(), big, nullptr,
                            out.data()),
            7u);
  const ConvProblem dw1 = problem(1, 3, 8, 8, 3, 1, 1, 0, 3);
  // Prepared weights are supplied, yet the call must fail, because the depthwise 1x1 path needs
  // the raw ones.
  EXPECT_EQ(convAlgoForward(h.h, &dw1, 3, in.data(), nullptr, bias.data(), ws.data(), big, w.data(),
                            out.data()),
            7u);
  // A depthwise 5x5 under id 3 has no kernel: refused, not run on missing weights.
  const ConvProblem dw5 = problem(1, 3, 8, 8, 3, 5, 1, 2, 3);
  EXPECT_EQ(convAlgoForward(h.h, &dw5, 3, in.data(), w.data(), bias.data(), ws.data(), big,
                            w.data(), out.data()),
            1u);
  // Repeats the check after the later calls, so the refusals for type, pointers and kernel are
  // also shown to write nothing.
  for (float v : out) ASSERT_EQ(v, 7.0f);
}

// The one-pass forward behind the operator (whose caller validates the shape: the operator's
// tests cover the bad records): for every id, one thread and the pool, the status and the
// output bytes of asking the size and then running forward.
TEST(ConvContract, QueriedForwardMatchesQueryThenForward) {
  const ConvProblem shapes[] = {
      problem(1, 8, 4, 5, 3, 1, 1, 0, 1),
      problem(2, 6, 9, 7, 10, 3, 1, 1, 2),
      problem(1, 16, 12, 12, 24, 3, 1, 1, 1),
      problem(1, 5, 14, 14, 12, 1, 2, 0, 1),
      problem(1, 8, 9, 9, 8, 3, 2, 1, 8),
      problem(1, 3, 9, 9, 4, 5, 1, 2, 1),
      // Unpadded 1x1 at stride 1: two images; the depthwise form in one group; input
      // channels one past those whose one-thread workspace fits 32 bits.
      problem(2, 5, 6, 7, 4, 1, 1, 0, 1),
      problem(1, 1, 5, 5, 1, 1, 1, 0, 1),
      problem(1, 1656987, 1, 1, 1, 1, 1, 0, 1),
  };
  for (int threads : {1, 3}) {
    Handle h(threads);
    for (const ConvProblem& p : shapes)
      for (int algo = 0; algo <= 9; ++algo) {
        SCOPED_TRACE("threads " + std::to_string(threads) + " algo " + std::to_string(algo) +
                     " Cout " + std::to_string(p.Cout));
        int32_t a = algo;
        int64_t ws = 0, wb = 0;
        const KernelStatus qs = convAlgoWorkspaceSize(h.h->threadCount, &p, &a, &ws);
        // A refused weight query is not an error here. It means that there is nothing to pack, and
        // the status comparison below still covers the id.
        if (convAlgoWeightSize(&p, algo, &wb) != 0) wb = 0;
        const bool huge = p.Cout > 4096 || p.Cin > 4096;  // only its refusals are run
        // The buffers for a huge shape have one element, so a combination that the query accepts
        // must be skipped, or the kernel would run past them.
        if (huge && qs == 0) continue;
        if (huge) wb = 0;
        const size_t inN = huge ? 1 : (size_t)p.N * p.C * p.H * p.W;
        const size_t outN = huge ? 1 : (size_t)p.N * p.Cout * p.outH * p.outW;
        ov::test::Rng rng(3);
        const auto in = rng.floats(inN);
        const auto w = rng.floats(huge ? 1 : (size_t)p.Cout * p.Cin * p.kh * p.kw);
        const auto bias = rng.floats(huge ? 1 : p.Cout);
        std::vector<float> packed(wb / 4 + 1);
        if (wb) {
          ASSERT_EQ(convAlgoPackWeights(&p, algo, w.data(), packed.data()), 0u);
        }
        std::vector<float> work(qs == 0 ? ws / 4 + 16 : 16);
        // Equal fill in both outputs means that a refusal passes only if the queried route leaves
        // its buffer untouched too.
        std::vector<float> want(outN, 7.0f), got(outN, 7.0f);
        // The expected status is the query's own when it refuses, and otherwise that of the
        // forward run.
        const KernelStatus fs =
            qs != 0 ? qs
                    : convAlgoForward(h.h, &p, algo, in.data(), w.data(), bias.data(), work.data(),
                                      ws, packed.data(), want.data());
        // This call receives no workspace size, so the caller must have provided at least what the
        // query reports for the handle's thread count.
        EXPECT_EQ(convAlgoForwardQueried(h.h, &p, algo, in.data(), w.data(), bias.data(),
                                         work.data(), packed.data(), got.data()),
                  fs);
        ASSERT_TRUE(ov::test::BytesEqual(want.data(), got.data(), outN * 4));
      }
  }
  EXPECT_EQ(convAlgoForwardQueried(nullptr, &shapes[0], 3, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            7u);
  // Each pointer that the unpadded 1x1 on one thread needs, missing: refused as forward does.
  Handle h(1);
  const ConvProblem& p = shapes[0];
  // 1 << 16 floats are exactly the 1 << 18 bytes reported as workspace below.
  std::vector<float> buf(1 << 16, 1.0f);
  float* b = buf.data();
  for (int miss = 0; miss < 5; ++miss) {
    SCOPED_TRACE("missing pointer " + std::to_string(miss));
    // All five entries share one buffer, which is acceptable because every call in this loop is
    // expected to refuse. The raw weights are passed separately and stay present, as this path is
    // not tested for needing them.
    float* ptr[5] = {b, b, b, b, b};  // in, bias, workspace, packed, out
    ptr[miss] = nullptr;
    EXPECT_EQ(convAlgoForward(h.h, &p, 3, ptr[0], b, ptr[1], ptr[2], 1 << 18, ptr[3], ptr[4]), 7u);
    EXPECT_EQ(convAlgoForwardQueried(h.h, &p, 3, ptr[0], b, ptr[1], ptr[2], ptr[3], ptr[4]), 7u);
  }
}

}  // namespace
