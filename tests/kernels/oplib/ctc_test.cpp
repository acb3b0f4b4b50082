// CTC decoding: prefix search against exhaustive enumeration of all paths, the greedy and
// thresholded modes on hand-made frames, markers and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "kl/ctc.h"
#include "oplib_test.h"

namespace {

struct Ctc {
  uint32_t K, B, T;
  TensorDesc mD{}, pD{}, lD{};
  std::vector<float> markers, probs, labels, frames, scores;
  KernelHandle* handle = nullptr;
  Ctc(uint32_t k, uint32_t b, uint32_t t) : K(k), B(b), T(t) {
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, B, T, &mD);
    kl_tensor_desc_set_3d(KL_DATA_FLOAT32, K, B, T, &pD);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, B, T, &lD);
    markers.assign(size_t(B) * T, 1.0f);
    for (uint32_t b = 0; b < B; ++b) markers[b] = -float(T);
    probs.assign(size_t(K) * B * T, 0.0f);
    labels.assign(size_t(B) * T, 7.0f);
    frames.assign(size_t(B) * T, 7.0f);
    scores.assign(size_t(B) * T, 7.0f);
    kl_handle_create(&handle, 1);
  }
  ~Ctc() { kl_handle_destroy(handle); }
  float& p(uint32_t t, uint32_t b, uint32_t k) { return probs[(size_t(t) * B + b) * K + k]; }
  // Frame t of column b puts most of its mass on class k.
  void frame(uint32_t t, uint32_t b, uint32_t k, float mass = 0.7f) {
    for (uint32_t j = 0; j < K; ++j) p(t, b, j) = (1.0f - mass) / float(K - 1);
    p(t, b, k) = mass;
  }
  KernelStatus run(int32_t mode, float thr, bool withExtras = true) {
    return kl_ctc_forward(handle, mode, thr, &mD, markers.data(), &pD, probs.data(), &lD,
                          labels.data(), withExtras ? frames.data() : nullptr,
                          withExtras ? scores.data() : nullptr);
  }
  std::vector<float> column(const std::vector<float>& v, uint32_t b) const {
    std::vector<float> c;
    for (uint32_t t = 0; t < T; ++t) c.push_back(v[size_t(t) * B + b]);
    return c;
  }
};

// Exhaustive: every path of n frames collapses (repeats merged, blanks removed) to a
// labelling; the labelling with the largest summed probability wins.
std::map<std::vector<int>, double> allLabellings(const std::vector<std::vector<float>>& y) {
  const size_t n = y.size(), K = y[0].size();
  std::map<std::vector<int>, double> sum;
  std::vector<size_t> path(n, 0);
  for (;;) {
    double pr = 1.0;
    std::vector<int> lab;
    for (size_t s = 0; s < n; ++s) {
      pr *= y[s][path[s]];
      if (path[s] != 0 && (s == 0 || path[s] != path[s - 1])) lab.push_back(int(path[s]));
    }
    sum[lab] += pr;
    size_t s = 0;
    while (s < n && ++path[s] == K) path[s++] = 0;
    if (s == n) break;
  }
  return sum;
}

TEST(Ctc, PrefixSearchFindsTheMostProbableLabelling) {
  ov::test::Rng rng(11);
  int compared = 0;
  for (uint32_t K = 2; K <= 4; ++K)
    for (uint32_t n = 1; n <= 5; ++n)
      for (int rep = 0; rep < 12; ++rep) {
        Ctc c(K, 1, n);
        std::vector<std::vector<float>> y(n, std::vector<float>(K));
        for (uint32_t s = 0; s < n; ++s) {
          float total = 0.0f;
          for (uint32_t k = 0; k < K; ++k) {
            // Sharp and flat frames both occur; blank sometimes dominates.
            float v = std::exp(rng.uniform(-3.0f, 3.0f));
            y[s][k] = v;
            total += v;
          }
          for (uint32_t k = 0; k < K; ++k) c.p(s, 0, k) = y[s][k] = y[s][k] / total;
        }
        auto all = allLabellings(y);
        std::vector<int> best;
        double bestP = -1.0, second = -1.0;
        for (const auto& [lab, pr] : all) {
          if (pr > bestP)
            second = bestP, bestP = pr, best = lab;
          else if (pr > second)
            second = pr;
        }
        if (bestP - second < 1e-4 * bestP) continue;  // too close for single precision
        ASSERT_EQ(c.run(2, 2.0f), 0u);
        std::vector<float> want(n, -1.0f);
        for (size_t i = 0; i < best.size(); ++i) want[i] = float(best[i]);
        ASSERT_EQ(c.column(c.labels, 0), want) << "K " << K << " n " << n << " rep " << rep;
        ++compared;
      }
  EXPECT_GT(compared, 100);
}

