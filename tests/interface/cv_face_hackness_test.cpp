// Anti-spoofing end to end: packs written to files, handles created from them, frames scored
// through both detect calls against scores worked out from the frame, turned frames, the
// version chosen for a pack, refusals, and handles on two threads.
#include <gtest/gtest.h>
#include <ovfaceunlock.h>

#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "caller_frames.h"
#include "cv_face_hackness_glue.h"
#include "face_predictor_packs.h"
#include "live/general_face_predictor_default.h"
#include "live/general_face_predictor_v7.h"
#include "live/general_face_predictor_v8.h"
#include "live/general_face_predictor_v9.h"
#include "nrxwrapper/layer_registry.h"
#include "ov_test.h"

namespace {

using face_test::ScoreOfMean;
using face_test::V9Config;

constexpr float kUnset = -12345.0f;

// A handle over a pack written to a file; null when create fails (its code in code).
struct Handle {
  ov::kit::TempDir dir;
  HacknessHandle* h = nullptr;
  int code = 0;
  explicit Handle(const std::string& pack_bytes) {
    hpc::nrxwrapper::registerAllLayerTypes();  // as the library does when it is loaded
    const std::string path = dir.file("live.tar");
    ov::kit::WriteFile(path, pack_bytes);
    code = cv_face_hackness_create(&h, path.c_str());
  }
  ~Handle() { cv_face_hackness_destroy(h); }
};

// Score of a frame (both detect calls, which must agree); kUnset when they fail, code in *code.
float Detect(HacknessHandle* h, ov::kit::Image& frame, std::vector<cv_point3f_t> pts,
             int orientation = CV_FACE_UP, int* code = nullptr) {
  cv_image_t rec = frame.record();
  cv_detected_face_t face{};
  face.landmarks = face_test::Landmarks(pts);
  float a = kUnset, b = kUnset;
  const int ra = cv_face_hackness_detect(h, rec.data, rec.pixel_format, rec.width, rec.height,
                                         rec.stride, &face, &a, orientation);
  const int rb =
      cv_face_hackness_detect_with_landmarks(h, rec.data, rec.pixel_format, rec.width, rec.height,
                                             rec.stride, face.landmarks, &b, orientation);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(a, b);
  if (code) *code = ra;
  return a;
}

TEST(HacknessTurnPoint, FollowsTheFrame) {
  const struct {
    int orientation;
    float x, y;
  } cases[] = {{CV_FACE_UP, 10, 20},
               {CV_FACE_LEFT, 459, 10},
               {CV_FACE_DOWN, 629, 459},
               {CV_FACE_RIGHT, 20, 629}};
  for (const auto& c : cases) {
    cv_point3f_t p{10, 20, 3};
    hacknessTurnPoint(c.orientation, 640, 480, &p);
    EXPECT_EQ(p.x, c.x) << c.orientation;
    EXPECT_EQ(p.y, c.y) << c.orientation;
    EXPECT_EQ(p.z, 3.0f);
  }
  cv_point3f_t p{0, 0, 0};
  hacknessTurnPoint(CV_FACE_DOWN, 640, 480, &p);
  EXPECT_EQ(p.x, 639.0f);
  EXPECT_EQ(p.y, 479.0f);
}

// Each recipe on its own scores a bright face above a dark one by the frame's numbers (the
// standardised input leaves only the bias); an NV21 frame is read in its own format.
TEST(CvFaceHackness, ScoresWorkedOutFromTheFrame) {
  const struct {
    const char* members;
    double bright, dark;  // mean grey the network sees
  } cases[] = {
      {"", 65.0, 30.0},
      {face_test::kCropOn, 200.0, 60.0},
      {face_test::kWarpOn, 200.0, 60.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    Handle h(face_test::Pack(V9Config(c.members)));
    ASSERT_EQ(h.code, 0);
    ov::kit::Image bright = face_test::Frame(200), dark = face_test::Frame(60);
    EXPECT_NEAR(Detect(h.h, bright, face_test::FacePoints()), ScoreOfMean(c.bright), 1e-4);
    EXPECT_NEAR(Detect(h.h, dark, face_test::FacePoints()), ScoreOfMean(c.dark), 1e-4);
    ov::kit::Image nv21 = face_test::Frame(200, CV_PIX_FMT_NV21);
    ov::kit::Image nv21_dark = face_test::Frame(60, CV_PIX_FMT_NV21);
    EXPECT_GT(Detect(h.h, nv21, face_test::FacePoints()),
              Detect(h.h, nv21_dark, face_test::FacePoints()));
  }
  // The mask keeps the face (y 3.4 .. 10, x 5 .. 11): rows below it do not count, while
  // without the mask they do.
  Handle masked(face_test::Pack(V9Config(face_test::kMaskOn)));
  Handle plain(face_test::Pack(V9Config("")));
  ov::kit::Image bright = face_test::Frame(200), dark = face_test::Frame(60);
  const float b = Detect(masked.h, bright, face_test::FacePoints());
  EXPECT_GT(b, Detect(masked.h, dark, face_test::FacePoints()));
  EXPECT_LT(b, ScoreOfMean(65.0));  // most of the frame is outside the face
  ov::kit::Image lit_below = bright;
  for (int y = 12; y < 16; ++y)
    for (int x = 0; x < 48; ++x) lit_below.row(y)[x] = 255;
  EXPECT_EQ(Detect(masked.h, lit_below, face_test::FacePoints()), b);
  EXPECT_GT(Detect(plain.h, lit_below, face_test::FacePoints()),
            Detect(plain.h, bright, face_test::FacePoints()));

  Handle normalised(face_test::Pack(V9Config(face_test::kNormalizeOn)));
  EXPECT_NEAR(Detect(normalised.h, bright, face_test::FacePoints()), face_test::kBias, 1e-4);
  EXPECT_NEAR(Detect(normalised.h, dark, face_test::FacePoints()), face_test::kBias, 1e-4);
}

// A frame that must be turned to stand upright, with its landmarks in its own coordinates,
// scores as the upright frame does. The frame is not square, so a turn that swaps or misplaces
// the sides shows.
TEST(CvFaceHackness, TurnedFramesScoreAsUpright) {
  Handle h(face_test::Pack(V9Config(face_test::kWarpOn)));
  ASSERT_EQ(h.code, 0);
  ov::kit::Image upright =
      ov::kit::Render(ov::kit::Square(ov::kit::Dark(20), 4, 4, 8, 8, ov::kit::Bgr::grey(200)),
                      CV_PIX_FMT_BGR888, 24, 16);
  const std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const float expected = Detect(h.h, upright, pts);
  EXPECT_NEAR(expected, ScoreOfMean(200), 1e-4);
  const int W = upright.width, H = upright.height;
  for (const int o : {CV_FACE_LEFT, CV_FACE_DOWN, CV_FACE_RIGHT}) {
    SCOPED_TRACE(o);
    // The caller's frame: the upright one turned back.
    const unsigned back = o == CV_FACE_LEFT ? 270 : o == CV_FACE_DOWN ? 180 : 90;
    const bool swap = back != 180;
    ov::kit::Image caller;
    caller.format = CV_PIX_FMT_BGR888;
    caller.width = swap ? H : W;
    caller.height = swap ? W : H;
    caller.stride = caller.width * 3;
    caller.bytes.resize(size_t(caller.stride * caller.height));
    cv_image_t src = upright.record(), dst = caller.record();
    ASSERT_EQ(cv_common_image_rotate(&src, &dst, back), 0);
    std::vector<cv_point3f_t> turned = pts;
    for (cv_point3f_t& p : turned) {
      const float x = p.x, y = p.y;
      if (o == CV_FACE_LEFT) p = {y, float(W - 1) - x, 0};  // caller is H x W
      if (o == CV_FACE_DOWN) p = {float(W - 1) - x, float(H - 1) - y, 0};
      if (o == CV_FACE_RIGHT) p = {float(H - 1) - y, x, 0};
    }
    EXPECT_EQ(Detect(h.h, caller, turned, o), expected);
  }
}

TEST(CvFaceHackness, ChoosesTheNewestVersionThePackHolds) {
  const struct {
    std::string config;
    const std::type_info& type;
  } cases[] = {
      {V9Config(face_test::kWarpOn), typeid(live::GeneralFacePredictorV9)},
      {R"({"type": "v8", "model": "live_net", "input": [{"warp": {"turn_on": false}}],
           "output": [{"blob_name": "score", "score_index": 1, "score_map": ""}], "final_map": ""})",
       typeid(live::GeneralFacePredictorV8)},
      {R"({"type": "v7", "model_name": "live_net", "input": ["image"],
           "output": [{"blob_name": "score", "score_index": 1, "score_map": ""}], "combine_map": ""})",
       typeid(live::GeneralFacePredictorV7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.name());
    ov::kit::LoadedPack p(face_test::Pack(c.config));
    live::PredictorHolder* holder = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(cv_common_hackness_create(p.pack.get(), &holder), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // earlier versions reject quietly
    const auto& chosen = *holder->adapter->predictor;
    EXPECT_EQ(typeid(chosen), c.type);
    // Detect, then predict again on the image set last, and after the nets were released.
    ov::kit::Image frame = face_test::Frame(200);
    cv_image_t rec = frame.record();
    std::vector<cv_point3f_t> pts = face_test::FacePoints();
    const cv_landmarks_t lm = face_test::Landmarks(pts);
    float s1 = kUnset, s2 = kUnset, s3 = kUnset;
    ASSERT_EQ(cv_common_hackness_detect(holder, &rec, &lm, &s1), 0);
    ASSERT_EQ(cv_common_hackness_predict(holder, &lm, &s2), 0);
    EXPECT_EQ(s1, s2);
    // Without landmarks the frame is still set: the next prediction scores it.
    ov::kit::Image dark = face_test::Frame(60);
    cv_image_t dark_rec = dark.record();
    EXPECT_EQ(cv_common_hackness_detect(holder, &dark_rec, nullptr, &s3), -1);
    EXPECT_EQ(s3, kUnset);
    ASSERT_EQ(cv_common_hackness_predict(holder, &lm, &s3), 0);
    EXPECT_LT(s3, s1);
    EXPECT_EQ(cv_common_hackness_release_nets(holder), 0);
    EXPECT_EQ(cv_common_hackness_reset(holder), 0);
    cv_common_hackness_destroy(holder);
  }
  ov::kit::LoadedPack none(ov::kit::PackBuilder("TEST_live").custom("other", "{}").tar());
  live::PredictorHolder* holder = nullptr;
  EXPECT_EQ(cv_common_hackness_create(none.pack.get(), &holder), -8);
  EXPECT_EQ(holder, nullptr);
}

