/*
 * Checks the landmark aligner on packs whose networks give known outputs: constant landmarks, or
 * the input patch itself handed back as points. Pack bytes go into a LoadedPack and from there to
 * Make; AlignByRect then cuts a patch for each rectangle, while AlignByPose starts from the points
 * and matrix that the result objects already hold. Expected crops and patches are computed
 * separately, so mapping, standardisation and the reuse of an earlier crop are each compared with
 * numbers. Results belong to the caller and are passed as an array of pointers; a face that cannot
 * be served ends with empty vectors. The last tests cover the small operations by themselves.
 */
#include "ovsdk/AlignerOcclusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AffineTransform2D.h"
#include "align_pack.h"
#include "ov_test.h"
#include "ovsdk/Common/Exception.h"
#include "warp_reference.h"

namespace {

using ovsdk::AlignerOcclusion;
using ovsdk::AlignmentResult;
using ovsdk_test::AlignNet;
using ovsdk_test::AlignPack;
using ovsdk_test::ConstOutput;
using ovsdk_test::LoadedPack;

// A grey image of seeded random bytes. c only points into the pixels of g, so an Image should not
// be copied: the copy's c would still refer to the original's pixels.
struct Image {
  ovsdk_test::GreyImage g;
  cv_image_t c{};
  Image(int w, int h, uint32_t seed) {
    g.w = w;
    g.h = h;
    // Three extra bytes per row, so code that takes the width for the stride reads the wrong
    // pixels.
    g.stride = w + 3;
    g.px.resize(size_t(g.stride) * h);
    ov::test::Rng rng(seed);
    for (auto& v : g.px) v = uint8_t(rng.next());
    c.data = g.px.data();
    c.pixel_format = CV_PIX_FMT_GRAY8;
    c.width = w;
    c.height = h;
    c.stride = g.stride;
  }
};

// Owns the results and the pointer array that the aligner takes. Moving a Results keeps the
// pointers good, since the vector's storage moves along, but copying it or resizing r would leave
// p pointing at the wrong objects.
struct Results {
  std::vector<AlignmentResult> r;
  std::vector<AlignmentResult*> p;
  explicit Results(size_t n) : r(n), p(n) {
    for (size_t i = 0; i < n; ++i) p[i] = &r[i];
  }
  AlignmentResult** get() { return p.data(); }
};

// Takes lp by reference because the aligner is given a pointer to its pack; the tests keep lp
// alive longer than the aligner. Checking the load code here tells a pack that failed to load from
// a failing aligner.
std::unique_ptr<AlignerOcclusion> Make(LoadedPack& lp, bool stop = false) {
  EXPECT_EQ(lp.code, 0);
  return std::make_unique<AlignerOcclusion>(&lp.pack, stop);
}

// Turns the exception of a refused construction into its code, with 0 for success. Exceptions of
// another type pass through to the test.
int ConstructionCode(const std::string& bytes) {
  LoadedPack lp(bytes);
  try {
    AlignerOcclusion a(&lp.pack, false);
  } catch (const ovsdk::core::CV_Common_Exception& e) {
    return e.code;
  }
  return 0;
}

// The same 106 points serve as the mean pose and as the network's answer, so a fit onto the mean
// pose can be checked against the points the network returns.
const std::vector<std::pair<float, float>> kTemplate = ovsdk_test::FaceTemplate(16, 16);

// The example pack: constant template landmarks, score (0.8, 0.2), every fifth point occluded.
std::string ConstPack(float crop_ratio, bool score = true, bool occlusion = true) {
  nrx_test::NetBuilder b = AlignNet(16, 16);
  ConstOutput(b, "o0_lm", ovsdk_test::Interleave(kTemplate));
  if (score) ConstOutput(b, "o1_score", {0.8f, 0.2f});
  if (occlusion) {
    std::vector<float> occ;
    // Two values per point: the pair (1, 0) is read back as flag 0 and (0, 1) as flag 1.
    for (int j = 0; j < 106; ++j) {
      occ.push_back(j % 5 == 0 ? 1.0f : 0.0f);
      occ.push_back(j % 5 == 0 ? 0.0f : 1.0f);
    }
    ConstOutput(b, "o2_occ", occ);
  }
  // The two flags have to match the outputs added above; a score that is announced but not
  // delivered empties the results, as a later test shows.
  const std::string param = "{\"mean_pose\": " + ovsdk_test::MeanPoseJson(kTemplate) +
                            ", \"crop_ratio\": " + std::to_string(crop_ratio) +
                            ", \"has_score\": " + (score ? "true" : "false") +
                            ", \"has_occlusion\": " + (occlusion ? "true" : "false") + "}";
  return AlignPack(param, &b);
}

// Patch-to-image map of a rectangle at rotation 0, from the widening rule.
struct Crop {
  // Corners as pixel positions, with x1 and y1 the last pixel inside and not one past it.
  double x0, y0, x1, y1;
};
// Widens each side by cr times the width or height, cuts toward zero and steps back one pixel at
// the far edge. For {20, 10, 52, 42} and 0.1, dx is 3.2, so x0 = trunc(16.8) = 16 and x1 =
// trunc(55.2) - 1 = 54. Negative edges also go toward zero: -11.2 becomes -11.
Crop CropOf(const cv_rect_t& r, float cr) {
  const float dx = cr * float(r.right - r.left), dy = cr * float(r.bottom - r.top);
  return {std::trunc(float(r.left) - dx), std::trunc(float(r.top) - dy),
          std::trunc(float(r.right) + dx) - 1, std::trunc(float(r.bottom) + dy) - 1};
}

// ---- construction ----

struct RefusedPack {
  const char* what;
  std::string bytes;
};

std::vector<RefusedPack> RefusedPacks() {
  std::vector<RefusedPack> v;
  // Shared by several rows: there the settings text is what makes the construction fail, not the
  // network.
  nrx_test::NetBuilder good = AlignNet(16, 16);
  ConstOutput(good, "o0_lm", {1, 2, 3, 4});
  v.push_back({"no param", AlignPack("", &good)});
  v.push_back({"param not JSON", AlignPack("{\"crop_ratio\": 0.1,", &good)});
  v.push_back({"no align", AlignPack("{}", nullptr)});
  nrx_test::NetBuilder three = AlignNet(16, 16, 3);
  ConstOutput(three, "o0_lm", {1, 2, 3, 4});
  v.push_back({"three-channel input", AlignPack("{}", &three)});
  v.push_back({"roi outputs missing", AlignPack("{\"has_roi\": true}", &good)});
  nrx_test::NetBuilder box4 = AlignNet(16, 16);
  ConstOutput(box4, "o0_lm", {1, 2, 3, 4});
  // Builds three pairs of outputs, o1_box and o2_pts up to o5_box and o6_pts. Only the middle box
  // has four values instead of five, so the first stage alone would pass.
  for (int k = 0; k < 3; ++k) {
    ConstOutput(box4, "o" + std::to_string(1 + 2 * k) + "_box",
                std::vector<float>(k == 1 ? 4 : 5, 1));
    ConstOutput(box4, "o" + std::to_string(2 + 2 * k) + "_pts", {1, 2});
  }
  v.push_back({"roi box of four values", AlignPack("{\"has_roi\": true}", &box4)});
  v.push_back({"roi_scale 0", AlignPack("{\"roi_scale\": 0}", &good)});
  // "align" present but not a network.
  {
    using sdk_model_test::MakeModel;
    // An entry called "align" exists here but has the kind CUSTOM, so finding the name must not be
    // enough.
    std::vector<ov_model::ModelFile> models = {
        MakeModel("param", ov_model::ModelFile::CUSTOM, {"param/p"}),
        MakeModel("align", ov_model::ModelFile::CUSTOM, {"align/a"})};
    v.push_back({"align not a network",
                 sdk_model_test::MakePack(sdk_model_test::MakeMeta("TEST_Align_Custom", models),
                                          {{"param/p", "{}"}, {"align/a", "x"}})});
  }
  return v;
}

TEST(AlignerOcclusion, ConstructionRefusesPacksThatCannotServeIt) {
  ov::test::LogCapture log;
  for (const RefusedPack& p : RefusedPacks()) EXPECT_EQ(ConstructionCode(p.bytes), -8) << p.what;
  // The count runs over the constructions of the whole list, so a new row that trips this check
  // changes the number.
  EXPECT_EQ(log.count("Assert failed: roi_param_dim[1] == 5"), 2u);
}

TEST(AlignerOcclusion, ParamReadsOnlyTheTypesItAccepts) {
  nrx_test::NetBuilder b = AlignNet(16, 16);
  ConstOutput(b, "o0_lm", {1, 2, 3, 4, 5, 6});
  // Values of the wrong JSON type are ignored and not converted: "true" and 1 leave the flags off,
  // "64" leaves roi_scale at 48 and "0.1" leaves crop_ratio at 0.
  LoadedPack typed(AlignPack(R"({"has_score": "true", "has_occlusion": 1, "roi_scale": "64",
      "crop_ratio": "0.1", "top_layer": 5, "has_roi": "yes", "mean_pose": [[1.5, 2], [3]]})",
                             &b));
  auto a = Make(typed);
  EXPECT_FALSE(a->has_score);
  EXPECT_FALSE(a->has_occlusion);
  EXPECT_EQ(a->roi_scale, 48.0f);
  EXPECT_EQ(a->crop_ratio, 0.0f);
  EXPECT_TRUE(a->top_layer.empty());
  EXPECT_EQ(a->roi_count, 0);
  // Six output values make three x, y pairs; the count comes from the network and not from the two
  // entries of mean_pose.
  EXPECT_EQ(a->landmark_count, 3);
  EXPECT_EQ(a->point_count, 3);
  EXPECT_EQ(a->input_width, 16);
  EXPECT_EQ(a->realign_threshold, 0.02f);
  EXPECT_FALSE(a->stop_at_top_layer);
  std::vector<cv_pointf_t> pose = a->GetMeanPose();
  ASSERT_EQ(pose.size(), 2u);
  EXPECT_EQ(pose[0].x, 1.5f);
  EXPECT_EQ(pose[1].y, 0.0f);  // the missing second value reads 0
  pose[0].x = 99;
  EXPECT_EQ(a->GetMeanPose()[0].x, 1.5f);
  // The base slots.
  ovsdk::AlignerBase& base = *a;
  EXPECT_EQ(base.GetPointCountFor(7, 8), 3);
  EXPECT_EQ(base.GetAuxValue(), 0.1f);
  EXPECT_EQ(base.GetInputFormats(), std::vector<int>{CV_PIX_FMT_GRAY8});
  EXPECT_TRUE(base.GetAuxList().empty());
  base.SetRealignThreshold(0.5f);
  EXPECT_EQ(base.GetRealignThreshold(), 0.5f);
}

