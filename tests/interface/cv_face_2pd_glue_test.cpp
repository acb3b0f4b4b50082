// The dual-pixel handle: create picks a version or returns its code, detect writes the
// combined score only on success, release takes null.
#include <gtest/gtest.h>

#include "cv_face_2pd_glue.h"
#include "dual_pd_pack.h"
#include "kit/images.h"
#include "live/dual_pd.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(DualPDHandle, CreateCodes) {
  ov::kit::LoadedPack p(dual_pd_test::DualPack(dual_pd_test::ConfigV3()));
  live::PredictorHolder* sentinel = reinterpret_cast<live::PredictorHolder*>(0x10);
  live::PredictorHolder* out = sentinel;
  EXPECT_EQ(cv_common_2pd_create(nullptr, &out), -1);
  EXPECT_EQ(cv_common_2pd_create(p.pack.get(), nullptr), -1);
  ov::kit::LoadedPack none(ov::kit::PackBuilder("TEST_none").custom("x", "1").tar());
  EXPECT_EQ(cv_common_2pd_create(none.pack.get(), &out), -8);
  EXPECT_EQ(out, sentinel);

  ASSERT_EQ(cv_common_2pd_create(p.pack.get(), &out), 0);
  ASSERT_NE(out, sentinel);
  ASSERT_NE(out->dual_pd, nullptr);
  EXPECT_NE(dynamic_cast<live::DualPDFramePredictorV3*>(out->dual_pd->predictor.get()), nullptr);
  cv_common_predictor_holder_release(out);
  cv_common_predictor_holder_release(nullptr);
}

TEST(DualPDHandle, DetectWritesTheCombinedScore) {
  ov::kit::LoadedPack p(dual_pd_test::DualPack(dual_pd_test::ConfigV3("[false, false]", "cmap")));
  live::PredictorHolder* h = nullptr;
  ASSERT_EQ(cv_common_2pd_create(p.pack.get(), &h), 0);
  ov::kit::Image color = ov::kit::Render(ov::kit::Flat(120), CV_PIX_FMT_BGR888, 32, 32);
  ov::kit::Image left = ov::kit::Render(ov::kit::Flat(30), CV_PIX_FMT_GRAY8, 32, 32);
  ov::kit::Image right = ov::kit::Render(ov::kit::Flat(60), CV_PIX_FMT_GRAY8, 32, 32);
  const cv_image_t c = color.record(), l = left.record(), r = right.record();
  std::vector<cv_point3f_t> pts = {{4, 10, 0}, {28, 30, 0}};
  cv_landmarks_t lm{};
  lm.points_array = pts.data();
  lm.points_count = 2;

  float score = -5;
  EXPECT_EQ(cv_common_2pd_detect(nullptr, &c, &l, &r, nullptr, &lm, nullptr, nullptr, &score), -2);
  EXPECT_EQ(cv_common_2pd_detect(h, &c, &l, &r, nullptr, &lm, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(cv_common_2pd_detect(h, &c, nullptr, &r, nullptr, &lm, nullptr, nullptr, &score), -1);
  EXPECT_EQ(score, -5);
  ASSERT_EQ(cv_common_2pd_detect(h, &c, &l, &r, nullptr, &lm, nullptr, nullptr, &score), 0);
  EXPECT_NEAR(score, 0.6f, 1e-5);  // max(30, 60) through the map 0 -> 0, 100 -> 1
  cv_common_predictor_holder_release(h);
}

TEST(DualPDHandle, VersionTwoTextWithoutEnhanceDarkFallsToVersionOne) {
  std::string config = dual_pd_test::ConfigV2(false);
  config.replace(config.find(R"("enhance_dark": false, )"), 23, "");
  config.replace(config.find("dp2"), 3, "dp1");
  ov::kit::LoadedPack p(dual_pd_test::DualPack(config));
  live::PredictorHolder* h = nullptr;
  CaptureStderr();
  ASSERT_EQ(cv_common_2pd_create(p.pack.get(), &h), 0);
  // Version 3 refuses the "v2" type quietly.
  EXPECT_EQ(GetCapturedStderr(), "error config: no item: enhance_dark\n");
  EXPECT_NE(dynamic_cast<live::DualPDFramePredictorV1*>(h->dual_pd->predictor.get()), nullptr);
  // Its groups read as empty plane names.
  ov::kit::Image img = ov::kit::Render(ov::kit::Flat(9), CV_PIX_FMT_GRAY8, 8, 8);
  const cv_image_t g = img.record();
  float score = -5;
  CaptureStdout();
  EXPECT_EQ(cv_common_2pd_detect(h, &g, &g, &g, &g, nullptr, nullptr, nullptr, &score), -8);
  EXPECT_EQ(GetCapturedStdout(), "error input format\n");
  EXPECT_EQ(score, -5);
  cv_common_predictor_holder_release(h);
}

}  // namespace