// Settings under which every frame would get one fixed score are refused at create with -8 and
// a line on standard error; so is a smoothing window that would never be trimmed.
TEST(CvFaceHackness, PacksThatWouldScoreNothingAreRefused) {
  const std::string rule = R"([{"blob_name": "score", "score_index": 1, "score_map": ""}])";
  const std::string smooth_zero =
      R"("score_smooth": {"threshold_distance": 1, "threshold_frames": 100,
                          "threshold_score": 0.5, "buffer_size": 0})";
  auto classifier_pack = [](const std::string& conf) {
    return ov::kit::PackBuilder("TEST_live_conf").custom("hackness_conf", conf).tar();
  };
  const struct {
    const char* what;
    std::string pack;
    std::string printed;
  } cases[] = {
      {"version 9 without an output rule", face_test::Pack(V9Config("", "[]")),
       "error config: empty output\n"},
      {"version 9 whose output is not a list", face_test::Pack(V9Config("", "7")),
       "error config: empty output\n"},
      {"version 8 without an output rule",
       face_test::Pack(
           R"({"type": "v8", "model": "live_net", "input": [{"warp": {"turn_on": false}}],
                           "output": [], "final_map": ""})"),
       "error config: empty output\n"},
      {"version 7 without an output",
       face_test::Pack(R"({"type": "v7", "model_name": "live_net", "input": ["image"],
                           "output": [], "combine_map": ""})"),
       "config error: empty item: output\n"},
      {"version 7 concatenating no part",
       face_test::Pack(R"({"type": "v7", "model_name": "live_net", "input": ["image"],
                           "output_concat": {"top": "score", "bottom_num": 0, "bottom_len": 2,
                                             "score_index": 1, "score_map": []},
                           "combine_map": ""})"),
       "error: output_concat.bottom_num < 1\n"},
      {"version 7 smoothing over no frames",
       face_test::Pack(R"({"type": "v7", "model_name": "live_net", "input": ["image"],
                           "output": )" +
                       rule + R"(, "combine_map": "", )" + smooth_zero + "}"),
       "error: score_smooth.buffer_size < 1\n"},
      {"classifier settings without a classifier",
       classifier_pack(R"({"each": [], "combine": {"map_file": ""}})"),
       "config error: empty item: each\n"},
      {"classifier settings smoothing over no frames",
       classifier_pack(R"({"each": [], "combine": {"map_file": ""}, )" + smooth_zero + "}"),
       "error: score_smooth.buffer_size < 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    Handle h(c.pack);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.code, -8);
    EXPECT_EQ(h.h, nullptr);
    EXPECT_EQ(printed, c.printed);
  }
  // A refused version 9 setting goes the way of every refused candidate: a pack that also holds
  // classifier settings is served by the default predictor, after the line.
  ov::kit::TinyNet bright;
  bright.input("data", {1, 1, 8, 8});
  bright.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  bright.innerProduct("prob", "g", "prob", 1, {1.0f / 255.0f}, {0.0f});
  ov::kit::LoadedPack both(ov::kit::PackBuilder("TEST_live_both")
                               .custom("config.json", V9Config("", "[]"))
                               .custom("hackness_conf",
                                       R"({"each": [{"name": "c", "classifier_file": "bright",
                      "classifier_output_layer": "prob", "classifier_output_index": 0,
                      "map_file": "", "transform_vector": ["resize_8_8", "color_gray"]}],
                      "combine": {"map_file": ""}})")
                               .caffe("live_net", face_test::BrightnessNet(), face_test::ByName())
                               .caffe("bright", bright)
                               .tar());
  live::PredictorHolder* holder = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_EQ(cv_common_hackness_create(both.pack.get(), &holder), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error config: empty output\n");
  const auto& chosen = *holder->adapter->predictor;
  EXPECT_EQ(typeid(chosen), typeid(live::GeneralFacePredictorDefault));
  cv_common_hackness_destroy(holder);
}