// ---- align by rectangle ----

class ConstLandmarks : public ::testing::TestWithParam<float> {};

// The network gives the same patch points whatever it sees, so the image points depend on the crop
// alone and the mapping is tested by itself.
TEST_P(ConstLandmarks, ImageLandmarksFollowTheCropMapping) {
  const float cr = GetParam();
  LoadedPack lp(ConstPack(cr));
  auto a = Make(lp);
  Image img(96, 80, 1);
  // The second rectangle hangs over the left and bottom edges of the 96 x 80 image; the third is
  // 30 by 26, so its x and y scales differ.
  const std::vector<cv_rect_t> rects = {{20, 10, 52, 42}, {-8, 50, 24, 90}, {60, 4, 90, 30}};
  Results res(rects.size());
  a->AlignByRect(&img.c, rects, res.get(), 0);
  for (size_t i = 0; i < rects.size(); ++i) {
    const AlignmentResult& r = res.r[i];
    const Crop c = CropOf(rects[i], cr);
    ASSERT_EQ(r.points.size(), 106u);
    ASSERT_EQ(r.patch_points.size(), 106u);
    ASSERT_EQ(r.occlusion.size(), 106u);
    ASSERT_EQ(r.matrix.size(), 9u);
    EXPECT_EQ(r.score, 0.8f);
    for (size_t j = 0; j < 106; ++j) {
      const double px = kTemplate[j].first, py = kTemplate[j].second;
      EXPECT_EQ(r.patch_points[j].x, float(px));
      EXPECT_EQ(r.patch_points[j].y, float(py));
      // Patch pixel 0 lands on x0 and pixel 15 on x1, hence 15 and not 16. For the first rectangle
      // at ratio 0.1 one patch pixel covers (54 - 16) / 15 = 2.53 image pixels.
      const double ex = c.x0 + px * (c.x1 - c.x0) / 15.0, ey = c.y0 + py * (c.y1 - c.y0) / 15.0;
      EXPECT_NEAR(r.points[j].x, ex, 2e-3) << i << "/" << j;
      EXPECT_NEAR(r.points[j].y, ey, 2e-3) << i << "/" << j;
      EXPECT_EQ(r.points[j].z, 0.0f);
      EXPECT_EQ(r.occlusion[j], j % 5 == 0 ? 0 : 1) << j;
      // The matrix takes the image point back into the patch.
      const float* m = r.matrix.data();
      EXPECT_NEAR(m[0] * ex + m[1] * ey + m[2], px, 1e-3);
      EXPECT_NEAR(m[3] * ex + m[4] * ey + m[5], py, 1e-3);
    }
  }
}

