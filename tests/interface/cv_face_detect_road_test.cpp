// cv_face_detect end to end: a proposal network that finds bright 16x16 cells, an aligner of
// constant landmarks and the library's own pose pack; orientations, the size options, the
// trace of one call, and two handles on two threads.
#include <gtest/gtest.h>
#include <ov/trace.h>
#include <ovfaceunlock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "align_pack.h"
#include "caller_frames.h"
#include "cv_common.h"
#include "cv_common_image_utilities.h"
#include "cv_common_model.h"
#include "cv_face_detect_glue.h"
#include "detection/det_pack.h"
#include "hardcode/PosePack.h"
#include "kit/images.h"
#include "kit/pack_builder.h"

namespace {

using ov::kit::TempDir;

const std::vector<std::pair<float, float>> kTemplate = ovsdk_test::FaceTemplate(16, 16);

std::string AlignBytes() {
  nrx_test::NetBuilder b = ovsdk_test::AlignNet(16, 16);
  ovsdk_test::ConstOutput(b, "o0_lm", ovsdk_test::Interleave(kTemplate));
  return ovsdk_test::AlignPack(
      "{\"mean_pose\": " + ovsdk_test::MeanPoseJson(kTemplate) + ", \"crop_ratio\": 0}", &b);
}

struct Road {
  TempDir dir;
  DetectorHandle* h = nullptr;
  explicit Road(int size_config = 0)
      : Road(ovsdk_test::SinglePack(ovsdk_test::DetParams(), ovsdk_test::ProposalNet()),
             size_config) {}
  explicit Road(const ov::kit::PackBuilder& detection, int size_config = 0) {
    hpc::nrxwrapper::registerAllLayerTypes();  // the library's load-time step
    const std::string det = dir.file("det.tar"), align = dir.file("align.tar");
    ov::kit::WriteFile(det, detection.tar());
    ov::kit::WriteFile(align, AlignBytes());
    EXPECT_EQ(CV_OK, cv_face_create_detector(&h, det.c_str(), align.c_str(), size_config));
  }
  ~Road() { cv_face_destroy_detector(h); }
};

// A black grey frame with one white square.
struct Frame {
  int w, h;
  std::vector<uint8_t> px;
  Frame(int w_, int h_, int x, int y, int side) : w(w_), h(h_), px(size_t(w_) * h_, 0) {
    for (int j = y; j < y + side; ++j)
      for (int i = x; i < x + side; ++i) px[size_t(j) * w + i] = 255;
  }
  cv_image_t record() { return {px.data(), CV_PIX_FMT_GRAY8, w, h, w, {0, 0}}; }
};

// The caller's frame for an orientation: turned so that the pipeline's rotation makes it
// upright again (orientation 2 rotates by 90, 8 by 270, 4 by 180).
Frame CallerFrame(Frame& upright, int orientation) {
  const unsigned inverse = orientation == 2 ? 270 : orientation == 8 ? 90 : 180;
  const bool swap = orientation != 4;
  Frame out(swap ? upright.h : upright.w, swap ? upright.w : upright.h, 0, 0, 0);
  cv_image_t src = upright.record(), dst = out.record();
  EXPECT_EQ(CV_OK, cv_common_image_rotate(&src, &dst, inverse));
  return out;
}

struct Faces {
  cv_detected_face_t* f = nullptr;
  int n = 0;
  ~Faces() { cv_face_release_detector_result(f, n); }
};

TEST(DetectRoad, OneFaceWith106PointsASquareBoxPoseAndEyeDistance) {
  Road road;
  Frame frame(160, 120, 48, 32, 16);
  Faces out;
  ASSERT_EQ(CV_OK, cv_face_detect(road.h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1,
                                  &out.f, &out.n));
  ASSERT_EQ(1, out.n);
  const cv_detected_face_t& f = out.f[0];
  EXPECT_NEAR(0.99995f, f.score, 1e-4);
  EXPECT_EQ(-1, f.id);
  EXPECT_EQ(f.rect.right - f.rect.left, f.rect.bottom - f.rect.top);
  ASSERT_EQ(106, f.landmarks.points_count);
  ASSERT_NE(nullptr, f.landmarks.points_array);
  // The landmarks are the template mapped onto the detected box (48, 32, 63, 47) with crop
  // ratio 0: patch (0, 0) at its corner, patch (15, 15) at (right - 1, bottom - 1).
  const float k = 14.0f / 15.0f;
  for (int i = 0; i < 106; ++i) {
    EXPECT_NEAR(48 + kTemplate[size_t(i)].first * k, f.landmarks.points_array[i].x, 1e-3) << i;
    EXPECT_NEAR(32 + kTemplate[size_t(i)].second * k, f.landmarks.points_array[i].y, 1e-3) << i;
  }
  // Pose and eye distance are those of the returned points (upright, unscaled here).
  std::vector<cv_pointf_t> pts(106);
  for (int i = 0; i < 106; ++i)
    pts[size_t(i)] = {f.landmarks.points_array[i].x, f.landmarks.points_array[i].y};
  float eye = 0;
  ASSERT_EQ(CV_OK, cv_common_utils_eye_distance(pts.data(), 106, &eye));
  EXPECT_EQ(eye, f.eye_dist);
  cv_rect_t square;
  ASSERT_EQ(CV_OK, cv_common_utils_points_to_rect(pts.data(), 106, &square));
  EXPECT_EQ(0, std::memcmp(&square, &f.rect, sizeof square));
  const unsigned char *b = nullptr, *e = nullptr;
  protector::GetBuiltinPosePack(&b, &e);
  protector::ModelPack* pose_pack = nullptr;
  ASSERT_EQ(CV_OK, cv_common_load_model_from_memory(b, e, &pose_pack));
  posesdk::PoseBase* pose = nullptr;
  ASSERT_EQ(CV_OK, cv_common_calcpose_create(pose_pack, &pose));
  float angles[3];
  ASSERT_EQ(CV_OK, cv_common_calcpose_get_pose(pose, pts.data(), 106, angles));
  EXPECT_EQ(angles[0], f.yaw);
  EXPECT_EQ(angles[1], f.pitch);
  EXPECT_EQ(angles[2], f.roll);
  EXPECT_TRUE(std::isfinite(f.yaw) && std::isfinite(f.pitch) && std::isfinite(f.roll));
  cv_common_calcpose_destroy(pose);
  cv_common_unload_model(pose_pack);
}

// A face at the frame's edge whose refined box reaches past it keeps that box: the aligner cuts
// the patch with the frame's border around it, and the landmarks are the template on the whole
// box, not on the part of it inside the frame.
TEST(DetectRoad, ABoxPartlyOutsideTheFrameIsAlignedAsItIs) {
  const struct {
    const char* name;
    int x, y;       // the white square's corner
    float dx, dy;   // the 48x48 stage's centre shift, in box widths and heights
    cv_rect_t box;  // the refined box
  } rows[] = {
      // Proposal (144, 96, 159, 111), centre (151.5, 103.5) moved to (159, 118.5).
      {"past the right and bottom edges", 144, 96, 0.5f, 1.0f, {151, 111, 166, 126}},
      // Proposal (1, 1, 15, 15), centre moved to (1, 1).
      {"past the left and top edges", 0, 0, -0.5f, -0.5f, {-6, -6, 8, 8}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ov::kit::PackBuilder pack =
        ovsdk_test::SinglePack(ovsdk_test::DetParams(), ovsdk_test::ProposalNet());
    pack.caffe("face_deploy_x48_bbox", ovsdk_test::CropNet({0, 0, 0, 0, row.dx, row.dy, 0, 0}))
        .custom("stage2_parameters", R"({"score_threshold": [0, 0, 0.5], "image_means": [0, 0, 0],
            "nms_threshold": 0.6, "overlap_threshold": 0.5})")
        .custom("stage2_mean_std",
                ovsdk_test::MeanStd(std::vector<float>(8, 0.0f), std::vector<float>(8, 1.0f)));
    Road road(pack);
    Frame frame(160, 120, row.x, row.y, 16);
    Faces out;
    ASSERT_EQ(CV_OK, cv_face_detect(road.h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1,
                                    &out.f, &out.n));
    ASSERT_EQ(1, out.n);
    const cv_detected_face_t& f = out.f[0];
    ASSERT_EQ(106, f.landmarks.points_count);
    const cv_rect_t& b = row.box;
    const float kx = float(b.right - 1 - b.left) / 15.0f, ky = float(b.bottom - 1 - b.top) / 15.0f;
    for (int i = 0; i < 106; ++i) {
      EXPECT_NEAR(b.left + kTemplate[size_t(i)].first * kx, f.landmarks.points_array[i].x, 1e-3)
          << i;
      EXPECT_NEAR(b.top + kTemplate[size_t(i)].second * ky, f.landmarks.points_array[i].y, 1e-3)
          << i;
    }
    // The face's square reaches past the frame as the landmarks do.
    EXPECT_TRUE(f.rect.left < 0 || f.rect.right > 160) << f.rect.left << " " << f.rect.right;
  }
}

// A refined box the aligner can cut, however far off the frame, is aligned there; one it
// cannot cut (one pixel wide, so that its patch corners coincide, or so far off that its corners
// collapse in float) ends the call as the pose step ends it on a face it cannot finish: no face
// ever carries points that were not mapped into the frame. A box beyond the int range is never
// written. The proposal is (48, 32, 63, 47), centre (55.5, 39.5), 15 pixels a side.
TEST(DetectRoad, RefinedBoxesTheAlignerCannotCutGiveNoFace) {
  const struct {
    const char* name;
    float dx, dy, dwh;  // the 48x48 stage's centre shift in box sides, and its log size change
    int code;
    float x0, y0, x1, y1;  // with CV_OK and a face: where every point lies; else 0
  } rows[] = {
      {"20 widths right and down", 20.0f, 20.0f, 0.0f, CV_OK, 340, 320, 370, 350},
      // Box (55, 39, 55, 39): the patch spans columns 55 down to 54, which has an inverse.
      {"no width", 0.0f, 0.0f, std::log(1.0f / 16.0f), CV_OK, 54, 38, 55, 39},
      {"1e5 widths right", 1e5f, 0.0f, 0.0f, CV_ERR_INVALID_ARG, 0, 0, 0, 0},
      {"2e6 widths right", 2e6f, 0.0f, 0.0f, CV_ERR_INVALID_ARG, 0, 0, 0, 0},
      {"1e8 widths right", 1e8f, 0.0f, 0.0f, CV_ERR_INVALID_ARG, 0, 0, 0, 0},
      {"2e8 widths right, beyond the int range", 2e8f, 0.0f, 0.0f, CV_OK, 0, 0, 0, 0},
      // Box (55, 39, 56, 40): all three patch corners are (55, 39).
      {"one pixel", 0.0f, 0.0f, std::log(1.0f / 15.0f), CV_ERR_INVALID_ARG, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ov::kit::PackBuilder pack =
        ovsdk_test::SinglePack(ovsdk_test::DetParams(), ovsdk_test::ProposalNet());
    pack.caffe("face_deploy_x48_bbox",
               ovsdk_test::CropNet({0, 0, 0, 0, row.dx, row.dy, row.dwh, row.dwh}))
        .custom("stage2_parameters", R"({"score_threshold": [0, 0, 0.5], "image_means": [0, 0, 0],
            "nms_threshold": 0.6, "overlap_threshold": 0.5})")
        .custom("stage2_mean_std",
                ovsdk_test::MeanStd(std::vector<float>(8, 0.0f), std::vector<float>(8, 1.0f)));
    Road road(pack);
    Frame frame(160, 120, 48, 32, 16);
    Faces out;
    out.f = reinterpret_cast<cv_detected_face_t*>(8);
    out.n = -3;
    const int code =
        cv_face_detect(road.h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1, &out.f, &out.n);
    const bool untouched = out.f == reinterpret_cast<cv_detected_face_t*>(8) && out.n == -3;
    if (untouched) out.f = nullptr, out.n = 0;
    ASSERT_EQ(row.code, code);
    if (code != CV_OK) {
      EXPECT_TRUE(untouched);
      continue;
    }
    if (row.x1 == 0.0f) {
      EXPECT_EQ(0, out.n);
      EXPECT_EQ(nullptr, out.f);
      continue;
    }
    ASSERT_EQ(1, out.n);
    const cv_landmarks_t& lm = out.f[0].landmarks;
    ASSERT_EQ(106, lm.points_count);
    for (int j = 0; j < 106; ++j) {
      const cv_point3f_t& p = lm.points_array[j];
      EXPECT_TRUE(p.x >= row.x0 && p.x <= row.x1 && p.y >= row.y0 && p.y <= row.y1)
          << j << ": " << p.x << ", " << p.y;
    }
  }
}

TEST(DetectRoad, OrientationsTurnBoxesAndPointsBack) {
  Road road;
  Frame upright(160, 120, 48, 32, 16);
  Faces ref;
  ASSERT_EQ(CV_OK, cv_face_detect(road.h, upright.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1,
                                  &ref.f, &ref.n));
  ASSERT_EQ(1, ref.n);
  const cv_rect_t b = ref.f[0].rect;
  const int W = 160, H = 120;
  for (int o : {2, 4, 8}) {
    Frame caller = CallerFrame(upright, o);
    Faces out;
    ASSERT_EQ(CV_OK, cv_face_detect(road.h, caller.px.data(), CV_PIX_FMT_GRAY8, caller.w, caller.h,
                                    caller.w, o, &out.f, &out.n))
        << o;
    ASSERT_EQ(1, out.n) << o;
    cv_rect_t want = b;
    if (o == 2) want = {b.top, W - b.right, b.bottom, W - b.left};
    if (o == 4) want = {W - b.right, H - b.bottom, W - b.left, H - b.top};
    if (o == 8) want = {H - b.bottom, b.left, H - b.top, b.right};
    EXPECT_EQ(0, std::memcmp(&want, &out.f[0].rect, sizeof want)) << o;
    for (int i = 0; i < 106; ++i) {
      const cv_point3f_t& p = ref.f[0].landmarks.points_array[i];
      const cv_point3f_t& q = out.f[0].landmarks.points_array[i];
      float x = p.x, y = p.y;
      if (o == 2) x = p.y, y = float(W - 1) - p.x;
      if (o == 4) x = float(W - 1) - p.x, y = float(H - 1) - p.y;
      if (o == 8) x = float(H - 1) - p.y, y = p.x;
      EXPECT_EQ(x, q.x) << o << "/" << i;
      EXPECT_EQ(y, q.y) << o << "/" << i;
    }
    EXPECT_EQ(ref.f[0].yaw, out.f[0].yaw) << o;
  }
}

TEST(DetectRoad, SizeOptionScalesResultsBack) {
  // 640x480 with option 2 works at 320x240 (s = 0.5): a 32-pixel square on even pixels
  // becomes the 16-pixel cell of the 320x240 frame.
  Road half(2), none(0);
  Frame big(640, 480, 96, 64, 32), small(320, 240, 48, 32, 16);
  Faces a, r;
  ASSERT_EQ(CV_OK,
            cv_face_detect(half.h, big.px.data(), CV_PIX_FMT_GRAY8, 640, 480, 640, 1, &a.f, &a.n));
  ASSERT_EQ(CV_OK, cv_face_detect(none.h, small.px.data(), CV_PIX_FMT_GRAY8, 320, 240, 320, 1, &r.f,
                                  &r.n));
  ASSERT_EQ(1, a.n);
  ASSERT_EQ(1, r.n);
  const cv_rect_t& x = a.f[0].rect;
  const cv_rect_t& y = r.f[0].rect;
  EXPECT_EQ(2 * y.left, x.left);
  EXPECT_EQ(2 * y.top, x.top);
  EXPECT_EQ(2 * y.right, x.right);
  EXPECT_EQ(2 * y.bottom, x.bottom);
  EXPECT_FLOAT_EQ(2 * r.f[0].eye_dist, a.f[0].eye_dist);
  EXPECT_FLOAT_EQ(2 * r.f[0].landmarks.points_array[7].x, a.f[0].landmarks.points_array[7].x);
}

TEST(DetectRoad, ThresholdAboveTheScoreFindsNothing) {
  Road road;
  Frame frame(160, 120, 48, 32, 16);
  ASSERT_EQ(CV_OK, cv_face_detect_set_threshold(road.h, 0.999999f));
  Faces out;
  out.n = -3;
  ASSERT_EQ(CV_OK, cv_face_detect(road.h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1,
                                  &out.f, &out.n));
  EXPECT_EQ(nullptr, out.f);
  EXPECT_EQ(0, out.n);
}

TEST(DetectRoad, TraceOfOneSuccessfulCall) {
  Road road;
  Frame frame(160, 120, 48, 32, 16);
  Faces out;
  ov_trace_set(1);
  testing::internal::CaptureStderr();
  const int code =
      cv_face_detect(road.h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1, &out.f, &out.n);
  const std::string log = testing::internal::GetCapturedStderr();
  ov_trace_set(0);
  ASSERT_EQ(CV_OK, code);
  const char* lines[] = {
      "FACE_SDK cv_face_detect resize image end\n",
      "FACE_SDK cv_face_detect orientation: 1\n",
      "FACE_SDK cv_face_detect rotate_degree: 0\n",
      "FACE_SDK cv_face_detect before cv_common_detection_vashmire_detect\n",
      "FACE_SDK cv_face_detect cv_common_detection_vashmire_detect return: 0\n",
      "FACE_SDK cv_face_detect cv_common_detection_vashmire_detect pCount: 1\n",
      "FACE_SDK cv_face_detect before get_detector_threshold\n",
      "FACE_SDK cv_face_detect get_detector_threshold return: 0\n",
      "FACE_SDK cv_face_detect default_threshold: 0.50\n",
      "FACE_SDK cv_face_detect face count is 1\n",
      "FACE_SDK cv_face_detect before cv_common_alignment_occlusion_align_by_rect\n",
      "FACE_SDK cv_face_detect cv_common_alignment_occlusion_align_by_rect return: 0\n",
      "FACE_SDK cv_face_detect before cv_common_alignment_deep_align_by_pose\n",
      "FACE_SDK cv_face_detect cv_common_alignment_deep_align_by_pose return: 0\n",
      "FACE_SDK cv_face_detect points_count: 106\n",
      "FACE_SDK cv_face_detect before cv_common_utils_points_to_rect\n",
      "FACE_SDK cv_face_detect cv_common_utils_points_to_rect return: 0\n",
      "FACE_SDK cv_face_detect before cv_common_calcpose_get_pose\n",
      "FACE_SDK cv_common_calcpose_get_pose return: 0\n",
      "FACE_SDK cv_face_detect before cv_common_utils_eye_distance\n",
      "FACE_SDK cv_face_detect cv_common_utils_eye_distance return: 0\n",
      "FACE_SDK cv_face_detect out\n"};
  size_t at = 0;
  for (const char* l : lines) {
    const size_t found = log.find(l, at);
    ASSERT_NE(std::string::npos, found) << l << "\n" << log;
    at = found + std::strlen(l);
  }
  EXPECT_EQ(std::string::npos, log.find("failed")) << log;
}

TEST(DetectRoad, TwoHandlesOnTwoThreadsGiveTheResultsOfOne) {
  Frame frame(160, 120, 48, 32, 16);
  Road a, b;
  Faces ref;
  ASSERT_EQ(CV_OK, cv_face_detect(a.h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1, &ref.f,
                                  &ref.n));
  ASSERT_EQ(1, ref.n);
  auto run = [&](DetectorHandle* h, cv_rect_t* rect, float* yaw) {
    for (int k = 0; k < 3; ++k) {
      Faces out;
      if (cv_face_detect(h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1, &out.f, &out.n) !=
              CV_OK ||
          out.n != 1)
        return;
      *rect = out.f[0].rect;
      *yaw = out.f[0].yaw;
    }
  };
  cv_rect_t ra{}, rb{};
  float ya = 0, yb = 0;
  std::thread t1(run, a.h, &ra, &ya), t2(run, b.h, &rb, &yb);
  t1.join();
  t2.join();
  EXPECT_EQ(0, std::memcmp(&ra, &ref.f[0].rect, sizeof ra));
  EXPECT_EQ(0, std::memcmp(&rb, &ref.f[0].rect, sizeof rb));
  EXPECT_EQ(ref.f[0].yaw, ya);
  EXPECT_EQ(ref.f[0].yaw, yb);
}

}  // namespace

