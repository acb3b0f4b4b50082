/*
 * Tests overlap suppression and the three proposal decoders built around it. A decoder ranks
 * anchors by score, places them at cell times stride, applies the network's offsets, maps the
 * boxes from the scaled to the working image with clamping, suppresses overlaps and cuts the list.
 * Small grids with hand-computed results fix single rules, and random grids are compared with
 * slower references written here. Those references sort by score alone, so their inputs have
 * distinct scores wherever order matters. Malformed blobs or settings must yield no proposals, and
 * the final tests bound the work and output under a capacity.
 */
#include "ovsdk/detection/ProposalDecoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "kit/pack_builder.h"
#include "ov_test.h"

namespace ovsdk::detection {
namespace {

using protector::ShadowBlob;

// A (1, c, h, w) blob filled by element.
struct Grid {
  // Values are stored channel by channel, then row by row. Cells that a test does not set hold the
  // fill value; with the default of 0 that means no score, and offsets that leave the anchor where
  // it is.
  int c, h, w;
  std::vector<float> v;
  Grid(int c_, int h_, int w_, float fill = 0)
      : c(c_), h(h_), w(w_), v(size_t(c_ * h_ * w_), fill) {}
  // In a 4 x 2 x 2 grid, channel 1, row 1, column 0 is (1 * 2 + 1) * 2 + 0 = 6. Indices are not
  // checked, so callers must stay within c, h and w.
  float& at(int ch, int y, int x) { return v[size_t((ch * h + y) * w + x)]; }
  ShadowBlob blob() const { return ov::kit::MakeBlob({1, c, h, w}, v); }
};

CandidateBox Box(float l, float t, float r, float b, int32_t label = 0) {
  CandidateBox c;
  c.left = l;
  c.top = t;
  c.right = r;
  c.bottom = b;
  c.label = label;
  return c;
}

void ExpectBox(const CandidateBox& b, float l, float t, float r, float bo) {
  EXPECT_FLOAT_EQ(b.left, l);
  EXPECT_FLOAT_EQ(b.top, t);
  EXPECT_FLOAT_EQ(b.right, r);
  EXPECT_FLOAT_EQ(b.bottom, bo);
}

// The anchor has inclusive corners, so (0, 0, 15, 15) is 16 pixels wide, one stride. Neighbouring
// undisturbed anchors therefore touch without overlapping.
DetectorSettings SingleSettings() {
  DetectorSettings s;
  s.rpn_output_count = 1;
  s.stride_x = {16};
  s.stride_y = {16};
  s.anchors = {{{0, 0, 15, 15}}};
  s.rpn_pre_topk = 100;
  s.rpn_aft_topk = 10;
  s.rpn_thres = 0.5f;
  s.rpn_nms = 0.3f;
  return s;
}

// ---- suppression ----

TEST(SuppressNonMaxima, EqualOverlapKeptLabelsApart) {
  // IoU of the first two is exactly 1/3; the third is the first again under another label.
  const std::vector<CandidateBox> c = {Box(0, 0, 9, 9), Box(5, 0, 14, 9), Box(0, 0, 9, 9, 1),
                                       Box(1, 0, 10, 9)};
  // The 42 proves that results are appended. Worked overlaps: boxes 0 and 1 share 5 x 10 = 50 of a
  // union of 150, exactly 1/3, and stay because only a larger overlap suppresses; boxes 0 and 3
  // share 90 of 110.
  std::vector<int32_t> out = {42};
  suppressNonMaxima(c, 4, 1.0f / 3.0f, out, false);
  EXPECT_EQ(out, (std::vector<int32_t>{42, 0, 1, 2}));  // appended; the fourth overlaps 0.8
  out.clear();
  // 1/3 is above 0.33, so box 1 now goes. Box 2 covers box 0 exactly and still stays, because its
  // label differs.
  suppressNonMaxima(c, 4, 0.33f, out, false);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 2}));
  out.clear();
  suppressNonMaxima(c, 0, 0.1f, out, false);
  EXPECT_TRUE(out.empty());
  // Over the smaller box: a box inside another overlaps it fully.
  const std::vector<CandidateBox> nested = {Box(0, 0, 19, 19), Box(5, 5, 8, 8)};
  // The areas are 400 and 16 with 16 shared: 16 / 16 = 1 over the smaller box, but 16 / 400 = 0.04
  // as IoU. At 0.9 only the first measure removes the inner box.
  suppressNonMaxima(nested, 2, 0.9f, out, true);
  EXPECT_EQ(out, (std::vector<int32_t>{0}));
  out.clear();
  suppressNonMaxima(nested, 2, 0.9f, out, false);
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1}));
  out.clear();
  suppressNonMaxima(nested, 99, 0.9f, out, false);  // n past the list: only the list is read
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1}));
}

// Plain reference that takes the list order as the ranking. It calls the library's own overlap
// functions, so it checks the selection logic and not the overlap formulas; FullQuadraticNms below
// computes those itself.
std::vector<int32_t> BruteNms(const std::vector<CandidateBox>& c, float thr, bool over_smaller) {
  std::vector<bool> gone(c.size(), false);
  std::vector<int32_t> keep;
  for (size_t i = 0; i < c.size(); ++i) {
    // A box that was suppressed does not suppress others in turn.
    if (gone[i]) continue;
    keep.push_back(int32_t(i));
    for (size_t j = i + 1; j < c.size(); ++j) {
      if (gone[j] || c[j].label != c[i].label) continue;
      const float o = over_smaller ? boxOverlapMax(c[i], c[j]) : boxIoU(c[i], c[j]);
      if (o > thr) gone[j] = true;
    }
  }
  return keep;
}

TEST(SuppressNonMaxima, AgreesWithBruteForce) {
  ov::test::Rng rng(11);
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + int(rng.next() % 60);
    std::vector<CandidateBox> c;
    for (int i = 0; i < n; ++i) {
      const float l = rng.uniform(0, 50), t = rng.uniform(0, 50);
      CandidateBox b =
          Box(l, t, l + rng.uniform(0, 30), t + rng.uniform(0, 30), int(rng.next() % 2));
      // The boxes are listed in falling score order, the order the suppression expects; neither
      // reference here looks at the score.
      b.score = float(n - i);  // distinct, descending
      c.push_back(b);
    }
    for (bool over : {false, true}) {
      const float thr = rng.uniform(0.1f, 0.7f);
      std::vector<int32_t> out;
      suppressNonMaxima(c, n, thr, out, over);
      EXPECT_EQ(out, BruteNms(c, thr, over)) << round;
    }
  }
}

