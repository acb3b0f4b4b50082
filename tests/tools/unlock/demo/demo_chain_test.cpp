// The unlock tool's built-in demo packs and frames, run through the library's exported
// functions only: one face per frame with its box and landmarks on the drawn face, quality
// scores worked out from the frame, the liveness and eye-state verdicts, and the enrolled face
// matching itself in the shifted, darker frame but not the second face.
#include <gtest/gtest.h>
#include <ovfaceunlock.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demo_data.h"
#include "demo_packs.h"

namespace {

using unlockdemo::kDemoSpots;

// The packs as files (the exports load packs from paths), removed at the end.
class PackFiles {
 public:
  PackFiles() {
    char tmpl[] = "/tmp/ov_demo_test.XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    for (int i = 0; i < unlockdemo::kDemoPackCount; ++i) {
      const unlockdemo::Blob& b = unlockdemo::kDemoPacks[i];
      const std::string path = dir_ + "/" + b.name + ".tar";
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(b.data), std::streamsize(b.size));
      paths_[b.name] = path;
    }
  }
  ~PackFiles() {
    for (const auto& p : paths_) std::remove(p.second.c_str());
    rmdir(dir_.c_str());
  }
  const char* operator[](const std::string& name) const { return paths_.at(name).c_str(); }
  size_t size() const { return paths_.size(); }

 private:
  std::string dir_;
  std::map<std::string, std::string> paths_;
};

struct Faces {
  cv_detected_face_t* f = nullptr;
  int n = 0;
  ~Faces() { cv_face_release_detector_result(f, n); }
};

struct Feature {
  cv_feature_header_t* f = nullptr;
  ~Feature() { cv_verify_release_feature(f); }
};

class DemoChain : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    packs_ = new PackFiles();
    ASSERT_EQ(5u, packs_->size());
    ASSERT_EQ(CV_OK,
              cv_face_create_detector(&detector_, (*packs_)["detect"], (*packs_)["align"], 4));
    ASSERT_EQ(CV_OK, cv_face_ocular_create(&ocular_, (*packs_)["eye"], (*packs_)["align"]));
    ASSERT_EQ(CV_OK, cv_face_hackness_create(&hackness_, (*packs_)["antispoof"]));
    ASSERT_EQ(CV_OK, cv_verify_create_handle(&verify_, (*packs_)["verify"]));
    faces_ = new Faces[3];
    for (int i = 0; i < 3; ++i) {
      const unlockdemo::RawFrame& fr = Frame(i);
      ASSERT_EQ(CV_OK, cv_face_detect(detector_, fr.nv21, CV_PIX_FMT_NV21, fr.width, fr.height,
                                      fr.width, 1, &faces_[i].f, &faces_[i].n));
    }
  }
  static void TearDownTestSuite() {
    delete[] faces_;
    cv_verify_destroy_handle(verify_);
    cv_face_hackness_destroy(hackness_);
    cv_face_ocular_destroy(ocular_);
    cv_face_destroy_detector(detector_);
    delete packs_;
  }

  static const unlockdemo::RawFrame& Frame(int i) { return unlockdemo::kDemoFrames[i]; }

  static void Extract(int i, const cv_detected_face_t& face, Feature* out) {
    const unlockdemo::RawFrame& fr = Frame(i);
    unsigned size = 0;
    ASSERT_EQ(CV_OK, cv_verify_get_feature(verify_, fr.nv21, CV_PIX_FMT_NV21, fr.width, fr.height,
                                           fr.width, &face, &out->f, &size));
  }

  static PackFiles* packs_;
  static Faces* faces_;  // what each frame's detection found
  static DetectorHandle* detector_;
  static OcularHandle* ocular_;
  static HacknessHandle* hackness_;
  static VerifyHandle* verify_;
};

PackFiles* DemoChain::packs_ = nullptr;
Faces* DemoChain::faces_ = nullptr;
DetectorHandle* DemoChain::detector_ = nullptr;
OcularHandle* DemoChain::ocular_ = nullptr;
HacknessHandle* DemoChain::hackness_ = nullptr;
VerifyHandle* DemoChain::verify_ = nullptr;