// Ratio 0 maps the rectangles as they are; 0.1 brings in the widening and its truncation.
INSTANTIATE_TEST_SUITE_P(CropRatios, ConstLandmarks, ::testing::Values(0.0f, 0.1f));

TEST(AlignerOcclusion, WithoutScoreOrOcclusionOutputs) {
  LoadedPack lp(ConstPack(0.0f, false, false));
  auto a = Make(lp);
  Image img(64, 64, 2);
  Results res(1);
  a->AlignByRect(&img.c, {{8, 8, 40, 40}}, res.get(), 0);
  EXPECT_EQ(res.r[0].points.size(), 106u);
  // Without a score output the score reads 1 and not 0, while a missing occlusion output leaves
  // its vector empty.
  EXPECT_EQ(res.r[0].score, 1.0f);
  EXPECT_TRUE(res.r[0].occlusion.empty());
}

// Patch read-back: a network whose landmarks are its input pixels.
std::string FlattenPack() {
  // The 64 patch pixels come back as 32 points: pixel 2j is the x of point j and pixel 2j + 1 its
  // y. That lets a test see what the network was fed.
  nrx_test::NetBuilder b = AlignNet(8, 8, 1, false);
  ovsdk_test::PatchOutput(b, "o0_lm", 64);
  return AlignPack("{\"crop_ratio\": 0}", &b);
}

