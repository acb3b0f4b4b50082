// The detection pass end to end, with tiny networks in real packs: proposals alone, the scale
// table, equalisation, the second network, the 48x48 stage, the filter and hostile outputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "det_pack.h"
#include "ov_test.h"

namespace ovsdk_test {
namespace {

using ov::kit::Bgr;
using ov::kit::Flat;
using ov::kit::Image;
using ov::kit::PackBuilder;
using ov::kit::Render;
using ov::kit::Square;
using ovsdk::detection::CandidateBox;

void ExpectFace(const DetectedFaceBox& f, int l, int t, int r, int b) {
  EXPECT_EQ(f.left, l);
  EXPECT_EQ(f.top, t);
  EXPECT_EQ(f.right, r);
  EXPECT_EQ(f.bottom, b);
  EXPECT_EQ(f.reserved[0], 0);
  EXPECT_EQ(f.reserved[1], 0);
}

Image SquareImage(uint8_t inside = 255, uint8_t outside = 0, int padding = 0,
                  cv_pixel_format fmt = CV_PIX_FMT_GRAY8) {
  return Render(Square(Flat(outside), 48, 32, 16, 16, Bgr::grey(inside)), fmt, 160, 120, padding);
}

TEST(Detect, BrightSquareIsOneFaceUniformImageNone) {
  Detector d(SinglePack(DetParams(), ProposalNet()));
  ASSERT_TRUE(d.ok);
  EXPECT_FLOAT_EQ(d.det.GetThreshold(), 0.5f);
  for (int padding : {0, 5}) {  // a caller's stride wider than the row is honoured
    SCOPED_TRACE(padding);
    Image img = SquareImage(255, 0, padding);
    const std::vector<DetectedFaceBox> faces = d.detect(img);
    ASSERT_EQ(faces.size(), 1u);
    ExpectFace(faces[0], 48, 32, 63, 47);
    EXPECT_NEAR(faces[0].score, 1.0f / (1.0f + std::exp(-10.0f)), 1e-5);
    EXPECT_EQ(faces[0].label, 0);
    EXPECT_EQ(faces[0].orientation, -1);
  }
  Image flat = Render(Flat(100), CV_PIX_FMT_GRAY8, 160, 120);
  EXPECT_TRUE(d.detect(flat).empty());
  // A BGR frame is converted to the network's grey.
  Image bgr = SquareImage(255, 0, 0, CV_PIX_FMT_BGR888);
  ASSERT_EQ(d.detect(bgr).size(), 1u);
}

TEST(Detect, CapacityTruncatesToTheBestFaces) {
  Detector d(SinglePack(DetParams(), ProposalNet()));
  ASSERT_TRUE(d.ok);
  auto scene =
      Square(Square(Square(Flat(0), 0, 0, 16, 16, Bgr::grey(200)), 48, 32, 16, 16, Bgr::grey(255)),
             96, 64, 16, 16, Bgr::grey(230));
  Image img = Render(scene, CV_PIX_FMT_GRAY8, 160, 120);
  ASSERT_EQ(d.detect(img).size(), 3u);
  const std::vector<DetectedFaceBox> two = d.detect(img, 2);
  ASSERT_EQ(two.size(), 2u);
  ExpectFace(two[0], 48, 32, 63, 47);
  ExpectFace(two[1], 96, 64, 111, 79);
  // The square at the origin is clamped to the mapping's first pixel.
  const std::vector<DetectedFaceBox> all = d.detect(img);
  ExpectFace(all[2], 1, 1, 15, 15);
  EXPECT_TRUE(d.detect(img, 0).empty());
}

TEST(Detect, EmptyScaleListAndUnsupportedInputFindNothing) {
  Detector none(SinglePack(DetParams("", "[]"), ProposalNet()));
  ASSERT_TRUE(none.ok);
  Image img = SquareImage();
  EXPECT_TRUE(none.detect(img).empty());
  // A network format the input conversion cannot fill ends the pass with no face.
  Detector bgra(SinglePack(DetParams("", R"([[0, 100000]])", "none", "bgra"), ProposalNet()));
  ASSERT_TRUE(bgra.ok);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(bgra.detect(img).empty());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("The imagetype of model is not supported."),
            std::string::npos);
}

// Every cell of a uniform bright image is a face; the distinct corners of the faces count the
// proposal network's grid columns and rows, ceil((side - 16) / 16) + 1, so the grid shows the
// size of the image the network saw.
struct ScaleRow {
  const char* resize;
  const char* scale;
  const char* format;
  cv_pixel_format image_format;
  int w, h;
  int cols, rows;
};

TEST(Detect, ScaleTableSetsTheNetworkInputSize) {
  const ScaleRow rows[] = {
      {"fix_width", "[[0, 320]]", "gray", CV_PIX_FMT_GRAY8, 640, 480, 20, 15},     // 320 x 240
      {"default", "[[240, 1000]]", "gray", CV_PIX_FMT_GRAY8, 640, 480, 40, 30},    // ratio 1
      {"fix_range", "[[240, 1000]]", "gray", CV_PIX_FMT_GRAY8, 640, 480, 20, 15},  // 320 x 240
      {"fix_range", "[[240, 1000]]", "gray", CV_PIX_FMT_GRAY8, 160, 120, 20, 15},  // enlarged
      {"default", "[[240, 200]]", "gray", CV_PIX_FMT_GRAY8, 160, 120, 13, 10},  // capped: 200 x 150
      {"fix_width", "[[0, 321]]", "gray", CV_PIX_FMT_GRAY8, 642, 482, 21, 16},  // 321 x 241
      {"fix_width", "[[0, 321]]", "nv21", CV_PIX_FMT_NV21, 642, 482, 20, 15},   // even: 320 x 240
      {"none", "[[0, 1]]", "gray", CV_PIX_FMT_GRAY8, 321, 241, 21, 16},         // odd kept
      {"bogus", "[[5, 5]]", "gray", CV_PIX_FMT_GRAY8, 160, 120, 10, 8},         // same size
  };
  for (const ScaleRow& row : rows) {
    SCOPED_TRACE(std::string(row.resize) + " " + row.scale + " " + row.format + " " +
                 std::to_string(row.w));
    const int channels = std::string(row.format) == "nv21" ? 3 : 1;
    Detector d(SinglePack(DetParams("", row.scale, row.resize, row.format, 5000),
                          ProposalNet(20.0f / 255.0f, -10.0f, channels)));
    ASSERT_TRUE(d.ok);
    Image img = Render(Flat(255), row.image_format, row.w, row.h);
    const std::vector<DetectedFaceBox> faces = d.detect(img, 5000);
    std::set<int> lefts, tops;
    for (const DetectedFaceBox& f : faces) {
      lefts.insert(f.left);
      tops.insert(f.top);
      EXPECT_TRUE(f.left >= 0 && f.right <= row.w && f.top >= 0 && f.bottom <= row.h);
    }
    EXPECT_EQ(faces.size(), size_t(row.cols * row.rows));
    EXPECT_EQ(int(lefts.size()), row.cols);
    EXPECT_EQ(int(tops.size()), row.rows);
  }
}

TEST(Detect, LaterScaleEntryFindsWhatTheFirstMisses) {
  // At 32 x 24 the square covers a fifth of a cell and scores nothing; at full size it is found.
  Detector d(SinglePack(DetParams("", "[[0, 32], [0, 160], [0, 80]]", "fix_width"), ProposalNet()));
  ASSERT_TRUE(d.ok);
  Image img = SquareImage();
  const std::vector<DetectedFaceBox> faces = d.detect(img);
  ASSERT_EQ(faces.size(), 1u);
  ExpectFace(faces[0], 48, 32, 63, 47);
}

// Per-image equalisation needs a "filter" object (without one the whole image is equalised
// once, on a copy); every box passes the filter directly.
TEST(Detect, NoneEqualisesTheCallersBufferInPlace) {
  const std::string eq =
      R"("equalize_hist": true, "equalize_threshold": 60, "filter": {"det_thres_high": -1})";
  for (const char* resize : {"none", "bogus"}) {
    SCOPED_TRACE(resize);
    PackBuilder b = SinglePack(DetParams(eq, "[[0, 1]]", resize), ProposalNet());
    b.caffe("filter", FilterNet(0));
    Detector d(b);
    ASSERT_TRUE(d.ok);
    Image img = SquareImage(40, 20);
    const std::vector<uint8_t> before = img.bytes;
    d.detect(img);
    if (std::string(resize) == "none") {
      // Background 20 is the darkest level (0); the square's 40 maps to 256 * 255 / 19200.
      EXPECT_EQ(img.bytes[0], 0);
      EXPECT_EQ(img.row(40)[50], 3);
    } else {
      EXPECT_EQ(img.bytes, before);  // the resized copy is equalised, not the caller's frame
    }
  }
}

// A mean at the threshold is not dark; one below it is, and (the second threshold defaulting to
// the first) very dark. Without a "filter" object the whole image is equalised on a copy.
TEST(Detect, EqualisationThresholdsAreStrict) {
  for (int threshold : {20, 21}) {
    Detector d(SinglePack(
        DetParams(R"("equalize_hist": true, "equalize_threshold": )" + std::to_string(threshold)),
        ProposalNet()));
    ASSERT_TRUE(d.ok);
    Image img = Render(Flat(20), CV_PIX_FMT_GRAY8, 160, 120);
    d.detect(img);
    EXPECT_EQ(d.det.settings().equalize_level, threshold == 21 ? 2 : 0);
    EXPECT_EQ(img.bytes[0], 20);
  }
}

// ---- second network ----

const std::string kDetJson =
    R"("det": {"det_mod": "detnet", "shared_rpn_layer": "pool16", "det_thres": 0.3,
       "det_nms": 0.5, "detection_stds": [0.1, 0.1, 0.2, 0.2]})";

