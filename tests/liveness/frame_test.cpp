// Frame record operations and the 8-bit histogram equalisation.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <cstring>
#include <vector>

#include "live/frame.h"

namespace {

TEST(EqualizeHistogram, Cases) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {
      {{10, 10, 200, 200}, {0, 0, 127, 127}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{5}, {5}},                    // count 1: nothing counted or changed
      {{10, 200, 99}, {0, 85, 99}},  // odd count: the last byte is left out; divisor 3
      {{0, 0, 255, 255}, {0, 0, 127, 127}},
      {{3, 3, 3, 3}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = c.in;
    live::equalizeHistogramInPlace(v.data(), int(v.size()));
    EXPECT_EQ(v, c.out);
  }
  // A plane large enough that (sum - min) * 255 overflows 32 bits.
  std::vector<uint8_t> big(9000000, 200);
  for (size_t i = 0; i < big.size() / 2; ++i) big[i] = 10;
  live::equalizeHistogramInPlace(big.data(), int(big.size()));
  EXPECT_EQ(big.front(), 0);
  EXPECT_EQ(big.back(), 127);
  live::equalizeHistogramInPlace(nullptr, 4);
}

struct Landmarks {
  std::vector<cv_point3f_t> pts;
  cv_landmarks_t rec{};
  explicit Landmarks(std::vector<cv_point3f_t> p) : pts(std::move(p)) {
    rec.points_array = pts.data();
    rec.points_count = int(pts.size());
  }
};

cv_image_t* Make(int w, int h, cv_pixel_format f, uint8_t fill) {
  cv_image_t* img = nullptr;
  EXPECT_EQ(cv_image_allocate(w, h, f, &img), 0);
  if (img) {
    size_t bytes = size_t(img->stride) * size_t(h);
    if (f == CV_PIX_FMT_NV21) bytes = bytes * 3 / 2;
    std::memset(img->data, fill, bytes);
  }
  return img;
}

TEST(Frame, SetImageAndFaces) {
  live::Frame fr;
  cv_image_t* src = Make(4, 2, CV_PIX_FMT_BGR888, 7);
  src->reserved[0] = 11;
  src->reserved[1] = 22;
  fr.SetImage(*src);
  ASSERT_NE(fr.image, nullptr);
  EXPECT_NE(fr.image, src);
  EXPECT_EQ(fr.image->width, 4);
  EXPECT_EQ(fr.image->pixel_format, CV_PIX_FMT_BGR888);
  EXPECT_EQ(fr.image->data[23], 7);
  EXPECT_EQ(fr.image->reserved[0], 11);
  EXPECT_EQ(fr.image->reserved[1], 22);
  cv_image_t* same = fr.image;
  src->data[0] = 1;
  fr.SetImage(*src);  // same size and format: copied into the image held
  EXPECT_EQ(fr.image, same);
  EXPECT_EQ(fr.image->data[0], 1);

  fr.SetFaceCount(2, 3);
  ASSERT_EQ(fr.faces.size(), 2u);
  cv_landmarks_t* first = fr.faces[0];
  fr.SetFaceCount(2, 3);  // unchanged counts keep the records
  EXPECT_EQ(fr.faces[0], first);
  Landmarks a({{1, 2, 9}, {3, 4, 9}, {5, 6, 9}});
  fr.SetFaceLandmarks(1, &a.rec);
  EXPECT_EQ(fr.faces[1]->points_array[2].x, 5);
  EXPECT_EQ(fr.faces[1]->points_array[2].y, 6);
  fr.SetFaceLandmarks(2, &a.rec);  // index equal to the count
  fr.SetFaceLandmarks(-1, &a.rec);
  fr.SetFaceLandmarks(0, nullptr);
  EXPECT_EQ(fr.faces[0], first);

  // Another point count re-creates every record with it.
  Landmarks b({{7, 8, 0}, {9, 10, 0}});
  fr.SetFaceLandmarks(0, &b.rec);
  ASSERT_EQ(fr.faces.size(), 2u);
  EXPECT_EQ(fr.faces[0]->points_count, 2);
  EXPECT_EQ(fr.faces[1]->points_count, 2);
  EXPECT_EQ(fr.faces[0]->points_array[1].x, 9);

  live::Frame copy;
  copy.CopyFrom(fr);
  ASSERT_NE(copy.image, nullptr);
  EXPECT_NE(copy.image, fr.image);
  EXPECT_EQ(copy.image->reserved[1], 22);
  ASSERT_EQ(copy.faces.size(), 2u);
  EXPECT_EQ(copy.faces[0]->points_array[1].y, 10);
  EXPECT_NE(copy.faces[0], fr.faces[0]);

  live::Frame none;
  copy.CopyFrom(none);  // a source without an image copies nothing
  EXPECT_EQ(copy.faces.size(), 2u);
  fr.Clear();
  EXPECT_EQ(fr.image, nullptr);
  EXPECT_TRUE(fr.faces.empty());
  cv_image_release(src);
}

TEST(Frame, ResizeAndConvert) {
  live::Frame fr;
  cv_image_t* src = Make(200, 100, CV_PIX_FMT_GRAY8, 50);
  src->reserved[0] = 5;
  fr.SetImage(*src);
  cv_image_release(src);
  fr.SetFaceCount(1, 2);
  Landmarks a({{100, 50, 0}, {20, 10, 0}});
  fr.SetFaceLandmarks(0, &a.rec);

  cv_image_t* before = fr.image;
  fr.Resize(200, 100);  // current size: untouched
  fr.Resize(0, 50);     // no such size: untouched
  EXPECT_EQ(fr.image, before);
  EXPECT_EQ(fr.faces[0]->points_array[0].x, 100);
  fr.Resize(100, 50);
  EXPECT_EQ(fr.image->width, 100);
  EXPECT_EQ(fr.image->height, 50);
  EXPECT_EQ(fr.image->reserved[0], 5);
  EXPECT_EQ(fr.image->data[0], 50);
  EXPECT_EQ(fr.faces[0]->points_array[0].x, 50);
  EXPECT_EQ(fr.faces[0]->points_array[0].y, 25);
  EXPECT_EQ(fr.faces[0]->points_array[1].x, 10);
  EXPECT_EQ(fr.faces[0]->points_array[1].y, 5);

  before = fr.image;
  fr.ToGray();  // already grey
  EXPECT_EQ(fr.image, before);
  fr.ToBGR();
  EXPECT_EQ(fr.image->pixel_format, CV_PIX_FMT_BGR888);
  EXPECT_EQ(fr.image->reserved[0], 5);
  EXPECT_EQ(fr.image->data[3 * 99 + 2], 50);
  before = fr.image;
  fr.ToBGR();
  EXPECT_EQ(fr.image, before);
  fr.ToGray();
  EXPECT_EQ(fr.image->pixel_format, CV_PIX_FMT_GRAY8);
  EXPECT_EQ(fr.image->data[0], 50);

  live::Frame empty;
  empty.Resize(10, 10);
  empty.ToBGR();
  empty.EnhanceDark();
  EXPECT_EQ(empty.image, nullptr);
}

TEST(Frame, EnhanceDark) {
  // Mean luma 89: equalised (two levels become 0 and 127); 90: only the round trip.
  struct Case {
    uint8_t lo, hi;
    bool equalised;
  };
  for (const Case& c : {Case{80, 98, true}, Case{81, 99, false}}) {
    live::Frame fr;
    cv_image_t* src = Make(4, 2, CV_PIX_FMT_GRAY8, c.lo);
    std::memset(src->data + 4, c.hi, 4);
    fr.SetImage(*src);
    cv_image_release(src);
    cv_image_t* before = fr.image;
    fr.EnhanceDark();
    ASSERT_NE(fr.image, nullptr);
    EXPECT_NE(fr.image, before);  // always a new image through NV21
    EXPECT_EQ(fr.image->pixel_format, CV_PIX_FMT_GRAY8);
    EXPECT_EQ(fr.image->data[0], c.equalised ? 0 : c.lo);
    EXPECT_EQ(fr.image->data[7], c.equalised ? 127 : c.hi);
  }
  // An odd size has no NV21 form: the frame is left alone.
  live::Frame odd;
  cv_image_t* src = Make(3, 3, CV_PIX_FMT_GRAY8, 10);
  odd.SetImage(*src);
  cv_image_release(src);
  cv_image_t* before = odd.image;
  odd.EnhanceDark();
  EXPECT_EQ(odd.image, before);
  EXPECT_EQ(odd.image->data[0], 10);
}

TEST(Frame, EnsureImage) {
  live::Frame fr;
  cv_image_t* a = fr.EnsureImage(4, 4, CV_PIX_FMT_GRAY8);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(fr.EnsureImage(4, 4, CV_PIX_FMT_GRAY8), a);
  cv_image_t* b = fr.EnsureImage(2, 2, CV_PIX_FMT_BGR888);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 2);
  EXPECT_EQ(fr.EnsureImage(3, 3, CV_PIX_FMT_NV21), nullptr);  // cannot be made: kept
  EXPECT_EQ(fr.image, b);
  fr.ReleaseImage();
  EXPECT_EQ(fr.image, nullptr);
}

}  // namespace
