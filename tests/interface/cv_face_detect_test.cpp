// The detector exports: handle life cycle, thresholds, argument and image refusals, and the
// no-face road, with a detection pack whose proposal network finds nothing in a flat frame.
#include <gtest/gtest.h>
#include <ov/trace.h>
#include <ovfaceunlock.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "align_pack.h"
#include "cv_face_detect_glue.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "nrxwrapper/shape_guard.h"
#include "ov_test.h"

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

// A detection pack around a proposal network.
std::string DetectorBytes(const std::string& name, const TinyNet& proposal) {
  return PackBuilder(name)
      .custom("parameters",
              R"({"inputimage_format": "gray", "image_mean": [0], "stride": [16, 16],
                  "anchors": [[0, 0, 15, 15]], "rpn": {"rpn_mod": "proposal", "rpn_thres": 0.5}})")
      .caffe("proposal", proposal)
      .tar();
}

// A proposal network that only pools: a detector that is built, and finds no face.
std::string QuietDetectorBytes() {
  TinyNet n;
  n.input("data", {1, 1, 4, 4});
  n.pool("gap", "data", TinyNet::outputName(0, "g"), ov::kit::PoolMethod::Ave, 0, 1, true);
  return DetectorBytes("TEST_Det_Quiet", n);
}

struct Packs {
  TempDir dir;
  std::string detect = dir.file("det.tar"), align = dir.file("align.tar");
  Packs() {
    hpc::nrxwrapper::registerAllLayerTypes();  // the library's load-time step
    ov::kit::WriteFile(detect, QuietDetectorBytes());
    ov::kit::WriteFile(align, AlignBytes());
  }
};

struct Detector : Packs {
  DetectorHandle* h = nullptr;
  int code = cv_face_create_detector(&h, detect.c_str(), align.c_str(), 4);
  ~Detector() { cv_face_destroy_detector(h); }
};

TEST(DetectorCreate, RefusalsLeaveTheOutValue) {
  Packs p;
  DetectorHandle* const marker = reinterpret_cast<DetectorHandle*>(8);
  DetectorHandle* h = marker;
  EXPECT_EQ(CV_ERR_INVALID_ARG,
            cv_face_create_detector(nullptr, p.detect.c_str(), p.align.c_str(), 4));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_create_detector(&h, nullptr, p.align.c_str(), 4));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_create_detector(&h, p.detect.c_str(), nullptr, 4));
  EXPECT_EQ(CV_ERR_FILE_OPEN,
            cv_face_create_detector(&h, p.detect.c_str(), "/nonexistent/align.tar", 4));
  // A detection pack without its proposal network: the detector's refusal.
  const std::string bad = p.dir.file("bad.tar");
  ov::kit::WriteFile(bad, PackBuilder("TEST_Det_None").custom("parameters", "{}").tar());
  EXPECT_EQ(CV_ERR_UNSUPPORTED, cv_face_create_detector(&h, bad.c_str(), p.align.c_str(), 4));
  EXPECT_EQ(CV_ERR_UNSUPPORTED, cv_face_create_detector(&h, p.detect.c_str(), bad.c_str(), 4));
  EXPECT_EQ(marker, h);
  cv_face_destroy_detector(nullptr);
}

TEST(DetectorCreate, KeepsTheLowByteOfTheSizeOption) {
  Packs p;
  struct Case {
    int option, stored;
  };
  for (const Case c : {Case{4, 4}, Case{0x104, 4}, Case{0x100, 0}, Case{0x7fffff10, 16},
                       Case{-252, 4}, Case{-1, 255}}) {
    DetectorHandle* h = nullptr;
    ASSERT_EQ(CV_OK, cv_face_create_detector(&h, p.detect.c_str(), p.align.c_str(), c.option))
        << c.option;
    EXPECT_EQ(c.stored, h->size_config) << c.option;
    EXPECT_EQ(0.0f, h->threshold) << c.option;
    cv_face_destroy_detector(h);
  }
}

