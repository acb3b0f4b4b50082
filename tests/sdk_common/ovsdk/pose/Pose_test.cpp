// Head pose from 106 and from 21 points, with packs whose networks have chosen weights: one
// output reads the first aligned point (so it shows whether the fit brought the points onto the
// mean or reference shape), the others are constants, and the expected angles follow from the
// conversions by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "align_pack.h"
#include "hardcode/PosePack.h"
#include "ModelLoader.h"
#include "kit/oracles.h"
#include "ov_test.h"
#include "ovsdk/pose/PoseFit.h"
#include "ovsdk/pose/Pose_106.h"
#include "ovsdk/pose/Pose_21.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace {

using ov::kit::PackBuilder;
using ov::kit::TinyNet;
using Points = std::vector<cv_pointf_t>;

// The first two constants are the pi values the 106-point and 21-point estimators divide by, and
// kPi only turns the test motions into radians. At 179 degrees the two conversions differ by less
// than 2e-4 degrees, below the angle tolerances used here, so the exact constants are pinned only
// by the equality checks in the PoseAngles test.
constexpr float kPi106 = 3.1415925f;
constexpr float kPi21 = 3.14159f;
constexpr double kPi = 3.14159265358979323846;
// The three network outputs the packs are built around (radians).
constexpr float kO0 = 0.1f, kO1 = -0.2f, kO2 = 0.3f;

Points MeanShape() {
  Points m;
  for (const auto& p : ovsdk_test::FaceTemplate(64, 64)) m.push_back({p.first, p.second});
  return m;
}

std::string MeanPoseText(const Points& m) {
  std::vector<std::pair<float, float>> t;
  for (const cv_pointf_t& p : m) t.push_back({p.x, p.y});
  return "{\"mean_pose\": " + ovsdk_test::MeanPoseJson(t) + "}";
}

// inputs -> 3 outputs: o0 = kO0 + g (in[0] - x0), o1 = kO1 + g (in[1] - y0), o2 = kO2. A fit
// that misses the shape by a pixel moves o0 or o1 by g; g is small enough that the float fit's
// own rounding (about 1e-4 of a pixel) stays below the tolerance.
TinyNet ReadFirstPointNet(int inputs, float x0, float y0, const std::string& top, int outputs = 3,
                          float g = 0.01f) {
  // The weights form one row of inputs values per output, so w[inputs + 1] is row 1, column 1: the
  // y of the first point. At least two outputs are needed for these writes to stay in range.
  TinyNet n("pose");
  n.input("data", {1, inputs, 1, 1});
  std::vector<float> w(size_t(outputs) * size_t(inputs), 0.0f);
  w[0] = g;
  w[size_t(inputs) + 1] = g;
  std::vector<float> b(size_t(outputs), 0.0f);
  // The bias cancels the weighted coordinate at the expected position. With g = 0.01 and x0 = 20
  // it is 0.1 - 0.2 = -0.1, and an input of 20 gives 0.2 - 0.1 = 0.1 = kO0 again.
  b[0] = kO0 - g * x0;
  b[1] = kO1 - g * y0;
  // A fourth output keeps zero weights and a zero bias; it exists only to give the network a size
  // that Init must refuse.
  if (outputs > 2) b[2] = kO2;
  n.innerProduct("ip", "data", top, outputs, w, b);
  return n;
}

// points rotated by alpha (radians) about (cx, cy), scaled by k and shifted by (dx, dy).
Points Similar(const Points& p, double alpha, double k, double cx, double cy, double dx,
               double dy) {
  // The work is done in double and rounded to float once per coordinate, so the input error stays
  // far below the tolerances. A quarter turn about the origin takes (1, 0) to (0, 1).
  Points q;
  const double c = std::cos(alpha), s = std::sin(alpha);
  for (const cv_pointf_t& v : p) {
    const double x = v.x - cx, y = v.y - cy;
    q.push_back({float(cx + dx + k * (x * c - y * s)), float(cy + dy + k * (x * s + y * c))});
  }
  return q;
}

