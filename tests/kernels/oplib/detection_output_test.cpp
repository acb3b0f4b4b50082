// DetectionOutput against a brute-force reference of decoding and per-class suppression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kl/detection_output.h"
#include "oplib_test.h"

namespace {

// Settings for one DetectionOutput call. The reference applies top_k and keep_top_k when they are
// zero or more, so -1 leaves them off. A background of -1 yields no rows at all, while another
// value that matches no class index, such as 7 with three classes, excludes none.
struct Params {
  int32_t classes, background, top_k, keep_top_k;
  float nms, conf;
};

// Tensors for N images, P priors and C classes, plus an output with room for R rows. A test fills
// the vectors, calls set() and run(), then reads the row count from outD.dims[2] and the rows from
// out. The rig owns desc and handle, so pass it by reference; a copy would release both a second
// time.
struct Rig {
  uint32_t N, P, C, R;
  std::vector<float> loc, conf, prior;
  TensorDesc locD{}, confD{}, priorD{}, outD{};
  std::vector<float> out;
  DetectionOutputDesc* desc = nullptr;
  KernelHandle* handle = nullptr;

  Rig(uint32_t n, uint32_t p, uint32_t c, uint32_t r) : N(n), P(p), C(c), R(r) {
    // Both inputs run image by image, then prior by prior: four offsets per prior in loc, C
    // interleaved class scores in conf. Zero offsets leave a box at its prior.
    loc.assign(size_t(N) * P * 4, 0.0f);
    conf.assign(size_t(N) * P * C, 0.0f);
    // The corners of all P boxes come first, then P groups of four variances, hence eight values
    // per prior and a second extent of 2 in priorD.
    prior.assign(size_t(P) * 8, 0.1f);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 4 * P, N, &locD);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, C * P, N, &confD);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 4 * P, 2, &priorD);
    kl_tensor_desc_set_3d(KL_DATA_FLOAT32, 7, R, 1, &outD);
    // One row more than R, filled with -9, serves as a guard: a row written past the capacity
    // would change it.
    out.assign(size_t(R) * 7 + 7, -9.0f);
    kl_detection_output_desc_create(&desc);
    kl_handle_create(&handle, 1);
  }
  ~Rig() {
    kl_detection_output_desc_destroy(desc);
    kl_handle_destroy(handle);
  }
  void set(const Params& p) {
    // The library call takes nms ahead of top_k, whereas Params lists both limits before the
    // thresholds, so the order differs here on purpose.
    kl_detection_output_desc_set(desc, p.classes, p.background, p.nms, p.top_k, p.keep_top_k,
                                 p.conf);
  }
  // Writes the four corners; the variances, which start at 4 * P, keep their values.
  void setPrior(uint32_t p, float x0, float y0, float x1, float y1) {
    float* b = &prior[size_t(4) * p];
    b[0] = x0, b[1] = y0, b[2] = x1, b[3] = y1;
  }
  KernelStatus run() {
    return kl_detection_output_forward(handle, desc, &locD, loc.data(), &confD, conf.data(),
                                       &priorD, prior.data(), &outD, out.data());
  }
};