// Prepares a patch independently of the aligner: a matrix from patch to image, a warp with border
// 127, then mean 0 and deviation 1. Eight samples span seven gaps, hence the scale (x1 - x0) / 7.
std::vector<double> ReferencePatch(const ovsdk_test::GreyImage& g, const Crop& c) {
  const float m[9] = {
      float((c.x1 - c.x0) / 7), 0, float(c.x0), 0, float((c.y1 - c.y0) / 7), float(c.y0), 0, 0, 1};
  const std::vector<uint8_t> p = ovsdk_test::ReferenceWarp(g, 8, 8, 8, m, 127);
  double mean = 0, ss = 0;
  for (uint8_t v : p) mean += v;
  mean /= 64;
  for (uint8_t v : p) ss += (v - mean) * (v - mean);
  // The sample deviation, divided by 63 and not 64. The small constant avoids a division by zero
  // for a flat patch, such as one that is all border.
  const double sd = std::sqrt(ss / 63) + 0.000001;
  std::vector<double> out;
  for (uint8_t v : p) out.push_back((v - mean) / sd);
  return out;
}

TEST(AlignerOcclusion, PatchesAreTheStandardisedWarpOfTheWidenedRectangle) {
  LoadedPack lp(FlattenPack());
  auto a = Make(lp);
  ASSERT_EQ(a->landmark_count, 32);
  Image img(48, 64, 3);
  // Inside, reaching past the last column and row (border 127), and scaled by 2.
  const std::vector<cv_rect_t> rects = {{5, 7, 13, 15}, {42, 58, 50, 66}, {3, 20, 18, 35}};
  Results res(rects.size());
  a->AlignByRect(&img.c, rects, res.get(), 0);
  for (size_t i = 0; i < rects.size(); ++i) {
    const std::vector<double> ref = ReferencePatch(img.g, CropOf(rects[i], 0));
    ASSERT_EQ(res.r[i].patch_points.size(), 32u);
    for (size_t j = 0; j < 32; ++j) {
      EXPECT_NEAR(res.r[i].patch_points[j].x, ref[2 * j], 1e-4) << i << "/" << j;
      EXPECT_NEAR(res.r[i].patch_points[j].y, ref[2 * j + 1], 1e-4) << i << "/" << j;
    }
  }
}