// Class 1 offsets: dx 2.8125 x 0.1 (a shift of 4.5 on a 16-pixel box), dy -1.5625 x 0.1
// (-2.5), dw ln(1.5) / 0.2 (width 24); classes 0 and 2 get offsets that would show.
std::vector<float> DetOffsets() {
  return {3, 3, 3, 3, 2.8125f, -1.5625f, std::log(1.5f) / 0.2f, 0, -3, -3, -3, -3};
}

TEST(Detect, SecondNetworkRescoresAndMovesBoxes) {
  PackBuilder b = SinglePack(DetParams(kDetJson), ProposalNet());
  b.caffe("detnet", DetNet(DetOffsets()));
  Detector d(b);
  ASSERT_TRUE(d.ok);
  EXPECT_FLOAT_EQ(d.det.GetThreshold(), 0.3f);
  // Two frame sizes: the shared cell map changes shape and the second network follows it.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Image img = Render(Square(Flat(0), 48 * scale, 32 * scale, 16, 16, Bgr::grey(255)),
                       CV_PIX_FMT_GRAY8, 160 * scale, 120 * scale);
    const std::vector<DetectedFaceBox> faces = d.detect(img);
    ASSERT_EQ(faces.size(), 1u);
    // Centre (55.5, 39.5) + (4.5, -2.5); width 24, height 16: (48.5, 29.5, 71.5, 44.5).
    ExpectFace(faces[0], 48 * scale, 29 + 32 * (scale - 1), 71 + 48 * (scale - 1),
               44 + 32 * (scale - 1));
    EXPECT_NEAR(faces[0].score, 1.0f, 1e-5);  // class 1, although class 0 scores 1.5
    EXPECT_EQ(faces[0].label, 1);
    EXPECT_EQ(faces[0].orientation, 0);
  }
}

