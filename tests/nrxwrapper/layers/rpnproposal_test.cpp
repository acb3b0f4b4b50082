/*
 * Checks the RpnProposal layer, which turns per-cell scores and box deltas into rows of image
 * index, four corners and score. The first tests cover anchors, score selection, suppression,
 * clipping, logits and parsing on a small one-anchor net: rpnNet builds it, run fills its inputs
 * and returns the rows. The output row count depends on the data, so several tests follow the
 * top's shape and its shapeChanged flag over repeated forwards of one net. The last part chains
 * the layer with ROIPooling and InnerProduct and checks that the later layers follow each change
 * of count.
 */
#include "nrxwrapper/layers/rpnproposal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using hpc::nrxwrapper::AnchorBox;
using hpc::nrxwrapper::RpnProposalParameter;
using nrx_test::EngineNet;
using nrx_test::NetBuilder;

using RpnSettings = std::function<void(caffe::RpnProposalLayerParameter&)>;

// One-anchor proposal net over a W x H map (anchor (1, 1, 16, 16) at stride 16).
NetBuilder rpnNet(uint32_t w, uint32_t h, const RpnSettings& settings, uint32_t images = 1,
                  uint32_t scoreChannels = 2, uint32_t deltaChannels = 4, uint32_t infoChannels = 3,
                  uint32_t deltaWidth = 0) {
  NetBuilder b;
  b.input("scores", {images, scoreChannels, h, w});
  // A deltaWidth of 0 means the same width as the score map; another value lets a test make the
  // two maps disagree.
  b.input("deltas", {images, deltaChannels, h, deltaWidth ? deltaWidth : w});
  b.input("info", {1, infoChannels, 1, 1});
  auto* p = b.layer("rpn", "RpnProposal", {"scores", "deltas", "info"}, {"rois"})
                .mutable_rpn_proposal_param();
  // One ratio and one scale replace the default lists, so there is one anchor per cell and a net
  // needs just 2 score channels and 4 delta channels.
  p->add_anchor_ratios(1.0f);
  p->add_anchor_scales(1);
  // Runs last, so a test can override what was set above. The callback is finished with before
  // this function returns, which lets callers capture locals by reference.
  settings(*p);
  return b;
}

// Values for one forward of a one-anchor net, in row-major cell order. fg must hold one value per
// cell, since run() takes the plane size from its length; a bg that is not empty must be at least
// as long. info is height, width and scale.
struct Inputs {
  std::vector<float> fg;
  std::vector<float> bg;      // zeros when empty
  std::vector<float> deltas;  // zeros when empty
  std::vector<float> info = {64, 64, 1};
};

std::vector<float> run(EngineNet& e, const Inputs& in) {
  hpc::nrxwrapper::Tensor* scores = e.tensor("scores");
  std::vector<float> s(scores->desc.count, 0.0f);
  const size_t plane = in.fg.size();
  // The score blob holds the background plane first and the foreground plane after it. On a 2 x 2
  // map the foreground of cell 1 is therefore s[4 + 1].
  for (size_t i = 0; i < plane; ++i) {
    s[i] = in.bg.empty() ? 0.0f : in.bg[i];
    s[plane + i] = in.fg[i];
  }
  nrx_test::fill(scores, s);
  std::vector<float> d(e.tensor("deltas")->desc.count, 0.0f);
  // May be shorter than the blob: four values on a 2 x 2 map fill just the first plane, the x
  // shifts, and the other deltas stay 0.
  for (size_t i = 0; i < in.deltas.size(); ++i) d[i] = in.deltas[i];
  nrx_test::fill(e.tensor("deltas"), d);
  nrx_test::fill(e.tensor("info"), in.info);
  e.net->forward();
  return nrx_test::values(e.tensor("rois"));
}

// Row of cell (x, y) with zero deltas in a 64 x 64 image.
std::vector<float> cellRow(int x, int y, float score) {
  // The order is image index, x1, y1, x2, y2, score. Cells are 16 pixels apart, so cell (1, 0)
  // gives 17, 1, 33, 17 and touches its neighbour's box at x = 17 without a real overlap.
  return {0.0f, 1.0f + 16 * x, 1.0f + 16 * y, 17.0f + 16 * x, 17.0f + 16 * y, score};
}