// The suppression without an early stop: every kept candidate compared with every later
// candidate still in play, the index list compacted after each.
std::vector<int32_t> FullQuadraticNms(const std::vector<CandidateBox>& candidates, float threshold,
                                      bool over_smaller) {
  const size_t count = candidates.size();
  std::vector<int32_t> order(count), out;
  std::vector<float> areas(count);
  for (size_t i = 0; i < count; ++i) {
    const CandidateBox& b = candidates[i];
    order[i] = int32_t(i);
    // Corners are inclusive, hence the + 1. An inverted box can get a zero or negative area, which
    // is kept as it comes.
    areas[i] = (b.right - b.left + 1.0f) * (b.bottom - b.top + 1.0f);
  }
  size_t live = count;
  for (size_t pos = 0; pos < live; ++pos) {
    const size_t i = size_t(order[pos]);
    out.push_back(int32_t(i));
    const CandidateBox& bi = candidates[i];
    // Survivors are moved down within the same list. The write position never passes the read
    // position, so no unread entry is overwritten, and the next round sees just the candidates
    // still in play.
    size_t w = pos + 1;
    for (size_t r = pos + 1; r < live; ++r) {
      const size_t j = size_t(order[r]);
      const CandidateBox& bj = candidates[j];
      bool suppressed = false;
      if (bj.label == bi.label) {
        // Argument order matters for NaN corners: std::min and std::max return their first
        // argument when a comparison with NaN fails, so a NaN in bi carries through and a NaN in
        // bj is passed over. Swapping the operands would change the reference for such boxes.
        const float iw = std::min(bi.right, bj.right) - std::max(bi.left, bj.left) + 1.0f;
        const float ih = std::min(bi.bottom, bj.bottom) - std::max(bi.top, bj.top) + 1.0f;
        // Pairs without a positive intersection, including those where a NaN got through, are
        // never suppressed, not even with a negative threshold.
        if (iw > 0.0f && ih > 0.0f) {
          const float inter = iw * ih;
          const float overlap = over_smaller ? std::max(inter / areas[j], inter / areas[i])
                                             : inter / (areas[i] + areas[j] - inter);
          suppressed = overlap > threshold;
        }
      }
      if (!suppressed) order[w++] = int32_t(j);
    }
    live = w;
  }
  return out;
}

// Boxes that overlap a lot, with now and then an inverted, empty, huge or non-finite corner.
std::vector<CandidateBox> RandomBoxes(ov::test::Rng& rng, int n) {
  // The pool of special corner values. Sides drawn from -3 upward also yield inverted boxes
  // without any of these.
  const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f};
  std::vector<CandidateBox> c;
  for (int i = 0; i < n; ++i) {
    const float l = rng.uniform(0, 40), t = rng.uniform(0, 40);
    CandidateBox b =
        Box(l, t, l + rng.uniform(-3, 30), t + rng.uniform(-3, 30), int(rng.next() % 3));
    // About one box in sixteen gets one corner replaced. The indexing treats left and the three
    // fields after it as an array of four, so it depends on the order and adjacency of the corner
    // fields in CandidateBox.
    if (rng.next() % 16 == 0) (&b.left)[rng.next() % 4] = odd[rng.next() % 6];
    c.push_back(b);
  }
  return c;
}

TEST(SuppressNonMaxima, KeepLimitGivesThePrefixOfTheFullRun) {
  ov::test::Rng rng(17);
  // Includes thresholds at the edges: 1 suppresses no ordinary pair, -0.5 suppresses any
  // intersecting ordinary pair of one label, and NaN suppresses nothing, since a comparison with
  // it is false.
  const float thresholds[] = {0.0f, 0.3f, 0.7f, 1.0f, -0.5f, NAN};
  for (int round = 0; round < 60; ++round) {
    const int n = int(rng.next() % 90);
    const std::vector<CandidateBox> c = RandomBoxes(rng, n);
    for (bool over : {false, true}) {
      const float thr = thresholds[rng.next() % 6];
      const std::vector<int32_t> full = FullQuadraticNms(c, thr, over);
      const size_t kept = full.size();
      // The limits lie around the true count: nothing, half, one less, exact, one more and
      // unlimited. Subtracting (kept > 0) instead of 1 keeps the unsigned value from wrapping when
      // nothing was kept.
      for (size_t limit : {size_t(0), size_t(1), size_t(2), kept / 2, kept - (kept > 0), kept,
                           kept + 1, kNoKeepLimit}) {
        SCOPED_TRACE(testing::Message()
                     << round << " over " << over << " thr " << thr << " limit " << limit);
        std::vector<int32_t> out;
        const uint64_t pairs =
            suppressNonMaxima(c, n, thr, out, over, limit);  // n may be 0: nothing appended
        const size_t want = std::min(limit, kept);
        ASSERT_EQ(out.size(), want);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), full.begin()));
        // Each returned box may cost at most n pair tests. The bound also demands zero tests for a
        // limit of 0, so stopping must save work and not merely shorten the list.
        EXPECT_LE(pairs, uint64_t(want) * uint64_t(n));
      }
    }
  }
}

// ---- single group ----