// ---- 48x48 stage ----

// Means and stds at positions 1, 3, 5, 7; the others would ruin the box if read.
std::string CropMeanStd() {
  return MeanStd({100, 0.05f, 100, -0.1f, 100, 0, 100, std::log(13.0f / 15.0f)},
                 {100, 2, 100, 1, 100, 0.5f, 100, 1});
}

PackBuilder CropPack(const std::vector<float>& offsets, const std::string& extra = "") {
  PackBuilder b = SinglePack(DetParams(extra), ProposalNet());
  b.caffe("face_deploy_x48_bbox", CropNet(offsets))
      .custom("stage2_parameters", R"({"score_threshold": [0, 0, 0.5], "image_means": [0, 0, 0],
          "nms_threshold": 0.6, "overlap_threshold": 0.5})")
      .custom("stage2_mean_std", CropMeanStd());
  return b;
}

TEST(Detect, CropStageRescoresAndMovesBoxes) {
  // d0 0.05 -> dx 0.15 (2.25 on w 15), d1 0 -> dy -0.1 (-1.5), d2 2 ln 1.2 -> width 18,
  // dh ln(13/15) -> height 13: centre (57.75, 38), box (48.75, 31.5, 66.75, 44.5).
  Detector d(CropPack({9, 9, 9, 9, 0.05f, 0, 2 * std::log(1.2f), 0}));
  ASSERT_TRUE(d.ok);
  EXPECT_FLOAT_EQ(d.det.GetThreshold(), 0.6f);
  Image img = SquareImage();
  std::vector<DetectedFaceBox> faces = d.detect(img);
  ASSERT_EQ(faces.size(), 1u);
  ExpectFace(faces[0], 48, 31, 66, 44);
  EXPECT_NEAR(faces[0].score, 1.0f, 1e-5);  // the white 15 x 15 crop
  // A grey square whose crop scores 150 / 255 passes the proposal threshold but the stage's
  // 0.6: dropped.
  Image grey = SquareImage(150);
  EXPECT_TRUE(d.detect(grey).empty());
}