TEST(Ctc, DecodingModesOnMadeFrames) {
  {  // greedy: (0, 2, 2, 0, 2) emits 2 twice, at the better of frames 1 and 2, then at 4
    for (float second : {0.6f, 0.8f}) {
      Ctc c(3, 1, 5);
      const uint32_t lab[] = {0, 2, 2, 0, 2};
      for (uint32_t t = 0; t < 5; ++t) c.frame(t, 0, lab[t]);
      c.frame(2, 0, 2, second);
      ASSERT_EQ(c.run(0, 0.5f), 0u);
      EXPECT_EQ(c.column(c.labels, 0), (std::vector<float>{2, 2, -1, -1, -1}));
      const float f1 = second > 0.7f ? 2.0f : 1.0f;
      EXPECT_EQ(c.labels.size(), 5u);
      EXPECT_EQ(c.frames[0], f1);
      EXPECT_EQ(c.frames[1], 4.0f);
      EXPECT_EQ(c.scores[0], std::max(0.7f, second));
      EXPECT_EQ(c.frames[2], 7.0f);  // not pre-filled
    }
  }
  {  // thresholded runs: all blank emits nothing; no blank emits once at the last frame;
     // a run closes at the next blank frame with that frame's index
    Ctc c(3, 3, 4);
    for (uint32_t t = 0; t < 4; ++t) {
      c.frame(t, 0, 0, 0.9f);
      c.frame(t, 1, t % 2 ? 1 : 2, 0.6f);
    }
    const uint32_t lab[] = {1, 0, 0, 2};
    for (uint32_t t = 0; t < 4; ++t) c.frame(t, 2, lab[t], 0.9f);
    c.p(0, 1, 1) = 0.65f;  // column 1's best over the whole run: class 1 at frame 0
    ASSERT_EQ(c.run(1, 0.5f), 0u);
    EXPECT_EQ(c.column(c.labels, 0), (std::vector<float>{-1, -1, -1, -1}));
    EXPECT_EQ(c.column(c.labels, 1), (std::vector<float>{1, -1, -1, -1}));
    EXPECT_EQ(c.frames[1], 3.0f);
    EXPECT_EQ(c.scores[1], 0.65f);
    EXPECT_EQ(c.column(c.labels, 2), (std::vector<float>{1, 2, -1, -1}));
    EXPECT_EQ(c.frames[2], 1.0f);
    EXPECT_EQ(c.frames[3 + 2], 3.0f);
  }
  {  // prefix search: every frame a confident blank gives no run; all-blank likely (>= 0.5)
     // stops at once; a repeated label needs a blank between
    Ctc c(3, 3, 3);
    for (uint32_t t = 0; t < 3; ++t) {
      c.frame(t, 0, 0, 0.95f);
      c.frame(t, 1, 0, 0.8f);
    }
    const uint32_t lab[] = {2, 0, 2};
    for (uint32_t t = 0; t < 3; ++t) c.frame(t, 2, lab[t], 0.9f);
    ASSERT_EQ(c.run(2, 0.9f), 0u);
    EXPECT_EQ(c.column(c.labels, 0), (std::vector<float>{-1, -1, -1}));
    EXPECT_EQ(c.column(c.labels, 1), (std::vector<float>{-1, -1, -1}));
    // Column 2: the blank frame is confident, so the two runs are decoded apart.
    EXPECT_EQ(c.column(c.labels, 2), (std::vector<float>{2, 2, -1}));
    ASSERT_EQ(c.run(2, 2.0f), 0u);  // one run: the blank frame joins 2 and 2 as two labels
    EXPECT_EQ(c.column(c.labels, 2), (std::vector<float>{2, 2, -1}));
    EXPECT_EQ(c.frames[2], 7.0f);  // mode 2 leaves the frame output alone
  }
}

