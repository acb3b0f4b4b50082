// Verification exports end to end on tiny packs: handles and their lifetimes, features from a
// face on the template, scores through the "normal" curve, refusals, text round trips, and the
// compiled-in network.
#include <gtest/gtest.h>
#include <ovfaceunlock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "caller_frames.h"
#include "cv_common_image_utilities.h"
#include "cv_verify_glue.h"
#include "kit/images.h"
#include "nrxwrapper/layer_registry.h"
#include "ov_test.h"
#include "verif_pack.h"

namespace {

using namespace verif_test;

// A 640 x 480 BGR frame of one colour.
std::vector<unsigned char> Frame(uint8_t b, uint8_t g, uint8_t r) {
  std::vector<unsigned char> f(640 * 480 * 3);
  for (size_t i = 0; i < f.size(); i += 3) {
    f[i] = b;
    f[i + 1] = g;
    f[i + 2] = r;
  }
  return f;
}

// 106 landmarks whose eyes and mouth corners sit on the template: the crop is the identity.
struct Face {
  std::vector<cv_point3f_t> points = std::vector<cv_point3f_t>(106, cv_point3f_t{100, 100, 0});
  cv_landmarks_t lm{};
  Face() {
    points[104] = {70.745f, 112.0f, 0};
    points[105] = {108.237f, 112.0f, 0};
    points[84] = {79.4324f, 153.514f, 0};
    points[90] = {99.4324f, 153.514f, 0};
    lm.points_array = points.data();
    lm.points_count = 106;
  }
};

struct Feature {
  cv_feature_header_t* p = nullptr;
  unsigned size = 0;
  ~Feature() { cv_verify_release_feature(p); }
  std::vector<unsigned char> bytes() const {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + p->len);
  }
  const float* values() const { return reinterpret_cast<const float*>(p + 1); }
};

cv_result Extract(VerifyHandle* h, const std::vector<unsigned char>& frame, Feature& f,
                  int count = 106) {
  Face face;
  face.lm.points_count = count;
  return cv_verify_get_feature_with_landmarks(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 640 * 3,
                                              face.lm, &f.p, &f.size);
}

// The feature of a flat colour under MeanPack: the planes' samples and the constant 1.
std::array<double, 4> Expected(uint8_t b, uint8_t g, uint8_t r) {
  std::array<double, 4> v{Sample(b), Sample(g), Sample(r), 1.0};
  double s = 0;
  for (double x : v) s += x * x;
  for (double& x : v) x /= std::sqrt(s);
  return v;
}

class VerifyExports : public ::testing::Test {
 protected:
  void SetUp() override {
    hpc::nrxwrapper::registerAllLayerTypes();  // as the library does when it loads
    path_ = MeanPack().write(dir_.file("verify.tar"));
  }
  VerifyHandle* Create() {
    VerifyHandle* h = nullptr;
    EXPECT_EQ(cv_verify_create_handle(&h, path_.c_str()), 0);
    return h;
  }
  ov::kit::TempDir dir_;
  std::string path_;
};