// ---- open counts ----

// Every cell a proposal and nothing suppressed: every count of the proposal stage left open.
std::string OpenCountParams(const std::string& scale, const std::string& resize,
                            const std::string& format) {
  return R"({"scale": )" + scale + R"(, "resize_type": ")" + resize +
         R"(", "inputimage_format": ")" + format +
         R"(", "image_mean": [0, 0, 0], "image_std": [1, 1, 1], "stride": [16, 16],
    "anchors": [[0, 0, 15, 15]],
    "rpn": {"rpn_mod": "proposal", "rpn_pre_topk": 2147483647, "rpn_aft_topk": 2147483647,
            "rpn_thres": 0, "rpn_nms": 1}})";
}

// Proposals that are the output stop at its capacity; proposals that a later stage rescores do
// not: here the 48x48 stage keeps only the bright square, which the proposal network (scoring
// dark cells highest) ranks last of the 80 cells. The stop itself does not show in the faces
// (the writer ends at the same record); the decoders' own tests see it.
TEST(Detect, OnlyProposalsThatAreTheOutputStopAtItsCapacity) {
  const TinyNet dark_first = ProposalNet(-20.0f / 255.0f, 2.416f);
  const std::string params = OpenCountParams("[[0, 1]]", "none", "gray");
  PackBuilder crops = SinglePack(params, dark_first);
  crops.caffe("face_deploy_x48_bbox", CropNet(std::vector<float>(8, 0.0f)))
      .custom("stage2_parameters", R"({"score_threshold": [0, 0, 0.5], "nms_threshold": 0.6,
          "overlap_threshold": 0.5})")
      .custom("stage2_mean_std", MeanStd(std::vector<float>(8, 0), std::vector<float>(8, 1)));
  struct Row {
    const char* name;
    PackBuilder pack;
    size_t faces;
  };
  const Row rows[] = {{"proposals only", SinglePack(params, dark_first), 80},
                      {"48x48 stage after them", crops, 1}};
  for (const Row& row : rows) {
    Detector d(row.pack);
    ASSERT_TRUE(d.ok);
    Image img = SquareImage();
    const std::vector<DetectedFaceBox> whole = d.detect(img, 1000);
    ASSERT_EQ(whole.size(), row.faces) << row.name;
    for (uint32_t capacity : {1u, 2u, 79u}) {
      SCOPED_TRACE(std::string(row.name) + " capacity " + std::to_string(capacity));
      const std::vector<DetectedFaceBox> faces = d.detect(img, capacity);
      ASSERT_EQ(faces.size(), std::min<size_t>(capacity, whole.size()));
      EXPECT_EQ(0, std::memcmp(faces.data(), whole.data(), faces.size() * sizeof faces[0]));
    }
  }
}

// A three-channel 8192 x 6144 input is 576 MiB, more than a network may hold (512 MiB): the
// pass ends with no face, as the refused run would end it, before the 151 MB scaled frame and
// the input are made. A size within the bound runs.
TEST(Detect, InputOverTheNetworkBoundIsRefusedBeforeScaling) {
  const TinyNet bgr_net = ProposalNet(20.0f / 255.0f, -10.0f, 3);
  Image img = SquareImage(255, 0, 0, CV_PIX_FMT_BGR888);
  Detector small(SinglePack(OpenCountParams("[[240, 320]]", "fix_range", "bgr"), bgr_net));
  ASSERT_TRUE(small.ok);
  EXPECT_EQ(small.detect(img).size(), 256u);  // 300 cells at 320 x 240, the first 256 kept

  // Measured in a child, whose peak starts at its own resident size; the detector is made there
  // too, with any threads its engine starts.
  const PackBuilder huge =
      SinglePack(OpenCountParams("[[8192, 8192]]", "fix_range", "bgr"), bgr_net);
  auto refused = [&] {
    Detector d(huge);
    return d.ok ? int(d.detect(img).size()) : -1;
  };
  const ov::test::ChildRun r = ov::test::RunInChild(refused);
  if (!r.ran) {
    EXPECT_EQ(0, refused());
    GTEST_SKIP() << "no child process to measure the resident size in";
  }
  EXPECT_EQ(0, r.code);
  if (!r.metered) GTEST_SKIP() << "the resident size here does not follow allocations";
  EXPECT_LT(r.growthKib, 64 * 1024);  // the 16 MiB probe included
}