TEST(DecodeSingleGroup, HandComputedBoxes) {
  DetectorSettings s = SingleSettings();
  // For A anchors a single group has 4A offset channels and 2A score channels, background first.
  // With A = 1 the score that counts is in channel 1.
  Grid off(4, 2, 2), cls(2, 2, 2);
  cls.at(1, 0, 0) = 0.9f;
  cls.at(1, 0, 1) = 0.8f;
  cls.at(1, 1, 0) = 0.5f;  // exactly the threshold: kept
  cls.at(1, 1, 1) = 0.7f;
  cls.at(0, 1, 1) = 5.0f;   // background channel: never read
  off.at(0, 0, 1) = 0.25f;  // dx of cell (x 1, y 0)
  // Scaled 33 x 17, working 65 x 33: v maps to 2v - 1, clamped to [1, 65] x [1, 33].
  const auto out = decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {65, 33, 33, 17});
  // The order follows the scores 0.9, 0.8, 0.7, 0.5. The third box shows the full path: (16, 16,
  // 31, 31) maps to (31, 31, 61, 61), and its bottom is clamped to the working height of 33.
  ASSERT_EQ(out.size(), 4u);
  ExpectBox(out[0], 1, 1, 29, 29);    // anchor (0, 0, 15, 15): left -1 and top -1 clamped
  ExpectBox(out[1], 39, 1, 65, 29);   // shifted by 4: (20, 0, 35, 15)
  ExpectBox(out[2], 31, 31, 61, 33);  // (16, 16, 31, 31)
  ExpectBox(out[3], 1, 31, 29, 33);   // (0, 16, 15, 31)
  EXPECT_FLOAT_EQ(out[0].score, 0.9f);
  EXPECT_FLOAT_EQ(out[3].score, 0.5f);
  for (const CandidateBox& b : out) {
    EXPECT_EQ(b.label, 0);
    EXPECT_EQ(b.orientation, -1);
  }
  // Keeps the two best anchors before any suppression takes place.
  s.rpn_pre_topk = 2;
  EXPECT_EQ(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {65, 33, 33, 17}).size(), 2u);
  s.rpn_pre_topk = -1;  // taken as unsigned: everything
  EXPECT_EQ(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {65, 33, 33, 17}).size(), 4u);
  s.rpn_aft_topk = 3;
  EXPECT_EQ(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {65, 33, 33, 17}).size(), 3u);
  // Unlike the count before suppression, a negative count here means an empty result, the same as
  // zero.
  for (int k : {0, -5}) {
    s.rpn_aft_topk = k;
    EXPECT_TRUE(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {65, 33, 33, 17}).empty());
  }
  s.rpn_aft_topk = 10;
  s.rpn_pre_topk = 0;
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {65, 33, 33, 17}).empty());
}

TEST(DecodeSingleGroup, OrientationOrderAndRunoff) {
  DetectorSettings s = SingleSettings();
  s.rpn_output_orientation = true;
  // One cell with one anchor that passes the threshold, so each case depends on the four
  // orientation values alone.
  Grid off(4, 1, 1), cls(2, 1, 1, 0.9f);
  // The winning channel is translated, not reported directly: channels 0, 1, 2, 3 give
  // orientations 0, 3, 2, 1. In the first case three channels tie at 0.3 and the lowest one wins.
  struct Case {
    float p[4];
    int expected;
  };
  for (const Case& c : {Case{{0.3f, 0.3f, 0.1f, 0.3f}, 0}, Case{{0.1f, 0.5f, 0.1f, 0.2f}, 3},
                        Case{{0.1f, 0.2f, 0.6f, 0.2f}, 2}, Case{{0.1f, 0.1f, 0.1f, 0.6f}, 1}}) {
    Grid orient(4, 1, 1);
    for (int j = 0; j < 4; ++j) orient.at(j, 0, 0) = c.p[j];
    const auto out =
        decodeSingleGroupBlobs(s, {off.blob(), cls.blob(), orient.blob()}, {32, 32, 32, 32});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].orientation, c.expected);
  }
  // Without its third output the decoder gives nothing.
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {32, 32, 32, 32}).empty());

  s.rpn_output_orientation = false;
  // The limits are those of the 32 x 32 scaled image, inclusive: a right side of 32 stays, while
  // 32.5 or a left side of -0.5 drops the box. With the flag off the same box is kept, and the
  // mapping clamps it.
  s.rpn_drop_boxes_runoff_image = true;
  s.anchors = {{{0, 0, 32, 10}}};
  EXPECT_EQ(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {40, 40, 32, 32}).size(), 1u);
  s.anchors = {{{0, 0, 32.5f, 10}}};
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {40, 40, 32, 32}).empty());
  s.anchors = {{{-0.5f, 0, 10, 10}}};
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {40, 40, 32, 32}).empty());
  s.rpn_drop_boxes_runoff_image = false;
  EXPECT_EQ(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, {40, 40, 32, 32}).size(), 1u);
}

TEST(DecodeSingleGroup, HostileShapesGiveNothing) {
  DetectorSettings s = SingleSettings();
  s.anchors = {{{0, 0, 15, 15}, {0, 0, 31, 31}}};  // A = 2: 8 offset and 4 score channels needed
  Grid off8(8, 2, 2), off4(4, 2, 2), cls4(4, 2, 2, 0.9f), cls2(2, 2, 2, 0.9f),
      cls_small(4, 1, 2, 0.9f);
  const DecodeSizes z{64, 64, 64, 64};
  // Control case: matching shapes do give proposals, so the empty results below are due to the one
  // thing changed in each call.
  EXPECT_FALSE(decodeSingleGroupBlobs(s, {off8.blob(), cls4.blob()}, z).empty());
  // Four offset channels cover one anchor but the settings have two. The following calls give too
  // few score channels, then a score grid of 1 x 2 against 2 x 2, then no score blob at all.
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off4.blob(), cls4.blob()}, z).empty());
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), cls2.blob()}, z).empty());
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), cls_small.blob()}, z).empty());
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob()}, z).empty());
  // A blob whose shape claims more values than it holds.
  ShadowBlob lying = cls4.blob();
  // The shape now claims 64 values while the blob holds 16; trusting the shape would read past the
  // data.
  lying.shape = {1, 4, 4, 4};
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), lying}, z).empty());
  // The product is 2^90, which wraps to 0 in 64 bits. A size check done after the multiplication
  // would see a tiny blob and let it through.
  lying.shape = {1, 1 << 30, 1 << 30, 1 << 30};  // a product past 64 bits
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), lying}, z).empty());
  // A scaled side of 1 pixel would divide by zero in the mapping.
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), cls4.blob()}, {64, 64, 1, 64}).empty());
  // Settings without an anchor of four values.
  s.anchors = {{{0, 0, 15}}};
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), cls4.blob()}, z).empty());
  s.anchors = {};
  EXPECT_TRUE(decodeSingleGroupBlobs(s, {off8.blob(), cls4.blob()}, z).empty());
}