TEST_F(DemoChain, FramesAreTheDrawnOnes) {
  ASSERT_EQ(3, unlockdemo::kDemoFrameCount);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(kDemoSpots[i].frame, Frame(i).name);
    EXPECT_EQ(unlockdemo::kDemoWidth, Frame(i).width);
    EXPECT_EQ(unlockdemo::kDemoHeight, Frame(i).height);
  }
  // The shifted frame is the enrolment frame moved and darkened: its ground is 3/5 as bright.
  EXPECT_EQ(40, Frame(0).nv21[0]);
  EXPECT_EQ(24, Frame(1).nv21[0]);
  // The compiled-in set: the five packs and one 640 x 480 camera frame.
  ASSERT_EQ(5, unlockdemo::kCompiledPackCount);
  for (int i = 0; i < unlockdemo::kCompiledPackCount; ++i)
    EXPECT_GT(unlockdemo::kCompiledPacks[i].size, 0UL) << unlockdemo::kCompiledPacks[i].name;
  ASSERT_EQ(1, unlockdemo::kCompiledFrameCount);
  EXPECT_EQ(640, unlockdemo::kCompiledFrames[0].width);
  EXPECT_EQ(480, unlockdemo::kCompiledFrames[0].height);
}

// One face per frame; its eyes (points 104, 105) and mouth centre where they are drawn, the box
// a square around them.
TEST_F(DemoChain, OneFacePerFrameWithItsBoxAndPoints) {
  float yaw0 = 0, pitch0 = 0, roll0 = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(Frame(i).name);
    ASSERT_EQ(1, faces_[i].n);
    const cv_detected_face_t& f = faces_[i].f[0];
    const int cx = kDemoSpots[i].cx, cy = kDemoSpots[i].cy;
    ASSERT_EQ(106, f.landmarks.points_count);
    const cv_point3f_t* p = f.landmarks.points_array;
    // The box is the detector's window, 64 pixels from (cx - 32, cy - 32), as the face square
    // of the points gives it back (its right and bottom one pixel in).
    const cv_rect_t r = f.rect;
    EXPECT_NEAR(cx - 32, r.left, 1);
    EXPECT_NEAR(cy - 32, r.top, 1);
    EXPECT_NEAR(63, r.right - r.left, 1);
    EXPECT_NEAR(63, r.bottom - r.top, 1);
    EXPECT_GT(f.score, 0.9f);  // the window ratio well above the 0.5 point
    // Eyes on the drawn ones (a dark iris or lid line), level and 0.4 face units apart.
    const unlockdemo::RawFrame& fr = Frame(i);
    for (int k : {104, 105}) {
      const int x = int(std::lround(p[k].x)), y = int(std::lround(p[k].y));
      int darkest = 255;
      for (int v = y - 1; v <= y + 1; ++v)
        for (int u = x - 1; u <= x + 1; ++u)
          darkest = std::min(darkest, int(fr.nv21[size_t(v) * size_t(fr.width) + size_t(u)]));
      EXPECT_LT(darkest, 70) << k;
    }
    EXPECT_NEAR(p[104].y, p[105].y, 1e-3);
    EXPECT_NEAR(p[105].x - p[104].x, f.eye_dist, 1e-3);
    // The pose network's weights are generated: finite angles, the same for every frame since
    // the points are one shape moved.
    EXPECT_TRUE(std::isfinite(f.yaw) && std::isfinite(f.pitch) && std::isfinite(f.roll));
    if (i == 0) {
      yaw0 = f.yaw, pitch0 = f.pitch, roll0 = f.roll;
    } else {
      EXPECT_NEAR(yaw0, f.yaw, 1e-3);
      EXPECT_NEAR(pitch0, f.pitch, 1e-3);
      EXPECT_NEAR(roll0, f.roll, 1e-3);
    }
    std::printf("%s box %d %d %d %d score %.5f yaw %.4f pitch %.4f roll %.4f\n", Frame(i).name,
                r.left, r.top, r.right, r.bottom, double(f.score), double(f.yaw), double(f.pitch),
                double(f.roll));
  }
}