// ---- reference, written from the formulas ----
struct RBox {
  float x0, y0, x1, y1;
};
RBox refDecode(const float* pb, const float* v, const float* o) {
  float pw = pb[2] - pb[0], ph = pb[3] - pb[1];
  float cx = (v[0] * o[0]) * pw + (pb[0] + pb[2]) * 0.5f;
  float cy = (v[1] * o[1]) * ph + (pb[1] + pb[3]) * 0.5f;
  float w = float(std::exp(double(v[2] * o[2])) * pw);
  float h = float(std::exp(double(v[3] * o[3])) * ph);
  return {float(double(cx) - double(w) / 2), float(double(cy) - double(h) / 2),
          float(double(cx) + double(w) / 2), float(double(cy) + double(h) / 2)};
}
// Reversed edges give area 0; without the test, two reversed axes would multiply to a positive
// area.
float refArea(const RBox& b) {
  return (b.x0 > b.x1 || b.y1 < b.y0) ? 0.0f : (b.x1 - b.x0) * (b.y1 - b.y0);
}
// Boxes that are apart or merely touch return 0, so the division is reached only with a positive
// intersection, which implies that both boxes have positive width and height.
float refIou(const RBox& a, const RBox& b) {
  if (b.x0 > a.x1 || a.x0 > b.x1 || a.y1 < b.y0 || b.y1 < a.y0) return 0.0f;
  float iw = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  float ih = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
  return iw * ih / (refArea(a) + refArea(b) - iw * ih);
}
float clamp01(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

// Rows in output order; keep_top_k ties are avoided by the callers (distinct scores).
std::vector<std::vector<float>> reference(const Rig& r, const Params& p) {
  std::vector<std::vector<float>> rows;
  if (p.background == -1) return rows;
  for (uint32_t n = 0; n < r.N; ++n) {
    std::vector<RBox> boxes;
    // Boxes stay unclamped until the rows are built, so suppression measures overlap on the full
    // decoded boxes.
    for (uint32_t q = 0; q < r.P; ++q)
      boxes.push_back(
          refDecode(&r.prior[4 * q], &r.prior[4 * r.P + 4 * q], &r.loc[(size_t(n) * r.P + q) * 4]));
    struct K {
      float s;
      uint32_t c, q;
    };
    std::vector<K> image;
    for (uint32_t c = 0; c < r.C; ++c) {
      if (int32_t(c) == p.background) continue;
      // Brute force: candidate order by repeatedly picking the best remaining (lowest prior
      // on ties), then suppression against everything kept so far.
      std::vector<bool> used(r.P, false);
      std::vector<uint32_t> order;
      for (;;) {
        int best = -1;
        for (uint32_t q = 0; q < r.P; ++q) {
          float s = r.conf[(size_t(n) * r.P + q) * r.C + c];
          if (used[q] || !(s > p.conf)) continue;
          // Strictly greater keeps the earlier index when scores are equal; >= would let the
          // highest prior win.
          if (best < 0 || s > r.conf[(size_t(n) * r.P + best) * r.C + c]) best = int(q);
        }
        if (best < 0) break;
        used[best] = true;
        order.push_back(uint32_t(best));
      }
      // The cut comes before suppression, so candidates that are suppressed later still use up
      // places in top_k.
      if (p.top_k >= 0 && order.size() > size_t(p.top_k)) order.resize(p.top_k);
      std::vector<uint32_t> kept;
      for (uint32_t q : order) {
        bool suppressed = false;
        // Only kept boxes are compared against, so a suppressed box cannot suppress another one.
        for (uint32_t k : kept) suppressed = suppressed || refIou(boxes[q], boxes[k]) > p.nms;
        if (!suppressed) kept.push_back(q);
      }
      for (uint32_t q : kept) image.push_back({r.conf[(size_t(n) * r.P + q) * r.C + c], c, q});
    }
    // The cap covers all classes of one image together. The first sort selects the best scores;
    // the second, being stable, regroups them by class with scores still descending inside a
    // class, which is how the uncapped list is already arranged.
    if (p.keep_top_k >= 0 && image.size() > size_t(p.keep_top_k)) {
      std::vector<K> byScore = image;
      std::stable_sort(byScore.begin(), byScore.end(),
                       [](const K& a, const K& b) { return a.s > b.s; });
      byScore.resize(p.keep_top_k);
      std::stable_sort(byScore.begin(), byScore.end(),
                       [](const K& a, const K& b) { return a.c < b.c; });
      image = byScore;
    }
    for (const K& k : image) {
      const RBox& b = boxes[k.q];
      rows.push_back(
          {float(n), float(k.c), k.s, clamp01(b.x0), clamp01(b.y0), clamp01(b.x1), clamp01(b.y1)});
    }
  }
  return rows;
}

// Boxes start between -0.1 and 0.9 and may end past 1, so clamping is exercised too. Without
// distinctScores the scores are multiples of 1/8 up to 7/8, which forces ties once a class has
// more than eight priors.
void fillRandom(Rig& r, ov::test::Rng& rng, bool distinctScores) {
  for (uint32_t q = 0; q < r.P; ++q) {
    float x = rng.uniform(-0.1f, 0.9f), y = rng.uniform(-0.1f, 0.9f);
    r.setPrior(q, x, y, x + rng.uniform(0.05f, 0.4f), y + rng.uniform(0.05f, 0.4f));
    for (int k = 0; k < 4; ++k) r.prior[4 * r.P + 4 * q + k] = k < 2 ? 0.1f : 0.2f;
  }
  for (float& v : r.loc) v = rng.uniform(-1.0f, 1.0f);
  for (size_t i = 0; i < r.conf.size(); ++i)
    r.conf[i] =
        distinctScores ? rng.uniform(0.0f, 1.0f) : float(rng.next() % 8) / 8.0f;  // many ties
}

TEST(DetectionOutput, MatchesBruteForceSuppression) {
  // One generator feeds all cases in turn, so inserting or reordering a case changes the data of
  // those after it.
  ov::test::Rng rng(7);
  const Params cases[] = {
      {4, 0, -1, -1, 0.45f, 0.3f}, {4, 2, 6, -1, 0.3f, 0.1f}, {3, 0, -1, 5, 0.5f, 0.2f},
      {3, 7, 10, 12, 0.6f, 0.05f}, {5, 1, 3, 4, 0.25f, 0.5f}, {2, -2, -1, -1, 0.7f, 0.1f},
  };
  for (const Params& p : cases)
    for (bool distinct : {false, true}) {
      if (!distinct && p.keep_top_k >= 0) continue;  // equal-score order under the cap is free
      Rig r(3, 60, uint32_t(p.classes), 400);
      fillRandom(r, rng, distinct);
      r.set(p);
      ASSERT_EQ(kl_detection_output_check(r.desc, &r.locD, &r.confD, &r.priorD, &r.outD),
                KL_STATUS_SUCCESS);
      ASSERT_EQ(r.run(), 0u);
      auto ref = reference(r, p);
      ASSERT_EQ(r.outD.dims[2], ref.size()) << p.classes << " " << p.background;
      // The reference does not stop at R, so this bound must hold before out is indexed by
      // reference row; it also keeps the guard index below within the vector.
      ASSERT_LE(ref.size(), r.R);
      for (size_t i = 0; i < ref.size(); ++i)
        for (int k = 0; k < 7; ++k) ASSERT_EQ(r.out[i * 7 + k], ref[i][k]) << i << " " << k;
      EXPECT_EQ(r.out[ref.size() * 7], -9.0f);  // rows past the count untouched
    }
}

TEST(DetectionOutput, EdgeCases) {
  // Two priors of one class that overlap with IoU exactly 0.5 (second box is half the first).
  auto twoBoxes = [](Rig& r) {
    // The intersection is 0.5 * 0.25 = 0.125 and the union 0.25 + 0.125 - 0.125 = 0.25. These
    // values are exact in binary, so the ratio is 0.5 without rounding.
    r.setPrior(0, 0.0f, 0.0f, 0.5f, 0.5f);
    r.setPrior(1, 0.0f, 0.0f, 0.5f, 0.25f);
    // Index 8 is 4 * P for two priors, so this helper fits a rig with P = 2.
    for (int k = 0; k < 8; ++k) r.prior[8 + k] = 0.0f;  // zero variances: boxes are the priors
  };
  {  // overlap equal to the threshold does not suppress; a stricter threshold does
    for (float nms : {0.5f, 0.49f}) {
      Rig r(1, 2, 2, 4);
      twoBoxes(r);
      // Class 1 scores 0.9 at prior 0 and 0.8 at prior 1, so prior 0 is kept first. Prior 1 then
      // stays because 0.5 > 0.5 is false, and goes because 0.5 > 0.49 is true.
      r.conf = {0.0f, 0.9f, 0.0f, 0.8f};
      r.set({2, 0, -1, -1, nms, 0.1f});
      ASSERT_EQ(r.run(), 0u);
      EXPECT_EQ(r.outD.dims[2], nms == 0.5f ? 2u : 1u);
    }
  }
  {  // a score equal to the threshold is no candidate; equal scores: lower prior first
    Rig r(1, 2, 2, 4);
    twoBoxes(r);
    r.conf = {0.0f, 0.5f, 0.0f, 0.5f};
    r.set({2, 0, -1, -1, 0.9f, 0.5f});
    ASSERT_EQ(r.run(), 0u);
    EXPECT_EQ(r.outD.dims[2], 0u);
    // Both scores now pass the threshold and the IoU of 0.5 exceeds 0.3, so one box remains. A
    // ymax of 0.25 would show that prior 1 had won.
    r.set({2, 0, -1, -1, 0.3f, 0.4f});
    ASSERT_EQ(r.run(), 0u);
    ASSERT_EQ(r.outD.dims[2], 1u);
    EXPECT_EQ(r.out[6], 0.5f);  // prior 0's box survived: ymax 0.5
  }
  {  // background -1 decodes nothing; capacity smaller than the count
    Rig r(2, 3, 2, 1);
    // Boxes 0.2 wide at steps of 0.3 leave gaps, so nothing is suppressed.
    for (uint32_t q = 0; q < 3; ++q) r.setPrior(q, 0.3f * q, 0.0f, 0.3f * q + 0.2f, 0.2f);
    r.conf.assign(r.conf.size(), 0.9f);
    r.set({2, -1, -1, -1, 0.5f, 0.1f});
    ASSERT_EQ(r.run(), 0u);
    EXPECT_EQ(r.outD.dims[2], 0u);
    EXPECT_EQ(r.out[0], -9.0f);
    r.set({2, 0, -1, -1, 0.5f, 0.1f});
    ASSERT_EQ(r.run(), 0u);
    // Two images times three priors in class 1 give 6: the count reports all detections even
    // though the output holds one row.
    EXPECT_EQ(r.outD.dims[2], 6u);
    EXPECT_EQ(r.out[1], 1.0f);
    EXPECT_EQ(r.out[7], -9.0f);  // only one row written
  }
  {  // a decoded box leaving the unit square is reported clamped
    Rig r(1, 1, 2, 2);
    r.setPrior(0, 0.2f, 0.2f, 0.6f, 0.6f);
    for (int k = 0; k < 4; ++k) r.prior[4 + k] = k < 2 ? 0.1f : 0.2f;
    // The centre moves to x = 0.44 with width 0.4, giving 0.24 to 0.64. The height offset makes
    // exp(0.2 * ln 2 / 0.2) = 2, so the height is 0.8 around 0.4, reaching from about 0 to 0.8.
    r.loc = {1.0f, 0.0f, 0.0f, float(std::log(2.0) / 0.2)};
    r.conf = {0.0f, 0.9f};
    r.set({2, 0, -1, -1, 0.5f, 0.1f});
    ASSERT_EQ(r.run(), 0u);
    ASSERT_EQ(r.outD.dims[2], 1u);
    EXPECT_NEAR(r.out[3], 0.24f, 1e-6);
    EXPECT_EQ(r.out[4], 0.0f);  // ymin -0.0... clamped
    EXPECT_NEAR(r.out[5], 0.64f, 1e-6);
    EXPECT_NEAR(r.out[6], 0.8f, 1e-6);
  }
  {  // no priors and no images
    Rig r(0, 0, 2, 2);
    r.set({2, 0, -1, -1, 0.5f, 0.1f});
    ASSERT_EQ(r.run(), 0u);
    EXPECT_EQ(r.outD.dims[2], 0u);
  }
}

TEST(DetectionOutput, ChecksAndRefusals) {
  Rig r(1, 4, 3, 4);
  struct Case {
    Params p;
    KernelStatus want;
  };
  // The first entry is the accepted baseline and the others change one value of it. Zero is
  // refused for both limits although -1 is accepted.
  const Case cases[] = {
      {{3, 0, -1, -1, 0.5f, 0.1f}, 0},  {{0, 0, -1, -1, 0.5f, 0.1f}, 7},
      {{3, 0, 0, -1, 0.5f, 0.1f}, 7},   {{3, 0, -1, 0, 0.5f, 0.1f}, 7},
      {{3, 0, -1, -1, 0.0f, 0.1f}, 7},  {{3, 0, -1, -1, 0.5f, 0.0f}, 7},
      {{4, 0, -1, -1, 0.5f, 0.1f}, 7},  // confidence holds 3 classes only
      {{-3, 0, -1, -1, 0.5f, 0.1f}, 7},
  };
  for (const Case& c : cases) {
    r.set(c.p);
    EXPECT_EQ(kl_detection_output_check(r.desc, &r.locD, &r.confD, &r.priorD, &r.outD), c.want);
  }
  // The loop ends with a class count of -3 in the descriptor; restoring valid settings ties the
  // refusals below to the altered argument.
  r.set({3, 0, -1, -1, 0.5f, 0.1f});
  EXPECT_EQ(kl_detection_output_check(nullptr, &r.locD, &r.confD, &r.priorD, &r.outD),
            KL_STATUS_BAD_PARAM);
  TensorDesc bad = r.priorD;
  // The prior tensor needs exactly two rows, corners and variances.
  bad.dims[1] = 3;
  EXPECT_EQ(kl_detection_output_check(r.desc, &r.locD, &r.confD, &bad, &r.outD),
            KL_STATUS_BAD_PARAM);
  bad = r.outD;
  bad.dims[0] = 6;
  EXPECT_EQ(kl_detection_output_check(r.desc, &r.locD, &r.confD, &r.priorD, &bad),
            KL_STATUS_BAD_PARAM);
  // The forward re-tests the sizes it reads: a location tensor for fewer priors, an output
  // whose row capacity exceeds its storage, and a non-float confidence.
  bad = r.locD;
  // Four priors need 16 offsets. The extents are left as they were, so the refusal depends on
  // count.
  bad.count = 4 * 3;
  EXPECT_EQ(
      kl_detection_output_forward(r.handle, r.desc, &bad, r.loc.data(), &r.confD, r.conf.data(),
                                  &r.priorD, r.prior.data(), &r.outD, r.out.data()),
      KL_STATUS_BAD_PARAM);
  bad = r.outD;
  // 100 rows would take 700 values, while count still says 28.
  bad.dims[1] = 100;
  EXPECT_EQ(
      kl_detection_output_forward(r.handle, r.desc, &r.locD, r.loc.data(), &r.confD, r.conf.data(),
                                  &r.priorD, r.prior.data(), &bad, r.out.data()),
      KL_STATUS_BAD_PARAM);
  bad = r.confD;
  bad.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(
      kl_detection_output_forward(r.handle, r.desc, &r.locD, r.loc.data(), &bad, r.conf.data(),
                                  &r.priorD, r.prior.data(), &r.outD, r.out.data()),
      KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(r.out[0], -9.0f);
  EXPECT_EQ(
      kl_detection_output_forward_check(r.handle, r.desc, &r.locD, &r.confD, &r.priorD, nullptr),
      KL_STATUS_BAD_PARAM);
  // Descriptor get and copy.
  DetectionOutputDesc* other = nullptr;
  ASSERT_EQ(kl_detection_output_desc_create(&other), KL_STATUS_SUCCESS);
  // The -1 values show that the getter wrote something: the OR below is 0 only if all four
  // integers are 0.
  int32_t nc = -1, bg = -1, tk = -1, ktk = -1;
  float nms = -1, ct = -1;
  ASSERT_EQ(kl_detection_output_desc_get(other, &nc, &bg, &nms, &tk, &ktk, &ct), KL_STATUS_SUCCESS);
  EXPECT_EQ(nc | bg | tk | ktk, 0);
  EXPECT_EQ(kl_detection_output_desc_copy(r.desc, other), KL_STATUS_SUCCESS);
  // Null may be passed for values the caller does not want.
  ASSERT_EQ(kl_detection_output_desc_get(other, &nc, nullptr, &nms, nullptr, nullptr, &ct),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(nms, 0.5f);
  EXPECT_EQ(ct, 0.1f);
  kl_detection_output_desc_destroy(other);
  EXPECT_EQ(kl_detection_output_desc_destroy(nullptr), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_detection_output_desc_create(nullptr), KL_STATUS_BAD_PARAM);
}

}  // namespace
