#include "cv_face_detect_glue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "align_pack.h"
#include "cv_common_model.h"
#include "hardcode/PosePack.h"
#include "kit/pack_builder.h"
#include "ovsdk/AlignerOcclusion.h"

namespace {

using ov::kit::LoadedPack;
using ov::kit::PackBuilder;

// 106 points spread over a face-sized area, the eyes at 104/105 and the mouth corners at 84/90
// placed on the face square's reference triangle scaled by k and shifted by (dx, dy).
std::vector<cv_pointf_t> Face106(float k, float dx, float dy) {
  std::vector<cv_pointf_t> p(106);
  for (int i = 0; i < 106; ++i) p[i] = {dx + float(i % 11) * k, dy + float(i / 11) * k};
  p[104] = {dx + 10.651996f * k, dy + 10.455032f * k};
  p[105] = {dx + 29.486675f * k, dy + 10.080263f * k};
  // The mouth centre is the mean of 84 and 90.
  p[84] = {dx + (20.422268f - 5) * k, dy + 30.324484f * k};
  p[90] = {dx + (20.422268f + 5) * k, dy + 30.324484f * k};
  return p;
}

TEST(PointsToRect, TheReferenceTriangleGivesItsSquare) {
  cv_rect_t r;
  ASSERT_EQ(CV_OK, cv_common_utils_points_to_rect(Face106(2, 100, 50).data(), 106, &r));
  // The reference frame (0, 0)-(40, 40) scaled by 2 and moved by (100, 50).
  EXPECT_NEAR(r.left, 100, 1);
  EXPECT_NEAR(r.top, 50, 1);
  EXPECT_NEAR(r.right - r.left, 80, 1);
  EXPECT_EQ(r.right - r.left, r.bottom - r.top);
}

TEST(PointsToRect, OnlyTheKeyPointsCountAndEachLayoutHasItsOwn) {
  std::vector<cv_pointf_t> a = Face106(3, 20, 30), b = a;
  for (int i = 0; i < 104; ++i)
    if (i != 84 && i != 90) b[i] = {-500.0f + i, 900.0f - i};
  cv_rect_t ra, rb;
  ASSERT_EQ(CV_OK, cv_common_utils_points_to_rect(a.data(), 106, &ra));
  ASSERT_EQ(CV_OK, cv_common_utils_points_to_rect(b.data(), 106, &rb));
  EXPECT_EQ(0, std::memcmp(&ra, &rb, sizeof ra));

  // The same triangle in the 21- and 5-point layouts gives the same square.
  std::vector<cv_pointf_t> p21(21, cv_pointf_t{7, 7}), p5(5, cv_pointf_t{9, 9});
  p21[16] = a[104], p21[17] = a[105], p21[19] = a[84], p21[20] = a[90];
  p5[0] = a[104], p5[1] = a[105], p5[3] = a[84], p5[4] = a[90];
  cv_rect_t r21, r5;
  ASSERT_EQ(CV_OK, cv_common_utils_points_to_rect(p21.data(), 21, &r21));
  ASSERT_EQ(CV_OK, cv_common_utils_points_to_rect(p5.data(), 5, &r5));
  EXPECT_EQ(0, std::memcmp(&ra, &r21, sizeof ra));
  EXPECT_EQ(0, std::memcmp(&ra, &r5, sizeof ra));
}

TEST(PointsToRect, Refusals) {
  std::vector<cv_pointf_t> p = Face106(2, 0, 0);
  cv_rect_t r = {1, 2, 3, 4};
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_points_to_rect(p.data(), 68, &r));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_points_to_rect(nullptr, 106, &r));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_points_to_rect(p.data(), 106, nullptr));
  // Points that fix no finite square, or one past the coordinate range, give no box.
  std::vector<cv_pointf_t> nan = p, huge = Face106(1e8f, 3e9f, 0);
  nan[104].x = std::numeric_limits<float>::quiet_NaN();
  for (const auto* bad : {&nan, &huge}) {
    EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_points_to_rect(bad->data(), 106, &r));
    EXPECT_EQ(1, r.left);
  }
}

TEST(EyeDistance, CountsAndValue) {
  std::vector<cv_pointf_t> p(106, cv_pointf_t{0, 0});
  p[104] = {1, 2}, p[105] = {4, 6};
  float d = 0;
  ASSERT_EQ(CV_OK, cv_common_utils_eye_distance(p.data(), 106, &d));
  EXPECT_FLOAT_EQ(5, d);
  p[16] = {0, 0}, p[17] = {0, 2.5f};
  ASSERT_EQ(CV_OK, cv_common_utils_eye_distance(p.data(), 21, &d));
  EXPECT_FLOAT_EQ(2.5f, d);
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_eye_distance(p.data(), 5, &d));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_eye_distance(nullptr, 106, &d));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_utils_eye_distance(p.data(), 106, nullptr));
}