// Location, size and brightness follow from the box and the frame's luma; sharpness is above 0.
TEST_F(DemoChain, QualityScoresFollowFromTheFrame) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(Frame(i).name);
    ASSERT_EQ(1, faces_[i].n);
    const cv_detected_face_t& f = faces_[i].f[0];
    const unlockdemo::RawFrame& fr = Frame(i);
    auto score = [&](int type, float lo, float hi, int* pass) {
      const QualityFilterConfig c = {type, lo, hi};
      float s = -1;
      const int rc = ovmobile_faceunlock_quality_detect(&c, 1, fr.nv21, CV_PIX_FMT_NV21, fr.width,
                                                        fr.height, fr.width, &f, &s, pass);
      EXPECT_TRUE(rc == CV_OK || rc <= CV_QUALITY_ERR_ANGLE) << type << " " << rc;
      return s;
    };
    int pass = 0;
    const cv_rect_t r = f.rect;
    const float dx = float(fr.width / 2 - (r.left + r.right) / 2);
    const float dy = float(fr.height / 2 - (r.top + r.bottom) / 2);
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy) / 120.0f, score(4, 0, 0.2f, &pass), 1e-5);
    EXPECT_EQ(1, pass);
    EXPECT_NEAR(float(std::min(r.right - r.left, r.bottom - r.top)) / 240.0f,
                score(8, 0.1f, 1.0f, &pass), 1e-6);
    EXPECT_EQ(1, pass);
    EXPECT_GT(score(64, 0, 0, &pass), 0.0f);
    EXPECT_EQ(1, pass);
    EXPECT_EQ(score(1, -1000, 1000, &pass), f.yaw);
    EXPECT_EQ(score(2, -1000, 1000, &pass), f.pitch);
    // Brightness: mean luma of the even-sized box through the library's BGR round trip, so
    // within a level of the plain mean.
    double sum = 0;
    const int w = (r.right - r.left) & ~1, h = (r.bottom - r.top) & ~1;
    for (int y = r.top; y < r.top + h; ++y)
      for (int x = r.left; x < r.left + w; ++x) sum += fr.nv21[size_t(y) * fr.width + x];
    const float bright = score(32, 0.1f, 0.9f, &pass);
    EXPECT_NEAR(sum / (double(w) * h * 255.0), bright, 1.5 / 255.0);
    EXPECT_EQ(1, pass);
    std::printf("%s quality location %.4f size %.4f brightness %.4f sharpness %.4f\n", fr.name,
                double(score(4, 0, 1, &pass)), double(score(8, 0, 1, &pass)), double(bright),
                double(score(64, 0, 0, &pass)));
  }
}

// Open eyes on face A (both frames), closed on face B; every face is live.
TEST_F(DemoChain, EyeStatesAndLiveness) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(Frame(i).name);
    ASSERT_EQ(1, faces_[i].n);
    const cv_detected_face_t& f = faces_[i].f[0];
    const unlockdemo::RawFrame& fr = Frame(i);
    float eyes[2] = {-5, -5};
    ASSERT_EQ(CV_OK, cv_face_ocular_detect_with_rect(ocular_, fr.nv21, CV_PIX_FMT_NV21, fr.width,
                                                     fr.height, fr.width, f.rect, eyes, 1));
    float spoof = -1;
    ASSERT_EQ(CV_OK, cv_face_hackness_detect(hackness_, fr.nv21, CV_PIX_FMT_NV21, fr.width,
                                             fr.height, fr.width, &f, &spoof, 1));
    std::printf("%s eyes %.4f %.4f spoof %.4f\n", fr.name, double(eyes[0]), double(eyes[1]),
                double(spoof));
    // Open: above 9.9 on the 0 .. 10 scale (the tool's verdict is open above 9.5); closed: below
    // 1. Both eyes are valid (else the value would be -1).
    for (float e : eyes) {
      if (kDemoSpots[i].eyes_open) {
        EXPECT_GT(e, 9.9f);
        EXPECT_LE(e, 10.0f);
      } else {
        EXPECT_GE(e, 0.0f);
        EXPECT_LT(e, 1.0f);
      }
    }
    // Spoof scores (below 0.5 is live): 0.256 for face A, the same in the darker frame, whose
    // standardised warp is the same picture, and 0.340 for face B.
    EXPECT_NEAR(kDemoSpots[i].eyes_open ? 0.256f : 0.340f, spoof, 0.005f);
  }
}