// Joins rows into the flat layout that run() returns.
std::vector<float> rows(std::initializer_list<std::vector<float>> list) {
  std::vector<float> out;
  for (const auto& r : list) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TEST(RpnProposalAnchors, StrideSixteenWithDefaultListsGivesTheNineBoxes) {
  const std::vector<AnchorBox> a =
      hpc::nrxwrapper::buildAnchors(16, {0.5f, 1.0f, 2.0f}, {4, 8, 16});
  // Ratios form the outer order and scales the inner one. The boxes are centred on (8, 8), and
  // their sides double with the scale: ratio 0.5 gives 92 x 48, 184 x 96 and 368 x 192, while
  // ratio 2 gives the tall 44 x 88 first.
  const float expected[9][4] = {{-38, -16, 54, 32}, {-84, -40, 100, 56}, {-176, -88, 192, 104},
                                {-24, -24, 40, 40}, {-56, -56, 72, 72},  {-120, -120, 136, 136},
                                {-14, -36, 30, 52}, {-36, -80, 52, 96},  {-80, -168, 96, 184}};
  ASSERT_EQ(a.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(a[i].x1, expected[i][0]) << i;
    EXPECT_EQ(a[i].y1, expected[i][1]) << i;
    EXPECT_EQ(a[i].x2, expected[i][2]) << i;
    EXPECT_EQ(a[i].y2, expected[i][3]) << i;
  }
}

TEST(RpnProposalAnchors, DescriptionWithoutListsUsesTheDefaults) {
  NetBuilder b;
  // Nine default anchors need 2 x 9 = 18 score channels and 4 x 9 = 36 delta channels.
  b.input("s", {1, 18, 2, 2});
  b.input("d", {1, 36, 2, 2});
  b.input("i", {1, 3, 1, 1});
  b.layer("rpn", "RpnProposal", {"s", "d", "i"}, {"rois"});
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  auto* p = static_cast<RpnProposalParameter*>(e.model->getLayerParameterByName("rpn"));
  ASSERT_EQ(p->anchors.size(), 9u);
  // Index 1 is the first ratio with the second scale, so this also pins the order of the list.
  EXPECT_EQ(p->anchors[1].x1, -84.0f);
  // The build-time row count is the test description's post-NMS count.
  EXPECT_EQ(nrx_test::dims(e.tensor("rois")), (std::vector<uint32_t>{1, 1, 6, 300}));
}

// One selection rule on a 2 x 2 map. fg and dx are in row-major cell order, an empty dx means no
// shift, and pre and post are the limits before and after suppression. expected is the flat list
// of rows in output order, so a wrong order fails as well as a wrong set.
struct SelectionCase {
  const char* name;
  std::vector<float> fg;
  std::vector<float> dx;  // per cell
  float score;
  int32_t pre, post;
  float nms;
  std::vector<float> expected;
};

class RpnProposalSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(RpnProposalSelection, RowsFollowScoresLimitsAndSuppression) {
  const SelectionCase& c = GetParam();
  EngineNet e = rpnNet(2, 2, [&](caffe::RpnProposalLayerParameter& p) {
                  p.set_score(c.score);
                  p.mutable_test_desc_param()->set_rpn_pre_nms_top_n(c.pre);
                  p.mutable_test_desc_param()->set_rpn_post_nms_top_n(c.post);
                  p.mutable_test_desc_param()->set_rpn_nms_thresh(c.nms);
                }).build();
  ASSERT_TRUE(e.ok);
  Inputs in;
  in.fg = c.fg;
  in.deltas = c.dx;
  EXPECT_EQ(run(e, in), c.expected);
}

// Cell p1 moved by dx = -1 onto cell p0's box.
const std::vector<float> kOntoFirst = {0, -1, 0, 0};
// Equals cellRow(0, 0) without its score, which withScore appends. A shift of -1 is one box width
// of 16 pixels, so cell p1 moves from x = 17 to x = 1 and lands here exactly.
const std::vector<float> kFirstBox = {0, 1, 1, 17, 17};

std::vector<float> withScore(std::vector<float> box, float s) {
  box.push_back(s);
  return box;
}

// Cells p0 to p3 are (0, 0), (1, 0), (0, 1) and (1, 1). Ties go to the later cell, which is why p3
// comes before p2 in several expected lists. The two overlap cases use identical boxes, whose
// overlap is exactly 1: above 0.7 the weaker box goes, but 1 is not above a threshold of 1, so
// both stay. The case names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpnProposalSelection,
    testing::Values(SelectionCase{"ScoreTestIsStrict",
                                  {0.9f, 0.5f, 0.5f, 0.0f},
                                  {},
                                  0.5f,
                                  6000,
                                  300,
                                  0.7f,
                                  cellRow(0, 0, 0.9f)},
                    SelectionCase{"ZeroForegroundDroppedByDefault",
                                  {0.0f, 0.25f, 0.0f, 0.0f},
                                  {},
                                  0.0f,
                                  6000,
                                  300,
                                  0.7f,
                                  cellRow(1, 0, 0.25f)},
                    SelectionCase{"EqualScoresLaterPositionFirst",
                                  {0.8f, 0.8f, 0.8f, 0.8f},
                                  {},
                                  0.0f,
                                  6000,
                                  300,
                                  0.7f,
                                  rows({cellRow(1, 1, 0.8f), cellRow(0, 1, 0.8f),
                                        cellRow(1, 0, 0.8f), cellRow(0, 0, 0.8f)})},
                    SelectionCase{"PreNmsKeepsTheBest",
                                  {0.1f, 0.4f, 0.3f, 0.2f},
                                  {},
                                  0.0f,
                                  2,
                                  300,
                                  0.7f,
                                  rows({cellRow(1, 0, 0.4f), cellRow(0, 1, 0.3f)})},
                    SelectionCase{"PostNmsTruncates",
                                  {0.1f, 0.4f, 0.3f, 0.2f},
                                  {},
                                  0.0f,
                                  6000,
                                  1,
                                  0.7f,
                                  cellRow(1, 0, 0.4f)},
                    SelectionCase{"LimitsOfZeroOrLessAreOff",
                                  {0.1f, 0.4f, 0.3f, 0.2f},
                                  {},
                                  0.0f,
                                  0,
                                  -1,
                                  0.7f,
                                  rows({cellRow(1, 0, 0.4f), cellRow(0, 1, 0.3f),
                                        cellRow(1, 1, 0.2f), cellRow(0, 0, 0.1f)})},
                    SelectionCase{"OverlapAboveThresholdSuppressed",
                                  {0.5f, 0.9f, 0.1f, 0.1f},
                                  kOntoFirst,
                                  0.0f,
                                  6000,
                                  300,
                                  0.7f,
                                  rows({withScore(kFirstBox, 0.9f), cellRow(1, 1, 0.1f),
                                        cellRow(0, 1, 0.1f)})},
                    SelectionCase{"OverlapEqualToThresholdKept",
                                  {0.5f, 0.9f, 0.1f, 0.1f},
                                  kOntoFirst,
                                  0.0f,
                                  6000,
                                  300,
                                  1.0f,
                                  rows({withScore(kFirstBox, 0.9f), withScore(kFirstBox, 0.5f),
                                        cellRow(1, 1, 0.1f), cellRow(0, 1, 0.1f)})}),
    [](const testing::TestParamInfo<SelectionCase>& i) { return std::string(i.param.name); });