// Reference from the definitions: every (x, y, a) with its coordinates kept alongside, sorted
// by score (distinct), the best K decoded and thresholded; RefSingle then suppresses and cuts.
std::vector<CandidateBox> RefSingleCandidates(const DetectorSettings& s, Grid& off, Grid& cls,
                                              const DecodeSizes& z) {
  struct E {
    float score;
    int x, y, a;
  };
  // Face scores start at channel A, after the A background channels, hence A + a in the collection
  // loop.
  const int A = int(s.anchors[0].size());
  std::vector<E> all;
  for (int y = 0; y < off.h; ++y)
    for (int x = 0; x < off.w; ++x)
      for (int a = 0; a < A; ++a) all.push_back({cls.at(A + a, y, x), x, y, a});
  std::sort(all.begin(), all.end(), [](const E& p, const E& q) { return p.score > q.score; });
  // The cast turns a negative count into a huge one, so the minimum leaves the whole list, in line
  // with the decoder's treatment of -1.
  all.resize(std::min(all.size(), size_t(s.rpn_pre_topk)));
  // The mapping 1 + (v - 1) * scale leaves coordinate 1 in place and sends the last scaled
  // coordinate to the last working one. For sides of 65 and 33 the scale is 64 / 32 = 2.
  const float sx = (z.W - 1) / (z.Ws - 1), sy = (z.H - 1) / (z.Hs - 1);
  auto clampTo = [](float v, float hi) { return std::min(std::max(v, 1.0f), hi); };
  std::vector<CandidateBox> kept;
  for (const E& e : all) {
    if (e.score < s.rpn_thres) continue;
    const auto& an = s.anchors[0][size_t(e.a)];
    CandidateBox b = Box(float(e.x * s.stride_x[0]) + an[0], float(e.y * s.stride_y[0]) + an[1],
                         float(e.x * s.stride_x[0]) + an[2], float(e.y * s.stride_y[0]) + an[3]);
    // Offsets apply to the anchor in scaled coordinates, before the mapping. The function is the
    // library's own, so its formula is checked by the hand-computed tests and not by this
    // reference.
    applyBoxDeltas(b, off.at(4 * e.a, e.y, e.x), off.at(4 * e.a + 1, e.y, e.x),
                   off.at(4 * e.a + 2, e.y, e.x), off.at(4 * e.a + 3, e.y, e.x));
    b.left = clampTo(1 + (b.left - 1) * sx, z.W);
    b.right = clampTo(1 + (b.right - 1) * sx, z.W);
    b.top = clampTo(1 + (b.top - 1) * sy, z.H);
    b.bottom = clampTo(1 + (b.bottom - 1) * sy, z.H);
    b.score = e.score;
    kept.push_back(b);
  }
  return kept;
}

std::vector<CandidateBox> RefSingle(const DetectorSettings& s, Grid& off, Grid& cls,
                                    const DecodeSizes& z) {
  const std::vector<CandidateBox> kept = RefSingleCandidates(s, off, cls, z);
  std::vector<CandidateBox> out;
  // The final count limits survivors: boxes removed by suppression do not use up places in it.
  for (int32_t i : BruteNms(kept, s.rpn_nms, false)) {
    if (int(out.size()) < s.rpn_aft_topk) out.push_back(kept[size_t(i)]);
  }
  return out;
}

// Distinct scores in (0, 1) in random order.
std::vector<float> DistinctScores(ov::test::Rng& rng, size_t n) {
  std::vector<float> v(n);
  // For n = 4 the values are 0.125, 0.375, 0.625 and 0.875. Values at even steps stay distinct as
  // floats even for the 196608 scores used below, and the swaps that follow only reorder them.
  for (size_t i = 0; i < n; ++i) v[i] = (float(i) + 0.5f) / float(n);
  for (size_t i = n; i > 1; --i) std::swap(v[i - 1], v[rng.next() % i]);
  return v;
}

// Scores must match exactly because they are copied, not computed, while corners may differ by
// float rounding. A NaN score would fail here even against itself, so inputs with NaN need another
// comparison.
void ExpectSame(const std::vector<CandidateBox>& got, const std::vector<CandidateBox>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ExpectBox(got[i], want[i].left, want[i].top, want[i].right, want[i].bottom);
    EXPECT_EQ(got[i].score, want[i].score) << i;
    EXPECT_EQ(got[i].label, want[i].label) << i;
    EXPECT_EQ(got[i].orientation, want[i].orientation) << i;
  }
}

TEST(DecodeSingleGroup, AgreesWithReferenceOnRandomBlobs) {
  ov::test::Rng rng(5);
  for (int round = 0; round < 20; ++round) {
    DetectorSettings s = SingleSettings();
    s.anchors = {{{-4, -4, 11, 11}, {-12, -12, 27, 27}}};
    // Up to 40 anchors are taken from grids of up to 60, so the first cut sometimes removes
    // candidates and sometimes does not.
    s.rpn_pre_topk = 1 + int(rng.next() % 40);
    s.rpn_aft_topk = 1 + int(rng.next() % 12);
    s.rpn_thres = rng.uniform(0.1f, 0.6f);
    const int A = 2, h = 1 + int(rng.next() % 5), w = 1 + int(rng.next() % 6);
    Grid off(4 * A, h, w), cls(2 * A, h, w);
    rng.fill_floats(off.v.data(), off.v.size(), -0.3f, 0.3f);
    const std::vector<float> sc = DistinctScores(rng, size_t(A * h * w));
    size_t k = 0;
    for (int a = 0; a < A; ++a)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) cls.at(A + a, y, x) = sc[k++];
    // The horizontal and vertical scales differ, about 2 + 1 / (Ws - 1) against 2 - 1 / (Hs - 1),
    // so mixing up the axes would show.
    const DecodeSizes z{float(w * 16 * 2), float(h * 16 * 2), float(w * 16), float(h * 16 + 1)};
    ExpectSame(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, z), RefSingle(s, off, cls, z));
  }
}

// The settings of a pack that leaves every count open: one fix_range scale of 8192 (a 320 x 240
// frame is scaled to 8192 x 6144, a 512 x 384 grid of 16-pixel cells), every anchor decoded
// and kept, nothing suppressed.
const char kOpenCounts[] = R"({"scale": [[8192, 8192]], "resize_type": "fix_range",
    "inputimage_format": "gray", "image_mean": [0, 0, 0], "image_std": [1, 1, 1],
    "stride": [16, 16], "anchors": [[0, 0, 15, 15]],
    "rpn": {"rpn_mod": "proposal", "rpn_pre_topk": 2147483647, "rpn_aft_topk": 2147483647,
            "rpn_thres": 0, "rpn_nms": 1}})";

