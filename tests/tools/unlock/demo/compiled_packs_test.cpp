// The chain's built-in route to the compiled-in networks: every pack names a (pack, model)
// pair the library routes to a compiled-in network, cv_face_detect on the camera frame stops at
// its pose step after detection and both alignment passes (the generated aligner's points are
// all alike), and every later stage answers on the stand-in face. The weights are generated:
// only codes, shapes, ranges and determinism are checked.
#include <gtest/gtest.h>
#include <ov/trace.h>
#include <ovfaceunlock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ModelLoader.h"
#include "chain_stages.h"
#include "compiled_packs.h"
#include "cv_face_alignment_glue.h"
#include "hardcode/HardcodeManager.h"
#include "ov_model.pb.h"

namespace {

using unlockdemo::Chain;
using unlockdemo::Stage;

TEST(CompiledPacks, EveryModelRoutesToACompiledInNetwork) {
  // The network models of each pack, by the pair the loader looks up.
  const std::vector<std::vector<std::string>> nets = {
      {"proposal_final"}, {"align"}, {"align"}, {"caffe_model"}, {"net_001"}};
  ASSERT_EQ(unlockdemo::CompiledPackNames().size(), nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    const std::string& name = unlockdemo::CompiledPackNames()[i];
    SCOPED_TRACE(name);
    std::string tar, err;
    ASSERT_TRUE(unlockdemo::CompiledPack(name, tar, err)) << err;
    protector::ModelPack pack;
    const auto* b = reinterpret_cast<const unsigned char*>(tar.data());
    ASSERT_EQ(0, protector::LoadModelPackFromMemory(&pack, b, b + tar.size()));
    const std::string pack_name = protector::GetModelPackName(&pack);
    int caffe = 0;
    for (const ov_model::ModelFile& f : pack.meta->model_files()) {
      if (f.type() != ov_model::ModelFile::CAFFE) continue;
      ++caffe;
      EXPECT_TRUE(CompiledModelTable::Instance().Contains(pack_name, f.name())) << f.name();
      EXPECT_NE(nets[i].end(), std::find(nets[i].begin(), nets[i].end(), f.name()));
      EXPECT_EQ(0, f.files_size()) << "a compiled-in network carries no files";
    }
    EXPECT_EQ(int(nets[i].size()), caffe);
  }
  std::string tar, err;
  EXPECT_FALSE(unlockdemo::CompiledPack("pose", tar, err));
  EXPECT_NE(std::string::npos, err.find("pose"));
}

TEST(CompiledPacks, FrameAndStandInFace) {
  const std::vector<unsigned char> f = unlockdemo::CameraFrame();
  EXPECT_EQ(size_t(640 * 480 * 3 / 2), f.size());
  EXPECT_EQ(f, unlockdemo::CameraFrame());
  std::vector<cv_point3f_t> pts;
  cv_detected_face_t face{};
  ASSERT_TRUE(unlockdemo::StandInFace(pts, face));
  EXPECT_EQ(0, std::memcmp(&face.rect, &unlockdemo::kStandInBox, sizeof face.rect));
  ASSERT_EQ(106, face.landmarks.points_count);
  EXPECT_EQ(pts.data(), face.landmarks.points_array);
  for (const cv_point3f_t& p : pts) {
    EXPECT_GE(p.x, float(face.rect.left));
    EXPECT_LT(p.x, float(face.rect.right));
    EXPECT_GE(p.y, float(face.rect.top));
    EXPECT_LT(p.y, float(face.rect.bottom));
  }
  // Upright: the eyes (104 left, 105 right) level and above the mouth corners (84, 90).
  EXPECT_EQ(pts[104].y, pts[105].y);
  EXPECT_LT(pts[104].x, pts[105].x);
  EXPECT_LT(pts[104].y, pts[84].y);
  EXPECT_NEAR(face.eye_dist, 80.0f, 1e-3f);
  EXPECT_EQ(0.0f, face.yaw);
}

// The stand-in face is needed because the route's own detector call gives no face: the
// generated aligner puts the 106 points within a pixel, and the pose fit refuses them.
TEST(CompiledRoute, DetectStopsAtThePoseStepAfterBothAlignPasses) {
  Chain chain;
  std::string err;
  ASSERT_TRUE(chain.Open(::testing::TempDir(), err)) << err;
  ov_trace_set(1);
  testing::internal::CaptureStderr();
  const int code = chain.Run(Stage::Detect);
  const std::string log = testing::internal::GetCapturedStderr();
  ov_trace_set(0);
  EXPECT_EQ(CV_ERR_INVALID_ARG, code);
  EXPECT_EQ(0, chain.detect_count);
  const char* lines[] = {
      "cv_common_detection_vashmire_detect pCount: 1\n",
      "face count is 1\n",
      "cv_common_alignment_occlusion_align_by_rect return: 0\n",
      "cv_common_alignment_deep_align_by_pose return: 0\n",
      "cv_common_calcpose_get_pose return: -1\n",
  };
  size_t at = 0;
  for (const char* l : lines) {
    const size_t found = log.find(l, at);
    ASSERT_NE(std::string::npos, found) << l << "\n" << log;
    at = found + std::strlen(l);
  }

  // The aligner alone on the frame's luma plane: every point within a pixel of the first.
  std::string tar;
  ASSERT_TRUE(unlockdemo::CompiledPack("align", tar, err)) << err;
  protector::ModelPack pack;
  const auto* b = reinterpret_cast<const unsigned char*>(tar.data());
  ASSERT_EQ(0, protector::LoadModelPackFromMemory(&pack, b, b + tar.size()));
  ovsdk::AlignerBase* aligner = nullptr;
  ASSERT_EQ(CV_OK, cv_common_alignment_deep_create(&pack, &aligner));
  cv_image_t grey = {
      const_cast<unsigned char*>(chain.frame().data()), CV_PIX_FMT_GRAY8, 640, 480, 640, {0, 0}};
  cv_landmarks_t* lm = nullptr;
  ASSERT_EQ(CV_OK, cv_common_alignment_occlusion_align_by_rect(aligner, &grey,
                                                               &unlockdemo::kStandInBox, 1, &lm));
  ASSERT_EQ(106, lm->points_count);
  float spread = 0;
  for (int i = 0; i < 106; ++i)
    spread = std::max(spread, std::hypot(lm->points_array[i].x - lm->points_array[0].x,
                                         lm->points_array[i].y - lm->points_array[0].y));
  EXPECT_LT(spread, 1.0f);
  cv_common_alignment_occlusion_release_result(lm, 1);
  cv_common_alignment_deep_destroy(aligner);
}

TEST(CompiledRoute, LaterStagesAnswerOnTheStandInFace) {
  Chain chain;
  std::string err;
  ASSERT_TRUE(chain.Open(::testing::TempDir(), err)) << err;
  EXPECT_EQ(CV_OK, chain.Run(Stage::Quality));
  EXPECT_EQ(1, chain.quality_pass);
  EXPECT_EQ(0.0f, chain.quality_scores[2]);  // centred
  EXPECT_NEAR(chain.quality_scores[3], 200.0f / 480.0f, 1e-6f);
  EXPECT_GT(chain.quality_scores[4], 40.0f / 255.0f);
  EXPECT_LT(chain.quality_scores[4], 220.0f / 255.0f);
  chain.antispoof_score = -1;
  EXPECT_EQ(CV_OK, chain.Run(Stage::Antispoof));
  EXPECT_GE(chain.antispoof_score, 0.0f);
  EXPECT_LE(chain.antispoof_score, 1.0f);
  EXPECT_EQ(CV_OK, chain.Run(Stage::Eye));
  for (float e : chain.eye_result) EXPECT_TRUE(e == -1.0f || (e >= 0.0f && e <= 10.0f)) << e;
  // The probe is the enrolled face on the same frame: the curve's top.
  EXPECT_EQ(CV_OK, chain.Run(Stage::Feature));
  EXPECT_EQ(CV_OK, chain.Run(Stage::Compare));
  EXPECT_NEAR(chain.match_score, 20.0f, 1e-4f);
}

}  // namespace