TEST(AlignerOcclusion, SeveralFacesInOneCallEqualOneCallPerFace) {
  LoadedPack lp(FlattenPack());
  auto a = Make(lp);
  Image img(48, 64, 4);
  const std::vector<cv_rect_t> rects = {{5, 7, 13, 15}, {30, 2, 46, 30}, {-4, 40, 20, 70}};
  Results all(rects.size());
  a->AlignByRect(&img.c, rects, all.get(), 0);
  for (size_t i = 0; i < rects.size(); ++i) {
    Results one(1);
    // The same face alone, into fresh results: any influence of its neighbours in the joint call
    // would show as a difference.
    a->AlignByRect(&img.c, {rects[i]}, one.get(), 0);
    const AlignmentResult &x = all.r[i], &y = one.r[0];
    ASSERT_EQ(x.points.size(), 32u);
    ASSERT_EQ(y.points.size(), 32u);
    // 12 is the size of a point of three floats. Comparing bytes asks for identical bits and not
    // for close values.
    EXPECT_EQ(0, std::memcmp(x.points.data(), y.points.data(), x.points.size() * 12));
    EXPECT_EQ(0, std::memcmp(x.patch_points.data(), y.patch_points.data(), x.points.size() * 12));
    EXPECT_EQ(x.matrix, y.matrix);
    EXPECT_EQ(x.score, y.score);
  }
}

// ---- align by pose ----

struct PoseFixture : ::testing::Test {
  // The order of the members matters: the aligner is built from lp, and being declared later it is
  // also destroyed first.
  LoadedPack lp{ConstPack(0.1f)};
  std::unique_ptr<AlignerOcclusion> a = Make(lp);
  Image img{96, 80, 5};
  Results first{1};
  // A first pass by rectangle gives each test a real earlier result to start from.
  void SetUp() override { a->AlignByRect(&img.c, {{20, 10, 52, 42}}, first.get(), 0); }
  // A pose pass from the first pass's points moved by (dx, dy) and its matrix.
  Results Pose(float dx, float dy, bool with_matrix = true) {
    Results r(1);
    // Only the points and, if asked for, the matrix are carried over, so other values found
    // afterwards come from the pose pass.
    r.r[0].points = first.r[0].points;
    for (auto& p : r.r[0].points) {
      p.x += dx;
      p.y += dy;
    }
    if (with_matrix) r.r[0].matrix = first.r[0].matrix;
    // Input and output share the same objects: the pass reads the points and matrix from r and
    // writes its results over them.
    a->AlignByPose(&img.c, r.get(), 1);
    return r;
  }
};

TEST_F(PoseFixture, SmallMotionKeepsTheEarlierCropExactly) {
  Results again = Pose(0, 0);
  ASSERT_EQ(again.r[0].points.size(), 106u);
  // Equal and not near: the earlier matrix has to be kept as it is, since even a new fit of the
  // same points could differ in the last bits.
  EXPECT_EQ(again.r[0].matrix, first.r[0].matrix);
  EXPECT_EQ(0, std::memcmp(again.r[0].points.data(), first.r[0].points.data(), 106 * 12));
  EXPECT_EQ(again.r[0].score, 0.8f);
}

TEST_F(PoseFixture, LargerMotionAdoptsTheFittedCrop) {
  // This shift lifts the ratio above the default threshold of 0.02, so the fitted matrix replaces
  // the earlier one.
  Results moved = Pose(5, 3);
  ASSERT_EQ(moved.r[0].points.size(), 106u);
  const float* m = moved.r[0].matrix.data();
  for (size_t j = 0; j < 106; ++j) {
    const float ex = first.r[0].points[j].x + 5, ey = first.r[0].points[j].y + 3;
    // The new crop takes the moved points onto the template, and the constant network's
    // template back onto them.
    EXPECT_NEAR(m[0] * ex + m[1] * ey + m[2], kTemplate[j].first, 1e-2);
    EXPECT_NEAR(m[3] * ex + m[4] * ey + m[5], kTemplate[j].second, 1e-2);
    EXPECT_NEAR(moved.r[0].points[j].x, ex, 1e-2);
    EXPECT_NEAR(moved.r[0].points[j].y, ey, 1e-2);
  }
  // Without an earlier matrix the identity is compared and replaced.
  Results fresh = Pose(0, 0, false);
  ASSERT_EQ(fresh.r[0].matrix.size(), 9u);
  // Nothing has moved, so the fit comes out close to the first crop: 15 patch pixels over 38 image
  // pixels, about 0.39.
  EXPECT_NEAR(fresh.r[0].matrix[0], first.r[0].matrix[0], 1e-4);
}