TEST(CvFaceHackness, Refusals) {
  ov::kit::Image frame = face_test::Frame(200);
  cv_image_t rec = frame.record();
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  cv_landmarks_t lm = face_test::Landmarks(pts);
  float score = kUnset;

  HacknessHandle* h = reinterpret_cast<HacknessHandle*>(1);
  EXPECT_EQ(cv_face_hackness_create(nullptr, "x"), -1);
  EXPECT_EQ(cv_face_hackness_create(&h, nullptr), -1);
  EXPECT_EQ(h, nullptr);
  h = reinterpret_cast<HacknessHandle*>(1);
  EXPECT_EQ(cv_face_hackness_create(&h, "/nonexistent/live.tar"), CV_ERR_FILE_OPEN);
  EXPECT_EQ(h, reinterpret_cast<HacknessHandle*>(1));  // untouched
  {
    Handle no_version(ov::kit::PackBuilder("TEST_live").custom("other", "{}").tar());
    EXPECT_EQ(no_version.code, -8);
    EXPECT_EQ(no_version.h, nullptr);
    Handle no_net(ov::kit::PackBuilder("TEST_live").custom("config.json", V9Config("")).tar());
    EXPECT_EQ(no_net.code, -8);
  }
  cv_face_hackness_destroy(nullptr);
  EXPECT_EQ(cv_face_hackness_reset(nullptr), -2);
  EXPECT_EQ(cv_common_hackness_reset(nullptr), -2);
  EXPECT_EQ(cv_common_hackness_detect(nullptr, &rec, &lm, &score), -2);
  EXPECT_EQ(cv_common_hackness_predict(nullptr, &lm, &score), -2);
  EXPECT_EQ(cv_common_hackness_release_nets(nullptr), -2);
  EXPECT_EQ(cv_common_hackness_create(nullptr, nullptr), -1);

  Handle ok(face_test::Pack(V9Config(face_test::kMaskOn)));
  ASSERT_EQ(ok.code, 0);
  EXPECT_EQ(cv_face_hackness_reset(ok.h), 0);
  ov::test::LogCapture log;
  cv_face_open_log();
  EXPECT_EQ(cv_face_hackness_detect_with_landmarks(ok.h, rec.data, rec.pixel_format, rec.width,
                                                   rec.height, rec.stride, lm, nullptr, 1),
            -1);
  EXPECT_EQ(log.lines().size(), 0u);  // nothing traced before the argument checks
  EXPECT_EQ(cv_face_hackness_detect_with_landmarks(nullptr, rec.data, rec.pixel_format, rec.width,
                                                   rec.height, rec.stride, lm, &score, 1),
            -2);
  EXPECT_EQ(cv_face_hackness_detect_with_landmarks(ok.h, nullptr, rec.pixel_format, rec.width,
                                                   rec.height, rec.stride, lm, &score, 1),
            -1);
  EXPECT_EQ(cv_face_hackness_detect(ok.h, rec.data, rec.pixel_format, rec.width, rec.height,
                                    rec.stride, nullptr, &score, 1),
            -1);
  int code = 0;
  // An orientation of none of the four is refused rather than scoring a blank frame.
  EXPECT_EQ(Detect(ok.h, frame, pts, 3, &code), kUnset);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(Detect(ok.h, frame, pts, 0, &code), kUnset);
  EXPECT_EQ(code, -1);
  cv_landmarks_t bad = lm;
  bad.points_count = -1;
  EXPECT_EQ(cv_face_hackness_detect_with_landmarks(ok.h, rec.data, rec.pixel_format, rec.width,
                                                   rec.height, rec.stride, bad, &score, 1),
            -1);
  bad.points_count = 106;
  bad.points_array = nullptr;
  EXPECT_EQ(cv_face_hackness_detect_with_landmarks(ok.h, rec.data, rec.pixel_format, rec.width,
                                                   rec.height, rec.stride, bad, &score, 1),
            -1);
  // The mask needs 106 points; a frame with no NV21 form cannot be turned.
  std::vector<cv_point3f_t> few(pts.begin(), pts.begin() + 21);
  EXPECT_EQ(Detect(ok.h, frame, few, 1, &code), kUnset);
  EXPECT_EQ(code, -1);
  ov::kit::Image odd = ov::kit::Render(ov::kit::Flat(100), CV_PIX_FMT_BGR888, 15, 16);
  odd.format = CV_PIX_FMT_NV21;  // the bytes are more than enough for a 15 x 16 NV21 frame
  EXPECT_EQ(Detect(ok.h, odd, pts, CV_FACE_LEFT, &code), kUnset);
  EXPECT_EQ(code, -8);
  cv_face_close_log();
  EXPECT_GT(log.count("FACE_SDK cv_face_hackness_detect out return -1"), 0u);
  EXPECT_EQ(score, kUnset);
}

