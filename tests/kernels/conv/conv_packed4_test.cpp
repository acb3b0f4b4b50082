// Four-channel packed depthwise convolution against the bias-first reference, bit for bit, on
// one thread and on the pool.
#include <string>
#include <vector>

#include "conv_reference.h"
#include "conv_test_util.h"
#include "kl/conv.h"
#include "ov_test.h"

namespace {

// Runs the four-channel packed depthwise kernels on random data and compares the output byte for
// byte with a scalar reference. sweep() lists the shapes; depthwiseMatches() draws the inputs and
// gets the kernel's output from runDepthwise(). A null pool selects the single-threaded entry
// points and a live one the pool entry points, so both run tests share one path. Two further tests
// check the workspace query and the packed weight layout without running a convolution.
struct Pool {
  KernelThreadPool* p = nullptr;
  explicit Pool(int n) { EXPECT_EQ(threadPoolCreate(&p, n), 0); }
  ~Pool() { threadPoolDestroy(p); }
};

// Runs one depthwise image (threads 1: the single-threaded run) in guard-paged buffers with a
// NaN-filled workspace and output.
std::vector<float> runDepthwise(int C, int H, int W, int k, int s, int pad, const float* in,
                                const float* raw, const float* bias, KernelThreadPool* pool) {
  const int threads = pool ? threadPoolSize(pool) : 1;
  int supported = 0;
  int64_t bytes = -1;
  convPacked4WorkspaceSize(threads, H, W, k, k, s, s, pad, pad, C, &supported, &bytes);
  EXPECT_EQ(supported, 1);
  const int oh = (H + 2 * pad - k) / s + 1, ow = (W + 2 * pad - k) / s + 1;
  const size_t n = (size_t)C * oh * ow;
  // A 1x1 kernel needs no workspace, so bytes is 0 there and one byte is allocated instead;
  // fillNaN still gets the true size and writes nothing.
  ov::test::GuardedBuffer out(n * 4), work(bytes ? bytes : 1);
  convtest::fillNaN(out.data(), n * 4);
  convtest::fillNaN(work.data(), bytes);
  ov::test::GuardedBuffer src((size_t)C * H * W * 4);
  memcpy(src.data(), in, (size_t)C * H * W * 4);
  // The 1x1 kernels take the raw weights, while the other branch packs them with a fixed 3x3 size,
  // so k has to be 1 or 3. In that branch a stride other than 1 goes to the stride-2 kernels.
  if (k == 1) {
    if (pool)
      convDepthwise1x1RunMt(pool, src.as<float>(), H, W, raw, bias, C, out.as<float>());
    else
      convDepthwise1x1Run(src.as<float>(), H, W, raw, bias, C, out.as<float>());
  } else {
    const int64_t wb = convPacked4PackedWeightSize(3, 3, C);
    ov::test::GuardedBuffer packed(wb);
    convPacked4PackWeights(raw, 3, 3, C, packed.as<float>());
    const float* pw = packed.as<float>();
    if (s == 1 && pool)
      convPacked4RunMt(pool, src.as<float>(), H, W, pad, pad, pw, bias, C, work.data(),
                       out.as<float>());
    else if (s == 1)
      convPacked4Run(src.as<float>(), H, W, pad, pad, pw, bias, C, work.data(), out.as<float>());
    else if (pool)
      convPacked4s2RunMt(pool, src.as<float>(), H, W, pad, pad, pw, bias, C, work.data(),
                         out.as<float>());
    else
      convPacked4s2Run(src.as<float>(), H, W, pad, pad, pw, bias, C, work.data(), out.as<float>());
  }
  return std::vector<float>(out.as<float>(), out.as<float>() + n);
}

struct DwCase {
  int C, H, W, k, s, pad;
};

::testing::AssertionResult depthwiseMatches(const DwCase& c, KernelThreadPool* pool) {
  ov::test::Rng rng(11);
  const auto in = rng.floats((size_t)c.C * c.H * c.W);
  const auto w = rng.floats((size_t)c.C * c.k * c.k);
  const auto b = rng.floats(c.C);
  // Float sums depend on their order, so a byte match needs a reference that also starts at the
  // bias and then adds the taps row by row.
  const auto want =
      convref::depthwise(c.C, c.H, c.W, c.k, c.s, c.pad, in.data(), w.data(), b.data());
  const auto got =
      runDepthwise(c.C, c.H, c.W, c.k, c.s, c.pad, in.data(), w.data(), b.data(), pool);
  return ov::test::BytesEqual(want.data(), got.data(), want.size() * 4);
}

std::vector<DwCase> sweep() {
  std::vector<DwCase> cases;
#if defined(__arm__)
  const int Cs[] = {1, 4, 5};
  // Widths 6 and 23 take the packing's and the row kernel's two- and three-pixel tails after
  // full steps of eight and four.
  const int sizes[][2] = {{1, 1}, {6, 5}, {9, 12}, {3, 6}, {4, 23}};
#else
  const int Cs[] = {1, 2, 3, 4, 5, 8, 13};
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 3}, {6, 6}, {7, 5}, {12, 17}, {21, 8}};
#endif
  for (int C : Cs)
    for (const auto& hw : sizes) {
      // The padded extents must hold the kernel: a 1x1 image without padding would give (1 - 3) /
      // 1 + 1 = -1 output rows, while pad 1 gives one.
      for (int s : {1, 2})
        for (int pad = 0; pad <= 2; ++pad)
          if (hw[0] + 2 * pad >= 3 && hw[1] + 2 * pad >= 3)
            cases.push_back({C, hw[0], hw[1], 3, s, pad});
      cases.push_back({C, hw[0], hw[1], 1, 1, 0});
    }
  // Stride 2 with an unpadded even height drops the last source row from the block image.
  cases.push_back({3, 6, 6, 3, 2, 0});
