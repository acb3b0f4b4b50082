// The two image exports reach the record operations: one conversion and one crop, and a
// refusal passed up unchanged.
#include <cv_common.h>
#include <ovfaceunlock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct ImageDeleter {
  void operator()(cv_image_t* p) const { cv_image_release(p); }
};
using ImagePtr = std::unique_ptr<cv_image_t, ImageDeleter>;

// A failed allocation is recorded but does not stop the test; the pointer returned is then
// whatever p holds.
ImagePtr make(int w, int h, cv_pixel_format f) {
  cv_image_t* p = nullptr;
  EXPECT_EQ(cv_image_allocate(w, h, f, &p), CV_OK);
  return ImagePtr(p);
}

}  // namespace

TEST(FaceImageExports, ConvertAndCropReachTheRecordOperations) {
  auto bgr = make(4, 2, CV_PIX_FMT_BGR888);
  // Values run 0, 9, up to 207, all distinct, so a swapped channel or shifted pixel shows.
  for (int i = 0; i < 4 * 2 * 3; ++i) bgr->data[i] = static_cast<unsigned char>(i * 9);
  auto bgra = make(4, 2, CV_PIX_FMT_BGRA8888);
  ASSERT_EQ(cv_face_color_convert(bgr.get(), bgra.get()), CV_OK);
  // Indexing by p alone across both rows relies on rows without padding.
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(std::memcmp(bgra->data + 4 * p, bgr->data + 3 * p, 3), 0) << p;
    EXPECT_EQ(bgra->data[4 * p + 3], 255) << p;
  }

  auto part = make(2, 1, CV_PIX_FMT_BGR888);
  // Right and bottom are exclusive: columns 1 and 2 of row 1, hence 6 bytes starting 3 into that
  // row.
  const cv_rect_t rect{1, 1, 3, 2};
  ASSERT_EQ(cv_face_image_crop(bgr.get(), &rect, part.get()), CV_OK);
  EXPECT_EQ(std::memcmp(part->data, bgr->data + 1 * bgr->stride + 3, 6), 0);

  EXPECT_EQ(cv_face_color_convert(nullptr, bgra.get()), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_face_image_crop(bgr.get(), nullptr, part.get()), CV_ERR_INVALID_ARG);
}
