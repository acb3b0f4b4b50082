// The eye-state exports with an aligner pack of constant landmarks and eye-state packs of
// constant scores: rectangle mapping, settings, the single-frame rule and the history.
#include <gtest/gtest.h>
#include <ovfaceunlock.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "align_pack.h"
#include "caller_frames.h"
#include "cv_face_ocular_glue.h"
#include "kit/images.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace {

using ov::kit::PackBuilder;
using ov::kit::TempDir;
using ov::kit::TinyNet;

const std::vector<std::pair<float, float>> kTemplate = ovsdk_test::FaceTemplate(16, 16);

std::string AlignBytes() {
  nrx_test::NetBuilder b = ovsdk_test::AlignNet(16, 16);
  ovsdk_test::ConstOutput(b, "o0_lm", ovsdk_test::Interleave(kTemplate));
  return ovsdk_test::AlignPack(
      "{\"mean_pose\": " + ovsdk_test::MeanPoseJson(kTemplate) + ", \"crop_ratio\": 0.1}", &b);
}

// Both eyes score (open, valid) on the analyser's 0..10 scale (the pack's thresholds are the
// anchor, so the mapping keeps them); with a gain the open score also adds the eye patch's
// values weighted by gain times their column (the patch is standardised: a plain sum is 0).
std::string EyeBytes(float open, float valid, float gain = 0.0f) {
  TinyNet n("eye");
  n.input("data", {2, 1, 8, 8});
  std::vector<float> w(4 * 64, 0.0f), b = {0, open, 0, valid};
  for (int i = 0; i < 64; ++i) w[size_t(64 + i)] = gain * float(i % 8);
  n.innerProduct("ip", "data", TinyNet::outputName(0, "eye"), 4, w, b);
  return PackBuilder("TEST_Eye").caffe("align", n).custom("param", "{}").tar();
}

struct Frame {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 48);
  Frame() {
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 % 251);
  }
};

struct Ocular {
  TempDir dir;
  OcularHandle* h = nullptr;
  int code;
  Ocular(float open, float valid, float gain = 0.0f) {
    hpc::nrxwrapper::registerAllLayerTypes();  // the library's load-time step
    const std::string eye = dir.file("eye.tar"), align = dir.file("align.tar");
    ov::kit::WriteFile(eye, EyeBytes(open, valid, gain));
    ov::kit::WriteFile(align, AlignBytes());
    code = cv_face_ocular_create(&h, eye.c_str(), align.c_str());
  }
  ~Ocular() { cv_face_ocular_destroy(h); }
};

const cv_rect_t kFace = {8, 6, 40, 38};

TEST(OcularRect, TurnedIntoTheUprightFrame) {
  struct Row {
    int orientation;
    cv_rect_t want;
  } rows[] = {{1, {10, 20, 50, 80}},
              {2, {400, 10, 460, 50}},
              {4, {590, 400, 630, 460}},
              {8, {20, 590, 80, 630}},
              {3, {10, 20, 50, 80}}};
  for (const Row& r : rows) {
    const cv_rect_t got = ocularUprightRect({10, 20, 50, 80}, r.orientation, 640, 480);
    EXPECT_EQ(0, std::memcmp(&got, &r.want, sizeof got)) << r.orientation;
  }
  // Hostile rectangles saturate instead of wrapping.
  const cv_rect_t far = ocularUprightRect({0, INT32_MIN, 5, INT32_MAX}, 2, 640, 480);
  EXPECT_EQ(480 - INT32_MAX, far.left);
  EXPECT_EQ(INT32_MAX, far.right);
}

TEST(OcularCreate, RefusalsFreeEverything) {
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_ocular_create(nullptr, "a", "b"));
  hpc::nrxwrapper::registerAllLayerTypes();
  TempDir dir;
  const std::string align = dir.file("align.tar"), eye = dir.file("eye.tar");
  ov::kit::WriteFile(align, AlignBytes());
  ov::kit::WriteFile(eye, EyeBytes(9, 9));
  OcularHandle* h = reinterpret_cast<OcularHandle*>(8);
  EXPECT_EQ(CV_ERR_FILE_OPEN, cv_face_ocular_create(&h, eye.c_str(), "/nonexistent.tar"));
  EXPECT_EQ(nullptr, h);
  h = reinterpret_cast<OcularHandle*>(8);
  EXPECT_EQ(CV_ERR_FILE_OPEN, cv_face_ocular_create(&h, "/nonexistent.tar", align.c_str()));
  EXPECT_EQ(nullptr, h);
  // An eye pack without its network: the analyser's refusal, the out value left alone.
  const std::string bad = dir.file("bad.tar");
  ov::kit::WriteFile(bad, PackBuilder("TEST_Eye").custom("param", "{}").tar());
  h = reinterpret_cast<OcularHandle*>(8);
  EXPECT_EQ(CV_ERR_UNSUPPORTED, cv_face_ocular_create(&h, bad.c_str(), align.c_str()));
  EXPECT_EQ(reinterpret_cast<OcularHandle*>(8), h);
  cv_face_ocular_destroy(nullptr);
}

