// Warp by point pairs: the fitted similarity, border modes, format routes and refusals; the
// aligned face crop on the three-point template.
#include <cv_common.h>
#include <cv_common_utils_warp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct Img {
  cv_image_t* p = nullptr;
  Img(int w, int h, cv_pixel_format f) { EXPECT_EQ(cv_image_allocate(w, h, f, &p), 0); }
  ~Img() { cv_image_release(p); }
};

TEST(WarpByPoints, ShiftAndBorders) {
  Img src(16, 16, CV_PIX_FMT_GRAY8);
  for (int i = 0; i < 256; ++i) src.p->data[i] = uint8_t(i % 16 * 10 + 5);
  // Source points 4 to the right of the destination points: output x samples source x + 4.
  const std::vector<cv_pointf_t> from{{4, 0}, {14, 0}, {4, 10}}, to{{0, 0}, {10, 0}, {0, 10}};
  for (int mode : {0, 1, 2}) {
    Img dst(16, 4, CV_PIX_FMT_GRAY8);
    ASSERT_EQ(cv_common_utils_warp_by_points(src.p, from.data(), 3, to.data(), dst.p, mode), 0);
    EXPECT_EQ(dst.p->data[0], 45);            // source column 4
    EXPECT_EQ(dst.p->data[10], 145);          // source column 14
    const uint8_t outside = dst.p->data[15];  // source column 19
    EXPECT_EQ(outside, mode == 0 ? 0 : mode == 1 ? 127 : 155) << mode;
  }
  // A colour source into a BGR destination is converted first.
  Img bgr(8, 8, CV_PIX_FMT_BGR888);
  EXPECT_EQ(cv_common_utils_warp_by_points(src.p, from.data(), 3, to.data(), bgr.p, 1), 0);
  EXPECT_EQ(bgr.p->data[0], 45);
  EXPECT_EQ(bgr.p->data[2], 45);
}

TEST(WarpByPoints, Refusals) {
  Img src(8, 8, CV_PIX_FMT_BGR888);
  Img gray(8, 8, CV_PIX_FMT_GRAY8);
  Img nv(8, 8, CV_PIX_FMT_NV21);
  const cv_pointf_t pts[2] = {{0, 0}, {4, 4}};
  EXPECT_EQ(cv_common_utils_warp_by_points(nullptr, pts, 2, pts, gray.p, 1), -1);
  EXPECT_EQ(cv_common_utils_warp_by_points(src.p, nullptr, 2, pts, gray.p, 1), -1);
  EXPECT_EQ(cv_common_utils_warp_by_points(src.p, pts, 0, pts, src.p, 1), -1);
  EXPECT_EQ(cv_common_utils_warp_by_points(src.p, pts, 2, pts, src.p, 3), -1);
  EXPECT_EQ(cv_common_utils_warp_by_points(src.p, pts, 2, pts, gray.p, 1), -1);  // no grey route
  EXPECT_EQ(cv_common_utils_warp_by_points(gray.p, pts, 2, pts, nv.p, 1), -1);
}

// Points whose fit has a value that is not finite give no map: -1 with the destination as it
// was, on the direct and the converting route. Finite points keep their warp, however far off
// the source or however degenerate their spread.
TEST(WarpByPoints, NonFiniteFitsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<cv_pointf_t> plain{{4, 0}, {14, 0}, {4, 10}};
  struct Row {
    const char* what;
    std::vector<cv_pointf_t> from, to;
    int code;
  };
  const Row rows[] = {
      {"source NaN", {{nan, 0}, {14, 0}, {4, 10}}, plain, -1},
      {"source +inf", {{4, 0}, {inf, inf}, {4, 10}}, plain, -1},
      {"source -inf", {{4, 0}, {14, 0}, {4, -inf}}, plain, -1},
      {"destination NaN", plain, {{0, 0}, {10, nan}, {0, 10}}, -1},
      {"fit overflows", {{3e38f, 3e38f}, {-3e38f, 3e38f}, {3e38f, -3e38f}}, plain, -1},
      {"far off, finite", {{1e7f, 1e7f}, {1e7f + 10, 1e7f}, {1e7f, 1e7f + 10}}, plain, 0},
      {"collapsed", {{4, 4}, {4, 4}, {4, 4}}, plain, 0},
      {"collinear", {{0, 0}, {5, 5}, {10, 10}}, plain, 0},
  };
  Img gray(16, 16, CV_PIX_FMT_GRAY8);
  for (int i = 0; i < 256; ++i) gray.p->data[i] = uint8_t(i % 16 * 10 + 5);
  for (const Row& r : rows) {
    for (cv_pixel_format fmt : {CV_PIX_FMT_GRAY8, CV_PIX_FMT_BGR888}) {
      SCOPED_TRACE(testing::Message() << r.what << ", format " << fmt);
      Img dst(8, 8, fmt);
      const size_t bytes = size_t(dst.p->stride) * 8;
      std::memset(dst.p->data, 0x33, bytes);
      // Grey into grey is read directly; grey into BGR goes through a converted copy.
      EXPECT_EQ(cv_common_utils_warp_by_points(gray.p, r.from.data(), 3, r.to.data(), dst.p, 1),
                r.code);
      const bool untouched =
          std::all_of(dst.p->data, dst.p->data + bytes, [](uint8_t b) { return b == 0x33; });
      EXPECT_EQ(untouched, r.code != 0);
    }
  }
}