namespace {

// A detector that equalises each scaled image works on the caller's frame only through a copy.
TEST(DetectRoad, TheCallersFrameIsNeverWritten) {
  hpc::nrxwrapper::registerAllLayerTypes();
  TempDir dir;
  const std::string det = dir.file("det.tar"), align = dir.file("align.tar");
  // Per-image equalisation (a filter section without global equalisation) on a frame the
  // detector could take as it is.
  ov::kit::PackBuilder pack = ovsdk_test::SinglePack(
      ovsdk_test::DetParams(R"("equalize_hist": true, "equalize_threshold": 200,
                               "equalize_threshold2": 100,
                               "filter": {"filter_thres": 0.5, "det_thres_high": 0.9,
                                          "equalize_hist_global": false})"),
      ovsdk_test::ProposalNet());
  pack.caffe("filter", ovsdk_test::FilterNet(0.9f));
  ov::kit::WriteFile(det, pack.tar());
  ov::kit::WriteFile(align, AlignBytes());
  DetectorHandle* h = nullptr;
  ASSERT_EQ(CV_OK, cv_face_create_detector(&h, det.c_str(), align.c_str(), 0));
  Frame frame(160, 120, 48, 32, 16);
  for (size_t i = 0; i < frame.px.size(); ++i) frame.px[i] = uint8_t(frame.px[i] / 4 + i % 7);
  const std::vector<uint8_t> before = frame.px;
  Faces out;
  ASSERT_EQ(CV_OK,
            cv_face_detect(h, frame.px.data(), CV_PIX_FMT_GRAY8, 160, 120, 160, 1, &out.f, &out.n));
  EXPECT_EQ(before, frame.px);
  cv_face_destroy_detector(h);
}

}  // namespace