#if !defined(__arm__)
  cases.push_back({83, 9, 7, 3, 1, 1});
#endif
  return cases;
}

TEST(ConvPacked4, MatchesBiasFirstReference) {
  for (const DwCase& c : sweep()) {
    SCOPED_TRACE("C " + std::to_string(c.C) + " " + std::to_string(c.H) + "x" +
                 std::to_string(c.W) + " k " + std::to_string(c.k) + " s " + std::to_string(c.s) +
                 " p " + std::to_string(c.pad));
    ASSERT_TRUE(depthwiseMatches(c, nullptr));
  }
}

TEST(ConvPacked4, PoolRunsEqualOneThread) {
#if defined(__arm__)
  const int threadCounts[] = {2, 3};
#else
  const int threadCounts[] = {2, 3, 4, 7, 13};
#endif
  for (int t : threadCounts) {
    Pool pool(t);
    for (const DwCase& c : sweep()) {
      SCOPED_TRACE("threads " + std::to_string(t) + " C " + std::to_string(c.C) + " k " +
                   std::to_string(c.k) + " s " + std::to_string(c.s));
      // This compares with the reference, not with a one-thread run; the two runs agree because
      // the test above holds the same cases to the same bits.
      ASSERT_TRUE(depthwiseMatches(c, pool.p));
    }
  }
}

TEST(ConvPacked4, EligibilityAndSizes) {
  struct Case {
    int k, sh, sw, pad, want;
  } cases[] = {{3, 1, 1, 1, 1}, {3, 2, 2, 0, 1}, {1, 1, 1, 0, 1}, {1, 1, 1, 1, 0},
               {3, 1, 2, 1, 0}, {3, 3, 3, 1, 0}, {5, 1, 1, 2, 0}, {1, 2, 2, 0, 0}};
  for (const Case& c : cases) {
    int supported = -1;
    int64_t bytes = -1;
    convPacked4WorkspaceSize(1, 8, 8, c.k, c.k, c.sh, c.sw, c.pad, c.pad, 4, &supported, &bytes);
    EXPECT_EQ(supported, c.want) << c.k << " " << c.sh << "," << c.sw << " p" << c.pad;
    if (!c.want || c.k == 1) {
      EXPECT_EQ(bytes, 0);
    }
  }
  // 112 x 112 padded by 1, 32 channels, 4 threads: four 114 x 114 block images and 8 records.
  int supported = 0;
  int64_t bytes = 0;
  convPacked4WorkspaceSize(4, 112, 112, 3, 3, 1, 1, 1, 1, 32, &supported, &bytes);
  EXPECT_EQ(bytes, 16 * 114 * 114 * 4 + (int64_t)KL_PACKED4_RECORD_BYTES * 8);
#if defined(__arm__)
  // The block images take 831744 bytes, which leaves 320 for the 32 / 4 = 8 records, 40 bytes each
  // on this target.
  EXPECT_EQ(bytes, 832064);
#endif
  convPacked4WorkspaceSize(1, 112, 112, 3, 3, 2, 2, 1, 1, 32, &supported, &bytes);
  // Stride 2 gives (114 - 3) / 2 + 1 = 56 output rows, which read 55 * 2 + 3 = 113 source rows.
  // The block image is therefore 113 x 113 at 16 bytes a position, with nothing added for records
  // on one thread.
  EXPECT_EQ(bytes, 204304);
}

TEST(ConvPacked4, WeightBlocksOfFourWithZeroLanes) {
  const int C = 83;
  std::vector<float> raw(9 * C);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = (float)(i + 1);
  ASSERT_EQ(convPacked4PackedWeightSize(3, 3, C), 3024);
  EXPECT_EQ(convPacked4PackedWeightSize(5, 5, C), 0);
  // The value -1 occurs neither in raw nor in the zero lanes, so a slot the packing leaves
  // unwritten is caught.
  std::vector<float> packed(3024 / 4, -1.0f);
  convPacked4PackWeights(raw.data(), 3, 3, C, packed.data());
  for (int b = 0; b < 21; ++b)
    for (int t = 0; t < 9; ++t)
      for (int l = 0; l < 4; ++l) {
        const int c = 4 * b + l;
        // A block holds 36 floats, four lanes for each tap: channel 5, tap 2 sits at 36 + 8 + 1 =
        // 45 and equals raw[47] = 48. Channel 83 would index past raw, so the range test has to
        // come first.
        ASSERT_EQ(packed[36 * b + 4 * t + l], c < C ? raw[9 * c + t] : 0.0f) << b << " " << t;
      }
}

}  // namespace
