#include "ovsdk/Common/FacePatchWarp.h"

#include <gtest/gtest.h>
#include <ov/neon.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ov_test.h"
#include "warp_reference.h"

namespace {

using ovsdk_test::GreyImage;

// A source whose last byte ends at a guard page, so any read past its last row faults.
struct GuardedSource {
  GuardedSource(int w, int h, int stride, uint32_t seed)
      : buf(size_t(stride) * size_t(h - 1) + size_t(w)) {
    img.w = w;
    img.h = h;
    img.stride = stride;
    img.px.assign(size_t(stride) * size_t(h), 0);
    ov::test::Rng rng(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.px[size_t(y) * stride + x] = uint8_t(rng.next());
    std::memcpy(buf.data(), img.px.data(), buf.size());
  }
  imgbase::CImageRef<uint8_t> ref() {
    return imgbase::CImageRef<uint8_t>(buf.data(), img.w, img.h, img.stride);
  }
  ov::test::GuardedBuffer buf;
  GreyImage img;
};

std::vector<uint8_t> RunWarp(GuardedSource& src, int W, int H, int stride, const float* m,
                             const uint8_t* border) {
  std::vector<uint8_t> out(size_t(H) * size_t(stride), 0xA5);
  imgbase::CImageRef<uint8_t> dst(out.data(), W, H, stride);
  ovsdk::warpPerspectiveBilinear(src.ref(), dst, m, border);
  return out;
}

TEST(FacePatchWarp, IdentityCopiesAllButTheLastRowAndColumn) {
  GuardedSource src(37, 23, 40, 1);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<uint8_t> out = RunWarp(src, 37, 23, 41, id, nullptr);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      const uint8_t want = (x == 36 || y == 22) ? 127 : src.img.at(x, y);
      ASSERT_EQ(out[size_t(y) * 41 + x], want) << x << "," << y;
    }
    for (int x = 37; x < 41; ++x) ASSERT_EQ(out[size_t(y) * 41 + x], 0) << "stride padding";
  }
  const uint8_t nine = 9;
  const std::vector<uint8_t> b9 = RunWarp(src, 37, 23, 41, id, &nine);
  EXPECT_EQ(b9[36], 9);
  EXPECT_EQ(b9[22 * 41], 9);
}

// Affine maps with dyadic coefficients: every value is exact in float, so the warp, its model
// and the double reference agree on every pixel, whatever the path.
struct AffineCase {
  float m[6];
  int W, H;
};

class FacePatchWarpAffine : public ::testing::TestWithParam<AffineCase> {};

TEST_P(FacePatchWarpAffine, MatchesTheDoubleReferenceExactly) {
  const AffineCase& c = GetParam();
  GuardedSource src(45, 39, 47, 2);
  const float m[9] = {c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], 0, 0, 1};
  const int stride = c.W + 3;
  const std::vector<uint8_t> out = RunWarp(src, c.W, c.H, stride, m, nullptr);
  EXPECT_EQ(out, ovsdk_test::ReferenceWarp(src.img, c.W, c.H, stride, m, 127));
}

INSTANTIATE_TEST_SUITE_P(
    Maps, FacePatchWarpAffine,
    ::testing::Values(AffineCase{{1, 0, 0, 0, 1, 0}, 45, 39},                // identity, two tiles
                      AffineCase{{0.5f, 0, 3.25f, 0, 0.5f, 2.75f}, 70, 66},  // three tiles
                      AffineCase{{1.25f, 0, -4, 0, 1.25f, -3.5f}, 17, 13},
                      AffineCase{{0, 1, 0.5f, 1, 0, 0.25f}, 33, 5},  // transposed
                      AffineCase{{-1, 0, 44, 0, -1, 38}, 7, 9},      // 180 degrees
                      AffineCase{{0.75f, 0.25f, -2, -0.25f, 0.75f, 10}, 1, 1},
                      AffineCase{{0.75f, 0.25f, -2, -0.25f, 0.75f, 10}, 3, 2},
                      AffineCase{{0.75f, 0.25f, -2, -0.25f, 0.75f, 10}, 36, 35}));