TEST(DecodeSingleGroup, OpenCountsStopAtTheOutputCapacity) {
  DetectorSettings s;
  ASSERT_TRUE(parseDetectorParametersText(kOpenCounts, &s));
  ov::test::Rng rng(8);
  const int h = 384, w = 512;
  Grid off(4, h, w), cls(2, h, w);
  const std::vector<float> sc = DistinctScores(rng, size_t(h * w));
  // Fills the second channel, the face scores, which begins h * w values into the storage; the
  // background channel stays at 0.
  std::copy(sc.begin(), sc.end(), cls.v.begin() + h * w);
  const DecodeSizes z{320, 240, 8192, 6144};
  const uint32_t capacity = 256;  // the glue's buffer

  // The best 256 anchors, decoded: at an overlap threshold of 1 nothing is suppressed.
  DetectorSettings top = s;
  // Cutting to 256 before suppression gives the same boxes as the full run only because nothing is
  // suppressed at a threshold of 1. It keeps the quadratic reference affordable.
  top.rpn_pre_topk = int32_t(capacity);
  const std::vector<CandidateBox> want = RefSingle(top, off, cls, z);
  ASSERT_EQ(want.size(), capacity);
  // The decoder gets the original open counts plus the capacity, so the limit has to come from the
  // capacity argument.
  ExpectSame(decodeSingleGroupBlobs(s, {off.blob(), cls.blob()}, z, capacity), want);

  // All 196608 proposals: the suppression stops at the capacity after 256 x 255 / 2 pair tests
  // (the whole run would make n (n - 1) / 2, about 1.9e10).
  std::vector<CandidateBox> candidates = RefSingleCandidates(s, off, cls, z);
  ASSERT_EQ(candidates.size(), size_t(h * w));
  std::vector<int32_t> out;
  const uint64_t pairs =
      suppressNonMaxima(candidates, int32_t(candidates.size()), s.rpn_nms, out, false, capacity);
  // 32640 = 0 + 1 + ... + 255, the cost when candidate k is tested against the k boxes already
  // kept and work ends at the 256th.
  EXPECT_EQ(pairs, uint64_t(capacity) * (capacity - 1) / 2);
  std::vector<int32_t> first(capacity);
  std::iota(first.begin(), first.end(), 0);
  EXPECT_EQ(out, first);
}

// ---- multi group ----

DetectorSettings MultiSettings() {
  // No proposal threshold is set: the multi-group decoder uses a fixed score floor of 0.02 in its
  // place. The overlap limit of 0.9 is high enough to leave the first test's boxes alone.
  DetectorSettings s;
  s.rpn_output_count = 2;
  s.stride_x = {16, 32};
  s.stride_y = {16, 32};
  s.anchors = {{{0, 0, 15, 15}}, {{0, 0, 31, 31}}};
  s.rpn_pre_topk = 100;
  s.rpn_aft_topk = 10;
  s.rpn_nms = 0.9f;
  return s;
}

TEST(DecodeMultiGroup, FloorAndTieOrder) {
  DetectorSettings s = MultiSettings();
  Grid cls0(2, 2, 2), off0(4, 2, 2), cls1(2, 1, 1), off1(4, 1, 1);
  cls0.at(1, 0, 0) = 0.019f;  // below the floor: never considered
  cls0.at(1, 0, 1) = 0.6f;
  cls0.at(1, 1, 0) = 0.5f;  // index 1
  cls0.at(1, 1, 1) = 0.5f;  // index 3: equal score, higher index first
  cls1.at(1, 0, 0) = 0.9f;
  // Score blob first, offsets second: the reverse of the single-group decoder, which takes offsets
  // first.
  const std::vector<GroupBlobs> g = {{cls0.blob(), off0.blob()}, {cls1.blob(), off1.blob()}};
  const auto out = decodeMultiGroupBlobs(s, g, {64, 64, 64, 64});
  // Groups compete in one ranking, so group 1's 0.9 comes before group 0's boxes. The working and
  // scaled sizes are equal, so the mapping changes nothing except clamping 0 to 1.
  ASSERT_EQ(out.size(), 4u);
  ExpectBox(out[0], 1, 1, 31, 31);
  ExpectBox(out[1], 16, 1, 31, 15);
  ExpectBox(out[2], 16, 16, 31, 31);
  ExpectBox(out[3], 1, 16, 15, 31);
  for (const CandidateBox& b : out) {
    // This decoder does not pass the network score on; the order of the list is the only trace of
    // it.
    EXPECT_EQ(b.score, 0.0f);
    EXPECT_EQ(b.label, 0);
    EXPECT_EQ(b.orientation, -1);
  }
  // The heap keeps pre_topk x groups entries.
  s.rpn_pre_topk = 1;
  // One entry times two groups leaves room for the two best overall, 0.9 and 0.6.
  EXPECT_EQ(decodeMultiGroupBlobs(s, g, {64, 64, 64, 64}).size(), 2u);
  s.rpn_pre_topk = 100;
  s.rpn_aft_topk = 0;
  EXPECT_TRUE(decodeMultiGroupBlobs(s, g, {64, 64, 64, 64}).empty());
}