TEST(RpnProposal, BoxesAreClippedToTheImageAndTestedAgainstTheScaledMinimum) {
  auto build = [](int32_t minSize) {
    return rpnNet(2, 2,
                  [minSize](caffe::RpnProposalLayerParameter& p) {
                    p.mutable_test_desc_param()->set_rpn_min_size(minSize);
                  })
        .build();
  };
  Inputs in;
  in.fg = {0.4f, 0.3f, 0.2f, 0.1f};
  in.info = {10, 10, 0.5f};  // height, width, scale
  // The minimum is scaled by the third info value: 16 x 0.5 = 8. Clipping to 1..9 leaves cell (0,
  // 0) a side of 9 counted inclusively, while the other three cells shrink to a side of 1 on at
  // least one axis and are dropped.
  EngineNet e = build(16);   // sides must reach 8
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(run(e, in), (std::vector<float>{0, 1, 1, 9, 9, 0.4f}));

  // Boxes wholly outside are clipped onto the border with sides of 1.
  EngineNet small = build(1);
  ASSERT_TRUE(small.ok);
  // With scale 1 the minimum is 1 x 1 = 1, which even a box reduced to the single point (9, 9)
  // still meets.
  in.info = {10, 10, 1.0f};
  EXPECT_EQ(run(small, in), rows({{0, 1, 1, 9, 9, 0.4f},
                                  {0, 9, 1, 9, 9, 0.3f},
                                  {0, 1, 9, 9, 9, 0.2f},
                                  {0, 9, 9, 9, 9, 0.1f}}));
}

