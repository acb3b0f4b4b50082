#include "cv_face_alignment_glue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "align_pack.h"
#include "cv_common.h"
#include "ov_test.h"
#include "ovsdk/Common/Exception.h"

namespace {

using ovsdk_test::AlignNet;
using ovsdk_test::AlignPack;
using ovsdk_test::ConstOutput;
using ovsdk_test::LoadedPack;

const std::vector<std::pair<float, float>> kTemplate = ovsdk_test::FaceTemplate(16, 16);

std::string Pack(bool occlusion, bool score = false) {
  nrx_test::NetBuilder b = AlignNet(16, 16);
  ConstOutput(b, "o0_lm", ovsdk_test::Interleave(kTemplate));
  if (score) ConstOutput(b, "o1_score", {0.25f, 0.75f});
  if (occlusion) ConstOutput(b, "o2_occ", std::vector<float>(212, 0.5f));
  return AlignPack(
      "{\"mean_pose\": " + ovsdk_test::MeanPoseJson(kTemplate) +
          ", \"crop_ratio\": 0.1, \"has_occlusion\": " + (occlusion ? "true" : "false") +
          ", \"has_score\": " + (score ? "true" : "false") + "}",
      &b);
}

struct Grey {
  std::vector<uint8_t> px;
  cv_image_t img{};
  Grey(int w, int h) : px(size_t(w) * h) {
    ov::test::Rng rng(3);
    for (auto& v : px) v = uint8_t(rng.next());
    img.data = px.data();
    img.pixel_format = CV_PIX_FMT_GRAY8;
    img.width = w;
    img.height = h;
    img.stride = w;
  }
};

struct GlueFixture : ::testing::Test {
  LoadedPack lp{Pack(true)};
  ovsdk::AlignerBase* aligner = nullptr;
  Grey grey{64, 48};
  const cv_rect_t rects[2] = {{10, 8, 42, 40}, {30, 20, 50, 40}};
  void SetUp() override { ASSERT_EQ(cv_common_alignment_deep_create(&lp.pack, &aligner), CV_OK); }
  void TearDown() override { cv_common_alignment_deep_destroy(aligner); }
};

TEST(AlignmentGlue, CreateRefusesWhatCannotBeBuilt) {
  LoadedPack good(Pack(false));
  ovsdk::AlignerBase* a = nullptr;
  EXPECT_EQ(cv_common_alignment_deep_create(nullptr, &a), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_alignment_deep_create(&good.pack, nullptr), CV_ERR_INVALID_ARG);
  ovsdk::AlignerBase* untouched = reinterpret_cast<ovsdk::AlignerBase*>(0x10);
  LoadedPack no_param(AlignPack("", nullptr));
  EXPECT_EQ(cv_common_alignment_deep_create(&no_param.pack, &untouched), CV_ERR_UNSUPPORTED);
  nrx_test::NetBuilder three = AlignNet(16, 16, 3);
  ConstOutput(three, "o0_lm", {1, 2});
  LoadedPack rgb(AlignPack("{}", &three));
  EXPECT_EQ(cv_common_alignment_deep_create(&rgb.pack, &untouched), CV_ERR_UNSUPPORTED);
  EXPECT_EQ(untouched, reinterpret_cast<ovsdk::AlignerBase*>(0x10));
  ASSERT_EQ(cv_common_alignment_deep_create(&good.pack, &a), CV_OK);
  int n = 0;
  EXPECT_EQ(cv_common_alignment_deep_get_point_count(nullptr, &n, 0), CV_ERR_NULL_HANDLE);
  EXPECT_EQ(cv_common_alignment_deep_get_point_count(a, nullptr, 0), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_alignment_deep_get_point_count(a, &n, 0), CV_OK);
  EXPECT_EQ(n, 106);
  cv_landmarks_t* pose = nullptr;
  EXPECT_EQ(cv_common_alignment_deep_get_mean_pose(nullptr, &pose, 0), CV_ERR_NULL_HANDLE);
  EXPECT_EQ(cv_common_alignment_deep_get_mean_pose(a, nullptr, 0), CV_ERR_INVALID_ARG);
  ASSERT_EQ(cv_common_alignment_deep_get_mean_pose(a, &pose, 0), CV_OK);
  ASSERT_EQ(pose->points_count, 106);
  EXPECT_EQ(pose->points_array[7].x, kTemplate[7].first);
  EXPECT_EQ(pose->points_array[7].z, 0.0f);
  EXPECT_EQ(pose->ext, nullptr);
  EXPECT_EQ(pose->occlusion, nullptr);
  cv_common_alignment_occlusion_release_result(pose, 1);
  cv_common_alignment_deep_destroy(a);
  cv_common_alignment_deep_destroy(nullptr);
  EXPECT_EQ(cv_common_alignment_deep_create_from_path("/nonexistent/pack.tar", &a),
            CV_ERR_FILE_OPEN);
  EXPECT_EQ(cv_common_alignment_deep_create_from_path(nullptr, &a), CV_ERR_INVALID_ARG);
}

TEST_F(GlueFixture, AlignByRectLadder) {
  cv_landmarks_t* out = reinterpret_cast<cv_landmarks_t*>(0x20);
  cv_image_t nodata = grey.img;
  nodata.data = nullptr;
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(nullptr, &grey.img, rects, 2, &out), -2);
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, nullptr, rects, 2, &out), -1);
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &nodata, rects, 2, &out), -1);
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &grey.img, nullptr, 2, &out), -1);
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &grey.img, rects, 0, &out), -1);
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &grey.img, rects, 2, nullptr), -1);
  cv_image_t odd = grey.img;
  odd.pixel_format = CV_PIX_FMT_NV21;
  odd.width = 63;  // an NV21 image needs even sides: the grey copy cannot be made
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &odd, rects, 2, &out), -8);
  // A second face whose widened corners leave the int range has no patch: the pass fails and
  // hands out no record, the first face's included.
  const cv_rect_t uncut[2] = {rects[0], {0, 0, INT32_MAX, 10}};
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &grey.img, uncut, 2, &out), -1);
  EXPECT_EQ(out, reinterpret_cast<cv_landmarks_t*>(0x20));
}