// Settings the network cannot serve: -8 from detect, the caller's score left alone.
TEST(CvFaceHackness, SettingsThatDoNotFitTheNetwork) {
  const std::string rules[] = {
      R"([{"blob_name": "score", "score_index": 2, "score_map": ""}])",
      R"([{"blob_name": "missing", "score_index": 0, "score_map": ""}])",
  };
  ov::kit::Image frame = face_test::Frame(200);
  for (const std::string& r : rules) {
    Handle h(face_test::Pack(V9Config("", r)));
    ASSERT_EQ(h.code, 0);
    int code = 0;
    EXPECT_EQ(Detect(h.h, frame, face_test::FacePoints(), 1, &code), kUnset);
    EXPECT_EQ(code, -8);
  }
  Handle two_channels(face_test::Pack(V9Config(""), face_test::BrightnessNet(2)));
  int code = 0;
  EXPECT_EQ(Detect(two_channels.h, frame, face_test::FacePoints(), 1, &code), kUnset);
  EXPECT_EQ(code, -8);
  Handle concat(face_test::Pack(
      R"({"type": "v7", "model_name": "live_net", "input": ["image"], "combine_map": "",
          "output_concat": {"top": "score", "bottom_num": 2, "bottom_len": 2, "score_index": 1,
                            "score_map": ["", ""]}})"));
  ASSERT_EQ(concat.code, 0);
  EXPECT_EQ(Detect(concat.h, frame, face_test::FacePoints(), 1, &code), kUnset);
  EXPECT_EQ(code, -8);
}

