// Warp by point pairs: the fitted similarity, border modes, format routes and refusals.
#include <cv_common.h>
#include <cv_common_utils_warp.h>
#include <gtest/gtest.h>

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

}  // namespace
