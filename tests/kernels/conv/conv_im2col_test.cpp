// Im2col convolution: the column matrix against its definition, and results against the
// seven-loop reference bit for bit (the same bits the direct kernels give), threaded runs
// included.
#include <string>
#include <vector>

#include "conv_reference.h"
#include "conv_test_util.h"
#include "kl/conv.h"
#include "kl/sgemm.h"
#include "ov_test.h"

using convref::Shape;

namespace {

struct Pool {
  KernelHandle* h = nullptr;
  explicit Pool(int n) { EXPECT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS); }
  ~Pool() { kl_handle_destroy(h); }
};

std::vector<float> columnsByDefinition(const Shape& s, const float* in) {
  const int oh = s.outH(), ow = s.outW();
  std::vector<float> cols((size_t)s.Cin * s.k * s.k * oh * ow);
  for (int c = 0; c < s.Cin; ++c)
    for (int i = 0; i < s.k; ++i)
      for (int j = 0; j < s.k; ++j)
        for (int y = 0; y < oh; ++y)
          for (int x = 0; x < ow; ++x) {
            const int iy = y * s.stride + i * s.dil - s.pad, ix = x * s.stride + j * s.dil - s.pad;
            cols[((((size_t)c * s.k + i) * s.k + j) * oh + y) * ow + x] =
                (iy >= 0 && iy < s.H && ix >= 0 && ix < s.W) ? in[((size_t)c * s.H + iy) * s.W + ix]
                                                             : 0.0f;
          }
  return cols;
}

TEST(Im2colKernel, ColumnsMatchDefinition) {
  const Shape shapes[] = {
      {2, 1, 5, 6, 3, 1, 1, 1},
      {3, 1, 7, 7, 3, 1, 0, 2},
      {2, 1, 9, 8, 5, 2, 2, 1},
      {1, 1, 4, 4, 3, 1, 3, 1},  // taps entirely in the padding give zero rows
      {3, 1, 7, 5, 1, 2, 0, 1},  // the 1x1 stride-2 path, odd sizes keep their last row/column
      {2, 1, 40, 33, 1, 2, 0, 1},
      {2, 1, 6, 9, 3, 3, 1, 2},
      // stride 2: rows taken four at a time and their ends one by one (the input ends at a
      // guard page, so the pair loads may not read past the last row)
      {2, 1, 9, 20, 3, 2, 1, 1},
      {1, 1, 8, 17, 3, 2, 0, 1},
      {2, 1, 11, 23, 3, 2, 2, 2},
      {1, 1, 5, 9, 2, 2, 0, 1},
      {2, 1, 9, 30, 7, 2, 0, 1},  // seven taps: the last pair load of each row ends at W
      {3, 1, 9, 6, 3, 2, 1, 1},   // rows too short for any pair load
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(convtest::describe(s));
    convtest::Data d(s);
    const auto want = columnsByDefinition(s, d.in.data());
    ov::test::GuardedBuffer in(d.in.size() * 4);
    memcpy(in.data(), d.in.data(), d.in.size() * 4);
    ov::test::GuardedBuffer cols(want.size() * 4);
    convtest::fillNaN(cols.data(), want.size() * 4);
    im2colKernel(in.as<float>(), s.Cin, s.H, s.W, s.k, s.k, s.pad, s.pad, s.stride, s.stride, s.dil,
                 s.dil, s.outH(), s.outW(), cols.as<float>());
    ASSERT_TRUE(ov::test::BytesEqual(want.data(), cols.data(), want.size() * 4));
  }
}

std::vector<float> runIm2col(const Shape& s, const convtest::Data& d, int batch,
                             const KernelHandle* h, bool withBias) {
  const int64_t ws = convIm2colWorkspaceSize(h->threadCount, s.H, s.W, s.Cin, s.outH(), s.outW(),
                                             s.k, s.k, s.stride, s.stride, s.pad, s.pad, s.Cout);
  ov::test::GuardedBuffer work(ws);
  convtest::fillNaN(work.data(), ws);
  std::vector<float> in;
  for (int b = 0; b < batch; ++b) in.insert(in.end(), d.in.begin(), d.in.end());
  ov::test::GuardedBuffer src(in.size() * 4);
  if (!in.empty()) memcpy(src.data(), in.data(), in.size() * 4);
  const size_t n = (size_t)batch * s.Cout * s.outH() * s.outW();
  ov::test::GuardedBuffer out(n * 4 + 4);
  convtest::fillNaN(out.data(), n * 4 + 4);
  convIm2colRun(h, batch, s.Cin, s.H, s.W, s.Cout, s.outH(), s.outW(), s.k, s.k, s.pad, s.pad,
                s.stride, s.stride, s.dil, s.dil, src.as<float>(), d.w.data(),
                withBias ? d.bias.data() : nullptr, work.data(), out.as<float>());
  EXPECT_TRUE(std::isnan(out.as<float>()[n])) << "wrote past the last image";
  return std::vector<float>(out.as<float>(), out.as<float>() + n);
}