TEST(OcularConfig, ClampsAndRefusals) {
  Ocular o(9.7f, 9.7f);
  ASSERT_EQ(CV_OK, o.code);
  struct Row {
    int type, value, code, applied;
  } rows[] = {{1, 12000, CV_OK, 10000},
              {1, -5, CV_OK, 0},
              {2, 8000, CV_OK, 8000},
              {3, 9, CV_OK, 5},
              {3, -1, CV_OK, 0},
              {4, 1, CV_ERR_INVALID_ARG, -7},
              {0, 1, CV_ERR_INVALID_ARG, -7}};
  for (const Row& r : rows) {
    int applied = -7;
    EXPECT_EQ(r.code, cv_face_ocular_set_config(o.h, r.type, r.value, &applied)) << r.type;
    EXPECT_EQ(r.applied, applied) << r.type << " " << r.value;
  }
  int applied;
  EXPECT_EQ(CV_ERR_NULL_HANDLE, cv_face_ocular_set_config(nullptr, 1, 1, &applied));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_ocular_set_config(o.h, 1, 1, nullptr));
  cv_face_ocular_detect_reset(nullptr);
}

TEST(OcularSingleFrame, ValidScoreMustExceedNineAndAHalf) {
  Frame f;
  for (auto [valid, want] : {std::pair<float, float>{9.6f, 7.25f}, {9.5f, -1.0f}}) {
    Ocular o(7.25f, valid);
    ASSERT_EQ(CV_OK, o.code);
    for (int orientation : {1, 4}) {
      float result[2] = {5, 5};
      ASSERT_EQ(CV_OK, cv_face_ocular_detect_with_rect(o.h, f.px.data(), CV_PIX_FMT_GRAY8, 64, 48,
                                                       64, kFace, result, orientation));
      EXPECT_FLOAT_EQ(want, result[0]) << valid;
      EXPECT_FLOAT_EQ(want, result[1]) << valid;
    }
  }
}

TEST(OcularSingleFrame, RefusalsLeaveDefinedValues) {
  Ocular o(9.7f, 9.7f);
  Frame f;
  float result[2] = {5, 5};
  EXPECT_EQ(CV_ERR_NULL_HANDLE,
            cv_face_ocular_detect_with_rect(nullptr, f.px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64,
                                            kFace, result, 1));
  EXPECT_EQ(0.0f, result[0]);
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_ocular_detect_with_rect(o.h, nullptr, CV_PIX_FMT_GRAY8, 64,
                                                                48, 64, kFace, result, 1));
  // Orientation 3 on a frame that is not square: the rotation's refusal.
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_ocular_detect_with_rect(o.h, f.px.data(), CV_PIX_FMT_GRAY8,
                                                                64, 48, 64, kFace, result, 3));
  // A stride below the row: refused, never read past.
  EXPECT_NE(CV_OK, cv_face_ocular_detect_with_rect(o.h, f.px.data(), CV_PIX_FMT_GRAY8, 64, 48, 32,
                                                   kFace, result, 1));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_ocular_detect_with_rect(o.h, f.px.data(), CV_PIX_FMT_GRAY8,
                                                                64, 48, 64, kFace, nullptr, 1));
}

TEST(OcularMultiFrame, HistoryAndThresholds) {
  Ocular o(9.7f, 9.7f);
  ASSERT_EQ(CV_OK, o.code);
  Frame f;
  auto run = [&](int* left) {
    cv_eye_status_t s = {-3, -3};
    const int code = cv_face_ocular_detect_with_rect_multiframe(o.h, f.px.data(), CV_PIX_FMT_GRAY8,
                                                                64, 48, 64, kFace, &s, 1);
    *left = s.left_eye_result;
    return code;
  };
  int left, applied;
  // Default history length 2: open from the first frame (nothing earlier disagrees).
  ASSERT_EQ(CV_OK, run(&left));
  EXPECT_EQ(1, left);
  // A threshold above the score makes one frame not open...
  ASSERT_EQ(CV_OK, cv_face_ocular_set_config(o.h, 1, 9800, &applied));
  ASSERT_EQ(CV_OK, run(&left));
  EXPECT_EQ(0, left);
  // ...and, back below it, the eye reads open again only from the third open frame on.
  ASSERT_EQ(CV_OK, cv_face_ocular_set_config(o.h, 1, 9000, &applied));
  for (int want : {0, 0, 1, 1}) {
    ASSERT_EQ(CV_OK, run(&left));
    EXPECT_EQ(want, left);
  }
  // History length 0: the current frame alone. (A lowered length keeps as many frames as
  // before: each call adds one and drops one; a reset empties them.)
  ASSERT_EQ(CV_OK, cv_face_ocular_set_config(o.h, 3, 0, &applied));
  cv_face_ocular_detect_reset(o.h);
  ASSERT_EQ(CV_OK, cv_face_ocular_set_config(o.h, 1, 9800, &applied));
  ASSERT_EQ(CV_OK, run(&left));
  EXPECT_EQ(0, left);
  ASSERT_EQ(CV_OK, cv_face_ocular_set_config(o.h, 1, 9000, &applied));
  ASSERT_EQ(CV_OK, run(&left));
  EXPECT_EQ(1, left);
  // Reset restores the 9.5 thresholds (9.7 is open again) and keeps the length.
  ASSERT_EQ(CV_OK, cv_face_ocular_set_config(o.h, 1, 9900, &applied));
  cv_face_ocular_detect_reset(o.h);
  ASSERT_EQ(CV_OK, run(&left));
  EXPECT_EQ(1, left);
  // Refusals leave eye_status alone.
  cv_eye_status_t s = {-3, -3};
  EXPECT_EQ(CV_ERR_NULL_HANDLE,
            cv_face_ocular_detect_with_rect_multiframe(nullptr, f.px.data(), CV_PIX_FMT_GRAY8, 64,
                                                       48, 64, kFace, &s, 1));
  EXPECT_EQ(CV_ERR_NULL_HANDLE,
            cv_face_ocular_detect_with_rect_multiframe(o.h, f.px.data(), CV_PIX_FMT_GRAY8, 64, 48,
                                                       64, kFace, nullptr, 1));
  EXPECT_EQ(-3, s.left_eye_result);
}