TEST(DetectionModelFlags, NamesAndParameters) {
  struct Row {
    const char* name;
    const char* parameters;  // null: no entry
    int code, flags;
  } rows[] = {
      {"TEST_Skiven_Face", nullptr, CV_OK, 1},
      {"TEST_Zindrel", nullptr, CV_OK, 1},
      {"TEST_Olmbrith_Vashmire", "{", CV_OK, 1},
      {"TEST_Vashmire", "{}", CV_OK, 1},
      {"TEST_Vashmire", R"({"det": false})", CV_OK, 3},
      {"TEST_Vashmire", R"({"det": null, "rpn": {"rpn_output_orientation": true}})", CV_OK, 5},
      {"TEST_Vashmire", R"({"det": 0, "rpn": {"rpn_output_orientation": 1}})", CV_OK, 3},
      {"TEST_Vashmire", "not json", CV_ERR_UNSUPPORTED, 0},
      {"TEST_Vashmire", nullptr, CV_ERR_UNSUPPORTED, 0},
      {"TEST_Other", R"({"det": 1})", CV_ERR_UNSUPPORTED, 0},
  };
  for (const Row& row : rows) {
    PackBuilder b(row.name);
    if (row.parameters != nullptr) b.custom("parameters", row.parameters);
    LoadedPack lp(b.tar());
    ASSERT_EQ(0, lp.code) << row.name;
    int flags = -7;
    EXPECT_EQ(row.code, cv_common_detection_get_model_flags(lp.pack.get(), &flags))
        << row.name << " " << (row.parameters ? row.parameters : "");
    EXPECT_EQ(row.flags, flags) << row.name << " " << (row.parameters ? row.parameters : "");
  }
  int flags;
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_detection_get_model_flags(nullptr, &flags));
}

TEST(AlignerSetConfig, TypesClampsAndRefusals) {
  nrx_test::NetBuilder b = ovsdk_test::AlignNet(8, 8, 1, false);
  ovsdk_test::PatchOutput(b, "o0_lm", 64);
  ovsdk_test::LoadedPack lp(ovsdk_test::AlignPack("{\"crop_ratio\": 0}", &b));
  ovsdk::AlignerOcclusion aligner(&lp.pack, false);
  int applied = -5;
  EXPECT_EQ(CV_OK, cv_common_alignment_occlusion_set_config(&aligner, 2, 1000, &applied));
  EXPECT_EQ(1000, applied);
  EXPECT_EQ(1.0f, aligner.GetRealignThreshold());
  EXPECT_EQ(CV_OK, cv_common_alignment_occlusion_set_config(&aligner, 2, 1001, &applied));
  EXPECT_EQ(20, applied);
  EXPECT_EQ(0.02f, aligner.GetRealignThreshold());
  EXPECT_EQ(CV_OK, cv_common_alignment_occlusion_set_config(&aligner, 2, 250, nullptr));
  EXPECT_EQ(0.25f, aligner.GetRealignThreshold());
  EXPECT_EQ(CV_OK, cv_common_alignment_occlusion_set_config(&aligner, 1, 1, &applied));
  EXPECT_EQ(1, applied);
  EXPECT_EQ(1, aligner.stop_at_top_layer);
  EXPECT_EQ(CV_OK, cv_common_alignment_occlusion_set_config(&aligner, 1, 5, &applied));
  EXPECT_EQ(0, applied);
  EXPECT_EQ(0, aligner.stop_at_top_layer);
  applied = -5;
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_alignment_occlusion_set_config(&aligner, 3, 1, &applied));
  EXPECT_EQ(-5, applied);
  EXPECT_EQ(CV_ERR_NULL_HANDLE, cv_common_alignment_occlusion_set_config(nullptr, 1, 1, &applied));
}

TEST(SmoothLandmarks, StillMovingAndNewTracks) {
  LandmarkHistory h;
  std::vector<cv_pointf_t> still(21, cv_pointf_t{10, 20});
  still[17] = {30, 20};
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<cv_pointf_t> p = still;
    smooth_landmarks(h, p);
    EXPECT_EQ(0, std::memcmp(p.data(), still.data(), p.size() * sizeof(cv_pointf_t))) << frame;
  }
  // A small step is averaged with the prediction (the still position)...
  std::vector<cv_pointf_t> p = still;
  for (auto& q : p) q.x += 0.1f;
  smooth_landmarks(h, p);
  EXPECT_FLOAT_EQ(10.05f, p[0].x);
  // ...a jump of more than the reference is followed at once.
  std::vector<cv_pointf_t> far = still;
  for (auto& q : far) q.y += 5;
  p = far;
  smooth_landmarks(h, p);
  EXPECT_EQ(0, std::memcmp(p.data(), far.data(), p.size() * sizeof(cv_pointf_t)));
  // Another point count starts a new track: nothing of the old one is read.
  std::vector<cv_pointf_t> other(5, cv_pointf_t{1, 1});
  std::vector<cv_pointf_t> q = other;
  smooth_landmarks(h, q);
  EXPECT_EQ(0, std::memcmp(q.data(), other.data(), q.size() * sizeof(cv_pointf_t)));
  EXPECT_EQ(1u, h.outputs.size());
}

