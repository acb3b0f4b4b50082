/*
 * Pins down how cv_image_allocate and cv_image_release behave. One table fixes which error wins
 * when several arguments are bad, and that the out pointer survives a refusal. Another fixes the
 * stride and byte count of the buffer for each format. The last test releases a null record and
 * one whose pixel buffer is already gone.
 */
#include <cv_common.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Compared but never dereferenced; it shows whether a failed call wrote to the out pointer.
cv_image_t* const kSentinel = reinterpret_cast<cv_image_t*>(0x1);
}

TEST(ImageAllocate, RefusalOrder) {
  struct Case {
    int w, h, fmt;
    bool null_out;
    cv_result want;
  };
  // 46341 squared is 2147488281, just above the 32-bit limit of 2147483647, and 536870912 pixels
  // of 4 bytes make 2^31, one byte too many.
  const Case cases[] = {
      {3, 4, CV_PIX_FMT_NV21, true, CV_ERR_UNSUPPORTED},  // odd YUV first, even with null out
      {4, 3, CV_PIX_FMT_YUV420P, false, CV_ERR_UNSUPPORTED},
      {-3, 4, CV_PIX_FMT_NV12, false, CV_ERR_UNSUPPORTED},
      {0, 4, CV_PIX_FMT_NV12, false, CV_ERR_INVALID_ARG},
      {4, 0, CV_PIX_FMT_GRAY8, false, CV_ERR_INVALID_ARG},
      {4, 4, CV_PIX_FMT_GRAY8, true, CV_ERR_INVALID_ARG},
      {4, 4, 11, false, CV_ERR_PIXEL_FORMAT},
      {4, 4, -1, false, CV_ERR_PIXEL_FORMAT},
      {0, 4, 11, false, CV_ERR_INVALID_ARG},  // sizes before the format
      // Byte counts that do not fit a 32-bit int are refused, never wrapped.
      {46341, 46341, CV_PIX_FMT_GRAY8, false, CV_ERR_INVALID_ARG},
      {65536, 32768, CV_PIX_FMT_BGRA8888, false, CV_ERR_INVALID_ARG},
      {536870912, 1, CV_PIX_FMT_BGRA8888, false, CV_ERR_INVALID_ARG},
      {2147483647, 2147483647, CV_PIX_FMT_RGB888, false, CV_ERR_INVALID_ARG},
  };
  for (const auto& c : cases) {
    cv_image_t* out = kSentinel;
    EXPECT_EQ(cv_image_allocate(c.w, c.h, static_cast<cv_pixel_format>(c.fmt),
                                c.null_out ? nullptr : &out),
              c.want)
        << c.w << "x" << c.h << " fmt " << c.fmt;
    EXPECT_EQ(out, kSentinel);  // untouched on failure
  }
}

TEST(ImageAllocate, StrideAndZeroFilledBufferPerFormat) {
  struct Case {
    int w, h, fmt, stride;
    size_t bytes;
  };
  // 4:2:0 formats need half as much again for chroma: 6 x 4 gives 24 + 12 = 36 bytes. The others
  // need stride x height, such as 10 x 5 = 50 for RGB565.
  const Case cases[] = {
      {640, 480, CV_PIX_FMT_NV12, 640, 460800}, {640, 480, CV_PIX_FMT_NV21, 640, 460800},
      {6, 4, CV_PIX_FMT_YUV420P, 6, 36},        {5, 5, CV_PIX_FMT_RGB565, 10, 50},
      {5, 3, CV_PIX_FMT_GRAY8, 5, 15},          {5, 3, CV_PIX_FMT_GRAY16, 10, 30},
      {5, 3, CV_PIX_FMT_BGR888, 15, 45},        {5, 3, CV_PIX_FMT_RGB888, 15, 45},
      {5, 3, CV_PIX_FMT_BGRA8888, 20, 60},      {5, 3, CV_PIX_FMT_RGBA8888, 20, 60},
      {5, 3, CV_PIX_FMT_ABGR8888, 20, 60},      {1, 1, CV_PIX_FMT_GRAY8, 1, 1},
  };
  for (const auto& c : cases) {
    cv_image_t* img = nullptr;
    ASSERT_EQ(cv_image_allocate(c.w, c.h, static_cast<cv_pixel_format>(c.fmt), &img), CV_OK);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixel_format, c.fmt);
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    EXPECT_EQ(img->stride, c.stride) << "fmt " << c.fmt;
    EXPECT_EQ(img->reserved[0], 0);
    EXPECT_EQ(img->reserved[1], 0);
    ASSERT_NE(img->data, nullptr);
    // Exactly the table's byte count is usable and zero (the sanitizer leg sees an over-read).
    std::vector<unsigned char> zeros(c.bytes, 0);
    EXPECT_EQ(std::memcmp(img->data, zeros.data(), c.bytes), 0);
    // Writing the last byte shows that the whole buffer is writable too.
    img->data[c.bytes - 1] = 1;
    cv_image_release(img);
  }
}

TEST(ImageRelease, NullAndDataless) {
  cv_image_release(nullptr);
  cv_image_t* img = nullptr;
  ASSERT_EQ(cv_image_allocate(2, 2, CV_PIX_FMT_GRAY8, &img), CV_OK);
  std::free(img->data);
  // Without this, the release below would free the same buffer a second time.
  img->data = nullptr;
  cv_image_release(img);  // frees only the record; LeakSanitizer sees nothing left
}
