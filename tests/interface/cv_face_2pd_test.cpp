#include <ovfaceunlock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "ov_test.h"

namespace {

cv_image_t gray(unsigned char* data, int stride, int fmt = CV_PIX_FMT_GRAY8) {
  cv_image_t img{};
  img.data = data;
  img.pixel_format = static_cast<cv_pixel_format>(fmt);
  img.stride = stride;
  return img;
}

void reference(const uint16_t* s, int w, int h, std::vector<uint8_t>& even,
               std::vector<uint8_t>& odd) {
  even.assign(static_cast<size_t>(w) * h, 0);
  odd.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t a = s[(y * w + x) * 2], b = s[(y * w + x) * 2 + 1];
      even[y * w + x] = a > 255 ? 255 : a;
      odd[y * w + x] = b > 255 ? 255 : b;
    }
}

}  // namespace

TEST(DualPixel, SaturatesWithoutScaling) {
  const uint16_t in[2] = {300, 7};
  unsigned char e = 0, o = 0;
  cv_image_t even = gray(&e, 1), odd = gray(&o, 1);
  ASSERT_EQ(cv_face_2pd_image_separate(in, 1, 1, &odd, &even), CV_OK);
  EXPECT_EQ(e, 255);
  EXPECT_EQ(o, 7);
}

TEST(DualPixel, Refusals) {
  const uint16_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char a[4] = {9, 9, 9, 9}, b[4] = {9, 9, 9, 9};
  cv_image_t g1 = gray(a, 4), g2 = gray(b, 4);
  cv_image_t rgb1 = gray(a, 4, CV_PIX_FMT_RGB888), rgb2 = gray(b, 4, CV_PIX_FMT_RGB888);
  cv_image_t nodata = gray(nullptr, 4);
  cv_image_t narrow = gray(b, 1);
  cv_image_t small = gray(b, 4);
  small.width = 1;  // filled in by the caller and smaller than the input
  // Outputs whose rows cannot be laid out within an image record's size limit (the second row
  // of the huge stride lies 1.2 GB on), and an input beyond that limit.
  cv_image_t zero = gray(b, 0), negative = gray(b, -4), huge = gray(b, 1288467660);
  cv_image_t wide1 = gray(a, 65536), wide2 = gray(b, 65536);
  struct Case {
    const uint16_t* in;
    int w, h;
    cv_image_t* odd;
    cv_image_t* even;
    int want;
  };
  const Case cases[] = {
      {nullptr, 2, 1, &g1, &g2, CV_ERR_INVALID_ARG},
      {in, 2, 1, nullptr, &g2, CV_ERR_INVALID_ARG},
      {in, 2, 1, &g1, nullptr, CV_ERR_INVALID_ARG},
      {in, 2, 1, &nodata, &g2, CV_ERR_INVALID_ARG},
      {in, 2, 1, &g1, &rgb2, CV_ERR_PIXEL_FORMAT},
      {in, 2, 1, &rgb1, &rgb2, CV_ERR_PIXEL_FORMAT},
      {in, 2, 0, &g1, &g2, CV_OK},
      {in, 0, 2, &g1, &g2, CV_OK},
      {in, -5, 2, &g1, &g2, CV_OK},
      {in, 2, 1, &g1, &narrow, CV_ERR_INVALID_ARG},
      {in, 2, 1, &small, &g2, CV_ERR_INVALID_ARG},
      {in, 2, 1, &g1, &zero, CV_ERR_INVALID_ARG},
      {in, 2, 1, &negative, &g2, CV_ERR_INVALID_ARG},
      {in, 2, 2, &g1, &huge, CV_ERR_INVALID_ARG},
      {in, 65536, 8193, &wide1, &wide2, CV_ERR_INVALID_ARG},
      {in, 2, INT_MIN, &g1, &g2, CV_OK},
      {in, INT_MIN, 2, &g1, &g2, CV_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cv_face_2pd_image_separate(c.in, c.w, c.h, c.odd, c.even), c.want);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(a[i], 9);  // nothing written by any refusal or empty size
      EXPECT_EQ(b[i], 9);
    }
  }
}