TEST_F(VerifyExports, FeatureAndScores) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cv_verify_get_version(h), 20007);
  EXPECT_EQ(cv_verify_get_feature_length(h), 4);

  Feature red, blue;
  ASSERT_EQ(Extract(h, Frame(20, 40, 230), red), 0);
  ASSERT_EQ(Extract(h, Frame(60, 120, 200), blue), 0);
  EXPECT_EQ(red.size, 12u + 4 * 4);
  EXPECT_EQ(red.p->len, red.size);
  EXPECT_EQ(red.p->version, 20007u);
  EXPECT_EQ(red.p->reserved, 0u);
  const std::array<double, 4> er = Expected(20, 40, 230), eb = Expected(60, 120, 200);
  double norm = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(red.values()[i], er[size_t(i)], 1e-5) << i;
    norm += double(red.values()[i]) * red.values()[i];
  }
  EXPECT_NEAR(norm, 1.0, 1e-6);

  // Scores: the cosine through the curve {0, 1} -> {10, 20}.
  float self = 0, cross = 0, mapped = 0;
  ASSERT_EQ(cv_verify_compare_feature(h, red.p, red.p, &self), 0);
  EXPECT_NEAR(self, 20.0f, 1e-4);
  ASSERT_EQ(cv_verify_compare_feature(h, red.p, blue.p, &cross), 0);
  double cos = 0;
  for (int i = 0; i < 4; ++i) cos += er[size_t(i)] * eb[size_t(i)];
  ASSERT_GT(cos, 0.0);  // inside the curve's knots
  EXPECT_NEAR(cross, 10.0 + 10.0 * cos, 1e-4);
  EXPECT_LT(cross, self);
  ASSERT_EQ(cv_verify_normalize_score(h, 0.5f, &mapped), 0);
  EXPECT_FLOAT_EQ(mapped, 15.0f);
  EXPECT_EQ(cv_verify_normalize_score(nullptr, 0.5f, &mapped), CV_ERR_NULL_HANDLE);

  // A 21-point face with the same eyes and mouth gives the same record.
  Face f21;
  std::vector<cv_point3f_t> p21(21, cv_point3f_t{100, 100, 0});
  p21[16] = f21.points[104];
  p21[17] = f21.points[105];
  p21[19] = f21.points[84];
  p21[20] = f21.points[90];
  cv_landmarks_t lm21{};
  lm21.points_array = p21.data();
  lm21.points_count = 21;
  const std::vector<unsigned char> frame = Frame(20, 40, 230);
  Feature red21;
  ASSERT_EQ(cv_verify_get_feature_with_landmarks(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 1920,
                                                 lm21, &red21.p, &red21.size),
            0);
  EXPECT_EQ(red21.bytes(), red.bytes());

  // Text form: back to the same bytes, and it compares like the original.
  std::string text(size_t((red.p->len + 2) / 3 * 4 + 1), '\0');
  ASSERT_EQ(cv_verify_serialize_feature(red.p, &text[0]), 0);
  Feature back;
  back.p = cv_verify_deserialize_feature(text.c_str());
  ASSERT_NE(back.p, nullptr);
  EXPECT_EQ(back.bytes(), red.bytes());
  cv_verify_destroy_handle(h);
}