// ---- filter stage ----

PackBuilder FilterPack(float filter_score, const std::string& eq = "") {
  std::string params = R"("filter": {"det_thres_high": 0.9, "filter_thres": 0.5,
      "filter_thres_low": 0.4, "filter_thres_low2": 0.46})";
  if (!eq.empty()) params = eq + ", " + params;
  // Proposal score sigmoid(2.416 - 20 v / 255): about 0.7 for a cell of 20, nothing for 200.
  PackBuilder b = SinglePack(DetParams(params), ProposalNet(-20.0f / 255.0f, 2.416f));
  b.caffe("filter", FilterNet(filter_score));
  return b;
}

// A bright frame (mean 144, not dark) holding a dark 48 x 48 block of 20 inside a border of 40:
// the block's nine cells are doubtful proposals (the border's score 0.33 is none), and every
// crop around them lies in the block and its border, with a mean between 20 and 27.
Image DarkBlock() {
  return Render(
      Square(Square(Flat(200), 32, 16, 80, 80, Bgr::grey(40)), 48, 32, 48, 48, Bgr::grey(20)),
      CV_PIX_FMT_GRAY8, 160, 120);
}

TEST(Detect, FilterRescoresDoubtfulBoxesByBrightnessClass) {
  struct Row {
    const char* eq;
    float filter_score;
    size_t faces;
    int level;
  };
  const Row rows[] = {
      {"", 0.7f, 9, 0},   // normal threshold 0.5
      {"", 0.5f, 0, 0},   // equal to it: dropped
      {"", 0.45f, 0, 0},  // below
      {R"("equalize_hist": true, "equalize_threshold": 60, "equalize_threshold2": 10)", 0.45f, 9,
       1},  // dark crops: 0.4
      {R"("equalize_hist": true, "equalize_threshold": 60, "equalize_threshold2": 30)", 0.45f, 0,
       2},  // very dark: 0.46
      {R"("equalize_hist": true, "equalize_threshold": 10, "equalize_threshold2": 5)", 0.45f, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.eq) + " " + std::to_string(row.filter_score));
    Detector d(FilterPack(row.filter_score, row.eq));
    ASSERT_TRUE(d.ok);
    Image img = DarkBlock();
    const std::vector<DetectedFaceBox> faces = d.detect(img);
    ASSERT_EQ(faces.size(), row.faces);
    for (const DetectedFaceBox& f : faces) EXPECT_FLOAT_EQ(f.score, row.filter_score);
    EXPECT_EQ(d.det.settings().equalize_level, row.level);
  }
}

TEST(FilterCandidates, DirectFirstThenVerified) {
  Detector d(FilterPack(0.7f));
  ASSERT_TRUE(d.ok);
  auto box = [](float l, float t, float r, float b, float s, int32_t id) {
    CandidateBox c;
    c.left = l;
    c.top = t;
    c.right = r;
    c.bottom = b;
    c.score = s;
    c.label = id;
    return c;
  };
  Image a = Render(Flat(90), CV_PIX_FMT_GRAY8, 160, 120);
  Image b = Render(Flat(90), CV_PIX_FMT_NV21, 160, 120);
  cv_image_t ra = a.record(), rb = b.record();
  cv_image_t* images[2] = {&ra, &rb};
  const std::vector<std::vector<CandidateBox>> in = {
      {box(10, 10, 40, 40, 0.5f, 50), box(50, 10, 80, 40, 0.95f, 95), box(0, 0, 10, 10, 0.1f, 10),
       box(90, 60, 150, 119, 0.9f, 90), box(500, 500, 600, 600, 0.6f, 60),
       box(20, 60, 50, 90, NAN, -1)},
      {box(10, 10, 40, 40, 0.91f, 91), box(30, 30, 60, 60, 0.99f, 99)},
  };
  const auto out = d.det.FilterCandidates(in, images, 2);
  ASSERT_EQ(out.size(), 2u);
  // Above 0.9 directly; 0.5 and exactly 0.9 verified (rescored, after them); exactly 0.1 and
  // NaN dropped; a box outside the image gets no crop and is dropped.
  ASSERT_EQ(out[0].size(), 3u);
  EXPECT_EQ(out[0][0].label, 95);
  EXPECT_FLOAT_EQ(out[0][0].score, 0.95f);
  EXPECT_EQ(out[0][1].label, 50);
  EXPECT_FLOAT_EQ(out[0][1].score, 0.7f);
  EXPECT_EQ(out[0][2].label, 90);
  EXPECT_FLOAT_EQ(out[0][2].score, 0.7f);
  ASSERT_EQ(out[1].size(), 2u);
  EXPECT_EQ(out[1][0].label, 91);
  EXPECT_EQ(out[1][1].label, 99);
  EXPECT_TRUE(d.det.FilterCandidates(in, images, 0).empty());
}