struct Motion {
  const char* name;
  double degrees, scale, dx, dy;
};
// Scale and shift must not affect the angles, so they vary freely with the rotation. The -179
// degree case sits close to the half-turn wrap, yet the expected third angles stay inside (-180,
// 180): for 106 points it is -17.19 + 179 = 161.81. The comparisons therefore need no wrapping.
const Motion kMotions[] = {
    {"identity", 0, 1, 0, 0},
    {"rot30", 30, 1, 0, 0},
    {"rot-30scaled", -30, 1.7, 40, -25},
    {"rot150shrunk", 150, 0.5, 120, 90},
    {"rot-179", -179, 3.0, -10, 500},
};

// ---- the fit itself against the closed form ----

TEST(PoseFit, FloatAndDoubleFitsMatchTheClosedForm) {
  // Source and destination are unrelated random points, so no similarity maps one onto the other
  // exactly. Only a true least-squares solution can agree with the reference; a fit through a few
  // of the points would not.
  ov::test::Rng rng(7);
  Points src(30), dst(30);
  std::vector<ov::kit::ref::Point> rs, rd;
  for (size_t i = 0; i < src.size(); ++i) {
    src[i] = {float(rng.uniform(0, 600)), float(rng.uniform(0, 400))};
    dst[i] = {float(rng.uniform(-1, 1)), float(rng.uniform(-1, 1))};
    rs.push_back({src[i].x, src[i].y});
    rd.push_back({dst[i].x, dst[i].y});
  }
  const std::array<double, 9> M = ov::kit::ref::SimilarityFit(rs, rd);
  posesdk::Similarity<float> f;
  posesdk::Similarity<double> d;
  ASSERT_TRUE(posesdk::FitSimilarityF(src.data(), dst.data(), src.size(), &f));
  ASSERT_TRUE(posesdk::FitSimilarityD(src.data(), dst.data(), src.size(), &d));
  // M is row-major, so entries 2 and 5 are the translations at the ends of the first two rows.
  const double want[4] = {M[0], M[1], M[2], M[5]};
  const double gotf[4] = {f.a, f.b, f.tx, f.ty}, gotd[4] = {d.a, d.b, d.tx, d.ty};
  for (int k = 0; k < 4; ++k) {
    // The 1e-3 floor keeps the tolerance above zero when a coefficient is tiny, as a and b are
    // when hundreds of pixels shrink to [-1, 1]. For 0.002 the double fit gets 3e-7 and the float
    // fit twenty times that.
    const double tol = 1e-4 * (std::fabs(want[k]) + 1e-3);
    EXPECT_NEAR(gotf[k], want[k], 20 * tol) << k;
    EXPECT_NEAR(gotd[k], want[k], tol) << k;
  }
}

TEST(PoseFit, DegenerateOrNonFinitePointsGiveNoFit) {
  // Both sets are a single repeated point, but they test different paths. Sums of 12.5 and -3 are
  // exact in float, so the spread comes out as zero. Sums of 1234.567f can round, so the mean may
  // miss the points slightly and leave a tiny nonzero spread, which must be refused as well.
  const Points same(21, cv_pointf_t{12.5f, -3.0f});
  const Points odd(21, cv_pointf_t{1234.567f, -987.654f});
  Points nan(posesdk::kReference21, posesdk::kReference21 + 21);
  nan[7].y = std::numeric_limits<float>::quiet_NaN();
  Points inf(posesdk::kReference21, posesdk::kReference21 + 21);
  inf[0].x = std::numeric_limits<float>::infinity();
  for (const Points* p : std::vector<const Points*>{&same, &odd, &nan, &inf}) {
    posesdk::Similarity<float> f;
    posesdk::Similarity<double> d;
    EXPECT_FALSE(posesdk::FitSimilarityF(p->data(), posesdk::kReference21, 21, &f));
    EXPECT_FALSE(posesdk::FitSimilarityD(p->data(), posesdk::kReference21, 21, &d));
  }
}