TEST_F(PoseFixture, TheThresholdDecidesAtTheRatio) {
  // The ratio of this motion, from the same fit the pass makes.
  std::vector<float> src, dst;
  for (size_t j = 0; j < 106; ++j) {
    src.push_back(first.r[0].points[j].x + 2);
    src.push_back(first.r[0].points[j].y - 1);
    dst.push_back(kTemplate[j].first);
    dst.push_back(kTemplate[j].second);
  }
  ovsdk::PatchTransform cur, cand;
  // 36 bytes are the nine floats of the matrix. It leads from the image to the patch, which is the
  // direction that inverse holds.
  std::memcpy(cur.inverse, first.r[0].matrix.data(), 36);
  ASSERT_TRUE(ovsdk::invertMatrix3x3(cur.inverse, cur.forward));
  // Image points go in first and the template second, so the first matrix written leads from image
  // to patch, like the stored one.
  imgbase::estimateSimilarity2D(src.data(), dst.data(), 106, cand.inverse, cand.forward);
  // Computed and not written as a number, so that the threshold can be set to exactly this value.
  const float r = ovsdk::realignRatio(cur, cand, 16, 16);
  ASSERT_GT(r, 0.02f);
  a->SetRealignThreshold(r);
  EXPECT_EQ(Pose(2, -1).r[0].matrix, first.r[0].matrix);  // r <= threshold keeps
  // The next float below r. Together with the call above it pins the comparison to a single step:
  // equal keeps the crop, anything less adopts the fit.
  a->SetRealignThreshold(std::nextafter(r, 0.0f));
  const Results adopted = Pose(2, -1);
  EXPECT_EQ(0, std::memcmp(adopted.r[0].matrix.data(), cand.inverse, 36));
  a->SetRealignThreshold(1e30f);
  EXPECT_EQ(Pose(20, 20).r[0].matrix, first.r[0].matrix);
}

TEST_F(PoseFixture, TooFewPointsKeepTheEarlierCrop) {
  Results r(2);
  // One result has no points and the other a single one; a similarity needs two. Both fall back on
  // the stored matrix, and the constant network then gives the first pass's points again.
  r.r[1].points.resize(1);
  r.r[0].matrix = r.r[1].matrix = first.r[0].matrix;
  a->AlignByPose(&img.c, r.get(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.r[size_t(i)].matrix, first.r[0].matrix);
    EXPECT_EQ(0, std::memcmp(r.r[size_t(i)].points.data(), first.r[0].points.data(), 106 * 12));
  }
}

// ---- ROI stages and top layer ----

std::string RoiPack(const std::string& extra) {
  nrx_test::NetBuilder b = AlignNet(16, 16);
  ConstOutput(b, "o0_lm", {1, 2, 3, 4, 5, 6, 7, 8});
  ConstOutput(b, "o1_occ", {1, 0, 0, 1, 0, 1, 0, 1});
  // Points per stage. The counts differ, so results that land in the wrong stage do not match.
  const int n[3] = {2, 3, 1};
  for (int k = 0; k < 3; ++k) {
    // Five values per box: the last four are x1, y1, x2 and y2, while the leading 9 has no part in
    // the expected points.
    ConstOutput(b, "o" + std::to_string(2 + 2 * k) + "_box", {9, 2.0f + k, 3, 10.0f + k, 12});
    std::vector<float> uv;
    for (int p = 0; p < n[k]; ++p) {
      uv.push_back(12.0f * (p + 1));
      uv.push_back(6.0f * (p + 1) + k);
    }
    ConstOutput(b, "o" + std::to_string(3 + 2 * k) + "_pts", uv);
  }
  // extra is placed inside the JSON object, so it has to start with a comma.
  return AlignPack("{\"has_roi\": true, \"has_occlusion\": true" + extra + "}", &b);
}