TEST(DecodeMultiGroup, SmallBoxSuppressesButIsNotKept) {
  DetectorSettings s = MultiSettings();
  s.stride_x = {4, 0};
  s.stride_y = {4, 0};
  s.anchors = {{{10, 10, 17, 17}}, {{30, 30, 49, 49}}};
  s.rpn_nms = 0.2f;
  Grid cls0(2, 1, 2), off0(4, 1, 2), cls1(2, 1, 1), off1(4, 1, 1);
  cls0.at(1, 0, 0) = 0.9f;  // 8 x 8: too small to keep
  cls0.at(1, 0, 1) = 0.8f;  // doubled to 16 x 16 around (17.5, 13.5): IoU 0.25 with the first
  // The last two offsets are logarithms of the size factors, so log 2 doubles each side: (14, 10,
  // 21, 17) becomes (10, 6, 25, 21).
  off0.at(2, 0, 1) = float(std::log(2.0));
  off0.at(3, 0, 1) = float(std::log(2.0));
  cls1.at(1, 0, 0) = 0.5f;
  const std::vector<GroupBlobs> g = {{cls0.blob(), off0.blob()}, {cls1.blob(), off1.blob()}};
  auto out = decodeMultiGroupBlobs(s, g, {64, 64, 64, 64});
  // The doubled box was suppressed by the 8 x 8 box, which is then dropped for its own size,
  // leaving just the group 1 box. Filtering by size before suppression would return two boxes.
  ASSERT_EQ(out.size(), 1u);
  ExpectBox(out[0], 30, 30, 49, 49);
  s.rpn_nms = 0.3f;  // above the IoU of 0.25: both kept
  out = decodeMultiGroupBlobs(s, g, {64, 64, 64, 64});
  // The two are the doubled box and the group 1 box; the 8 x 8 box is still dropped, as a side
  // must exceed 8.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0].left, 10.0f, 1e-4);
  EXPECT_NEAR(out[0].bottom, 21.0f, 1e-4);
  s.rpn_aft_topk = 1;  // counts kept boxes, not visited ones
  EXPECT_EQ(decodeMultiGroupBlobs(s, g, {64, 64, 64, 64}).size(), 1u);
}

TEST(DecodeMultiGroup, HostileShapesGiveNothing) {
  DetectorSettings s = MultiSettings();
  Grid cls(2, 2, 2, 0.9f), off(4, 2, 2), cls1(1, 1, 1, 0.9f), off1(4, 1, 1),
      cls_grid(2, 1, 2, 0.9f);
  const DecodeSizes z{64, 64, 64, 64};
  // A group whose score blob lacks channel A + a, or whose grid differs, gives no proposals.
  auto out = decodeMultiGroupBlobs(s, {{cls.blob(), off.blob()}, {cls1.blob(), off1.blob()}}, z);
  // Group 1 has one score channel where two are needed and is passed over, while the four cells of
  // group 0 still count. One bad group does not void the others.
  EXPECT_EQ(out.size(), 4u);
  out = decodeMultiGroupBlobs(s, {{cls_grid.blob(), off.blob()}, {cls1.blob(), off1.blob()}}, z);
  EXPECT_TRUE(out.empty());
  // A missing group, unequal anchor counts or too few strides void the whole call, in contrast to
  // a group whose blobs have the wrong shape.
  EXPECT_TRUE(
      decodeMultiGroupBlobs(s, {{cls.blob(), off.blob()}}, z).empty());  // one group missing
  EXPECT_TRUE(
      decodeMultiGroupBlobs(s, {{ShadowBlob({1, 1, 1, 1}), off.blob()}, {cls1.blob(), off1.blob()}},
                            {64, 64, 1, 1})
          .empty());
  s.anchors = {{{0, 0, 15, 15}, {1, 1, 2, 2}}, {{0, 0, 31, 31}}};  // group 1 lacks an anchor
  EXPECT_TRUE(
      decodeMultiGroupBlobs(s, {{cls.blob(), off.blob()}, {cls1.blob(), off1.blob()}}, z).empty());
  s = MultiSettings();
  s.stride_x = {16};
  EXPECT_TRUE(
      decodeMultiGroupBlobs(s, {{cls.blob(), off.blob()}, {cls1.blob(), off1.blob()}}, z).empty());
}

// One anchor of the reference: its score, group, cell, anchor index and best class. The
// multi-group test leaves the class at 0.
struct MultiRef {
  float score;
  int g, x, y, a;
  int cls;
};

// Boxes of the listed entries (already ordered) in the working image.
std::vector<CandidateBox> RefBoxes(const DetectorSettings& s, const std::vector<MultiRef>& e,
                                   std::vector<Grid>& offs, const DecodeSizes& z) {
  // Same mapping as the single-group reference, but stride, anchors and offsets come from each
  // entry's own group. Score, label and orientation are left at their defaults for the caller to
  // fill in.
  const float sx = (z.W - 1) / (z.Ws - 1), sy = (z.H - 1) / (z.Hs - 1);
  auto clampTo = [](float v, float hi) { return std::min(std::max(v, 1.0f), hi); };
  std::vector<CandidateBox> out;
  for (const MultiRef& r : e) {
    const auto& an = s.anchors[size_t(r.g)][size_t(r.a)];
    const float ox = float(r.x * s.stride_x[size_t(r.g)]),
                oy = float(r.y * s.stride_y[size_t(r.g)]);
    CandidateBox b = Box(ox + an[0], oy + an[1], ox + an[2], oy + an[3]);
    Grid& o = offs[size_t(r.g)];
    applyBoxDeltas(b, o.at(4 * r.a, r.y, r.x), o.at(4 * r.a + 1, r.y, r.x),
                   o.at(4 * r.a + 2, r.y, r.x), o.at(4 * r.a + 3, r.y, r.x));
    b.left = clampTo(1 + (b.left - 1) * sx, z.W);
    b.right = clampTo(1 + (b.right - 1) * sx, z.W);
    b.top = clampTo(1 + (b.top - 1) * sy, z.H);
    b.bottom = clampTo(1 + (b.bottom - 1) * sy, z.H);
    out.push_back(b);
  }
  return out;
}

struct RandomGroups {
  DetectorSettings s;
  std::vector<Grid> cls, offs;
  DecodeSizes z{};
  // Blobs are built from the grids at each call, so a test can still edit scores after the groups
  // are made and pass on the edited values.
  std::vector<GroupBlobs> blobs() const {
    std::vector<GroupBlobs> g;
    for (size_t i = 0; i < cls.size(); ++i) g.push_back({cls[i].blob(), offs[i].blob()});
    return g;
  }
};