::testing::AssertionResult im2colMatches(const Shape& s, const KernelHandle* h, int batch = 2,
                                         bool withBias = true) {
  convtest::Data d(s);
  const auto one = convref::conv(s, d.in.data(), d.w.data(), withBias ? d.bias.data() : nullptr);
  std::vector<float> want;
  for (int b = 0; b < batch; ++b) want.insert(want.end(), one.begin(), one.end());
  const auto got = runIm2col(s, d, batch, h, withBias);
  return ov::test::BytesEqual(want.data(), got.data(), want.size() * 4);
}

// The same sweep as the direct kernels, plus what only im2col takes: dilation, other kernel
// sizes and stride 3. Equality with the reference is also equality with the direct kernels.
TEST(ConvIm2col, MatchesReferenceBitForBit) {
  Pool one(1);
#if defined(__arm__)
  const int chans[][2] = {{1, 1}, {9, 5}, {17, 13}};
  const int sizes[][2] = {{1, 1}, {6, 5}, {17, 19}};
#else
  const int chans[][2] = {{1, 1}, {2, 16}, {3, 12}, {8, 8}, {9, 5}, {13, 17}, {17, 3}};
  const int sizes[][2] = {{1, 1}, {2, 3}, {6, 7}, {16, 17}, {29, 15}};
#endif
  for (int k : {1, 2, 3, 5})
    for (int s : {1, 2, 3})
      for (int dil : {1, 2})
        for (int pad = 0; pad <= k / 2 + 1; ++pad)
          for (const auto& ch : chans)
            for (const auto& hw : sizes) {
              Shape sh{ch[0], ch[1], hw[0], hw[1], k, s, pad, dil};
              const int ek = (k - 1) * dil + 1;
              if (hw[0] + 2 * pad < ek || hw[1] + 2 * pad < ek) continue;
              SCOPED_TRACE(convtest::describe(sh));
              ASSERT_TRUE(im2colMatches(sh, one.h));
            }
}

TEST(ConvIm2col, BiasAndBatchEdges) {
  Pool one(1);
  const Shape s{3, 4, 6, 5, 3, 1, 1, 1};
  EXPECT_TRUE(im2colMatches(s, one.h, 1, false));  // a null bias leaves the product as it is
  EXPECT_TRUE(im2colMatches(s, one.h, 0));         // no image: nothing written
  const Shape pw{5, 3, 7, 6, 1, 1, 0, 1};          // pointwise: the image is the column matrix
  EXPECT_TRUE(im2colMatches(pw, one.h, 3));
}

// Threaded: columns split when Cout <= N, rows when Cout > N, channel ranges for the column
// matrix, and more threads than items (the empty tasks are not issued).
TEST(ConvIm2col, ThreadedEqualsOneThread) {
  const Shape shapes[] = {
      {3, 4, 4, 4, 3, 1, 0, 1},    // Cout 4 = N 4: columns
      {3, 5, 4, 4, 3, 1, 0, 1},    // Cout 5 > N 4: rows
      {1, 1, 2, 1, 1, 1, 0, 1},    // Cout 1, N 2: two of four tasks run
      {2, 7, 9, 11, 3, 2, 1, 2},   // dilated and strided, fewer channels than threads
      {6, 9, 12, 10, 1, 1, 0, 1},  // pointwise
      {17, 13, 19, 23, 5, 1, 2, 1},
  };
#if defined(__arm__)
  const int threadCounts[] = {2, 4};
#else
  const int threadCounts[] = {2, 3, 4, 7, 16};
#endif
  for (int t : threadCounts) {
    Pool pool(t);
    for (const Shape& s : shapes) {
      SCOPED_TRACE(convtest::describe(s) + " threads " + std::to_string(t));
      ASSERT_TRUE(im2colMatches(s, pool.h, 2));
    }
  }
}

TEST(ConvIm2col, WorkspaceSizes) {
  const int64_t S = sgemmWorkspaceSize(1, 8, 64, 27);
  const int64_t L = 4LL * 27 * 64;
  EXPECT_EQ(convIm2colWorkspaceSize(1, 10, 10, 3, 8, 8, 3, 3, 1, 1, 0, 0, 8), S + L);
  EXPECT_EQ(convIm2colWorkspaceSize(4, 10, 10, 3, 8, 8, 3, 3, 1, 1, 0, 0, 8),
            4 * (S + (int64_t)KL_IM2COL_GEMM_RECORD_BYTES + (int64_t)KL_IM2COL_RECORD_BYTES) + L);
  EXPECT_EQ(convIm2colWorkspaceSize(1, 8, 8, 3, 8, 8, 1, 1, 1, 1, 0, 0, 8), S);
  EXPECT_EQ(convIm2colWorkspaceSize(4, 8, 8, 3, 8, 8, 1, 1, 1, 1, 0, 0, 8),
            4 * (S + (int64_t)KL_IM2COL_GEMM_RECORD_BYTES));
  EXPECT_EQ(convIm2colWorkspaceSize(0, 8, 8, 3, 8, 8, 1, 1, 1, 1, 0, 0, 8), 0);
#if defined(__arm__)
  EXPECT_EQ(convIm2colWorkspaceSize(4, 10, 10, 3, 8, 8, 3, 3, 1, 1, 0, 0, 8), 4 * (S + 108) + L);
#endif
}

}  // namespace