TEST(AlignerOcclusion, RoiStagesFollowTheLandmarksWithTheThirdMirrored) {
  LoadedPack lp(RoiPack(", \"top_layer\": \"o1_occ\""));
  auto a = Make(lp);
  EXPECT_EQ(a->roi_count, 3);
  EXPECT_EQ(a->point_count, 4 + 6);
  Image img(64, 64, 6);
  Results res(2);
  a->AlignByRect(&img.c, {{8, 8, 40, 40}, {0, 0, 16, 16}}, res.get(), 0);
  const int n[3] = {2, 3, 1};
  for (int i = 0; i < 2; ++i) {
    const AlignmentResult& r = res.r[size_t(i)];
    ASSERT_EQ(r.patch_points.size(), 10u);
    EXPECT_EQ(r.patch_points[3].x, 7.0f);
    // The first four flags come from the network's pairs; the six stage points have no occlusion
    // output and are expected to read 1.
    EXPECT_EQ(r.occlusion, (std::vector<uint8_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    size_t at = 4;
    for (int k = 0; k < 3; ++k)
      for (int p = 0; p < n[k]; ++p, ++at) {
        const float x1 = 2.0f + k, y1 = 3, x2 = 10.0f + k, y2 = 12;
        const float u = 12.0f * (p + 1), v = 6.0f * (p + 1) + k;
        // u and v are on a scale of 48 and are stretched over the box. In the third stage x runs
        // backwards: with u = 12, x1 = 4 and x2 = 12 it is 4 + 8 * 0.75 = 10, where the plain rule
        // would give 6.
        const float x = k == 2 ? x1 + (x2 - x1) * (1.0f - u / 48.0f) : x1 + (x2 - x1) * (u / 48.0f);
        EXPECT_EQ(r.patch_points[at].x, x) << k << "/" << p;
        EXPECT_EQ(r.patch_points[at].y, y1 + (v / 48.0f) * (y2 - y1)) << k << "/" << p;
      }
  }
  // Stopping at the top layer: landmarks only.
  auto top = Make(lp, true);
  Results t(1);
  top->AlignByRect(&img.c, {{8, 8, 40, 40}}, t.get(), 0);
  EXPECT_EQ(t.r[0].points.size(), 4u);
  EXPECT_EQ(t.r[0].occlusion.size(), 4u);
  EXPECT_EQ(t.r[0].patch_points[1].y, 4.0f);
}

// ---- outputs that do not fit ----

TEST(AlignerOcclusion, OutputsThatDoNotFitGiveEmptyResults) {
  Image img(64, 64, 7);
  ov::test::LogCapture log;
  {
    nrx_test::NetBuilder b = AlignNet(16, 16);
    ConstOutput(b, "o0_lm", {1, 2, 3, 4});
    LoadedPack lp(AlignPack("{\"has_score\": true}", &b));  // announces a score output
    auto a = Make(lp);
    Results res(2);
    a->AlignByRect(&img.c, {{8, 8, 40, 40}, {1, 1, 9, 9}}, res.get(), 0);
    for (const auto& r : res.r) {
      EXPECT_TRUE(r.points.empty());
      EXPECT_TRUE(r.matrix.empty());
    }
    // One message for two faces: the number of outputs is a matter of the whole run, and both
    // results are emptied.
    EXPECT_EQ(log.count("Assert failed: output_blobs.size() == blob_count"), 1u);
  }
  {
    nrx_test::NetBuilder b = AlignNet(16, 16);
    // A single infinite value is enough to drop the whole face.
    ConstOutput(b, "o0_lm", {1, 2, INFINITY, 4});
    LoadedPack lp(AlignPack("{}", &b));
    auto a = Make(lp);
    Results res(1);
    a->AlignByRect(&img.c, {{8, 8, 40, 40}}, res.get(), 0);
    EXPECT_TRUE(res.r[0].points.empty());
  }
  {
    LoadedPack lp(ConstPack(0.0f));
    auto a = Make(lp);
    Results res(1);
    // Copies only the description; the pixels are still those of img.
    cv_image_t narrow = img.c;
    narrow.stride = 10;  // rows shorter than the image
    a->AlignByRect(&narrow, {{8, 8, 40, 40}}, res.get(), 0);
    EXPECT_TRUE(res.r[0].points.empty());
    a->AlignByRect(&img.c, {{8, 8, 40, 40}}, res.get(), 45);
    EXPECT_TRUE(res.r[0].points.empty());
    // A face whose corners do not truncate into the int range, or coincide (one pixel at crop
    // ratio 0), cuts no patch and gets no result; the other faces of the call keep theirs.
    Results three(3);
    // The good face stands between the two bad ones, so its result has to find the right slot
    // although the first face fed no patch to the network.
    a->AlignByRect(&img.c, {{INT32_MIN, 0, INT32_MAX, 10}, {8, 8, 40, 40}, {20, 20, 21, 21}},
                   three.get(), 0);
    EXPECT_TRUE(three.r[0].points.empty());
    EXPECT_TRUE(three.r[0].matrix.empty());
    EXPECT_EQ(three.r[1].points.size(), 106u);
    EXPECT_TRUE(three.r[2].points.empty());
    EXPECT_TRUE(three.r[2].patch_points.empty());
    // Far off the image within the int range: an all-border patch, the points mapped out there.
    const int far = 1 << 30;
    a->AlignByRect(&img.c, {{far, far, far + 512, far + 512}}, res.get(), 0);
    ASSERT_EQ(res.r[0].points.size(), 106u);
    for (const ovsdk::Point3f& p : res.r[0].points) {
      EXPECT_GE(p.x, float(far));
      EXPECT_GE(p.y, float(far));
    }
  }
}

// ---- small operations ----

TEST(AlignerBase, FitFaceBoxesWidensFewPointsByAQuarterSide) {
  ovsdk::FaceBoxRecord rec[2];
  // 21 and 22 points lie on either side of the limit. They span x 10 to 30 and y 20 to 30, so the
  // square of side 20 around (20, 25) is 10, 15, 30, 35. With 21 points each edge moves out by
  // another quarter side, 5, giving 5, 10, 35, 40.
  for (int n : {21, 22}) {
    ovsdk::FaceBoxRecord& r = rec[n - 21];
    for (int i = 0; i < n; ++i)
      r.points.push_back({10.0f + 20.0f * float(i % 2), 20.0f + 10.0f * float(i % 3 == 0), 0});
  }
  LoadedPack lp(ConstPack(0));
  auto a = Make(lp);
  a->FitFaceBoxes(rec, 2, 100, 100);
  EXPECT_EQ((std::vector<int>{rec[0].left, rec[0].top, rec[0].right, rec[0].bottom}),
            (std::vector<int>{5, 10, 35, 40}));
  EXPECT_EQ((std::vector<int>{rec[1].left, rec[1].top, rec[1].right, rec[1].bottom}),
            (std::vector<int>{10, 15, 30, 35}));
}

TEST(AlignerBase, PatchTransformAndInverse) {
  ovsdk::PatchTransform t;
  // The last row is not 0, 0, 1, so the map needs a division by the third coordinate, which an
  // affine matrix would not put to the test.
  const float m[9] = {2, 0.5f, 3, -0.5f, 2, 7, 0.001f, 0.002f, 1};
  std::memcpy(t.forward, m, sizeof m);
  ASSERT_TRUE(ovsdk::invertMatrix3x3(m, t.inverse));
  std::vector<ovsdk::Point3f> src = {{1, 2, 5}, {10, -3, 0}}, img, back;
  // true applies forward and false applies inverse; z is carried through unchanged.
  ovsdk::applyPatchTransform(t, src, img, true);
  ovsdk::applyPatchTransform(t, img, back, false);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(back[i].x, src[i].x, 1e-4);
    EXPECT_NEAR(back[i].y, src[i].y, 1e-4);
    EXPECT_EQ(back[i].z, src[i].z);
  }
  // For the point (1, 2) this is 0.001 + 0.004 + 1 = 1.005, and the expected x is 6 / 1.005, about
  // 5.97.
  const float q = m[6] * 1 + m[7] * 2 + m[8];
  EXPECT_FLOAT_EQ(img[0].x, (m[0] + m[1] * 2 + m[2]) / q);
  // The second row is twice the first, so the determinant is 0.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  float out[9] = {};
  EXPECT_FALSE(ovsdk::invertMatrix3x3(singular, out));
  EXPECT_EQ(out[0], 0.0f);
}

// The standardisation's bits follow the address it runs at; a patch written at any float
// offset of a batch must be the one written on a 16-byte boundary.
TEST(AlignerBase, StandardizedPatchDoesNotDependOnItsAddress) {
  std::vector<uint8_t> bytes(13 * 7);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 % 251);
  // Eight spare floats are enough for up to three to reach the boundary, up to three of offset and
  // one marker behind the patch.
  std::vector<float> room(bytes.size() + 8);
  float* base = room.data();
  while ((reinterpret_cast<uintptr_t>(base) & 15u) != 0) ++base;
  ovsdk::standardizePatch(bytes.data(), 13, 7, base);
  // Copied out because room is overwritten in each round below.
  const std::vector<float> want(base, base + bytes.size());
  // Offsets of 4, 8 and 12 bytes are the remaining positions a float can have between two 16-byte
  // boundaries.
  for (int offset = 1; offset < 4; ++offset) {
    std::fill(room.begin(), room.end(), -1.0f);
    ovsdk::standardizePatch(bytes.data(), 13, 7, base + offset);
    EXPECT_EQ(0, std::memcmp(want.data(), base + offset, want.size() * sizeof(float))) << offset;
    // The markers on both sides have to survive, so nothing is written outside the 91 floats of
    // the patch.
    EXPECT_EQ(-1.0f, base[offset - 1]);
    EXPECT_EQ(-1.0f, base[offset + int(want.size())]);
  }
}

}  // namespace