// The two estimators convert with different constants: 180 / 3.1415925f is -57.295784f where
// the float nearest pi would give -57.295776f; 180 / 3.14159f is 57.295826f.
TEST(PoseAngles, EachEstimatorConvertsWithItsOwnConstant) {
  // The 106-point conversion negates and crosses the first two outputs: o[1] feeds out[0] and o[0]
  // feeds out[1]. The 21-point one keeps both order and sign. The scales 2 and 3 with a zero
  // second coefficient mean no rotation, so out[2] must be 0; EXPECT_EQ also accepts -0 there.
  float out[3];
  const float o1[3] = {0.0f, 1.0f, 0.0f}, o0[3] = {1.0f, 0.0f, 0.0f};
  ASSERT_TRUE(posesdk::PoseAngles106(1.0f, 0.0f, o1, out));
  EXPECT_EQ(out[0], -57.295784f);
  ASSERT_TRUE(posesdk::PoseAngles106(2.0f, 0.0f, o0, out));
  EXPECT_EQ(out[1], -57.295784f);
  EXPECT_EQ(out[2], 0.0f);
  ASSERT_TRUE(posesdk::PoseAngles21(3.0, 0.0, o0, out));
  EXPECT_EQ(out[0], 57.295826f);
  EXPECT_EQ(out[2], 0.0f);
  // No rotation without a scale; no angle from outputs that are not finite.
  const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
  // The 7s are a marker: a refused conversion must return before it writes the first angle.
  float keep[3] = {7, 7, 7};
  EXPECT_FALSE(posesdk::PoseAngles106(0.0f, 0.0f, o1, keep));
  EXPECT_FALSE(posesdk::PoseAngles21(0.0, 0.0, o1, keep));
  EXPECT_FALSE(posesdk::PoseAngles106(1.0f, 0.0f, nan, keep));
  EXPECT_FALSE(posesdk::PoseAngles21(1.0, 0.0, nan, keep));
  EXPECT_EQ(keep[0], 7.0f);
}

// ---- 106 points ----

class Pose106 : public ::testing::Test {
 protected:
  // The network takes 212 inputs, x and y for each of 106 points, and is centred on the first mean
  // point so that a correct fit yields kO0 and kO1. The load code is asserted before the pack is
  // used, and a fatal failure here keeps the test body from running.
  void SetUp() override {
    const TinyNet net =
        ReadFirstPointNet(212, mean[0].x, mean[0].y, TinyNet::outputName(0, "pose"));
    pack = std::make_unique<ov::kit::LoadedPack>(
        PackBuilder("TEST_Pose").caffe("pose", net).custom("mean_pose", MeanPoseText(mean)).tar());
    ASSERT_EQ(pack->code, 0);
    ASSERT_TRUE(pose.Init(pack->pack.get()));
    EXPECT_EQ(pose.point_count, 106);
  }
  Points mean = MeanShape();
  // Members are destroyed in reverse order, so pose goes before the pack it was initialised from.
  // Keep pack declared ahead of pose.
  std::unique_ptr<ov::kit::LoadedPack> pack;
  posesdk::Pose_106 pose;
};

TEST_F(Pose106, AnglesFollowTheMeanShapeAndTheRotationTheFitRemoved) {
  for (const Motion& m : kMotions) {
    SCOPED_TRACE(m.name);
    const double alpha = m.degrees * kPi / 180.0;
    // The centre (31.5, 31.5) is not critical: turning about another point only adds a
    // translation, which the fit removes.
    Points p = Similar(mean, alpha, m.scale, 31.5, 31.5, m.dx, m.dy);
    float out[3] = {0, 0, 0};
    ASSERT_EQ(pose.Estimate(p, out), 0);
    // The fitted points land on the mean shape, so o0 and o1 are the constants.
    EXPECT_NEAR(out[0], -(kO1 * 180.0f) / kPi106, 2e-3);
    // Numerically, out[0] is about 11.459 and out[1] about -5.730 for every motion. A fit that
    // misses by one pixel would move one of them by 0.01 radians, or 0.573 degrees, far beyond
    // 2e-3.
    EXPECT_NEAR(out[1], -(kO0 * 180.0f) / kPi106, 2e-3);
    // The third angle adds the network's own output to the rotation the fit took out, both
    // negated. For rot30 that is -17.19 - 30 = -47.19 degrees.
    EXPECT_NEAR(out[2], -(kO2 * 180.0f) / kPi106 - float(alpha) * 180.0f / kPi106, 2e-3);
  }
}