TEST(DualPixel, PaddedOutputRowsKeepTheirGap) {
  const int w = 40, h = 3, stride = 64;
  ov::test::Rng rng(7);
  std::vector<uint16_t> in(static_cast<size_t>(w) * h * 2);
  for (auto& v : in) v = static_cast<uint16_t>(rng.next() % 600);
  std::vector<uint8_t> e(stride * h, 0x5A), o(stride * h, 0x5A);
  cv_image_t even = gray(e.data(), stride), odd = gray(o.data(), stride);
  ASSERT_EQ(cv_face_2pd_image_separate(in.data(), w, h, &odd, &even), CV_OK);
  std::vector<uint8_t> re, ro;
  reference(in.data(), w, h, re, ro);
  for (int y = 0; y < h; ++y) {
    EXPECT_TRUE(ov::test::BytesEqual(&re[y * w], &e[y * stride], w));
    EXPECT_TRUE(ov::test::BytesEqual(&ro[y * w], &o[y * stride], w));
    for (int x = w; x < stride; ++x) {
      EXPECT_EQ(e[y * stride + x], 0x5A);
      EXPECT_EQ(o[y * stride + x], 0x5A);
    }
  }
}

// The vector path (aligned rows) and the byte path (any other rows) agree on every width, and
// neither touches a byte past the end of any buffer.
TEST(DualPixel, AlignedAndUnalignedAgreeAcrossWidths) {
  ov::test::Rng rng(11);
  for (int w = 1; w <= 49; ++w) {
    const int h = (w % 3) + 1;
    const size_t samples = static_cast<size_t>(w) * h * 2;
    std::vector<uint16_t> src(samples);
    for (auto& v : src) v = static_cast<uint16_t>(rng.next() & 0x3ff);
    std::vector<uint8_t> re, ro;
    reference(src.data(), w, h, re, ro);

    // Aligned: 16-byte aligned rows (stride multiple of 16; input rows are 4*w bytes, so only
    // every row of widths that are multiples of 4 is aligned; the rest mix both paths).
    const int astride = (w + 15) / 16 * 16;
    auto* ain = static_cast<uint16_t*>(std::aligned_alloc(16, (samples * 2 + 15) / 16 * 16));
    auto* ae = static_cast<uint8_t*>(std::aligned_alloc(16, static_cast<size_t>(astride) * h));
    auto* ao = static_cast<uint8_t*>(std::aligned_alloc(16, static_cast<size_t>(astride) * h));
    std::memcpy(ain, src.data(), samples * 2);
    cv_image_t even = gray(ae, astride), odd = gray(ao, astride);
    ASSERT_EQ(cv_face_2pd_image_separate(ain, w, h, &odd, &even), CV_OK);
    for (int y = 0; y < h; ++y) {
      EXPECT_TRUE(ov::test::BytesEqual(&re[y * w], ae + y * astride, w)) << "w " << w;
      EXPECT_TRUE(ov::test::BytesEqual(&ro[y * w], ao + y * astride, w)) << "w " << w;
    }
    std::free(ain);
    std::free(ae);
    std::free(ao);

    // Unaligned, packed, each buffer ending at a guard page.
    ov::test::GuardedBuffer gin(samples * 2), ge(static_cast<size_t>(w) * h),
        go(static_cast<size_t>(w) * h);
    std::memcpy(gin.data(), src.data(), samples * 2);
    cv_image_t ue = gray(ge.data(), w), uo = gray(go.data(), w);
    ASSERT_EQ(cv_face_2pd_image_separate(gin.as<uint16_t>(), w, h, &uo, &ue), CV_OK);
    EXPECT_TRUE(ov::test::BytesEqual(re.data(), ge.data(), re.size())) << "w " << w;
    EXPECT_TRUE(ov::test::BytesEqual(ro.data(), go.data(), ro.size())) << "w " << w;
  }
}
