// Crop by the landmark box and the three-point warp, with their edge cases.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "live/face_crop.h"

namespace {

struct Landmarks {
  std::vector<cv_point3f_t> pts;
  cv_landmarks_t rec{};
  explicit Landmarks(std::vector<cv_point3f_t> p) : pts(std::move(p)) { Bind(); }
  void Bind() {
    rec.points_array = pts.data();
    rec.points_count = int(pts.size());
  }
};

struct Image {
  cv_image_t* img = nullptr;
  Image(int w, int h, cv_pixel_format f) { EXPECT_EQ(cv_image_allocate(w, h, f, &img), 0); }
  ~Image() { cv_image_release(img); }
};

TEST(CropWindow, Rules) {
  struct Case {
    std::vector<cv_point3f_t> pts;
    int W, H;
    float factor;
    int den, num;
    cv_rect_t want;
  };
  const Case cases[] = {
      // Against the right edge: stops one column short (left 85, right 99).
      {{{90, 40, 0}, {100, 60, 0}}, 100, 100, 2.0f, 1, 1, {85, 40, 99, 60}},
      // Aspect 3:4 from w 20: h = 20 * 4 / 3 = 26; centre (50, 50).
      {{{40, 40, 0}, {60.9f, 60.9f, 0}}, 200, 200, 1.0f, 3, 4, {40, 37, 60, 63}},
      // Fractional points truncate; negative ones clamp the window at 0.
      {{{-10.5f, -10.5f, 0}, {10.5f, 10.5f, 0}}, 50, 50, 1.0f, 1, 1, {0, 0, 20, 20}},
  };
  for (const Case& c : cases) {
    cv_rect_t r{};
    ASSERT_EQ(live::cropWindowByLandmarkBox(c.pts.data(), int(c.pts.size()), c.W, c.H, c.factor,
                                            c.den, c.num, &r),
              0);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  const cv_point3f_t p[2] = {{0, 0, 0}, {10, 10, 0}};
  cv_rect_t r{};
  EXPECT_EQ(live::cropWindowByLandmarkBox(p, 2, 50, 50, 1.0f, 0, 1, &r), -1);  // denominator 0
  EXPECT_EQ(live::cropWindowByLandmarkBox(p, 2, 50, 50, 1.0f, -3, 1, &r), -1);
  EXPECT_EQ(live::cropWindowByLandmarkBox(p, 0, 50, 50, 1.0f, 1, 1, &r), -1);
  // Hostile values: saturated, no overflow.
  const cv_point3f_t huge[2] = {{-3e38f, 1e30f, 0}, {3e38f, std::nanf(""), 0}};
  EXPECT_EQ(live::cropWindowByLandmarkBox(huge, 2, 50, 50, 1e30f, 1, 2147483647, &r), 0);
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.right, 49);
}

TEST(CropFace, Outputs) {
  Image gray(100, 80, CV_PIX_FMT_GRAY8);
  for (int i = 0; i < 100 * 80; ++i) gray.img->data[i] = uint8_t(i % 100);
  Landmarks lm({{20, 20, 0}, {40, 30, 0}});
  cv_image_t* out = reinterpret_cast<cv_image_t*>(1);
  ASSERT_EQ(live::cropFaceByLandmarkBox(gray.img, &lm.rec, 1.0f, 2, 1, &out), 0);
  ASSERT_NE(out, nullptr);
  // w 20, h 10, centre (30, 25): window {20, 20, 40, 30}.
  EXPECT_EQ(out->pixel_format, CV_PIX_FMT_GRAY8);
  EXPECT_EQ(out->width, 20);
  EXPECT_EQ(out->height, 10);
  EXPECT_EQ(out->data[0], 20);
  cv_image_release(out);

  Image bgr(100, 80, CV_PIX_FMT_BGR888);
  ASSERT_EQ(live::cropFaceByLandmarkBox(bgr.img, &lm.rec, 1.0f, 1, 1, &out), 0);
  EXPECT_EQ(out->pixel_format, CV_PIX_FMT_BGR888);
  cv_image_release(out);

  Image rgba(100, 80, CV_PIX_FMT_RGBA8888);
  EXPECT_EQ(live::cropFaceByLandmarkBox(rgba.img, &lm.rec, 1.0f, 1, 1, &out), -6);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(live::cropFaceByLandmarkBox(gray.img, &lm.rec, 0.0f, 1, 1, &out), -1);  // empty
  EXPECT_EQ(live::cropFaceByLandmarkBox(gray.img, &lm.rec, 1.0f, 0, 1, &out), -1);
  Landmarks none({});
  EXPECT_EQ(live::cropFaceByLandmarkBox(gray.img, &none.rec, 1.0f, 1, 1, &out), -1);
  EXPECT_EQ(out, nullptr);
}

// 106 points all at p, with the eyes and mouth corners set.
Landmarks FacePoints(int count, cv_point3f_t e0, cv_point3f_t e1, cv_point3f_t m0,
                     cv_point3f_t m1) {
  Landmarks lm(std::vector<cv_point3f_t>(size_t(count), cv_point3f_t{50, 50, 0}));
  const bool big = count == 106;
  lm.pts[big ? 104 : 16] = e0;
  lm.pts[big ? 105 : 17] = e1;
  lm.pts[big ? 84 : 19] = m0;
  lm.pts[big ? 90 : 20] = m1;
  return lm;
}

TEST(WarpFace, TemplateAndIdentity) {
  cv_pointf_t t[3];
  live::threePointTemplate(112.0f, 0, 0, t);
  EXPECT_EQ(t[0].x, 36);
  EXPECT_EQ(t[0].y, 36);
  EXPECT_EQ(t[1].x, 72);
  EXPECT_EQ(t[2].x, 56);
  EXPECT_EQ(t[2].y, 78);
  live::threePointTemplate(56.0f, 4, -2, t);
  EXPECT_EQ(t[0].x, 14);
  EXPECT_EQ(t[0].y, 20);
  EXPECT_EQ(t[2].y, 41);

  // Landmarks already on the template: the warp is the identity on the 112x112 source.
  Image gray(112, 112, CV_PIX_FMT_GRAY8);
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 112; ++x) gray.img->data[y * 112 + x] = uint8_t(x + y);
  for (int count : {106, 21}) {
    Landmarks lm = FacePoints(count, {36, 36, 0}, {72, 36, 0}, {50, 78, 0}, {62, 78, 0});
    cv_image_t* out = nullptr;
    ASSERT_EQ(live::warpFaceByThreePoints(gray.img, &lm.rec, 112.0f, 0, 0, 64, 48, 1, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 64);
    EXPECT_EQ(out->height, 48);
    EXPECT_EQ(out->pixel_format, CV_PIX_FMT_GRAY8);
    for (int y = 0; y < 48; y += 7)
      for (int x = 0; x < 64; x += 5) EXPECT_NEAR(out->data[y * 64 + x], x + y, 1) << x << "," << y;
    cv_image_release(out);
  }
  Image rgba(112, 112, CV_PIX_FMT_RGBA8888);
  Landmarks lm = FacePoints(106, {36, 36, 0}, {72, 36, 0}, {50, 78, 0}, {62, 78, 0});
  cv_image_t* out = nullptr;
  ASSERT_EQ(live::warpFaceByThreePoints(rgba.img, &lm.rec, 112.0f, 0, 0, 8, 8, 1, &out), 0);
  EXPECT_EQ(out->pixel_format, CV_PIX_FMT_BGR888);
  cv_image_release(out);
}

TEST(WarpFace, Refusals) {
  Image gray(64, 64, CV_PIX_FMT_GRAY8);
  Landmarks ok = FacePoints(106, {20, 20, 0}, {40, 20, 0}, {25, 45, 0}, {35, 45, 0});
  Landmarks same = FacePoints(106, {30, 30, 0}, {30, 30, 0}, {30, 30, 0}, {30, 30, 0});
  Landmarks other(std::vector<cv_point3f_t>(68, cv_point3f_t{1, 1, 0}));
  struct Case {
    const cv_landmarks_t* lm;
    float len;
    int w, h;
  };
  const Case cases[] = {
      {&other.rec, 112, 8, 8}, {&ok.rec, 0, 8, 8},     {&ok.rec, -5, 8, 8},  {&ok.rec, 112, 0, 8},
      {&ok.rec, 112, 8, 5000}, {&same.rec, 112, 8, 8}, {nullptr, 112, 8, 8},
  };
  for (const Case& c : cases) {
    cv_image_t* out = reinterpret_cast<cv_image_t*>(1);
    EXPECT_EQ(live::warpFaceByThreePoints(gray.img, c.lm, c.len, 0, 0, c.w, c.h, 1, &out), -1);
    EXPECT_EQ(out, reinterpret_cast<cv_image_t*>(1));  // untouched
  }
  cv_image_t* out = nullptr;
  EXPECT_EQ(live::warpFaceByThreePoints(gray.img, &ok.rec, 112, 0, 0, 8, 8, 3, &out), -1);
  EXPECT_EQ(out, nullptr);
  Image bgr(64, 64, CV_PIX_FMT_BGR888);
  EXPECT_EQ(live::warpFaceByThreePoints(bgr.img, &ok.rec, 112, 0, 0, 8, 8, 1, &out), 0);
  cv_image_release(out);
}

TEST(LandmarksToPoints, Rules) {
  Landmarks lm(std::vector<cv_point3f_t>(21, cv_point3f_t{0, 0, 0}));
  EXPECT_TRUE(live::landmarksToPoints(&lm.rec).empty());  // no positive coordinate
  lm.pts[3] = {0, 2, 7};
  lm.Bind();
  const std::vector<live::Point2f> p = live::landmarksToPoints(&lm.rec);
  ASSERT_EQ(p.size(), 21u);
  EXPECT_EQ(p[3].y, 2);
  Landmarks few(std::vector<cv_point3f_t>(20, cv_point3f_t{1, 1, 0}));
  Landmarks many(std::vector<cv_point3f_t>(107, cv_point3f_t{1, 1, 0}));
  EXPECT_TRUE(live::landmarksToPoints(&few.rec).empty());
  EXPECT_TRUE(live::landmarksToPoints(&many.rec).empty());
  EXPECT_TRUE(live::landmarksToPoints(nullptr).empty());
}

}  // namespace