// A network that declares a 16000x16000 input (1 GB of floats, under the 1 GiB tensor limit
// and over the 512 MiB bound) is refused with the unsupported code, and its refusal adds far
// less than the bound to the resident size: nothing of the declared size is made (a few
// milliseconds on the host).
TEST(DetectorCreate, NetworkOverTheMemoryBoundIsRefusedWithinIt) {
  Packs p;
  struct Variant {
    const char* what;
    int kernel;  // 0: no convolution, the input and a global pooling
  } variants[] = {{"5x5 convolution", 5}, {"1x1 convolution", 1}, {"input alone", 0}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    TinyNet n;
    n.input("data", {1, 1, 16000, 16000});
    if (v.kernel)
      n.conv("c", "data", TinyNet::outputName(0, "c"), 1, 1, v.kernel, 1, 0,
             std::vector<float>(size_t(v.kernel) * v.kernel, 0.5f), {0.0f});
    else
      n.pool("gap", "data", TinyNet::outputName(0, "g"), ov::kit::PoolMethod::Ave, 0, 1, true);
    const std::string path = p.dir.file("huge.tar");
    ov::kit::WriteFile(path, DetectorBytes("TEST_Det_Huge", n));
    auto create = [&] {
      DetectorHandle* h = nullptr;
      const int code = cv_face_create_detector(&h, path.c_str(), p.align.c_str(), 4);
      cv_face_destroy_detector(h);
      return code;
    };
    const ov::test::ChildRun r = ov::test::RunInChild(create);
    if (!r.ran) {
      EXPECT_EQ(CV_ERR_UNSUPPORTED, create());
      GTEST_SKIP() << "no child process to measure the resident size in";
    }
    EXPECT_EQ(CV_ERR_UNSUPPORTED, r.code);
    std::printf("%s: refused in %.1f ms, peak resident growth %ld KiB\n", v.what, r.ms,
                r.growthKib);
    if (!r.metered) GTEST_SKIP() << "the resident size here does not follow allocations";
    EXPECT_LT(uint64_t(r.growthKib) << 10, hpc::nrxwrapper::netByteLimit());
  }
}

TEST(DetectorThreshold, DetectorsOwnUntilSet) {
  Detector d;
  ASSERT_EQ(CV_OK, d.code);
  float t = -1;
  ASSERT_EQ(CV_OK, cv_face_detect_get_threshold(d.h, &t));
  EXPECT_FLOAT_EQ(0.5f, t);
  ASSERT_EQ(CV_OK, cv_face_detect_set_threshold(d.h, 0.8f));
  ASSERT_EQ(CV_OK, cv_face_detect_get_threshold(d.h, &t));
  EXPECT_FLOAT_EQ(0.8f, t);
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_detect_set_threshold(nullptr, 0.0f));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_detect_set_threshold(d.h, -0.5f));
  EXPECT_EQ(CV_ERR_NULL_HANDLE, cv_face_detect_set_threshold(nullptr, 0.5f));
  EXPECT_EQ(CV_ERR_NULL_HANDLE, cv_face_detect_get_threshold(nullptr, &t));
  EXPECT_EQ(CV_ERR_INVALID_ARG, cv_face_detect_get_threshold(d.h, nullptr));
}