// Two handles on two threads give the verdicts of one.
TEST(OcularMultiFrame, HandlesOnTwoThreads) {
  Frame f;
  auto run = [&](Ocular* o, std::vector<int>* verdicts) {
    int applied;
    for (int k = 0; k < 6; ++k) {
      cv_face_ocular_set_config(o->h, 1, k == 0 ? 9800 : 9000, &applied);
      cv_eye_status_t s = {-3, -3};
      cv_face_ocular_detect_with_rect_multiframe(o->h, f.px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64,
                                                 kFace, &s, 1);
      verdicts->push_back(s.left_eye_result);
    }
  };
  Ocular one(9.7f, 9.7f), a(9.7f, 9.7f), b(9.7f, 9.7f);
  std::vector<int> ref, va, vb;
  run(&one, &ref);
  std::thread ta(run, &a, &va), tb(run, &b, &vb);
  ta.join();
  tb.join();
  EXPECT_EQ(ref, va);
  EXPECT_EQ(ref, vb);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1}), ref);
}

}  // namespace

namespace {

// Both detect calls check the caller's frame before anything reads it, the grey upright frame
// that is aligned in place included; refusals leave the single-frame results at 0 and
// eye_status as it was. Padded rows give the packed frame's results bit for bit.
TEST(OcularFrames, CheckedBeforeAnyReadAndPaddedRowsHonoured) {
  Ocular o(7.25f, 9.7f, 1e-4f);
  ASSERT_EQ(CV_OK, o.code);
  Frame grey;
  ov::kit::Image nv21 = ov::kit::Render(ov::kit::Ramp(3, 5), CV_PIX_FMT_NV21, 64, 48);
  const cv_image_t frames[] = {{grey.px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64, {0, 0}},
                               nv21.record()};
  for (const cv_image_t& p : frames) {
    for (int orientation : {1, 4}) {
      float want[2] = {5, 5};
      ASSERT_EQ(CV_OK,
                cv_face_ocular_detect_with_rect(o.h, p.data, p.pixel_format, p.width, p.height,
                                                p.stride, kFace, want, orientation));
      EXPECT_NE(7.25f, want[0]);  // the patch counts
      for (const frames_test::CallerFrame& c : frames_test::Table(p)) {
        const std::string what = c.what + ", format " + std::to_string(p.pixel_format) +
                                 ", orientation " + std::to_string(orientation);
        const cv_image_t& r = c.record;
        float got[2] = {5, 5};
        ASSERT_EQ(c.code,
                  cv_face_ocular_detect_with_rect(o.h, r.data, r.pixel_format, r.width, r.height,
                                                  r.stride, kFace, got, orientation))
            << what;
        const float* expect = want;
        const float zeros[2] = {0, 0};
        if (c.code != CV_OK) expect = zeros;
        EXPECT_EQ(0, std::memcmp(expect, got, sizeof got)) << what;
        cv_eye_status_t packed = {-3, -3}, s = {-3, -3};
        ASSERT_EQ(CV_OK, cv_face_ocular_detect_with_rect_multiframe(o.h, p.data, p.pixel_format,
                                                                    p.width, p.height, p.stride,
                                                                    kFace, &packed, orientation));
        ASSERT_EQ(c.code, cv_face_ocular_detect_with_rect_multiframe(o.h, r.data, r.pixel_format,
                                                                     r.width, r.height, r.stride,
                                                                     kFace, &s, orientation))
            << what;
        if (c.code != CV_OK) packed = {-3, -3};
        EXPECT_EQ(packed.left_eye_result, s.left_eye_result) << what;
        EXPECT_EQ(packed.right_eye_result, s.right_eye_result) << what;
      }
    }
  }
}

}  // namespace