// Two handles, one per thread, each scoring a sequence of frames, give the scores one handle
// gives alone.
TEST(CvFaceHackness, HandlesOnTwoThreads) {
  const std::string pack = face_test::Pack(V9Config(face_test::kMaskOn));
  const uint8_t levels[] = {200, 60, 120, 90, 180, 30};
  std::vector<float> alone;
  {
    Handle h(pack);
    for (uint8_t l : levels) {
      ov::kit::Image f = face_test::Frame(l);
      alone.push_back(Detect(h.h, f, face_test::FacePoints()));
    }
  }
  std::vector<float> got[2];
  Handle a(pack), b(pack);
  auto run = [&](HacknessHandle* h, std::vector<float>* out) {
    for (int round = 0; round < 4; ++round)
      for (uint8_t l : levels) {
        ov::kit::Image f = face_test::Frame(l);
        cv_image_t rec = f.record();
        std::vector<cv_point3f_t> pts = face_test::FacePoints();
        float s = kUnset;
        cv_face_hackness_detect_with_landmarks(h, rec.data, rec.pixel_format, rec.width, rec.height,
                                               rec.stride, face_test::Landmarks(pts), &s, 1);
        out->push_back(s);
      }
  };
  std::thread t1(run, a.h, &got[0]), t2(run, b.h, &got[1]);
  t1.join();
  t2.join();
  for (const auto& g : got) {
    ASSERT_EQ(g.size(), 4 * alone.size());
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], alone[i % alone.size()]) << i;
  }
}

}  // namespace