TEST(RpnProposal, LogitsWithoutSoftmaxCompareForegroundWithBackground) {
  EngineNet e = rpnNet(2, 2, [](caffe::RpnProposalLayerParameter& p) {
                  p.set_withoutsoftmax(true);
                  p.set_score(0.5f);  // threshold 0
                }).build();
  ASSERT_TRUE(e.ok);
  Inputs in;
  in.fg = {1.0f, 0.0f, 2.0f, -1.0f};
  in.bg = {1.0f, 1.0f, 1.0f, 1.0f};
  // Foreground minus background is 0, -1, 1 and -2. The cell at exactly 0 is kept, so this
  // comparison includes the threshold, unlike the strict test on probabilities. The rows carry the
  // raw foreground value, 2 and 1, and not the difference.
  EXPECT_EQ(run(e, in), rows({cellRow(0, 1, 2.0f), cellRow(0, 0, 1.0f)}));
}

TEST(RpnProposal, LogitsWithScoreOneAreReportedAndLeaveTheTop) {
  EngineNet e = rpnNet(2, 2, [](caffe::RpnProposalLayerParameter& p) {
                  p.set_withoutsoftmax(true);
                  p.set_score(1.0f);
                  // A count that differs from the default 300 makes it clear below that the top
                  // still has its build-time shape.
                  p.mutable_test_desc_param()->set_rpn_post_nms_top_n(5);
                }).build();
  ASSERT_TRUE(e.ok);
  Inputs in;
  in.fg = {1, 1, 1, 1};
  // Captures the report printed during the forward; the values run() returns are not used here.
  nrx_test::StderrCapture err;
  run(e, in);
  EXPECT_NE(err.text().find("RPN without softmax NOT SUPPORTED score equal 0 or 1.\n"),
            std::string::npos);
  EXPECT_EQ(nrx_test::dims(e.tensor("rois")), (std::vector<uint32_t>{1, 1, 6, 5}));
}

TEST(RpnProposal, OnlyTheFirstImageIsRead) {
  // Built for two images. The blobs are filled by hand because run() writes to the first image's
  // planes alone.
  EngineNet e = rpnNet(
                    2, 2, [](caffe::RpnProposalLayerParameter&) {}, 2)
                    .build();
  ASSERT_TRUE(e.ok);
  // Two images of two planes with four cells each: image 0 has its foreground at 4..7 and image 1
  // at 12..15. The higher scores in image 1 would come first if they were read.
  std::vector<float> s(16, 0.0f);
  s[4] = 0.7f;                                // image 0, foreground, cell p0
  for (int i = 12; i < 16; ++i) s[i] = 0.9f;  // image 1, foreground
  nrx_test::fill(e.tensor("scores"), s);
  nrx_test::fill(e.tensor("deltas"), std::vector<float>(32, 0.0f));
  nrx_test::fill(e.tensor("info"), {64, 64, 1});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("rois")), cellRow(0, 0, 0.7f));
}