// The eye-state calls on rectangles the aligner cannot cut and on one far off the frame. A
// one-pixel rectangle at the face's centre has coinciding patch corners: both calls end with -1,
// the single-frame values at 0 and the verdicts as they were. A 64-pixel rectangle far off the
// frame (within the int range) is cut into an all-border patch that reads nothing of the frame:
// checkering the frame's top-left corner, or moving the rectangle elsewhere off the frame,
// changes nothing.
TEST_F(DemoChain, EyeStatesOfRectanglesTheAlignerCannotCut) {
  const unlockdemo::RawFrame& fr = Frame(0);
  const size_t bytes = size_t(fr.width) * size_t(fr.height) * 3 / 2;
  std::vector<unsigned char> painted(fr.nv21, fr.nv21 + bytes);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) painted[size_t(y * fr.width + x)] = (x / 4 + y / 4) % 2 ? 255 : 0;
  ASSERT_EQ(1, faces_[0].n);
  const cv_rect_t face = faces_[0].f[0].rect;
  const int cx = (face.left + face.right) / 2, cy = (face.top + face.bottom) / 2;
  const cv_rect_t pixel = {cx, cy, cx + 1, cy + 1};
  const int far = 20000000;
  const cv_rect_t away[2] = {{far, far, far + 64, far + 64}, {-far - 64, far, -far, far + 64}};
  float far_eyes[2] = {-5, -5};
  cv_eye_status_t far_status = {-5, -5};
  bool first = true;
  for (const unsigned char* px : {fr.nv21, static_cast<const unsigned char*>(painted.data())}) {
    SCOPED_TRACE(px == fr.nv21 ? "demo frame" : "checkered corner");
    float eyes[2] = {5, 5};
    EXPECT_EQ(CV_ERR_INVALID_ARG,
              cv_face_ocular_detect_with_rect(ocular_, px, CV_PIX_FMT_NV21, fr.width, fr.height,
                                              fr.width, pixel, eyes, 1));
    EXPECT_EQ(0.0f, eyes[0]);
    EXPECT_EQ(0.0f, eyes[1]);
    cv_eye_status_t status = {7, 7};
    EXPECT_EQ(CV_ERR_INVALID_ARG,
              cv_face_ocular_detect_with_rect_multiframe(ocular_, px, CV_PIX_FMT_NV21, fr.width,
                                                         fr.height, fr.width, pixel, &status, 1));
    EXPECT_EQ(7, status.left_eye_result);
    EXPECT_EQ(7, status.right_eye_result);
    for (const cv_rect_t& r : away) {
      cv_face_ocular_detect_reset(ocular_);
      ASSERT_EQ(CV_OK, cv_face_ocular_detect_with_rect(ocular_, px, CV_PIX_FMT_NV21, fr.width,
                                                       fr.height, fr.width, r, eyes, 1));
      ASSERT_EQ(CV_OK,
                cv_face_ocular_detect_with_rect_multiframe(ocular_, px, CV_PIX_FMT_NV21, fr.width,
                                                           fr.height, fr.width, r, &status, 1));
      if (first) {
        std::memcpy(far_eyes, eyes, sizeof eyes);
        far_status = status;
        first = false;
        continue;
      }
      EXPECT_EQ(0, std::memcmp(far_eyes, eyes, sizeof eyes)) << eyes[0] << " " << eyes[1];
      EXPECT_EQ(far_status.left_eye_result, status.left_eye_result);
      EXPECT_EQ(far_status.right_eye_result, status.right_eye_result);
    }
  }
  cv_face_ocular_detect_reset(ocular_);
  std::printf("far off the frame: eyes %.6f %.6f, verdicts %d %d\n", double(far_eyes[0]),
              double(far_eyes[1]), far_status.left_eye_result, far_status.right_eye_result);
}

// The enrolled face A matches itself moved and darker, not face B.
TEST_F(DemoChain, EnrolledFaceMatchesItselfNotTheSecondFace) {
  Feature feature[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(1, faces_[i].n);
    Extract(i, faces_[i].f[0], &feature[i]);
  }
  float self = 0, same = 0, other = 0;
  ASSERT_EQ(CV_OK, cv_verify_compare_feature(verify_, feature[0].f, feature[0].f, &self));
  ASSERT_EQ(CV_OK, cv_verify_compare_feature(verify_, feature[0].f, feature[1].f, &same));
  ASSERT_EQ(CV_OK, cv_verify_compare_feature(verify_, feature[0].f, feature[2].f, &other));
  std::printf("match self %.6f shifted_darker %.6f second_face %.6f\n", double(self), double(same),
              double(other));
  // Gradients of the same crop at 3/5 of the brightness: the same feature once normalised, up
  // to the rounding of the darker luma. Face B's gradients agree little with face A's.
  EXPECT_NEAR(1.0f, self, 1e-5);
  EXPECT_GT(same, 0.999f);
  EXPECT_NEAR(0.263f, other, 0.01f);
  // The scores are already on the normal curve, which is the identity on 0 .. 1.
  float mapped = -1;
  ASSERT_EQ(CV_OK, cv_verify_normalize_score(verify_, 0.25f, &mapped));
  EXPECT_EQ(0.25f, mapped);
}

}  // namespace