TEST_F(GlueFixture, RecordsCarryPointsFlagsCropAndTransform) {
  cv_landmarks_t* out = nullptr;
  ASSERT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &grey.img, rects, 2, &out), 0);
  for (int i = 0; i < 2; ++i) {
    const cv_landmarks_t& l = out[i];
    ASSERT_EQ(l.points_count, 106);
    ASSERT_NE(l.occlusion, nullptr);
    EXPECT_EQ(l.occlusion[0], 1);  // pairs (0.5, 0.5): visible
    EXPECT_EQ(l.score, 1.0f);
    EXPECT_EQ(l.point_values, nullptr);
    EXPECT_EQ(l.reserved0 | l.reserved1 | l.reserved2 | l.reserved3, 0);
    ASSERT_NE(l.ext, nullptr);
    ASSERT_EQ(l.ext->points_count, 106);
    EXPECT_EQ(l.ext->points_array[5].x, kTemplate[5].first);
    const float* m = l.ext->transform;
    const cv_point3f_t& p = l.points_array[5];
    EXPECT_NEAR(m[0] * p.x + m[1] * p.y + m[2], kTemplate[5].first, 1e-3);
    EXPECT_EQ(p.z, 0.0f);
  }
  // The second pass from the first one's records, then released in either order.
  cv_landmarks_t* again = nullptr;
  ASSERT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, out, 2, &again), 0);
  EXPECT_EQ(0, std::memcmp(again[0].points_array, out[0].points_array, 106 * 12));
  EXPECT_EQ(0, std::memcmp(again[1].ext->transform, out[1].ext->transform, 36));
  cv_common_alignment_occlusion_release_result(out, 2);
  EXPECT_EQ(again[1].points_count, 106);
  cv_common_alignment_occlusion_release_result(again, 2);
  cv_common_alignment_occlusion_release_result(nullptr, 3);
  cv_landmarks_t* block = new cv_landmarks_t[1]();
  cv_common_alignment_occlusion_release_result(block, 0);  // only the block
}

TEST_F(GlueFixture, OtherFormatsGoThroughAGreyCopy) {
  std::vector<uint8_t> bgr(64 * 48 * 3);
  for (size_t i = 0; i < grey.px.size(); ++i)
    bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = grey.px[i];
  cv_image_t colour = {bgr.data(), CV_PIX_FMT_BGR888, 64, 48, 64 * 3, {0, 0}};
  cv_landmarks_t *a = nullptr, *b = nullptr;
  ASSERT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &colour, rects, 1, &a), 0);
  ASSERT_EQ(cv_common_alignment_occlusion_align_by_rect(aligner, &grey.img, rects, 1, &b), 0);
  EXPECT_EQ(0, std::memcmp(a[0].points_array, b[0].points_array, 106 * 12));  // constant network
  cv_common_alignment_occlusion_release_result(a, 1);
  cv_common_alignment_occlusion_release_result(b, 1);
}