// 106 landmarks whose eyes and mouth corners sit on the template (the other points elsewhere),
// shifted by (dx, dy).
std::vector<cv_pointf_t> TemplateFace(float dx, float dy) {
  std::vector<cv_pointf_t> p(106, cv_pointf_t{300, 300});
  p[104] = {70.745f + dx, 112.0f + dy};
  p[105] = {108.237f + dx, 112.0f + dy};
  p[84] = {79.4324f + dx, 153.514f + dy};
  p[90] = {99.4324f + dx, 153.514f + dy};
  return p;
}

TEST(CropAlignedFace, IdentityAndPointSets) {
  Img src(640, 480, CV_PIX_FMT_BGR888);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      for (int k = 0; k < 3; ++k) src.p->data[y * 1920 + x * 3 + k] = uint8_t(x + 2 * y + 70 * k);
  const std::vector<cv_pointf_t> p106 = TemplateFace(0, 0);
  cv_image_t* out = nullptr;
  ASSERT_EQ(cv_common_utils_crop_aligned_face(src.p, p106.data(), 106, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width, 178);
  EXPECT_EQ(out->height, 218);
  EXPECT_EQ(out->pixel_format, CV_PIX_FMT_BGR888);
  int worst = 0;
  for (int y = 0; y < 218; ++y)
    for (int x = 0; x < 178 * 3; ++x)
      worst = std::max(
          worst, std::abs(int(out->data[y * out->stride + x]) - int(src.p->data[y * 1920 + x])));
  EXPECT_LE(worst, 1);  // the fitted similarity is the identity up to rounding

  // 21 points: landmarks 16, 17 (eyes), 19 and 20 (mouth corners).
  std::vector<cv_pointf_t> p21(21, cv_pointf_t{5, 5});
  p21[16] = p106[104];
  p21[17] = p106[105];
  p21[19] = p106[84];
  p21[20] = p106[90];
  cv_image_t* out21 = nullptr;
  ASSERT_EQ(cv_common_utils_crop_aligned_face(src.p, p21.data(), 21, &out21), 0);
  EXPECT_EQ(std::memcmp(out21->data, out->data, 178 * 218 * 3), 0);
  cv_image_release(out21);
  cv_image_release(out);

  // Other counts and modes are refused with the output untouched.
  cv_image_t* const marker = src.p;
  cv_image_t* keep = marker;
  EXPECT_EQ(cv_common_utils_crop_aligned_face(src.p, p106.data(), 68, &keep), -1);
  EXPECT_EQ(cv_common_utils_crop_aligned_face_mode(src.p, p106.data(), 106, &keep, 3), -1);
  EXPECT_EQ(cv_common_utils_crop_aligned_face(nullptr, p106.data(), 106, &keep), -1);
  EXPECT_EQ(keep, marker);
}

TEST(CropAlignedFace, FormatsAndBorders) {
  struct Case {
    cv_pixel_format src, out;
  };
  const std::vector<cv_pointf_t> far = TemplateFace(-100, 0);  // left columns fall outside
  for (const Case c :
       {Case{CV_PIX_FMT_BGRA8888, CV_PIX_FMT_BGR888}, Case{CV_PIX_FMT_NV21, CV_PIX_FMT_BGR888},
        Case{CV_PIX_FMT_YUV420P, CV_PIX_FMT_BGR888}, Case{CV_PIX_FMT_RGBA8888, CV_PIX_FMT_RGBA8888},
        Case{CV_PIX_FMT_GRAY8, CV_PIX_FMT_GRAY8}}) {
    Img src(200, 240, c.src);
    std::memset(src.p->data, 90, size_t(src.p->stride) * 240);
    for (int mode : {0, 1, 2}) {
      cv_image_t* out = nullptr;
      ASSERT_EQ(cv_common_utils_crop_aligned_face_mode(src.p, far.data(), 106, &out, mode), 0)
          << c.src;
      EXPECT_EQ(out->pixel_format, c.out) << c.src;
      // Mode 2 repeats the flat source's edge: the same byte as a pixel inside.
      const uint8_t inside = out->data[out->stride * 100 + out->stride / 2];
      const uint8_t corner = out->data[0];
      EXPECT_EQ(corner, mode == 0 ? 0 : mode == 1 ? 127 : inside) << c.src << " " << mode;
      if (c.out == CV_PIX_FMT_RGBA8888 && mode == 1) {
        EXPECT_EQ(out->data[3], 255);
      }
      cv_image_release(out);
    }
  }
  // No conversion from 16-bit grey to BGR: its code, with the blank output still handed out.
  Img g16(200, 240, CV_PIX_FMT_GRAY16);
  cv_image_t* out = nullptr;
  EXPECT_EQ(cv_common_utils_crop_aligned_face(g16.p, far.data(), 106, &out), CV_ERR_PIXEL_FORMAT);
  EXPECT_NE(out, nullptr);
  cv_image_release(out);
}

}  // namespace