RandomGroups MakeRandomGroups(ov::test::Rng& rng, int C) {
  RandomGroups r;
  const int G = 2 + int(rng.next() % 2), A = 2;
  r.s.rpn_output_count = G;
  r.s.rpn_pre_topk = 1 + int(rng.next() % 8);
  r.s.rpn_aft_topk = 1 + int(rng.next() % 10);
  r.s.rpn_nms = rng.uniform(0.2f, 0.6f);
  r.s.rpn_thres = rng.uniform(0.1f, 0.5f);
  // A grid has at most 25 cells, so 30 per group, anchor and class always suffices. Drawing from
  // one pool keeps the scores distinct across groups as well, which the common ranking needs.
  std::vector<float> scores = DistinctScores(rng, size_t(G * A * C * 30));
  size_t k = 0;
  for (int g = 0; g < G; ++g) {
    // Strides run 8, 16, 32, and the anchors grow with them, so using the wrong group's stride or
    // anchors moves the boxes.
    const int stride = 8 << g;
    r.s.stride_x.push_back(stride);
    r.s.stride_y.push_back(stride);
    r.s.anchors.push_back({{-2.0f * float(g), -2, float(stride * 2), float(stride * 2)},
                           {0, 0, float(stride), float(stride * 3)}});
    const int h = 1 + int(rng.next() % 5), w = 1 + int(rng.next() % 5);
    Grid c(C * A, h, w), o(4 * A, h, w);
    for (float& v : c.v) v = scores[k++];
    rng.fill_floats(o.v.data(), o.v.size(), -0.4f, 0.4f);
    r.cls.push_back(c);
    r.offs.push_back(o);
  }
  r.z = {100, 80, 64, 48};
  return r;
}

// Keeps the best entries up to the bound, the count per group times the number of groups. A
// negative bound is taken as zero.
std::vector<MultiRef> TopEntries(std::vector<MultiRef> all, int64_t bound) {
  std::sort(all.begin(), all.end(),
            [](const MultiRef& p, const MultiRef& q) { return p.score > q.score; });
  all.resize(size_t(std::min<int64_t>(int64_t(all.size()), std::max<int64_t>(bound, 0))));
  return all;
}

TEST(DecodeMultiGroup, AgreesWithReferenceOnRandomBlobs) {
  ov::test::Rng rng(21);
  for (int round = 0; round < 20; ++round) {
    RandomGroups r = MakeRandomGroups(rng, 2);
    const int A = 2;
    std::vector<MultiRef> all;
    for (int g = 0; g < r.s.rpn_output_count; ++g) {
      Grid& c = r.cls[size_t(g)];
      // Only the face channels; some fall under the floor.
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          for (int a = 0; a < A; ++a) {
            // The low score is written into the grid itself, so the decoder meets it too. These
            // scores repeat, but none passes the floor, so their order does not matter.
            if (rng.next() % 4 == 0) c.at(A + a, y, x) = 0.01f;
            // Compared in double: the float nearest to 0.02 lies slightly below 0.02 and so does
            // not pass.
            if (double(c.at(A + a, y, x)) >= 0.02)
              all.push_back({c.at(A + a, y, x), g, x, y, a, 0});
          }
    }
    const auto top = TopEntries(all, int64_t(r.s.rpn_pre_topk) * r.s.rpn_output_count);
    const auto boxes = RefBoxes(r.s, top, r.offs, r.z);
    std::vector<bool> gone(boxes.size(), false);
    std::vector<CandidateBox> want;
    for (size_t i = 0; i < boxes.size() && int(want.size()) < r.s.rpn_aft_topk; ++i) {
      if (gone[i]) continue;
      // Suppression comes before the size test, so a box too small to be returned still removes
      // its neighbours. Labels play no part here.
      for (size_t j = i + 1; j < boxes.size(); ++j)
        if (boxIoU(boxes[i], boxes[j]) > r.s.rpn_nms) gone[j] = true;
      const CandidateBox& b = boxes[i];
      if (b.right - b.left + 1 > 8 && b.bottom - b.top + 1 > 8) want.push_back(b);
    }
    ExpectSame(decodeMultiGroupBlobs(r.s, r.blobs(), r.z), want);
  }
}

// ---- all in one ----

TEST(DecodeAllInOne, ClassesThresholdsAndLabels) {
  DetectorSettings s = MultiSettings();
  // Anchors starting at 1 with equal image sizes pass through the mapping unchanged, so the
  // expected boxes equal the shifted anchors.
  s.anchors = {{{1, 1, 16, 16}}, {{1, 1, 32, 32}}};
  s.rpn_thres = 0.5f;
  s.rpn_thres_low = 0.35f;
  s.rpn_thres_low2 = 0.05f;
  s.rpn_nms = 0.3f;
  // Each channel is a class with no background. The best class per anchor decides: 0.7 from class
  // 1, 0.6 from class 0 and, in the second group, 0.4 from class 0, which is under 0.5.
  Grid cls0(2, 1, 2), off0(4, 1, 2), cls1(2, 1, 1), off1(4, 1, 1);
  cls0.at(0, 0, 0) = 0.2f;
  cls0.at(1, 0, 0) = 0.7f;
  cls0.at(0, 0, 1) = 0.6f;
  cls0.at(1, 0, 1) = 0.1f;
  cls1.at(0, 0, 0) = 0.4f;
  cls1.at(1, 0, 0) = 0.3f;
  const std::vector<GroupBlobs> g = {{cls0.blob(), off0.blob()}, {cls1.blob(), off1.blob()}};
  const DecodeSizes z{64, 64, 64, 64};
  auto out = decodeAllInOneBlobs(s, g, z);
  ASSERT_EQ(out.size(), 2u);
  ExpectBox(out[0], 1, 1, 16, 16);
  EXPECT_FLOAT_EQ(out[0].score, 0.7f);
  // The label is a constant 1; the winning class is reported as the orientation.
  EXPECT_EQ(out[0].label, 1);
  EXPECT_EQ(out[0].orientation, 1);
  ExpectBox(out[1], 17, 1, 32, 16);
  EXPECT_EQ(out[1].orientation, 0);
  s.equalize_level = 1;  // the low threshold admits the second group's 0.4
  out = decodeAllInOneBlobs(s, g, z);
  // The large box contains the first one, but 256 / 1024 = 0.25 is under the limit of 0.3, so both
  // stay.
  ASSERT_EQ(out.size(), 3u);
  ExpectBox(out[2], 1, 1, 32, 32);
  s.rpn_pre_topk = 1;  // heap of 1 x 2 entries
  EXPECT_EQ(decodeAllInOneBlobs(s, g, z).size(), 2u);
  s.rpn_pre_topk = 100;
  s.rpn_aft_topk = 0;
  EXPECT_TRUE(decodeAllInOneBlobs(s, g, z).empty());
  s.rpn_aft_topk = 10;
  s.rpn_pre_topk = 0;
  EXPECT_TRUE(decodeAllInOneBlobs(s, g, z).empty());
  s.rpn_pre_topk = 100;
  // A class blob of the second group with fewer channels than C x A: that group is skipped.
  Grid thin(1, 1, 1, 0.99f);
  // The score of 0.99 would lead the list if it were read. The two boxes left are those of the
  // first group.
  out = decodeAllInOneBlobs(s, {{cls0.blob(), off0.blob()}, {thin.blob(), off1.blob()}}, z);
  EXPECT_EQ(out.size(), 2u);
}

