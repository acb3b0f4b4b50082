// Batch-normalisation kernels: both modes against their stated orders, threaded equal to one.
#include <cmath>

#include "kernel_test.h"
#include "kl/bn_kernels.h"

using kgt::Floats;
using kgt::Same;

namespace {

struct Shape {
  int N, C, H, W;
};

// Expected output when mean and variance are given. The multiplier scale / sqrt(var + eps) is
// formed once per channel, then each value goes through subtract, multiply, add in that order.
// Float rounding depends on the order, so regrouping the formula here could change the expected
// values.
std::vector<float> refGiven(const Shape& s, float eps, const std::vector<float>& x,
                            const std::vector<float>& scale, const std::vector<float>& shift,
                            const std::vector<float>& mean, const std::vector<float>& var) {
  const int S = s.H * s.W;
  std::vector<float> y(x.size());
  for (int n = 0; n < s.N; ++n)
    for (int c = 0; c < s.C; ++c) {
      const float f = scale[c] / std::sqrt(var[c] + eps);
      for (int i = 0; i < S; ++i) {
        // Images, then channels, then the S pixels of a plane lie back to back. The cast to size_t
        // makes the whole product use that type instead of int.
        const size_t o = (size_t(n) * s.C + c) * S + i;
        y[o] = shift[c] + (x[o] - mean[c]) * f;
      }
    }
  return y;
}

// Expected output when the statistics come from the batch itself. It needs two full passes over x
// before the output pass, because the squared differences use the finished mean.
std::vector<float> refBatch(const Shape& s, float eps, const std::vector<float>& x,
                            const std::vector<float>& scale, const std::vector<float>& shift) {
  // S4 is the part of a plane that fills groups of four. A 3x3 plane has S = 9 and S4 = 8, leaving
  // one tail value, while a 1x3 plane has S4 = 0 and is all tail.
  const int S = s.H * s.W, S4 = S / 4 * 4;
  const float inv = 1.0f / float(s.N * S);
  std::vector<float> y(x.size()), mean(s.C, 0.0f), var(s.C, 0.0f);
  // Sums one plane in four interleaved partial sums, value i + k going to lane k, and joins them
  // from left to right. Float addition is not associative, so a plain running sum could round
  // differently.
  auto lanes = [&](const float* p, bool square, float m) {
    float l[4] = {0, 0, 0, 0};
    for (int i = 0; i < S4; i += 4)
      for (int k = 0; k < 4; ++k) {
        const float d = square ? p[i + k] - m : p[i + k];
        l[k] = l[k] + (square ? d * d : d);
      }
    return ((l[0] + l[1]) + l[2]) + l[3];
  };
  for (int n = 0; n < s.N; ++n)
    for (int c = 0; c < s.C; ++c) {
      const float* p = x.data() + (size_t(n) * s.C + c) * S;
      if (S4 > 0) mean[c] += lanes(p, false, 0.0f);
      // Tail values are added straight to the channel total after the lane sum of the same image,
      // so the total grows image by image.
      for (int i = S4; i < S; ++i) mean[c] += p[i];
    }
  for (int c = 0; c < s.C; ++c) mean[c] = mean[c] * inv;
  for (int n = 0; n < s.N; ++n)
    for (int c = 0; c < s.C; ++c) {
      const float* p = x.data() + (size_t(n) * s.C + c) * S;
      if (S4 > 0) var[c] += lanes(p, true, mean[c]);
      for (int i = S4; i < S; ++i) var[c] += (p[i] - mean[c]) * (p[i] - mean[c]);
    }
  // From here var no longer holds a variance but the finished multiplier, and eps is added before
  // the root.
  for (int c = 0; c < s.C; ++c) var[c] = scale[c] / std::sqrt(eps + inv * var[c]);
  for (int n = 0; n < s.N; ++n)
    for (int c = 0; c < s.C; ++c)
      for (int i = 0; i < S; ++i) {
        const size_t o = (size_t(n) * s.C + c) * S + i;
        y[o] = (x[o] - mean[c]) * var[c] + shift[c];
      }
  return y;
}

TEST(BatchNorm, BothModesMatchReferenceAndThreadsAgree) {
  // The planes hold 1, 2, 3, 5, 9, 16 and 63 values, which covers tail only, lanes only, and lanes
  // followed by one or three tail values.
  const Shape shapes[] = {{1, 3, 1, 1},  {2, 4, 1, 2}, {1, 2, 1, 3}, {2, 3, 1, 5},
                          {3, 10, 3, 3}, {2, 5, 4, 4}, {1, 2, 7, 9}};
  const float eps = 1e-3f;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(::testing::Message() << s.N << "x" << s.C << "x" << s.H << "x" << s.W);
    const size_t count = size_t(s.N) * s.C * s.H * s.W;
    ov::test::Rng rng(count);
    std::vector<float> x = rng.floats(count, -2.0f, 3.0f), scale = rng.floats(s.C, 0.5f, 2.0f),
                       shift = rng.floats(s.C), mean = rng.floats(s.C),
                       var = rng.floats(s.C, 0.1f, 2.0f);
    const std::vector<float> wantGiven = refGiven(s, eps, x, scale, shift, mean, var);
    const std::vector<float> wantBatch = refBatch(s, eps, x, scale, shift);
    {
      Floats y(count), factor(s.C), bm(s.C), bv(s.C);
      bnGlobalStatsKernel(s.N, s.C, s.H, s.W, eps, x.data(), scale.data(), shift.data(), y.data(),
                          mean.data(), var.data(), factor.data());
      EXPECT_TRUE(Same(wantGiven, y.vec()));
      bnBatchStatsKernel(s.N, s.C, s.H, s.W, eps, x.data(), scale.data(), shift.data(), y.data(),
                         bm.data(), bv.data());
      EXPECT_TRUE(Same(wantBatch, y.vec()));
    }
    // 13 threads exceed the channel count of every shape, so some threads have no channel of their
    // own.
    for (int T : {2, 4, 13}) {
      auto pool = kgt::makePool(T);
      ov::test::GuardedBuffer ws(bnWorkspaceSize(T, s.C));
      float* w = ws.as<float>();
      // The workspace starts with two floats per channel, and the task records follow directly
      // behind them.
      BnTaskRecord* rec = reinterpret_cast<BnTaskRecord*>(w + 2 * s.C);
      Floats y(count);
      bnGlobalStatsKernelMt(pool.get(), T, s.N, s.C, s.H, s.W, eps, x.data(), scale.data(),
                            shift.data(), y.data(), mean.data(), var.data(), w, rec);
      EXPECT_TRUE(Same(wantGiven, y.vec())) << "T=" << T;
      // The batch mode takes both float halves, w and w + C, where the call above was given w
      // alone. It also reuses the same records.
      bnBatchStatsKernelMt(pool.get(), T, s.N, s.C, s.H, s.W, eps, x.data(), scale.data(),
                           shift.data(), y.data(), w, w + s.C, rec);
      EXPECT_TRUE(Same(wantBatch, y.vec())) << "T=" << T;
      if (s.C == 10 && T == 4) {
        // Ten channels over four tasks split as 3, 3, 2, 2, the two left over going to the first
        // tasks. The ranges are half open.
        const int first[4] = {0, 3, 6, 8}, end[4] = {3, 6, 8, 10};
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(rec[k].first, first[k]);
          EXPECT_EQ(rec[k].end, end[k]);
        }
      }
    }
  }
}

TEST(BatchNorm, ConstantChannelAndWorkspaceSize) {
  // 16 values of 2.0: mean 2, variance 0, factor scale / sqrt(eps), every y = shift.
  std::vector<float> x(16, 2.0f), y(16), m(1), v(1);
  const float scale = 3.0f, shift = -1.5f, eps = 1e-4f;
  bnBatchStatsKernel(2, 1, 2, 4, eps, x.data(), &scale, &shift, y.data(), m.data(), v.data());
  // Exact equality holds because the sum 32 and the factor 1/16 are both exact in float.
  EXPECT_EQ(m[0], 2.0f);
  // The variance array returns the multiplier, as in refBatch, not the variance 0.
  EXPECT_EQ(v[0], scale / std::sqrt(eps));
  for (float f : y) EXPECT_EQ(f, shift);
  // One thread needs no task records, only 2 * 10 floats of 4 bytes.
  EXPECT_EQ(bnWorkspaceSize(1, 10), 80u);
  EXPECT_EQ(bnWorkspaceSize(4, 10), 80u + 4 * sizeof(BnTaskRecord));
#if defined(__arm__)
  EXPECT_EQ(sizeof(BnTaskRecord), 60u);
#endif
}

}  // namespace