// Perspective maps: the output is exactly the model of the warp's own arithmetic, and equal to
// the double reference except for samples within rounding of a cell boundary.
TEST(FacePatchWarp, PerspectiveFollowsItsModelAndTheReference) {
  GuardedSource src(60, 50, 61, 3);
  const float maps[][9] = {{0.9f, 0.13f, 1.7f, -0.11f, 1.05f, 2.3f, 0.0013f, -0.0021f, 1.02f},
                           {0.31f, -0.02f, 11.1f, 0.03f, 0.29f, 7.9f, -0.0007f, 0.0011f, 0.97f},
                           {1.7f, 0.4f, -3.3f, -0.5f, 1.6f, 4.1f, 0.004f, 0.006f, 1.3f}};
  for (const auto& m : maps) {
    const int W = 39, H = 34, stride = 43;
    const std::vector<uint8_t> out = RunWarp(src, W, H, stride, m, nullptr);
    ASSERT_EQ(out, ovsdk_test::ModelWarp(src.img, W, H, stride, m, 127));
    const std::vector<uint8_t> ref = ovsdk_test::ReferenceWarp(src.img, W, H, stride, m, 127);
    int compared = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double q = double(m[6]) * x + double(m[7]) * y + m[8];
        const double sx = (double(m[0]) * x + double(m[1]) * y + m[2]) / q;
        const double sy = (double(m[3]) * x + double(m[4]) * y + m[5]) / q;
        auto nearEdge = [](double v) { return std::fabs(v - std::round(v)) < 1e-3; };
        if (nearEdge(sx) || nearEdge(sy)) continue;
        // The float interpolation may land on the other side of an integer value.
        const size_t at = size_t(y) * stride + x;
        ASSERT_LE(std::abs(int(out[at]) - int(ref[at])), 1) << x << "," << y;
        ++compared;
      }
    EXPECT_GT(compared, W * H / 2);
  }
  // The same maps scaled: the estimate's exponent range, up to q whose reciprocal flushes to 0
  // (the four-pixel steps then sample at the origin, as the instructions do).
  for (float k : {1e-30f, 1e30f, 2e37f}) {
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = maps[0][i] * k;
    EXPECT_EQ(RunWarp(src, 21, 3, 21, m, nullptr),
              ovsdk_test::ModelWarp(src.img, 21, 3, 21, m, 127))
        << k;
  }
}

TEST(FacePatchWarp, OutsideNegativeAndNonFiniteSamplesTakeTheBorder) {
  GuardedSource src(20, 20, 20, 4);
  const uint8_t b = 200;
  const float shifted[9] = {1, 0, -0.5f, 0, 1, 0, 0, 0, 1};  // column 0 samples at x = -0.5
  std::vector<uint8_t> out = RunWarp(src, 12, 3, 12, shifted, &b);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(out[size_t(y) * 12], 200);
  EXPECT_EQ(out[1], ovsdk_test::ModelSample(src.img, 0.5f, 0.0f, b));
  const float nan[9] = {NAN, 0, 0, 0, 1, 0, 0, 0, 1};
  const float qzero[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  const float huge[9] = {1, 0, 1e30f, 0, 1, -1e30f, 0, 0, 1};
  for (const float* m : {nan, qzero, huge}) {
    out = RunWarp(src, 9, 2, 10, m, &b);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 9; ++x) EXPECT_EQ(out[size_t(y) * 10 + x], 200);
      EXPECT_EQ(out[size_t(y) * 10 + 9], 0);
    }
  }
  // A source of one column or one row has no cell: everything is border.
  GuardedSource thin(1, 30, 1, 5);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  out = RunWarp(thin, 8, 4, 8, id, nullptr);
  for (uint8_t v : out) EXPECT_EQ(v, 127);
}

// warpRectToPatch: rotation table, matrix returned, pixels from that matrix.
struct RotationCase {
  int rotation;
  float corner0[2], corner1[2], corner2[2];  // where (x0,y0), (x0,y1), (x1,y0) go
};

class FacePatchWarpRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(FacePatchWarpRotation, MapsTheCornersAndWarpsThroughTheMatrix) {
  const RotationCase& c = GetParam();
  GuardedSource src(64, 48, 64, 6);
  const int W = 24, H = 20;
  std::vector<uint8_t> out(size_t(W) * H);
  imgbase::CImageRef<uint8_t> dst(out.data(), W, H, W);
  const cv_pointf_t pts[3] = {{10, 5}, {10, 36}, {41, 5}};
  float M[9];
  ASSERT_TRUE(ovsdk::warpRectToPatch(src.ref(), dst, pts, c.rotation, M));
  const float* to[3] = {c.corner0, c.corner1, c.corner2};
  for (int k = 0; k < 3; ++k) {
    const float px = to[k][0] * (W - 1), py = to[k][1] * (H - 1);
    EXPECT_NEAR(M[0] * px + M[1] * py + M[2], pts[k].x, 1e-3) << k;
    EXPECT_NEAR(M[3] * px + M[4] * py + M[5], pts[k].y, 1e-3) << k;
  }
  EXPECT_EQ(M[6], 0.0f);
  EXPECT_EQ(M[7], 0.0f);
  EXPECT_EQ(M[8], 1.0f);
  EXPECT_EQ(out, ovsdk_test::ModelWarp(src.img, W, H, W, M, 127));
}