TEST_F(Pose106, RefusesOtherCountsAndPointsWithoutAPose) {
  Points nan = mean;
  nan[50].x = std::numeric_limits<float>::quiet_NaN();
  Points inf = mean;
  inf[3].y = -std::numeric_limits<float>::infinity();
  // The cases cover one point too few, the count the other estimator accepts, no points, 106
  // coincident points with no scale to fit, and a single bad coordinate in an otherwise valid
  // shape.
  const Points cases[] = {Points(mean.begin(), mean.begin() + 105),
                          Points(mean.begin(), mean.begin() + 21),
                          Points(),
                          Points(106, cv_pointf_t{40.0f, 40.0f}),
                          nan,
                          inf};
  for (const Points& c : cases) {
    // Estimate takes the points by non-const reference, so each case is copied first.
    Points p = c;
    float out[3] = {7, 7, 7};
    EXPECT_EQ(pose.Estimate(p, out), -1) << p.size();
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[2], 7.0f);
  }
}

TEST(Pose106Init, RefusesPacksThatCannotServeIt) {
  const Points mean = MeanShape();
  // The offsets are 0 because no angle is estimated in this test; just the network's presence,
  // shape and output name matter.
  const TinyNet good = ReadFirstPointNet(212, 0, 0, "o0_pose");
  const TinyNet four = ReadFirstPointNet(212, 0, 0, "o0_pose", 4);
  const std::string text = MeanPoseText(mean);
  const std::string short105 = MeanPoseText(Points(mean.begin(), mean.begin() + 105));
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // Each refused pack departs from the complete one in a single respect, so a failure points at
  // one check in Init.
  const Case cases[] = {
      {"complete", PackBuilder("TEST_Pose").caffe("pose", good).custom("mean_pose", text).tar(),
       true},
      {"no network", PackBuilder("TEST_Pose").custom("mean_pose", text).tar(), false},
      {"pose not a network",
       PackBuilder("TEST_Pose").custom("pose", "{}").custom("mean_pose", text).tar(), false},
      {"four outputs", PackBuilder("TEST_Pose").caffe("pose", four).custom("mean_pose", text).tar(),
       false},
      {"no mean shape", PackBuilder("TEST_Pose").caffe("pose", good).tar(), false},
      {"mean shape not JSON",
       PackBuilder("TEST_Pose")
           .caffe("pose", good)
           .custom("mean_pose", "{\"mean_pose\": [[1,")
           .tar(),
       false},
      {"105-point mean shape",
       PackBuilder("TEST_Pose").caffe("pose", good).custom("mean_pose", short105).tar(), false},
  };
  for (const Case& c : cases) {
    ov::kit::LoadedPack lp(c.bytes);
    // Every pack must load, even the bad ones; otherwise a refusal could come from the loader
    // instead of Init.
    ASSERT_EQ(lp.code, 0) << c.name;
    posesdk::Pose_106 pose;
    EXPECT_EQ(pose.Init(lp.pack.get()), c.ok) << c.name;
  }
}

TEST(Pose106Init, MeanShapeParserReadsShortPointsAsZero) {
  posesdk::Pose_106 pose;
  std::istringstream text("{\"mean_pose\": [[1.5, 2], [3], []]}");
  // The parser returns 1 for success and 0 for failure, the opposite of Estimate, where 0 is
  // success. It accepts three points, so the demand for 106 belongs to Init and not to the parser.
  ASSERT_EQ(pose.ParseMeanPose(text), 1);
  ASSERT_EQ(pose.mean_pose.size(), 3u);
  EXPECT_EQ(pose.mean_pose[0].x, 1.5f);
  EXPECT_EQ(pose.mean_pose[0].y, 2.0f);
  EXPECT_EQ(pose.mean_pose[1].x, 3.0f);
  EXPECT_EQ(pose.mean_pose[1].y, 0.0f);
  EXPECT_EQ(pose.mean_pose[2].x, 0.0f);
  std::istringstream bad("[1, 2");
  EXPECT_EQ(pose.ParseMeanPose(bad), 0);
}