namespace {

// Every field of two face arrays, landmark arrays included, byte for byte.
void ExpectSameFaces(const Faces& a, const Faces& b, const std::string& what) {
  ASSERT_EQ(a.n, b.n) << what;
  for (int i = 0; i < a.n; ++i) {
    const cv_detected_face_t &x = a.f[i], &y = b.f[i];
    EXPECT_EQ(0, std::memcmp(&x.rect, &y.rect, sizeof x.rect)) << what;
    for (float cv_detected_face_t::*m :
         {&cv_detected_face_t::score, &cv_detected_face_t::yaw, &cv_detected_face_t::pitch,
          &cv_detected_face_t::roll, &cv_detected_face_t::eye_dist})
      EXPECT_EQ(0, std::memcmp(&(x.*m), &(y.*m), sizeof(float))) << what;
    ASSERT_EQ(x.landmarks.points_count, y.landmarks.points_count) << what;
    EXPECT_EQ(0, std::memcmp(x.landmarks.points_array, y.landmarks.points_array,
                             sizeof(cv_point3f_t) * size_t(x.landmarks.points_count)))
        << what;
  }
}

// The caller's frame is checked before any road reads it, the grey upright frame of working
// size (read in place by the detector and the aligner) included; padded rows give the packed
// frame's faces. Refused frames leave both out values as they were.
TEST(DetectRoad, CallerFramesAreCheckedOnEveryRoadAndPaddedRowsHonoured) {
  // Option 2 works on 640x480 at 320x240: the 32-pixel square becomes a 16-pixel cell.
  Road none(0), resized(2);
  for (DetectorHandle* h : {none.h, resized.h}) {
    const int k = h == resized.h ? 2 : 1;
    const ov::kit::Scene scene =
        ov::kit::Square(ov::kit::Flat(0), 48 * k, 32 * k, 16 * k, 16 * k, ov::kit::Bgr::grey(255));
    for (cv_pixel_format fmt : {CV_PIX_FMT_GRAY8, CV_PIX_FMT_NV21, CV_PIX_FMT_BGR888}) {
      ov::kit::Image packed = ov::kit::Render(scene, fmt, 160 * k * k, 120 * k * k);
      const cv_image_t p = packed.record();
      for (int orientation : {1, 2}) {
        Faces want;
        ASSERT_EQ(CV_OK, cv_face_detect(h, p.data, fmt, p.width, p.height, p.stride, orientation,
                                        &want.f, &want.n));
        if (orientation == 1) {
          ASSERT_EQ(1, want.n);
        }
        for (const frames_test::CallerFrame& c : frames_test::Table(p)) {
          const std::string what = c.what + ", format " + std::to_string(fmt) + ", orientation " +
                                   std::to_string(orientation) +
                                   (h == resized.h ? ", resized" : "");
          const cv_image_t& r = c.record;
          Faces got;
          got.f = reinterpret_cast<cv_detected_face_t*>(8);
          got.n = -3;
          const int code = cv_face_detect(h, r.data, r.pixel_format, r.width, r.height, r.stride,
                                          orientation, &got.f, &got.n);
          const bool untouched = got.f == reinterpret_cast<cv_detected_face_t*>(8) && got.n == -3;
          if (got.f == reinterpret_cast<cv_detected_face_t*>(8)) got.f = nullptr, got.n = 0;
          ASSERT_EQ(c.code, code) << what;
          if (c.code == CV_OK) {
            ExpectSameFaces(want, got, what);
          } else {
            EXPECT_TRUE(untouched) << what;
          }
        }
      }
    }
  }
}

}  // namespace