TEST(RpnProposal, OutputCountChangesAreFlaggedOnTheTop) {
  EngineNet e = rpnNet(2, 2, [](caffe::RpnProposalLayerParameter& p) {
                  // Three rows at build time, a count that neither input below produces, so the
                  // first forward is already a change.
                  p.mutable_test_desc_param()->set_rpn_post_nms_top_n(3);
                }).build();
  ASSERT_TRUE(e.ok);
  hpc::nrxwrapper::Tensor* rois = e.tensor("rois");
  // These forwards share one net and their order matters: the flag compares a count with the one
  // before it. 3 to 0 and 0 to 2 are changes; 2 to 2 is not, and the flag must be cleared again.
  Inputs none;
  none.fg = {0, 0, 0, 0};
  EXPECT_TRUE(run(e, none).empty());
  EXPECT_EQ(nrx_test::dims(rois), (std::vector<uint32_t>{1, 1, 6, 0}));
  EXPECT_TRUE(rois->shapeChanged);

  Inputs two;
  two.fg = {0.5f, 0.5f, 0, 0};
  EXPECT_EQ(run(e, two).size(), 12u);
  EXPECT_TRUE(rois->shapeChanged);
  EXPECT_EQ(run(e, two).size(), 12u);
  EXPECT_FALSE(rois->shapeChanged);
}

TEST(RpnProposal, NegativePostNmsCountBuildsNoRowsAndLimitsNothing) {
  EngineNet e = rpnNet(2, 2, [](caffe::RpnProposalLayerParameter& p) {
                  p.mutable_test_desc_param()->set_rpn_post_nms_top_n(-5);
                }).build();
  ASSERT_TRUE(e.ok);
  // A negative count cannot be a shape, so the top is built with 0 rows.
  EXPECT_EQ(nrx_test::dims(e.tensor("rois")), (std::vector<uint32_t>{1, 1, 6, 0}));
  Inputs in;
  in.fg = {0.1f, 0.2f, 0.3f, 0.4f};
  // At run time the same setting means no limit: four cells give 4 rows of 6 values.
  EXPECT_EQ(run(e, in).size(), 24u);
}

// Input sizes for a 4 x 3 map with one anchor, which needs 2 score channels, 4 delta channels, 3
// info values and a delta map 4 wide.
struct ShapeCase {
  const char* name;
  uint32_t scoreChannels, deltaChannels, infoChannels, deltaWidth;
};

class RpnProposalShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(RpnProposalShapes, InputsTooSmallForTheAnchorsAreRefused) {
  const ShapeCase& c = GetParam();
  EXPECT_TRUE(nrx_test::refused(rpnNet(
      4, 3, [](caffe::RpnProposalLayerParameter&) {}, 1, c.scoreChannels, c.deltaChannels,
      c.infoChannels, c.deltaWidth)));
}