TEST(DecodeAllInOne, AgreesWithReferenceOnRandomBlobs) {
  ov::test::Rng rng(33);
  for (int round = 0; round < 20; ++round) {
    const int C = 1 + int(rng.next() % 3);
    RandomGroups r = MakeRandomGroups(rng, C);
    r.s.equalize_level = int(rng.next() % 3);
    r.s.rpn_thres_low = r.s.rpn_thres * 0.5f;
    r.s.rpn_thres_low2 = r.s.rpn_thres * 0.25f;
    // Mirrors the choice by equalize_level: 0 takes the main threshold, 1 the low one and any
    // other value the lowest. The three values differ, so picking the wrong level admits other
    // anchors.
    const float t = r.s.equalize_level == 0   ? r.s.rpn_thres
                    : r.s.equalize_level == 1 ? r.s.rpn_thres_low
                                              : r.s.rpn_thres_low2;
    const int A = 2;
    std::vector<MultiRef> all;
    for (int g = 0; g < r.s.rpn_output_count; ++g) {
      Grid& c = r.cls[size_t(g)];
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          for (int a = 0; a < A; ++a) {
            int best = 0;
            // Channel k * A + a holds class k of anchor a. With a strict comparison a tie would go
            // to the lower class.
            for (int k = 1; k < C; ++k)
              if (c.at(k * A + a, y, x) > c.at(best * A + a, y, x)) best = k;
            const float v = c.at(best * A + a, y, x);
            if (v >= t) all.push_back({v, g, x, y, a, best});
          }
    }
    const auto top = TopEntries(all, int64_t(r.s.rpn_pre_topk) * r.s.rpn_output_count);
    auto boxes = RefBoxes(r.s, top, r.offs, r.z);
    for (size_t i = 0; i < boxes.size(); ++i) {
      boxes[i].score = top[i].score;
      boxes[i].label = 1;
      boxes[i].orientation = top[i].cls;
    }
    std::vector<CandidateBox> want;
    // The boxes share label 1, so suppression works across classes: two overlapping boxes compete
    // even when their orientations differ.
    for (int32_t i : BruteNms(boxes, r.s.rpn_nms, false))
      if (int(want.size()) < r.s.rpn_aft_topk) want.push_back(boxes[size_t(i)]);
    ExpectSame(decodeAllInOneBlobs(r.s, r.blobs(), r.z), want);
  }
}

// ---- output capacity ----

// Records the output writes, by the writer's own rule.
size_t Written(const std::vector<CandidateBox>& c) {
  return size_t(std::count_if(c.begin(), c.end(), isWrittenBox));
}

// With a capacity every decoder gives its whole result up to and including the capacity-th
// written record (all of it when it has fewer), non-finite scores (which the output drops)
// among them.
TEST(Decoders, OutputCapacityKeepsAPrefixWithEnoughWrittenRecords) {
  ov::test::Rng rng(44);
  for (int round = 0; round < 30; ++round) {
    RandomGroups r = MakeRandomGroups(rng, 2);
    r.s.rpn_pre_topk = 40;
    r.s.rpn_aft_topk = 1 + int(rng.next() % 30);
    for (Grid& c : r.cls)
      for (float& v : c.v) {
        // One draw decides both cases: about a tenth of the scores become infinite and another
        // tenth NaN.
        const uint32_t k = rng.next() % 10;
        if (k == 0) v = INFINITY;
        if (k == 1) v = NAN;
      }
    // The single-group decoder reuses group 0 of the random set, whose 8 offset and 4 score
    // channels fit its two anchors. The blobs are passed offsets first, as it expects.
    DetectorSettings single = SingleSettings();
    single.anchors = {{{-4, -4, 11, 11}, {-12, -12, 27, 27}}};
    single.rpn_pre_topk = 40;
    single.rpn_aft_topk = r.s.rpn_aft_topk;
    single.rpn_thres = 0.2f;
    using Decode = std::function<std::vector<CandidateBox>(size_t)>;
    const std::vector<GroupBlobs> g = r.blobs();
    const std::vector<ShadowBlob> first = {r.offs[0].blob(), r.cls[0].blob()};
    const std::pair<const char*, Decode> decoders[] = {
        {"single", [&](size_t cap) { return decodeSingleGroupBlobs(single, first, r.z, cap); }},
        {"all in one", [&](size_t cap) { return decodeAllInOneBlobs(r.s, g, r.z, cap); }},
        {"multi", [&](size_t cap) { return decodeMultiGroupBlobs(r.s, g, r.z, cap); }},
    };
    for (const auto& d : decoders) {
      // The unlimited run of the same decoder is the reference, so no rule for ranking non-finite
      // scores has to be restated here.
      const std::vector<CandidateBox> whole = d.second(kNoKeepLimit);
      for (size_t cap : {1, 2, 3, 7}) {
        SCOPED_TRACE(testing::Message() << round << " " << d.first << " capacity " << cap);
        size_t end = 0;
        // Counts forward until enough records would be written. With the pattern dropped, written,
        // dropped, written, a capacity of 1 ends after two boxes and a capacity of 2 after four.
        for (size_t n = 0; end < whole.size() && n < cap; ++end) n += isWrittenBox(whole[end]);
        const std::vector<CandidateBox> got = d.second(cap);
        ASSERT_EQ(got.size(), end);
        // Bit for bit: NaN scores included.
        EXPECT_EQ(0, std::memcmp(got.data(), whole.data(), got.size() * sizeof(CandidateBox)));
        // The shortened list still fills the output: it holds as many written records as the
        // capacity allows, or as many as the whole result has.
        EXPECT_EQ(Written(got), std::min(cap, Written(whole)));
      }
    }
  }
}

}  // namespace
}  // namespace ovsdk::detection