// The library's own pose pack with the compiled-in network: its weights are generated, so
// only finiteness and determinism can be checked.
TEST(Pose106Builtin, EmbeddedPackGivesFiniteRepeatableAngles) {
  const unsigned char *begin = nullptr, *end = nullptr;
  protector::GetBuiltinPosePack(&begin, &end);
  protector::ModelPack pack;
  ASSERT_EQ(protector::LoadModelPackFromMemory(&pack, begin, end), 0);
  posesdk::Pose_106 a, b;
  ASSERT_TRUE(a.Init(&pack));
  ASSERT_TRUE(b.Init(&pack));
  // The template in image pixels, turned a little.
  const Points p0 = Similar(a.mean_pose, 0.2, 180.0, 0, 0, 320, 240);
  // The second call on a reuses p, so the equality also fails if the first call left state behind
  // or changed the points in a way that matters. The call on b shows that the result does not
  // depend on the instance.
  Points p = p0, q = p0;
  float o1[3], o2[3], o3[3];
  ASSERT_EQ(a.Estimate(p, o1), 0);
  ASSERT_EQ(a.Estimate(p, o2), 0);
  ASSERT_EQ(b.Estimate(q, o3), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(o1[k]));
    EXPECT_EQ(o1[k], o2[k]);
    EXPECT_EQ(o1[k], o3[k]);
  }
}

// ---- 21 points ----

std::string HeadposePack(int inputs) {
  // The network sees coordinates as (v - 64) / 128, so 96 becomes 0.25, and the first reference
  // point must be scaled the same way. That is why the gain is 1 here: a one-pixel miss changes
  // the input by 1/128 and the angle by about 0.45 degrees.
  const float x0 = (posesdk::kReference21[0].x - 64.0f) * 0.0078125f;
  const float y0 = (posesdk::kReference21[0].y - 64.0f) * 0.0078125f;
  return PackBuilder("TEST_Headpose")
      .caffe("headpose", ReadFirstPointNet(inputs, x0, y0, "ip3", 3, 1.0f))
      .tar();
}

// 106 points whose 21-point reduction is pts21 (the averaged pairs hold the point twice).
Points Expand(const Points& pts21) {
  Points p(106);
  // The filler points are all distinct, so a reduction that reads a wrong index picks up a foreign
  // coordinate and changes the result.
  for (int i = 0; i < 106; ++i) p[size_t(i)] = {float(i % 11) * 3.0f, float(i / 11) * 5.0f};
  // Entry k names the source of reduced point k, and second holds its partner or -1. Point 1 comes
  // from 35 and 65, so both receive pts21[1]; the mean of two equal floats is that float, which
  // allows exact comparison later.
  const int single[21] = {33, 35, 37, 38, 40, 42,  52,  55, 58, 61, 82,
                          49, 83, 87, 98, 93, 104, 105, 46, 84, 90};
  const int second[21] = {-1, 65, 67, 68,  70, -1, -1, -1, -1, -1, -1,
                          -1, -1, -1, 102, -1, -1, -1, -1, -1, -1};
  for (int k = 0; k < 21; ++k) {
    p[size_t(single[k])] = pts21[size_t(k)];
    if (second[k] >= 0) p[size_t(second[k])] = pts21[size_t(k)];
  }
  return p;
}

class Pose21 : public ::testing::Test {
 protected:
  void SetUp() override {
    pack = std::make_unique<ov::kit::LoadedPack>(HeadposePack(42));
    ASSERT_EQ(pack->code, 0);
    ASSERT_TRUE(pose.Init(pack->pack.get()));
  }
  Points ref = Points(posesdk::kReference21, posesdk::kReference21 + 21);
  std::unique_ptr<ov::kit::LoadedPack> pack;
  posesdk::Pose_21 pose;
};