// Each case makes one of the four sizes one too small and keeps the others valid, so a refusal can
// be traced to a single check.
INSTANTIATE_TEST_SUITE_P(Cases, RpnProposalShapes,
                         testing::Values(ShapeCase{"OneScoreChannel", 1, 4, 3, 4},
                                         ShapeCase{"ThreeDeltaChannels", 2, 3, 3, 4},
                                         ShapeCase{"NarrowDeltaMap", 2, 4, 3, 3},
                                         ShapeCase{"TwoImageValues", 2, 4, 2, 4}),
                         [](const testing::TestParamInfo<ShapeCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(RpnProposalParse, TextFormReadsBothDescriptionsAndTheLists) {
  RpnProposalParameter p;
  // The training block sets the same field, rpn_pre_nms_top_n, to 99 after the test block has set
  // it to 50. Expecting 50 below shows that the training values do not overwrite the test ones.
  // The lists given here must replace the defaults and not extend them.
  p.parseFromTokens(nrx_test::tokens(R"(
    rpn_proposal_param {
      feat_stride: 8  allowed_border: 3  score: 0.25  withOutSoftmax: true
      anchor_scales: 2  anchor_scales: 4  anchor_ratios: 1.0
      test_desc_param {
        rpn_pre_nms_top_n: 50 rpn_post_nms_top_n: 7 rpn_min_size: 4 rpn_nms_thresh: 0.5
      }
      train_desc_param { rpn_pre_nms_top_n: 99 }
    })"));
  EXPECT_EQ(p.feat_stride, 8);
  EXPECT_EQ(p.allowed_border, 3);
  EXPECT_EQ(p.score, 0.25f);
  EXPECT_TRUE(p.withOutSoftmax);
  EXPECT_EQ(p.anchor_scales, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(p.anchor_ratios, (std::vector<float>{1.0f}));
  EXPECT_EQ(p.rpn_pre_nms_top_n, 50);
  EXPECT_EQ(p.rpn_post_nms_top_n, 7);
  EXPECT_EQ(p.rpn_min_size, 4);
  EXPECT_EQ(p.rpn_nms_thresh, 0.5f);

  RpnProposalParameter d;
  // A text with no proposal block leaves the parameter at its defaults.
  d.parseFromTokens(nrx_test::tokens("other { }"));
  EXPECT_EQ(d.feat_stride, 16);
  EXPECT_EQ(d.rpn_pre_nms_top_n, 6000);
  EXPECT_EQ(d.rpn_post_nms_top_n, 300);
  EXPECT_EQ(d.anchor_scales, (std::vector<int32_t>{4, 8, 16}));
  EXPECT_EQ(d.anchor_ratios, (std::vector<float>{0.5f, 1.0f, 2.0f}));
}

}  // namespace

namespace {

// Proposals over a 4 x 4 map pooled from an 8 x 8 feature map and classified:
// RpnProposal -> ROIPooling (2 x 2) -> InnerProduct (3 outputs). No post-NMS limit, so the net
// is prepared for no proposal at all and every count is a change.
NetBuilder regionNet() {
  NetBuilder b;
  b.input("scores", {1, 2, 4, 4});
  b.input("deltas", {1, 4, 4, 4});
  b.input("info", {1, 3, 1, 1});
  b.input("features", {1, 2, 8, 8});
  auto* rpn = b.layer("rpn", "RpnProposal", {"scores", "deltas", "info"}, {"rois"})
                  .mutable_rpn_proposal_param();
  rpn->add_anchor_ratios(1.0f);
  rpn->add_anchor_scales(1);
  // Zero has two effects: the top is built with no rows, and a forward may return as many as the
  // scores give.
  rpn->mutable_test_desc_param()->set_rpn_post_nms_top_n(0);
  auto* pool =
      b.layer("pool", "ROIPooling", {"features", "rois"}, {"pooled"}).mutable_roi_pooling_param();
  pool->set_pooled_h(2);
  pool->set_pooled_w(2);
  // One eighth maps 64 image pixels onto the 8 cells of the feature map.
  pool->set_spatial_scale(0.125f);
  b.layer("fc", "InnerProduct", {"pooled"}, {"out"})
      .mutable_inner_product_param()
      ->set_num_output(3);
  // A region pools to 2 x 2 bins in 2 channels, 8 values, so 3 outputs need 24 weights.
  std::vector<float> w(3 * 8), bias = {0.5f, -0.25f, 1.0f};
  // The weights cycle through -0.3..0.3, which makes the outputs depend on where a value sits. The
  // cast to int comes before the subtraction because i is unsigned and 0 - 3 would wrap around.
  for (size_t i = 0; i < w.size(); ++i) w[i] = 0.1f * float(int(i % 7) - 3);
  b.weights("fc", {w, bias});
  return b;
}

std::vector<float> runRegions(EngineNet& e, const std::vector<float>& fg) {
  std::vector<float> scores(32, 0.0f);
  // The 16 background scores come first. fg must hold 16 values, one for each cell of the 4 x 4
  // map.
  for (size_t i = 0; i < 16; ++i) scores[16 + i] = fg[i];
  nrx_test::fill(e.tensor("scores"), scores);
  nrx_test::fill(e.tensor("deltas"), std::vector<float>(64, 0.0f));
  // The farthest box edge is 17 + 16 x 3 = 65, well inside 80.
  nrx_test::fill(e.tensor("info"), {80, 80, 1});  // no box is clipped
  nrx_test::fill(e.tensor("features"), nrx_test::iota(128));
  e.net->forward();
  return nrx_test::values(e.tensor("out"));
}

std::vector<float> foreground(size_t cells) {
  std::vector<float> fg(16, 0.0f);
  // Steps of 3 around 16 cells do not meet the same cell twice before 16 steps, so the number of
  // positive scores equals cells. Six of them land on 0, 3, 6, 9, 12 and 15. The boxes do not
  // overlap enough to suppress one another, so the proposal count is the same number; the scores
  // fall by 0.05 to give a fixed order.
  for (size_t i = 0; i < cells; ++i) fg[i * 3 % 16] = 0.9f - 0.05f * float(i);
  return fg;
}

TEST(RpnProposalNet, LaterLayersFollowTheProposalCount) {
  EngineNet e = regionNet().build();
  ASSERT_TRUE(e.ok);
  // Zero rows must already build through the whole chain, before a forward has run.
  EXPECT_EQ(nrx_test::dims(e.tensor("pooled")), (std::vector<uint32_t>{2, 2, 2, 0}));
  // Read before the first forward, when there is no region to pool, as the base for the growth
  // check below.
  const uint32_t preparedWorkspace = e.net->workspace.bytes;

  // Three classifier outputs for each proposal.
  EXPECT_EQ(runRegions(e, foreground(2)).size(), 2u * 3);
  EXPECT_EQ(nrx_test::dims(e.tensor("pooled")), (std::vector<uint32_t>{2, 2, 2, 2}));
  EXPECT_EQ(nrx_test::dims(e.tensor("out")), (std::vector<uint32_t>{1, 1, 3, 2}));

  const std::vector<float> second = runRegions(e, foreground(6));
  EXPECT_EQ(nrx_test::dims(e.tensor("rois")), (std::vector<uint32_t>{1, 1, 6, 6}));
  EXPECT_EQ(nrx_test::dims(e.tensor("pooled")), (std::vector<uint32_t>{2, 2, 2, 6}));
  EXPECT_EQ(nrx_test::dims(e.tensor("out")), (std::vector<uint32_t>{1, 1, 3, 6}));
  // ROIPooling keeps one pooled value per output element in the shared workspace.
  EXPECT_GE(e.net->workspace.bytes, 2u * 2 * 2 * 6 * 4);
  EXPECT_GT(e.net->workspace.bytes, preparedWorkspace);

  // A net that sees only the second input computes the same values.
  EngineNet fresh = regionNet().build();
  ASSERT_TRUE(fresh.ok);
  // Exact equality shows that nothing from the earlier run with two proposals leaks into the
  // result after the buffers have grown.
  EXPECT_EQ(runRegions(fresh, foreground(6)), second);

  // Back to fewer proposals: the shapes shrink with them.
  EXPECT_EQ(runRegions(e, foreground(1)).size(), 3u);
  EXPECT_EQ(nrx_test::dims(e.tensor("pooled")), (std::vector<uint32_t>{2, 2, 2, 1}));
}

// A re-initialisation that resets the top to its build-time count, followed by a forward that
// returns to that count, must still tell the next layers: they last saw another count.
TEST(RpnProposalNet, ACountEqualToTheBuildTimeOneAfterAReshapeStillReachesLaterLayers) {
  NetBuilder b = regionNet();
  // Layer 0 is the proposal layer, the first one regionNet adds. Its count is changed from 0 to 4
  // before the build, so the top starts with 4 rows.
  b.description()
      .mutable_layer(0)
      ->mutable_rpn_proposal_param()
      ->mutable_test_desc_param()
      ->set_rpn_post_nms_top_n(4);
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  // Leaves the later layers shaped for 2 regions, a count other than the build-time one.
  runRegions(e, foreground(2));
  EXPECT_EQ(nrx_test::dims(e.tensor("pooled")), (std::vector<uint32_t>{2, 2, 2, 2}));
  // An input flagged as changed, as an earlier dynamic-shape layer leaves it, re-initialises
  // the proposal layer (back to 4 rows) before it runs.
  e.tensor("scores")->shapeChanged = true;
  // The top goes from 2 back to 4 on re-initialisation, and the forward then finds 4 proposals.
  // Comparing with the top's own shape alone would show no change, and pooled would stay at 2.
  runRegions(e, foreground(4));
  e.tensor("scores")->shapeChanged = false;
  EXPECT_EQ(nrx_test::dims(e.tensor("rois")), (std::vector<uint32_t>{1, 1, 6, 4}));
  // The checks go down the chain, since a change that reached ROIPooling could still be lost
  // before InnerProduct.
  EXPECT_EQ(nrx_test::dims(e.tensor("pooled")), (std::vector<uint32_t>{2, 2, 2, 4}));
  EXPECT_EQ(nrx_test::dims(e.tensor("out")), (std::vector<uint32_t>{1, 1, 3, 4}));
}

}  // namespace