TEST_F(VerifyExports, Refusals) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  const std::vector<unsigned char> frame = Frame(20, 40, 230);
  Feature f, none;
  ASSERT_EQ(Extract(h, frame, f), 0);

  EXPECT_EQ(Extract(h, frame, none, 68), CV_ERR_INVALID_ARG);
  EXPECT_EQ(Extract(nullptr, frame, none), CV_ERR_NULL_HANDLE);
  Face face;
  EXPECT_EQ(cv_verify_get_feature_with_landmarks(h, nullptr, CV_PIX_FMT_BGR888, 640, 480, 1920,
                                                 face.lm, &none.p, &none.size),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_verify_get_feature_with_landmarks(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 1920,
                                                 face.lm, nullptr, &none.size),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_verify_get_feature(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 1920, nullptr,
                                  &none.p, &none.size),
            CV_ERR_INVALID_ARG);
  // A frame the crop cannot read (a stride below its row) gives no record.
  EXPECT_EQ(cv_verify_get_feature_with_landmarks(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 100,
                                                 face.lm, &none.p, &none.size),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(none.p, nullptr);
  // Through a detector face record.
  cv_detected_face_t det{};
  det.landmarks = face.lm;
  Feature g;
  ASSERT_EQ(cv_verify_get_feature(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 1920, &det, &g.p,
                                  &g.size),
            0);
  EXPECT_EQ(g.bytes(), f.bytes());

  // Comparisons: length mismatch (-1, score untouched), other model version (-4, score 0),
  // table-coded record (-4), records of this version whose len this model never makes (-1,
  // after the version checks have set the score to 0).
  auto copy = [&](uint32_t version, uint32_t len) {
    std::vector<unsigned char> b = f.bytes();
    b.resize(std::max<size_t>(b.size(), len));
    std::memcpy(b.data(), &version, 4);
    std::memcpy(b.data() + 8, &len, 4);
    return b;
  };
  std::vector<unsigned char> longer = copy(20007, 32), other = copy(20008, 28),
                             coded = copy(20007u | 0x80000000u, 28), huge = copy(20007, 28);
  const uint32_t big = 0xFFFFFFF0u;
  std::memcpy(huge.data() + 8, &big, 4);
  auto rec = [](std::vector<unsigned char>& b) {
    return reinterpret_cast<cv_feature_header_t*>(b.data());
  };
  float s = 7;
  EXPECT_EQ(cv_verify_compare_feature(h, f.p, rec(longer), &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(s, 7.0f);
  EXPECT_EQ(cv_verify_compare_feature(h, rec(huge), rec(huge), &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(s, 0.0f);
  s = 7;
  EXPECT_EQ(cv_verify_compare_feature(h, rec(longer), rec(longer), &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(s, 0.0f);
  {
    ov::test::LogCapture cap;
    cv_face_open_log();
    EXPECT_EQ(cv_verify_compare_feature(h, f.p, rec(other), &s), CV_ERR_FAILED);
    cv_face_close_log();
    EXPECT_EQ(cap.count("FACE_SDK cv_verify_compare_feature version number in features mismatch\n"),
              1u);
  }
  EXPECT_EQ(s, 0.0f);
  s = 7;
  EXPECT_EQ(cv_verify_compare_feature(h, rec(other), rec(other), &s), CV_ERR_FAILED);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(cv_verify_compare_feature(h, rec(coded), rec(coded), &s), CV_ERR_FAILED);
  EXPECT_EQ(cv_verify_compare_feature(h, nullptr, f.p, &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_verify_compare_feature(h, f.p, f.p, nullptr), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_verify_compare_feature(nullptr, f.p, f.p, &s), CV_ERR_NULL_HANDLE);
  EXPECT_EQ(cv_verify_get_version(nullptr), CV_ERR_NULL_HANDLE);
  EXPECT_EQ(cv_verify_get_feature_length(nullptr), CV_ERR_NULL_HANDLE);
  cv_verify_release_feature(nullptr);
  cv_verify_destroy_handle(nullptr);
  cv_verify_destroy_handle(h);
}

// The versions are compared before the length this model gives its records: records of another
// version are refused as such (-4, score 0, the version trace) whatever their length.
TEST_F(VerifyExports, CompareTestsVersionsBeforeTheModelsLength) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  const struct {
    uint32_t version1, version2, len;
    cv_result code;
    const char* trace;  // null: neither version line
  } rows[] = {
      {20008, 20008, 32, CV_ERR_FAILED, "version number in feature and model mismatch"},
      {20008, 20008, 28, CV_ERR_FAILED, "version number in feature and model mismatch"},
      {20007u | 0x80000000u, 20007u | 0x80000000u, 40, CV_ERR_FAILED,
       "version number in feature and model mismatch"},
      {20008, 20009, 32, CV_ERR_FAILED, "version number in features mismatch"},
      {20007, 20007, 32, CV_ERR_INVALID_ARG, nullptr},
      {20007, 20007, 12, CV_ERR_INVALID_ARG, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.version1 << "/" << r.version2 << "/" << r.len);
    // Records of the stated header and len bytes, values zero.
    std::vector<unsigned char> a(r.len, 0), b(r.len, 0);
    const uint32_t zero = 0;
    for (auto* rec : {&a, &b}) {
      std::memcpy(rec->data(), rec == &a ? &r.version1 : &r.version2, 4);
      std::memcpy(rec->data() + 4, &zero, 4);
      std::memcpy(rec->data() + 8, &r.len, 4);
    }
    float s = 7;
    ov::test::LogCapture cap;
    cv_face_open_log();
    EXPECT_EQ(cv_verify_compare_feature(h, reinterpret_cast<cv_feature_header_t*>(a.data()),
                                        reinterpret_cast<cv_feature_header_t*>(b.data()), &s),
              r.code);
    cv_face_close_log();
    EXPECT_EQ(s, 0.0f);
    const char* lines[] = {"version number in feature and model mismatch",
                           "version number in features mismatch"};
    for (const char* l : lines) {
      const bool want = r.trace != nullptr && std::strcmp(l, r.trace) == 0;
      EXPECT_EQ(cap.count(std::string("FACE_SDK cv_verify_compare_feature ") + l + "\n"),
                want ? 1u : 0u)
          << l;
    }
  }
  cv_verify_destroy_handle(h);
}

// A successful extraction (through a detected face record and with landmarks) and compare write
// their trace lines, in order, at error priority under the interface's tag, and only while the
// log is open.
TEST_F(VerifyExports, TraceLinesOfAnExtractionAndACompare) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  const std::vector<unsigned char> frame = Frame(20, 40, 230);
  Face face;
  cv_detected_face_t det{};
  det.landmarks = face.lm;
  auto run = [&](Feature& a, Feature& b, float& s) {
    ASSERT_EQ(cv_verify_get_feature(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 1920, &det, &a.p,
                                    &a.size),
              CV_OK);
    ASSERT_EQ(cv_verify_get_feature_with_landmarks(h, frame.data(), CV_PIX_FMT_BGR888, 640, 480,
                                                   1920, face.lm, &b.p, &b.size),
              CV_OK);
    ASSERT_EQ(cv_verify_compare_feature(h, a.p, b.p, &s), CV_OK);
  };
  Feature a, b, quiet_a, quiet_b;
  float s = 0, quiet_s = 0;
  {
    ov::test::LogCapture cap;
    cv_face_close_log();
    run(quiet_a, quiet_b, quiet_s);
    EXPECT_EQ(cap.count("FACE_SDK"), 0u);
  }
  ov::test::LogCapture cap;
  cv_face_open_log();
  run(a, b, s);
  cv_face_close_log();
  const std::vector<std::string> texts = cap.traceTexts();
  const std::vector<std::string> extraction = {
      "FACE_SDK cv_verify_get_feature in >>>>>>>>>>>>>>>>>>>>\n",
      "FACE_SDK cv_verify_get_feature before cv_common_feature_extractor_extract\n",
      "FACE_SDK cv_verify_get_feature cv_common_feature_extractor_extract return 0\n",
      "FACE_SDK cv_verify_get_feature before cv_common_feature_comparator_normalize\n",
      "FACE_SDK cv_verify_get_feature cv_common_feature_comparator_normalize return 0\n",
      "FACE_SDK cv_verify_get_feature out return 0\n",
  };
  const std::vector<std::string> compare = {
      "FACE_SDK cv_verify_compare_feature in >>>>>>>>>>>>>>>>>>>>\n",
      "FACE_SDK cv_verify_compare_feature before cv_common_feature_extractor_get_version\n",
      "FACE_SDK cv_verify_compare_feature cv_common_feature_extractor_get_version return 0\n",
      "FACE_SDK verify_score_calculator in >>>>>>>>>>>>>>>>>>>>\n",
      "FACE_SDK verify_score_calculator before cv_common_feature_comparator_get_distance\n",
      "FACE_SDK verify_score_calculator cv_common_feature_comparator_get_distance return 0\n",
      "FACE_SDK verify_score_calculator before "
      "cv_common_feature_comparator_normalize_score_by_model\n",
      "FACE_SDK verify_score_calculator cv_common_feature_comparator_normalize_score_by_model "
      "return 0\n",
      "FACE_SDK verify_score_calculator out\n",
      "FACE_SDK cv_verify_compare_feature out\n",
  };
  std::vector<std::string> expected = extraction;
  expected.insert(expected.end(), extraction.begin(), extraction.end());
  expected.insert(expected.end(), compare.begin(), compare.end());
  EXPECT_EQ(texts, expected);
  EXPECT_NEAR(s, 20.0f, 1e-4);  // the same face twice: the top of the curve
  cv_verify_destroy_handle(h);
}

// Packs whose records could never compare: a network with a second output (its feature takes
// only the first, its length counts both) and a version id that the record's 20 bits cannot
// hold. Both are refused at create; the largest id that fits still makes comparable records.
TEST_F(VerifyExports, PacksWhoseRecordsCouldNeverCompareAreRefused) {
  TinyNet two = MeanNet(3, 4);
  two.innerProduct("aux", "data", TinyNet::outputName(1, "aux"), 2, std::vector<float>(96, 0.0f),
                   {1.0f, 2.0f});
  const struct {
    const char* what;
    int major, minor;
    TinyNet net;
    cv_result code;
  } rows[] = {
      {"two network outputs", 2, 7, two, CV_ERR_UNSUPPORTED},
      {"version 105.0", 105, 0, MeanNet(3, 4), CV_ERR_UNSUPPORTED},
      {"version 104.8576, one past the record's bits", 104, 8576, MeanNet(3, 4),
       CV_ERR_UNSUPPORTED},
      {"version 104.8575, the largest id a record holds", 104, 8575, MeanNet(3, 4), CV_OK},
  };
  const std::vector<unsigned char> frame = Frame(20, 40, 230);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    PackBuilder b("TEST_Verify");
    b.version(r.major, r.minor, 0).custom("param", Param({NetEntry("net_a", 100, 0, 4, 3)}));
    b.caffe("net_a", r.net);
    AddNormal(b);
    const std::string p = b.write(dir_.file("records.tar"));
    VerifyHandle* const marker = reinterpret_cast<VerifyHandle*>(this);
    VerifyHandle* h = marker;
    const cv_result code = cv_verify_create_handle(&h, p.c_str());
    EXPECT_EQ(code, r.code);
    if (code != CV_OK) {
      EXPECT_EQ(h, marker);
      continue;
    }
    // A handle that is made must compare its own records.
    EXPECT_EQ(cv_verify_get_version(h), r.major * 10000 + r.minor);
    Feature f;
    ASSERT_EQ(Extract(h, frame, f), 0);
    float s = 0;
    EXPECT_EQ(cv_verify_compare_feature(h, f.p, f.p, &s), 0);
    EXPECT_NEAR(s, 20.0f, 1e-4);
    cv_verify_destroy_handle(h);
  }
}

TEST_F(VerifyExports, CreateRefusals) {
  VerifyHandle* h = reinterpret_cast<VerifyHandle*>(this);  // must stay untouched
  EXPECT_EQ(cv_verify_create_handle(&h, nullptr), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_verify_create_handle(nullptr, path_.c_str()), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_verify_create_handle(&h, dir_.file("absent.tar").c_str()), CV_ERR_FILE_OPEN);
  EXPECT_EQ(cv_verify_duplicate_handle(nullptr, &h), CV_ERR_NULL_HANDLE);
  // No "normal", or a network the settings do not fit: -8, and nothing leaks.
  PackBuilder no_normal("TEST_Verify");
  no_normal.custom("param", Param({NetEntry("net_a", 100, 0, 4, 3)})).caffe("net_a", MeanNet(3, 4));
  PackBuilder misfit("TEST_Verify");
  misfit.custom("param", Param({NetEntry("net_a", 100, 0, 8, 3)})).caffe("net_a", MeanNet(3, 4));
  AddNormal(misfit);
  for (PackBuilder* b : {&no_normal, &misfit}) {
    const std::string p = b->write(dir_.file("bad.tar"));
    EXPECT_EQ(cv_verify_create_handle(&h, p.c_str()), CV_ERR_UNSUPPORTED);
  }
  EXPECT_EQ(h, reinterpret_cast<VerifyHandle*>(this));

  // Glue made from a path: the pack is unloaded again, so that extractor cannot be duplicated.
  ovsdk::VerifEngine *e = nullptr, *dup = nullptr;
  ovsdk::FeatureComparator* c = nullptr;
  ASSERT_EQ(cv_common_feature_extractor_create_from_path(path_.c_str(), &e), 0);
  EXPECT_EQ(cv_common_feature_extractor_duplicate(e, &dup), CV_ERR_FAILED);
  EXPECT_EQ(dup, nullptr);
  cv_common_feature_extractor_destroy(e);
  ASSERT_EQ(cv_common_feature_comparator_create_from_path(path_.c_str(), &c), 0);
  cv_common_feature_comparator_destroy(c);
}

TEST_F(VerifyExports, DuplicatesInAnyOrder) {
  const std::vector<unsigned char> frame = Frame(90, 150, 30);
  Feature ref;
  {
    VerifyHandle* h = Create();
    ASSERT_EQ(Extract(h, frame, ref), 0);
    cv_verify_destroy_handle(h);
  }
  // a, its duplicate b, and b's duplicate c, destroyed in every order; each handle still
  // alive keeps extracting the same record and scoring it like the source.
  std::array<int, 3> order{0, 1, 2};
  do {
    VerifyHandle* hs[3] = {Create(), nullptr, nullptr};
    ASSERT_EQ(cv_verify_duplicate_handle(hs[0], &hs[1]), 0);
    ASSERT_EQ(cv_verify_duplicate_handle(hs[1], &hs[2]), 0);
    for (int k = 0; k < 3; ++k) {
      cv_verify_destroy_handle(hs[order[size_t(k)]]);
      hs[order[size_t(k)]] = nullptr;
      for (VerifyHandle* h : hs) {
        if (h == nullptr) continue;
        Feature f;
        ASSERT_EQ(Extract(h, frame, f), 0);
        EXPECT_EQ(f.bytes(), ref.bytes());
        float s = 0;
        ASSERT_EQ(cv_verify_compare_feature(h, f.p, ref.p, &s), 0);
        EXPECT_NEAR(s, 20.0f, 1e-4);
        EXPECT_EQ(cv_verify_get_version(h), 20007);
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(VerifyExports, DuplicatesOnTwoThreads) {
  VerifyHandle* a = Create();
  VerifyHandle* b = nullptr;
  ASSERT_EQ(cv_verify_duplicate_handle(a, &b), 0);
  const std::vector<unsigned char> frame = Frame(10, 200, 120);
  std::vector<unsigned char> out[2];
  auto run = [&](VerifyHandle* h, int slot) {
    for (int i = 0; i < 3; ++i) {
      Feature f;
      if (Extract(h, frame, f) != 0) return;
      if (i > 0 && f.bytes() != out[slot]) return out[slot].clear();
      out[slot] = f.bytes();
    }
  };
  std::thread t0(run, a, 0), t1(run, b, 1);
  t0.join();
  t1.join();
  ASSERT_FALSE(out[0].empty());
  EXPECT_EQ(out[0], out[1]);
  cv_verify_destroy_handle(a);
  cv_verify_destroy_handle(b);
}

// Several threads each own a duplicate of one source and make, use and destroy duplicates of
// it, all reading the one pack at once, while the source is destroyed. The pack is read from
// the file itself (tar) or from the archive unzipped into memory (zip).
TEST_F(VerifyExports, DuplicatesMadeOnThreads) {
  PackBuilder b = MeanPack();
  b.pca("pca", {0, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 4, 4);
  const std::vector<unsigned char> frame = Frame(90, 150, 30);
  constexpr int kThreads = 4, kRounds = 3;
  for (const char* name : {"threads.tar", "threads.zip"}) {
    SCOPED_TRACE(name);
    const std::string path = b.write(dir_.file(name));
    VerifyHandle* src = nullptr;
    ASSERT_EQ(cv_verify_create_handle(&src, path.c_str()), 0);
    Feature ref;
    ASSERT_EQ(Extract(src, frame, ref), 0);
    float ref_score = 0;
    ASSERT_EQ(cv_verify_compare_feature(src, ref.p, ref.p, &ref_score), 0);
    VerifyHandle* own[kThreads] = {};
    for (VerifyHandle*& h : own) ASSERT_EQ(cv_verify_duplicate_handle(src, &h), 0);

    int good[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        VerifyHandle* h = own[t];
        for (int r = 0; r < kRounds; ++r) {
          VerifyHandle* d = nullptr;
          if (cv_verify_duplicate_handle(h, &d) != 0) break;
          Feature f;
          float s = 0;
          const bool ok = Extract(d, frame, f) == 0 && f.bytes() == ref.bytes() &&
                          cv_verify_compare_feature(d, f.p, ref.p, &s) == 0 && s == ref_score;
          cv_verify_destroy_handle(h);
          h = d;  // the next round duplicates the duplicate
          if (!ok) break;
          ++good[t];
        }
        cv_verify_destroy_handle(h);
      });
    cv_verify_destroy_handle(src);  // the duplicates keep the pack
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << "thread " << t;
  }
}

// Both feature calls check the caller's frame before the crop reads it: -1 whatever is wrong,
// a null out record and the size untouched. Colour and grey frames with padded rows give the
// packed frame's record byte for byte.
TEST_F(VerifyExports, CallerFramesCheckedFirstAndPaddedRowsHonoured) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  const ov::kit::Scene scene = ov::kit::Ramp(3, 5);
  std::vector<ov::kit::Image> packed;
  for (cv_pixel_format fmt : {CV_PIX_FMT_BGR888, CV_PIX_FMT_GRAY8, CV_PIX_FMT_NV21})
    packed.push_back(ov::kit::Render(scene, fmt, 192, 224));
  ov::kit::Image rgba;
  rgba.format = CV_PIX_FMT_RGBA8888;
  rgba.width = 192;
  rgba.height = 224;
  rgba.stride = 192 * 4;
  rgba.bytes.resize(size_t(rgba.stride) * 224);
  const cv_image_t bgr = packed[0].record(), rgba_rec = rgba.record();
  ASSERT_EQ(cv_common_color_convert(&bgr, const_cast<cv_image_t*>(&rgba_rec)), 0);
  packed.push_back(rgba);
  Face face;
  cv_detected_face_t det{};
  det.landmarks = face.lm;
  for (ov::kit::Image& im : packed) {
    const cv_image_t p = im.record();
    Feature want;
    ASSERT_EQ(cv_verify_get_feature_with_landmarks(h, p.data, p.pixel_format, p.width, p.height,
                                                   p.stride, face.lm, &want.p, &want.size),
              0)
        << p.pixel_format;
    for (const frames_test::CallerFrame& c : frames_test::Table(p)) {
      const std::string what = c.what + ", format " + std::to_string(p.pixel_format);
      const cv_image_t& r = c.record;
      const int code = c.code == CV_OK ? CV_OK : CV_ERR_INVALID_ARG;
      for (bool through_face : {false, true}) {
        Feature got;
        got.p = reinterpret_cast<cv_feature_header_t*>(8);
        got.size = 77;
        const int rc =
            through_face
                ? cv_verify_get_feature(h, r.data, r.pixel_format, r.width, r.height, r.stride,
                                        &det, &got.p, &got.size)
                : cv_verify_get_feature_with_landmarks(h, r.data, r.pixel_format, r.width, r.height,
                                                       r.stride, face.lm, &got.p, &got.size);
        const bool untouched = got.p == reinterpret_cast<cv_feature_header_t*>(8);
        if (untouched) got.p = nullptr;
        ASSERT_EQ(code, rc) << what;
        ASSERT_FALSE(untouched) << what;
        if (code == CV_OK) {
          ASSERT_NE(got.p, nullptr) << what;
          EXPECT_EQ(got.bytes(), want.bytes()) << what;
          EXPECT_EQ(got.size, want.size) << what;
        } else {
          EXPECT_EQ(got.p, nullptr) << what;
          EXPECT_EQ(got.size, 77u) << what;
        }
      }
    }
  }
  cv_verify_destroy_handle(h);
}

// The argument checks refuse before anything is written; every failure after them (a frame the
// crop cannot read, points the crop cannot fit) leaves a null record, so a caller may release
// the record after any failure. The size is written only with a record.
TEST_F(VerifyExports, ArgumentRefusalsKeepTheRecordLaterFailuresClearIt) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  const std::vector<unsigned char> frame = Frame(20, 40, 230);
  // One call's arguments: a good call unless a row changes it.
  struct Call {
    VerifyHandle* handle;
    const unsigned char* image;
    int stride = 1920, count = 106;
    bool null_points = false, null_record = false, null_size = false, null_face = false;
    bool nan_eye = false;
  };
  const struct Row {
    const char* what;
    void (*setup)(Call&);
    cv_result code;
    bool record_kept;
  } rows[] = {
      {"null handle", [](Call& c) { c.handle = nullptr; }, CV_ERR_NULL_HANDLE, true},
      {"null image", [](Call& c) { c.image = nullptr; }, CV_ERR_INVALID_ARG, true},
      {"68 points", [](Call& c) { c.count = 68; }, CV_ERR_INVALID_ARG, true},
      {"null p_feature", [](Call& c) { c.null_record = true; }, CV_ERR_INVALID_ARG, true},
      {"null feature_blob_size", [](Call& c) { c.null_size = true; }, CV_ERR_INVALID_ARG, true},
      {"null points array", [](Call& c) { c.null_points = true; }, CV_ERR_INVALID_ARG, true},
      {"null face record", [](Call& c) { c.null_face = true; }, CV_ERR_INVALID_ARG, true},
      {"stride 0", [](Call& c) { c.stride = 0; }, CV_ERR_INVALID_ARG, false},
      {"stride below the row", [](Call& c) { c.stride = 100; }, CV_ERR_INVALID_ARG, false},
      {"an eye not a number", [](Call& c) { c.nan_eye = true; }, CV_ERR_INVALID_ARG, false},
  };
  cv_feature_header_t* const sentinel = reinterpret_cast<cv_feature_header_t*>(8);
  for (const Row& r : rows) {
    for (bool through_face : {false, true}) {
      SCOPED_TRACE(testing::Message() << r.what << (through_face ? ", face record" : ""));
      Call c{h, frame.data()};
      r.setup(c);
      if (c.null_face && !through_face) continue;  // only the face call takes one
      Face face;
      if (c.nan_eye) face.points[104].x = std::numeric_limits<float>::quiet_NaN();
      face.lm.points_count = c.count;
      if (c.null_points) face.lm.points_array = nullptr;
      cv_detected_face_t det{};
      det.landmarks = face.lm;
      cv_feature_header_t* record = sentinel;
      unsigned size = 77;
      cv_feature_header_t** pr = c.null_record ? nullptr : &record;
      unsigned* ps = c.null_size ? nullptr : &size;
      const cv_result rc =
          through_face ? cv_verify_get_feature(c.handle, c.image, CV_PIX_FMT_BGR888, 640, 480,
                                               c.stride, c.null_face ? nullptr : &det, pr, ps)
                       : cv_verify_get_feature_with_landmarks(c.handle, c.image, CV_PIX_FMT_BGR888,
                                                              640, 480, c.stride, face.lm, pr, ps);
      EXPECT_EQ(rc, r.code);
      EXPECT_EQ(record, r.record_kept ? sentinel : nullptr);
      EXPECT_EQ(size, 77u);
      if (record != sentinel) cv_verify_release_feature(record);
    }
  }
  cv_verify_destroy_handle(h);
}

// Points the crop reads that are not numbers, or whose mouth midpoint overflows, fit no map:
// -1 and no record, where a flat border crop would otherwise give every such face one record.
// Finite points keep their crop, however far off the frame or however degenerate.
TEST_F(VerifyExports, PointsWithoutAFitGiveNoRecord) {
  VerifyHandle* h = Create();
  ASSERT_NE(h, nullptr);
  const std::vector<unsigned char> frame = Frame(20, 40, 230);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct Row {
    const char* what;
    void (*setup)(Face&, float, float);
    cv_result code;
  } rows[] = {
      {"all points NaN",
       [](Face& f, float n, float) {
         for (cv_point3f_t& p : f.points) p = {n, n, n};
       },
       CV_ERR_INVALID_ARG},
      {"point 104 NaN", [](Face& f, float n, float) { f.points[104].y = n; }, CV_ERR_INVALID_ARG},
      {"all points +inf",
       [](Face& f, float, float i) {
         for (cv_point3f_t& p : f.points) p = {i, i, 0};
       },
       CV_ERR_INVALID_ARG},
      {"point 105 -inf", [](Face& f, float, float i) { f.points[105].x = -i; }, CV_ERR_INVALID_ARG},
      {"mouth midpoint overflows",
       [](Face& f, float, float) { f.points[84].x = f.points[90].x = 3e38f; }, CV_ERR_INVALID_ARG},
      {"far off the frame",
       [](Face& f, float, float) {
         for (int k : {104, 105, 84, 90}) f.points[size_t(k)].x += 1e7f;
       },
       CV_OK},
      {"collapsed",
       [](Face& f, float, float) {
         for (int k : {104, 105, 84, 90}) f.points[size_t(k)] = {100, 100, 0};
       },
       CV_OK},
      {"collinear",
       [](Face& f, float, float) {
         f.points[104] = {50, 50, 0};
         f.points[105] = {100, 100, 0};
         f.points[84] = {140, 140, 0};
         f.points[90] = {160, 160, 0};
       },
       CV_OK},
  };
  cv_feature_header_t* const sentinel = reinterpret_cast<cv_feature_header_t*>(8);
  for (const Row& r : rows) {
    for (bool through_face : {false, true}) {
      SCOPED_TRACE(testing::Message() << r.what << (through_face ? ", face record" : ""));
      Face face;
      r.setup(face, nan, inf);
      cv_detected_face_t det{};
      det.landmarks = face.lm;
      Feature f;
      f.p = sentinel;
      f.size = 77;
      const cv_result rc = through_face ? cv_verify_get_feature(h, frame.data(), CV_PIX_FMT_BGR888,
                                                                640, 480, 1920, &det, &f.p, &f.size)
                                        : cv_verify_get_feature_with_landmarks(
                                              h, frame.data(), CV_PIX_FMT_BGR888, 640, 480, 1920,
                                              face.lm, &f.p, &f.size);
      const bool kept = f.p == sentinel;
      if (kept) f.p = nullptr;
      EXPECT_FALSE(kept);
      EXPECT_EQ(rc, r.code);
      if (r.code == CV_OK) {
        ASSERT_NE(f.p, nullptr);
        EXPECT_EQ(f.size, f.p->len);
      } else {
        EXPECT_EQ(f.p, nullptr);
        EXPECT_EQ(f.size, 77u);
      }
    }
  }
  cv_verify_destroy_handle(h);
}

// The compiled-in verification network named by its pack and model names: only shapes,
// determinism and finiteness can be checked (its weights are generated).
TEST(VerifyCompiledIn, DeterministicRecords) {
  hpc::nrxwrapper::registerAllLayerTypes();
  ov::kit::TempDir dir;
  PackBuilder b("M_Verify_Mobilenetv2Pruned_RGB");
  b.custom("param", Param({NetEntry("net_001", 160, 0, 224, 3)}));
  b.model("net_001", ov_model::ModelFile::CAFFE, {});
  AddNormal(b);
  const std::string path = b.write(dir.file("compiled.tar"));
  VerifyHandle* h = nullptr;
  ASSERT_EQ(cv_verify_create_handle(&h, path.c_str()), 0);
  EXPECT_EQ(cv_verify_get_feature_length(h), 128);
  std::vector<unsigned char> frame(640 * 480 * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i * 7) % 251);
  Feature f1, f2;
  ASSERT_EQ(Extract(h, frame, f1), 0);
  ASSERT_EQ(Extract(h, frame, f2), 0);
  EXPECT_EQ(f1.size, 12u + 4 * 128);
  EXPECT_EQ(f1.bytes(), f2.bytes());
  double norm = 0;
  for (int i = 0; i < 128; ++i) {
    ASSERT_TRUE(std::isfinite(f1.values()[i]));
    norm += double(f1.values()[i]) * f1.values()[i];
  }
  EXPECT_NEAR(norm, 1.0, 1e-5);
  cv_verify_destroy_handle(h);
}

}  // namespace