TEST_F(Pose21, AnglesFollowTheReferenceAndTheRotationTheFitRemoved) {
  for (const Motion& m : kMotions) {
    SCOPED_TRACE(m.name);
    const double alpha = m.degrees * kPi / 180.0;
    Points p = Similar(ref, alpha, m.scale, 64, 64, m.dx, m.dy);
    float out[3];
    ASSERT_EQ(pose.Estimate(p, out), 0);
    // Here the outputs are neither crossed nor negated, giving about 5.730 and -11.459 degrees.
    EXPECT_NEAR(out[0], kO0 * 180.0f / kPi21, 1e-3);
    EXPECT_NEAR(out[1], kO1 * 180.0f / kPi21, 1e-3);
    // The third angle is the removed rotation alone. The network's third output, 0.3 radians or
    // 17.19 degrees, must not show up in it.
    EXPECT_NEAR(out[2], -float(alpha) * 180.0f / kPi21, 1e-3);
  }
}

TEST_F(Pose21, HundredSixPointsGiveTheAnglesOfTheirReduction) {
  const Points p21 = Similar(ref, 0.5, 2.0, 64, 64, 100, 30);
  Points p106 = Expand(p21), q = p21;
  float a[3], b[3];
  ASSERT_EQ(pose.Estimate(p106, a), 0);
  ASSERT_EQ(pose.Estimate(q, b), 0);
  ASSERT_EQ(p106.size(), 21u);  // rewritten in place
  for (int k = 0; k < 21; ++k) {
    EXPECT_EQ(p106[size_t(k)].x, p21[size_t(k)].x);
    EXPECT_EQ(p106[size_t(k)].y, p21[size_t(k)].y);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k]);
}

TEST(Pose21Reduce, PairsAreAveragedInFloat) {
  Points p(106);
  // Each point carries its own index, so a result reveals which points were read. For entry 14 the
  // y values 902 and 898 must average to 900.
  for (int i = 0; i < 106; ++i) p[size_t(i)] = {float(i), float(1000 - i)};
  cv_pointf_t q[21];
  posesdk::Reduce106To21(p.data(), q);
  EXPECT_EQ(q[0].x, 33.0f);
  EXPECT_EQ(q[1].x, 50.0f);    // mean of 35 and 65
  EXPECT_EQ(q[14].x, 100.0f);  // mean of 98 and 102
  EXPECT_EQ(q[14].y, 900.0f);
  EXPECT_EQ(q[16].x, 104.0f);
  EXPECT_EQ(q[20].x, 90.0f);
}

TEST_F(Pose21, RefusesOtherCountsAndPointsWithoutAPose) {
  Points nan = ref;
  nan[4].x = std::numeric_limits<float>::quiet_NaN();
  // 21 and 106 are accepted counts, so those two cases fail only because their points coincide;
  // 68, 20 and 0 fail on the count.
  const Points cases[] = {Points(68, cv_pointf_t{1, 2}),   Points(20, cv_pointf_t{1, 2}),  Points(),
                          Points(21, cv_pointf_t{64, 64}), Points(106, cv_pointf_t{5, 5}), nan};
  for (const Points& c : cases) {
    Points p = c;
    float out[3] = {7, 7, 7};
    // The message prints c.size() and not p.size(), because Estimate may already have cut 106
    // points down to 21 in p.
    EXPECT_EQ(pose.Estimate(p, out), -1) << c.size();
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[2], 7.0f);
  }
}

TEST(Pose21Init, RefusesMissingNetworksAndInputsOtherThanFortyTwo) {
  for (int inputs : {40, 43, 84}) {
    ov::kit::LoadedPack lp(HeadposePack(inputs));
    ASSERT_EQ(lp.code, 0);
    posesdk::Pose_21 pose;
    EXPECT_FALSE(pose.Init(lp.pack.get())) << inputs;
    Points p(posesdk::kReference21, posesdk::kReference21 + 21);
    float out[3];
    // After a refused Init the estimator must also refuse good points, not run with a
    // half-prepared network.
    EXPECT_EQ(pose.Estimate(p, out), -1) << inputs;
  }
  // The entry has the right name but is not a network, so finding the name is not enough for Init.
  ov::kit::LoadedPack none(PackBuilder("TEST_Headpose").custom("headpose", "{}").tar());
  posesdk::Pose_21 pose;
  EXPECT_FALSE(pose.Init(none.pack.get()));
}

}  // namespace