namespace {

// A pack with only "hackness_conf" and its classifier: no known "config.json", so the default
// general predictor serves it, and a brighter frame scores higher.
TEST(CvFaceHackness, PackWithOnlyTheClassifierSettings) {
  ov::kit::TinyNet bright;
  bright.input("data", {1, 1, 8, 8});
  bright.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  bright.innerProduct("prob", "g", "prob", 1, {1.0f / 255.0f}, {0.0f});
  const std::string conf =
      R"({"each": [{"name": "c", "classifier_file": "bright", "classifier_output_layer": "prob",
          "classifier_output_index": 0, "classifier_output_ext_softmax": false, "map_file": "",
          "transform_vector": ["resize_8_8", "color_gray"]}], "combine": {"map_file": ""}})";
  Handle h(ov::kit::PackBuilder("TEST_live_conf")
               .custom("hackness_conf", conf)
               .caffe("bright", bright)
               .tar());
  ASSERT_EQ(h.code, 0);
  ov::kit::Image lit = face_test::Frame(200), dim = face_test::Frame(60);
  const float a = Detect(h.h, lit, face_test::FacePoints());
  const float b = Detect(h.h, dim, face_test::FacePoints());
  EXPECT_NE(a, kUnset);
  EXPECT_GT(a, b);
  EXPECT_GT(b, 0.0f);
  EXPECT_EQ(cv_face_hackness_reset(h.h), 0);
}

}  // namespace

namespace {

// Both detect calls check the caller's frame before anything computes with its sizes (the
// points are turned with them); a refusal leaves the score alone. Padded rows score as the
// packed frame does.
TEST(CvFaceHackness, CallerFramesCheckedFirstAndPaddedRowsHonoured) {
  Handle h(face_test::Pack(V9Config(face_test::kWarpOn)));
  ASSERT_EQ(h.code, 0);
  for (cv_pixel_format fmt : {CV_PIX_FMT_BGR888, CV_PIX_FMT_GRAY8, CV_PIX_FMT_NV21}) {
    ov::kit::Image packed = face_test::Frame(200, fmt);
    for (int orientation : {CV_FACE_UP, CV_FACE_LEFT}) {
      const float want = Detect(h.h, packed, face_test::FacePoints(), orientation);
      ASSERT_NE(want, kUnset);
      for (const frames_test::CallerFrame& c : frames_test::Table(packed.record())) {
        SCOPED_TRACE(c.what + ", format " + std::to_string(fmt) + ", orientation " +
                     std::to_string(orientation));
        const cv_image_t& r = c.record;
        std::vector<cv_point3f_t> pts = face_test::FacePoints();
        cv_detected_face_t face{};
        face.landmarks = face_test::Landmarks(pts);
        float a = kUnset, b = kUnset;
        EXPECT_EQ(c.code, cv_face_hackness_detect(h.h, r.data, r.pixel_format, r.width, r.height,
                                                  r.stride, &face, &a, orientation));
        EXPECT_EQ(c.code, cv_face_hackness_detect_with_landmarks(h.h, r.data, r.pixel_format,
                                                                 r.width, r.height, r.stride,
                                                                 face.landmarks, &b, orientation));
        EXPECT_EQ(a, c.code == CV_OK ? want : kUnset);
        EXPECT_EQ(b, c.code == CV_OK ? want : kUnset);
      }
    }
  }
}

}  // namespace