TEST(DetectionGlue, CreateRunAndRefusals) {
  ovsdk::DetectorBase* d = reinterpret_cast<ovsdk::DetectorBase*>(1);
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_detection_vashmire_create(nullptr, &d));
  LoadedPack empty(PackBuilder("TEST_Det_None").tar());
  EXPECT_EQ(CV_ERR_UNSUPPORTED, cv_common_detection_vashmire_create(empty.pack.get(), &d));
  EXPECT_EQ(nullptr, d);
  EXPECT_EQ(CV_ERR_FILE_OPEN,
            cv_common_detection_vashmire_create_from_path("/nonexistent/pack.tar", &d));

  uint8_t px[16] = {};
  cv_image_t img = {px, CV_PIX_FMT_GRAY8, 4, 4, 4, {0, 0}};
  DetectedFaceBox* boxes = reinterpret_cast<DetectedFaceBox*>(8);
  int count = 9;
  EXPECT_EQ(CV_ERR_NULL_HANDLE, cv_common_detection_vashmire_detect(nullptr, &img, &boxes, &count));
  float t;
  EXPECT_EQ(CV_ERR_NULL_HANDLE, get_detector_threshold(nullptr, &t));
  cv_common_detection_release_result(nullptr, 3);
  cv_common_detection_vashmire_destroy(nullptr);
}

}  // namespace

namespace {

struct BuiltinPose {
  std::unique_ptr<LoadedPack> lp;
  BuiltinPose() {
    const unsigned char *b = nullptr, *e = nullptr;
    protector::GetBuiltinPosePack(&b, &e);
    lp = std::make_unique<LoadedPack>(std::string(reinterpret_cast<const char*>(b), size_t(e - b)));
  }
};

TEST(PoseGlue, BuiltInPackEstimatesAndRefusals) {
  BuiltinPose bp;
  ASSERT_EQ(0, bp.lp->code);
  posesdk::PoseBase* pose = nullptr;
  ASSERT_EQ(CV_OK, cv_common_calcpose_create(bp.lp->pack.get(), &pose));
  std::vector<cv_pointf_t> pts = Face106(1.5f, 40, 30);
  const std::vector<cv_pointf_t> kept = pts;
  float a[3] = {7, 7, 7}, b[3] = {8, 8, 8};
  ASSERT_EQ(CV_OK, cv_common_calcpose_get_pose(pose, pts.data(), 106, a));
  ASSERT_EQ(CV_OK, cv_common_calcpose_get_pose(pose, pts.data(), 106, b));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(a[i])) << i;
    EXPECT_EQ(a[i], b[i]) << i;  // deterministic
  }
  // The caller's points are read, never rewritten.
  EXPECT_EQ(0, std::memcmp(pts.data(), kept.data(), pts.size() * sizeof(cv_pointf_t)));
  float keep[3] = {7, 7, 7};
  EXPECT_EQ(-1, cv_common_calcpose_get_pose(pose, pts.data(), 105, keep));
  EXPECT_EQ(7.0f, keep[0]);
  EXPECT_EQ(CV_ERR_NULL_HANDLE, cv_common_calcpose_get_pose(nullptr, pts.data(), 106, keep));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_calcpose_get_pose(pose, nullptr, 106, keep));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_calcpose_get_pose(pose, pts.data(), 106, nullptr));
  cv_common_calcpose_destroy(pose);

  // Packs that cannot serve an estimator leave the out value alone.
  LoadedPack empty(PackBuilder("TEST_Pose_None").tar());
  posesdk::PoseBase* untouched = reinterpret_cast<posesdk::PoseBase*>(8);
  EXPECT_EQ(CV_ERR_UNSUPPORTED, cv_common_calcpose_create(empty.pack.get(), &untouched));
  EXPECT_EQ(CV_ERR_UNSUPPORTED, cv_common_calcpose_21_create(empty.pack.get(), &untouched));
  EXPECT_EQ(reinterpret_cast<posesdk::PoseBase*>(8), untouched);
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_common_calcpose_create(nullptr, &untouched));
  EXPECT_EQ(CV_ERR_FILE_OPEN, cv_common_calcpose_create_from_path("/nonexistent.tar", &untouched));
  cv_common_calcpose_destroy(nullptr);
}

}  // namespace