TEST_F(GlueFixture, AlignByPoseLadderAndEarlierRecords) {
  std::vector<cv_point3f_t> pts(106);
  for (size_t j = 0; j < 106; ++j)
    pts[j] = {20 + kTemplate[j].first * 2, 10 + kTemplate[j].second * 2, 9.0f};
  cv_landmarks_t earlier[2] = {};
  earlier[0].points_array = pts.data();
  earlier[0].points_count = 106;
  earlier[1] = earlier[0];
  cv_landmarks_t* out = reinterpret_cast<cv_landmarks_t*>(0x30);
  cv_image_t nodata = grey.img;
  nodata.data = nullptr;
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(nullptr, &grey.img, earlier, 2, &out), -2);
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, nullptr, earlier, 2, &out), -1);
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &nodata, earlier, 2, &out), -1);
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, nullptr, 2, &out), -1);
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, earlier, 2, nullptr), -1);
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, earlier, 0, &out), -1);
  earlier[1].points_array = nullptr;  // a later record that claims points it does not hold
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, earlier, 2, &out), -1);
  earlier[1].points_array = pts.data();
  earlier[1].points_count = -1;
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, earlier, 2, &out), -1);
  earlier[0].points_array = nullptr;
  EXPECT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, earlier, 1, &out), -1);
  EXPECT_EQ(out, reinterpret_cast<cv_landmarks_t*>(0x30));
  // No ext record: the identity is the earlier crop, which the fit replaces; z is dropped.
  earlier[0].points_array = pts.data();
  ASSERT_EQ(cv_common_alignment_deep_align_by_pose(aligner, &grey.img, earlier, 1, &out), 0);
  ASSERT_EQ(out[0].points_count, 106);
  EXPECT_NEAR(out[0].points_array[3].x, pts[3].x, 1e-2);
  EXPECT_EQ(out[0].points_array[3].z, 0.0f);
  EXPECT_NEAR(out[0].ext->transform[0], 0.5f, 1e-4);
  cv_common_alignment_occlusion_release_result(out, 1);
}

// An aligner whose results break the record rules, or that runs out of memory.
class FaultyAligner : public ovsdk::AlignerBase {
 public:
  explicit FaultyAligner(int mode) : mode_(mode) {}
  void AlignByRect(const cv_image_t*, const std::vector<cv_rect_t>& rects,
                   ovsdk::AlignmentResult** r, int) override {
    Fill(r, int(rects.size()));
  }
  void AlignByPose(const cv_image_t*, ovsdk::AlignmentResult** r, int n) override { Fill(r, n); }
  int GetPointCount() override { return 3; }
  std::vector<cv_pointf_t> GetMeanPose() override { throw ovsdk::core::unimplement(0); }

 private:
  void Fill(ovsdk::AlignmentResult** r, int n) {
    if (mode_ == 1) throw std::bad_alloc();
    for (int i = 0; i < n; ++i) {
      r[i]->points.resize(3);
      r[i]->occlusion.resize(i == n - 1 ? 2 : 3);
      r[i]->point_values = {7};
    }
  }
  int mode_;
};

TEST(AlignmentGlue, AlignerFaultsAreRefusedAndNothingLeaks) {
  Grey grey(16, 16);
  const cv_rect_t rect[2] = {{0, 0, 8, 8}, {1, 1, 9, 9}};
  cv_landmarks_t* out = reinterpret_cast<cv_landmarks_t*>(0x40);
  FaultyAligner flags(0), oom(1);
  ov::test::LogCapture log;
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(&flags, &grey.img, rect, 2, &out),
            CV_ERR_CONFIG);
  EXPECT_EQ(log.count("Assert failed: lm[i].occlusion.size() == point_count"), 1u);
  EXPECT_EQ(cv_common_alignment_occlusion_align_by_rect(&oom, &grey.img, rect, 2, &out),
            CV_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(out, reinterpret_cast<cv_landmarks_t*>(0x40));
  EXPECT_EQ(cv_common_alignment_deep_get_mean_pose(&flags, &out, 0), CV_ERR_CONFIG);
  // point_values shorter than the points: padded with zeros, never over-read.
  std::vector<ovsdk::AlignmentResult> res(1);
  res[0].points.resize(3);
  res[0].point_values = {7};
  cv_landmarks_t* lm = cv_common_alignment_make_result(res);
  ASSERT_NE(lm->point_values, nullptr);
  EXPECT_EQ(lm->point_values[0], 7);
  EXPECT_EQ(lm->point_values[2], 0);
  EXPECT_EQ(lm->occlusion, nullptr);
  cv_common_alignment_occlusion_release_result(lm, 1);
  EXPECT_EQ(cv_common_alignment_make_result({}), nullptr);
}

}  // namespace