TEST(Ctc, MarkersSplitColumnsAndBadLengthsStop) {
  {  // column 0: sequences of 2 and 3 frames; column 1 ends at once on a 0 marker
    Ctc c(3, 2, 5);
    const float col0[] = {-2, 1, -3, 1, 1};
    for (uint32_t t = 0; t < 5; ++t) {
      c.markers[t * 2] = col0[t];
      c.markers[t * 2 + 1] = t == 0 ? 0.0f : -1.0f;
      c.frame(t, 0, t == 0 || t == 2 ? 1 : 0);
      c.frame(t, 1, 2);
    }
    ASSERT_EQ(c.run(0, 0.5f), 0u);
    EXPECT_EQ(c.column(c.labels, 0), (std::vector<float>{1, -1, 1, -1, -1}));
    EXPECT_EQ(c.frames[4], 0.0f);  // frame counted from the sequence's first frame
    EXPECT_EQ(c.column(c.labels, 1), (std::vector<float>{-1, -1, -1, -1, -1}));
  }
  {  // -3 followed by four 1.0 frames: refused with 255; later columns stay undecoded
    const float nan = std::nanf("");
    for (float bad : {-3.0f, 2.0f, nan, -1e30f, -0.5f}) {
      Ctc c(2, 3, 5);
      for (uint32_t t = 0; t < 5; ++t)
        for (uint32_t b = 0; b < 3; ++b) c.frame(t, b, 1);
      c.markers[1] = bad;
      testing::internal::CaptureStderr();
      EXPECT_EQ(c.run(0, 0.5f), 255u);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "equence length should be equal\n");
      EXPECT_EQ(c.labels[0], 1.0f);  // column 0 was decoded before
      EXPECT_EQ(c.column(c.labels, 1), std::vector<float>(5, -1.0f));
      EXPECT_EQ(c.column(c.labels, 2), std::vector<float>(5, -1.0f));
    }
  }
  {  // refusals
    Ctc c(3, 2, 4);
    EXPECT_EQ(kl_ctc_check(&c.mD, &c.pD, &c.lD), KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_ctc_check(nullptr, &c.pD, &c.lD), KL_STATUS_BAD_PARAM);
    TensorDesc bad = c.pD;
    bad.dims[1] = 3;
    EXPECT_EQ(kl_ctc_check(&c.mD, &bad, &c.lD), KL_STATUS_BAD_PARAM);
    bad = c.lD;
    bad.dataType = KL_DATA_FLOAT64;
    EXPECT_EQ(kl_ctc_check(&c.mD, &c.pD, &bad), KL_STATUS_BAD_PARAM);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 3, 4, &bad);
    EXPECT_EQ(kl_ctc_check(&c.mD, &c.pD, &bad), KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_ctc_forward_check(c.handle, &c.mD, &c.pD, nullptr), KL_STATUS_BAD_PARAM);
    // An unknown mode decodes nothing and says so; non-float markers are refused unwritten.
    EXPECT_EQ(c.run(3, 0.5f), 1u);
    EXPECT_EQ(c.labels[0], 7.0f);
    bad = c.mD;
    bad.dataType = KL_DATA_FLOAT64;
    EXPECT_EQ(kl_ctc_forward(c.handle, 0, 0.5f, &bad, c.markers.data(), &c.pD, c.probs.data(),
                             &c.lD, c.labels.data(), nullptr, nullptr),
              KL_STATUS_NOT_SUPPORTED);
    // The forward indexes by the probabilities' extents: a mismatching labels tensor is refused.
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 2, 3, &bad);
    EXPECT_EQ(kl_ctc_forward(c.handle, 0, 0.5f, &c.mD, c.markers.data(), &c.pD, c.probs.data(),
                             &bad, c.labels.data(), nullptr, nullptr),
              KL_STATUS_BAD_PARAM);
    EXPECT_EQ(c.labels[0], 7.0f);
  }
}

}  // namespace