INSTANTIATE_TEST_SUITE_P(Rotations, FacePatchWarpRotation,
                         ::testing::Values(RotationCase{0, {0, 0}, {0, 1}, {1, 0}},
                                           RotationCase{90, {1, 0}, {0, 0}, {1, 1}},
                                           RotationCase{180, {1, 1}, {1, 0}, {0, 1}},
                                           RotationCase{270, {0, 1}, {1, 1}, {0, 0}}));

TEST(FacePatchWarp, RectToPatchRefusesWhatFixesNoMap) {
  GuardedSource src(16, 16, 16, 7);
  std::vector<uint8_t> out(8 * 8, 0xA5);
  imgbase::CImageRef<uint8_t> dst(out.data(), 8, 8, 8);
  const cv_pointf_t pts[3] = {{1, 1}, {1, 9}, {9, 1}};
  float M[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_FALSE(ovsdk::warpRectToPatch(src.ref(), dst, pts, 45, M));
  EXPECT_EQ(0, std::memcmp(M, id, sizeof id));
  for (uint8_t v : out) EXPECT_EQ(v, 127);
  // A patch one pixel wide: its corners coincide, so no affine map is fixed.
  std::memset(out.data(), 0xA5, out.size());
  imgbase::CImageRef<uint8_t> column(out.data(), 1, 8, 1);
  EXPECT_FALSE(ovsdk::warpRectToPatch(src.ref(), column, pts, 0, M));
  EXPECT_EQ(0, std::memcmp(M, id, sizeof id));
  for (int y = 0; y < 8; ++y) EXPECT_EQ(out[size_t(y)], 127);
}

// The reciprocal forms of the vector header against the architecture's definition.
TEST(FacePatchWarp, ReciprocalEstimateMatchesTheArchitecture) {
  ov::test::Rng rng(8);
  for (int i = 0; i < 4000; ++i) {
    uint32_t bits = rng.next();
    float x;
    std::memcpy(&x, &bits, 4);
    if (std::isnan(x)) continue;
    const float want = ovsdk_test::ArmRecipEstimate(x);
    const float got = ov_recpe_f32(x);
    ASSERT_EQ(0, std::memcmp(&want, &got, 4)) << x;
    // The vector form: the instruction itself on ARM.
    float lanes[4];
    vst1q_f32(lanes, ov_vrecpeq_f32(vdupq_n_f32(x)));
    ASSERT_EQ(0, std::memcmp(&want, &lanes[0], 4)) << x;
    const float r = std::fabs(want) > 0.0f && !std::isinf(want) ? want : 1.0f;
    vst1q_f32(lanes, ov_vrecpsq_f32(vdupq_n_f32(x), vdupq_n_f32(r)));
    const float step = ovsdk_test::ArmRecipStep(x, r);
    if (std::fpclassify(x * r) == FP_NORMAL || x * r == 0.0f) {
      ASSERT_EQ(0, std::memcmp(&step, &lanes[0], 4)) << x;
    }
  }
  EXPECT_EQ(ov_recpe_f32(1.0f), 0.998046875f);
  EXPECT_EQ(ov_recps_f32(INFINITY, 0.0f), 2.0f);
}

}  // namespace

// The frames the aligner and the eye-state analyser read: GRAY8 records by the image
// functions' rule, with stride 0 taken as packed rows.
TEST(FacePatchWarp, GreySourceIsAGrey8RecordWithPackedStrideZero) {
  uint8_t px[64] = {};
  const struct {
    const char* name;
    cv_image_t image;
    bool ok;
  } cases[] = {
      {"packed, stride 0", {px, CV_PIX_FMT_GRAY8, 8, 8, 0, {}}, true},
      {"stride of the row", {px, CV_PIX_FMT_GRAY8, 8, 8, 8, {}}, true},
      {"padded rows", {px, CV_PIX_FMT_GRAY8, 6, 8, 8, {}}, true},
      {"stride below the row", {px, CV_PIX_FMT_GRAY8, 8, 8, 7, {}}, false},
      {"negative stride", {px, CV_PIX_FMT_GRAY8, 8, 8, -8, {}}, false},
      {"colour", {px, CV_PIX_FMT_BGR888, 2, 8, 6, {}}, false},
      {"16-bit grey", {px, CV_PIX_FMT_GRAY16, 4, 8, 8, {}}, false},
      {"no data", {nullptr, CV_PIX_FMT_GRAY8, 8, 8, 8, {}}, false},
      {"width 0", {px, CV_PIX_FMT_GRAY8, 0, 8, 0, {}}, false},
      {"height 0", {px, CV_PIX_FMT_GRAY8, 8, 0, 8, {}}, false},
      // Never read: the byte count alone refuses it.
      {"beyond 2^31 - 1 bytes", {px, CV_PIX_FMT_GRAY8, 65536, 32768, 0, {}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ovsdk::isGreySource(&c.image), c.ok) << c.name;
  EXPECT_FALSE(ovsdk::isGreySource(nullptr));
}