TEST(DetectorDetect, ArgumentsAndFramesAreRefusedWithTheirCodes) {
  Detector d;
  ASSERT_EQ(CV_OK, d.code);
  std::vector<uint8_t> px(1920 * 1080 * 3 / 2, 90);
  cv_detected_face_t* const marker = reinterpret_cast<cv_detected_face_t*>(8);
  cv_detected_face_t* faces = marker;
  int count = -3;
  struct Row {
    const char* name;
    DetectorHandle* h;
    const uint8_t* img;
    cv_pixel_format fmt;
    int w, hgt, stride, orientation;
    bool out_array, out_count;
    int code;
  } rows[] = {
      {"null handle", nullptr, px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64, 1, true, true,
       CV_ERR_NULL_HANDLE},
      {"null image", d.h, nullptr, CV_PIX_FMT_GRAY8, 64, 48, 64, 1, true, true, CV_ERR_INVALID_ARG},
      {"null array", d.h, px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64, 1, false, true,
       CV_ERR_INVALID_ARG},
      {"null count", d.h, px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64, 1, true, false,
       CV_ERR_INVALID_ARG},
      // Option 4 makes 1280x720 640x360: an odd height for I420 is refused by the allocation.
      {"odd YUV420P working size", d.h, px.data(), CV_PIX_FMT_YUV420P, 1278, 722, 1278, 1, true,
       true, CV_ERR_UNSUPPORTED},
      // 641x482 is sized 640x481, allocated 640x482; the odd source itself is refused.
      {"odd NV12 source", d.h, px.data(), CV_PIX_FMT_NV12, 641, 482, 641, 1, true, true,
       CV_ERR_UNSUPPORTED},
      {"orientation 3, not square", d.h, px.data(), CV_PIX_FMT_GRAY8, 64, 48, 64, 3, true, true,
       CV_ERR_INVALID_ARG},
      {"stride below the row", d.h, px.data(), CV_PIX_FMT_BGR888, 64, 48, 100, 1, true, true,
       CV_ERR_INVALID_ARG},
      {"no rows", d.h, px.data(), CV_PIX_FMT_GRAY8, 64, 0, 64, 1, true, true, CV_ERR_INVALID_ARG},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.code,
              cv_face_detect(r.h, r.img, r.fmt, r.w, r.hgt, r.stride, r.orientation,
                             r.out_array ? &faces : nullptr, r.out_count ? &count : nullptr))
        << r.name;
    EXPECT_EQ(marker, faces) << r.name;
    EXPECT_EQ(-3, count) << r.name;
  }
}

TEST(DetectorDetect, NoFaceGivesNullAndZero) {
  Detector d;
  ASSERT_EQ(CV_OK, d.code);
  std::vector<uint8_t> px(1280 * 960 * 3 / 2, 90);
  for (auto [fmt, w, h, orientation] :
       {std::tuple<cv_pixel_format, int, int, int>{CV_PIX_FMT_NV21, 640, 480, 1},
        {CV_PIX_FMT_GRAY8, 480, 480, 3},
        {CV_PIX_FMT_GRAY8, 320, 240, 2},
        {CV_PIX_FMT_NV12, 1280, 960, 8}}) {
    cv_detected_face_t* faces = reinterpret_cast<cv_detected_face_t*>(8);
    int count = -3;
    ASSERT_EQ(CV_OK, cv_face_detect(d.h, px.data(), fmt, w, h, w, orientation, &faces, &count))
        << w << "x" << h;
    EXPECT_EQ(nullptr, faces);
    EXPECT_EQ(0, count);
    cv_face_release_detector_result(faces, count);
  }
}

TEST(DetectorDestroy, TracesTheThreeObjectsAndNoPack) {
  Packs p;
  DetectorHandle* h = nullptr;
  ASSERT_EQ(CV_OK, cv_face_create_detector(&h, p.detect.c_str(), p.align.c_str(), 0x104));
  ov_trace_set(1);
  testing::internal::CaptureStderr();
  cv_face_destroy_detector(h);
  const std::string log = testing::internal::GetCapturedStderr();
  ov_trace_set(0);
  const char* lines[] = {"FACE_SDK cv_face_destroy_detector destroy detector",
                         "FACE_SDK cv_face_destroy_detector destroy aligner",
                         "FACE_SDK cv_common_calcpose_destroy destroy pose",
                         "FACE_SDK cv_face_destroy_detector out"};
  size_t at = 0;
  for (const char* l : lines) {
    const size_t found = log.find(l, at);
    ASSERT_NE(std::string::npos, found) << l << "\n" << log;
    at = found;
  }
  EXPECT_EQ(std::string::npos, log.find("unload")) << log;
  // A null array does nothing; a count of 0 frees only the block.
  cv_face_release_detector_result(nullptr, 5);
  cv_face_release_detector_result(new cv_detected_face_t[2](), 0);
}

}  // namespace