// ---- hostile networks ----

// Boxes that the stages' own bounds keep on the image.
void ExpectInside(const std::vector<DetectedFaceBox>& faces, int W, int H) {
  for (const DetectedFaceBox& f : faces) {
    EXPECT_TRUE(f.left >= 0 && f.left <= W && f.right >= 0 && f.right <= W)
        << f.left << " " << f.right;
    EXPECT_TRUE(f.top >= 0 && f.top <= H && f.bottom >= 0 && f.bottom <= H)
        << f.top << " " << f.bottom;
    EXPECT_TRUE(std::isfinite(f.score));
  }
}

TEST(Detect, HostileOutputsGiveFiniteBoxesAsTheStagesLeaveThem) {
  struct Row {
    const char* name;
    PackBuilder pack;
    size_t faces;
    std::vector<std::array<int, 4>> boxes;  // when given, exactly these; else on the image
  };
  const float huge = 1e30f;
  std::vector<Row> rows;
  {
    PackBuilder b = SinglePack(DetParams(kDetJson), ProposalNet());
    b.caffe("detnet", DetNet(DetOffsets(), 1.5f, /*doubled_rows=*/true));
    rows.push_back({"more regions than candidates", b, 1, {}});
  }
  {
    PackBuilder b = SinglePack(DetParams(kDetJson), ProposalNet());
    b.caffe("detnet", DetNet({0, 0, 0, 0, huge, huge, huge, huge, 0, 0, 0, 0}));
    rows.push_back({"second network offsets overflow", b, 1, {}});
  }
  {
    // The second network moves the box past the right edge (left unbounded above): the 48x48
    // stage cannot crop it and drops it.
    PackBuilder b = SinglePack(DetParams(kDetJson), ProposalNet());
    b.caffe("detnet", DetNet({0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0}))
        .caffe("face_deploy_x48_bbox", CropNet({0, 0, 0, 0, 0, 0, 0, 0}))
        .custom("stage2_parameters", R"({"score_threshold": [0, 0, 0.5], "nms_threshold": 0.6,
            "overlap_threshold": 0.5})")
        .custom("stage2_mean_std", MeanStd(std::vector<float>(8, 0), std::vector<float>(8, 1)));
    rows.push_back({"box outside the image before the crop", b, 0, {}});
  }
  rows.push_back({"48x48 width overflows", CropPack({0, 0, 0, 0, 0, 0, huge, 0}), 0, {}});
  // dx = 0.05 + 20 x 2, dy = -0.1 + 20 on the 15 x 15 box centred at (55.5, 39.5); the height
  // becomes 13: centre (656.25, 338), far outside the 160 x 120 image, where it stays.
  rows.push_back({"48x48 moves the box outside",
                  CropPack({0, 0, 0, 0, 20, 20, 0, 0}),
                  1,
                  {{648, 331, 663, 344}}});
  rows.push_back(
      {"48x48 offsets infinite", CropPack({0, 0, 0, 0, huge, -huge, huge, -huge}), 0, {}});
  {
    PackBuilder b =
        SinglePack(DetParams(), ProposalNet(20.0f / 255.0f, -10.0f, 1, {huge, 0, 0, 0}));
    rows.push_back({"proposal offsets overflow", b, 1, {}});
  }
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Detector d(row.pack);
    ASSERT_TRUE(d.ok);
    Image img = SquareImage();
    const std::vector<DetectedFaceBox> faces = d.detect(img);
    ASSERT_EQ(faces.size(), row.faces);
    if (row.boxes.empty()) {
      ExpectInside(faces, 160, 120);
      continue;
    }
    for (size_t i = 0; i < faces.size(); ++i) {
      const std::array<int, 4>& w = row.boxes[i];
      ExpectFace(faces[i], w[0], w[1], w[2], w[3]);
      EXPECT_TRUE(std::isfinite(faces[i].score));
    }
  }
}

}  // namespace
}  // namespace ovsdk_test
