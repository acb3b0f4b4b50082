// Softmax, the output scoring rule, and 8-bit images as planar (optionally standardised) blobs.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <cmath>
#include <cstring>

#include "live/blob.h"
#include "live/score_mapper.h"
#include "ov_test.h"

namespace {

// The inputs are too negative for a direct float exp: both terms would underflow to 0 and the
// division would be 0 / 0. Only the difference of 1 matters, so the first result is 1 / (1 + e^-1)
// = 0.7310586.
TEST(Softmax, Values) {
  std::vector<float> v{-200.0f, -201.0f};
  live::softmaxInPlace(&v);
  EXPECT_NEAR(v[0], 0.7310586, 1e-6);
  EXPECT_NEAR(v[1], 0.2689414, 1e-6);
  std::vector<float> big{1000.0f, 0.0f, 1000.0f};  // no overflow
  live::softmaxInPlace(&big);
  EXPECT_NEAR(big[0], 0.5, 1e-4);  // m + ln S rounds at the scale of m
  // The gap of 1000 makes e^-1000 underflow, so the result is exactly zero.
  EXPECT_EQ(big[1], 0.0f);
  // An empty vector and a null pointer are both accepted and do nothing.
  std::vector<float> empty;
  live::softmaxInPlace(&empty);
  live::softmaxInPlace(nullptr);
  EXPECT_TRUE(empty.empty());
}

// The order is softmax if asked for, then the pick by index, then the map if there is one. For {2,
// 0} at index 1 this gives 1 / (1 + e^2) = 0.1192029.
TEST(ScoreOutput, Rule) {
  float s = -1.0f;
  EXPECT_EQ(live::scoreOutputValues({2.0f, 0.0f}, true, 1, nullptr, &s), 0);
  EXPECT_NEAR(s, 0.1192029, 1e-6);
  live::ScoreMapper m;
  // A falling map, 0 to 1 and 1 to 0, interpolated linearly: 0.2 becomes 0.8.
  m.knots = {0.0f, 1.0f};
  m.values = {1.0f, 0.0f};
  EXPECT_EQ(live::scoreOutputValues({0.2f, 0.7f}, false, 0, &m, &s), 0);
  EXPECT_FLOAT_EQ(s, 0.8f);
  // A marker value. An index equal to the size, a negative index and an empty list must all return
  // -8 without touching it.
  s = 5.0f;
  EXPECT_EQ(live::scoreOutputValues({0.2f, 0.7f}, false, 2, nullptr, &s), -8);
  EXPECT_EQ(live::scoreOutputValues({0.2f, 0.7f}, false, -1, nullptr, &s), -8);
  EXPECT_EQ(live::scoreOutputValues({}, true, 0, nullptr, &s), -8);
  EXPECT_EQ(s, 5.0f);
}

// Holds one allocated image and releases it at the end of the scope. The constructor uses EXPECT
// because gtest's ASSERT macros return from the function, which a constructor does not allow.
struct Image {
  cv_image_t* img = nullptr;
  Image(int w, int h, cv_pixel_format f) { EXPECT_EQ(cv_image_allocate(w, h, f, &img), 0); }
  ~Image() { cv_image_release(img); }
};

// Per channel: float mean, double squares, as the reference computes them in double.
std::vector<double> ReferenceStandardised(const std::vector<uint8_t>& px, int n, int c) {
  // Reads interleaved pixels at i * c + k and writes planes at k * n + i, the layout the blob must
  // have.
  std::vector<double> out(px.size());
  for (int k = 0; k < c; ++k) {
    double mean = 0;
    for (int i = 0; i < n; ++i) mean += px[size_t(i * c + k)];
    mean /= n;
    double var = 0;
    for (int i = 0; i < n; ++i)
      var += (px[size_t(i * c + k)] - mean) * (px[size_t(i * c + k)] - mean);
    // The variance divides by n, not n - 1, and the small term keeps a flat plane from dividing by
    // zero.
    const double sd = std::sqrt(var / n) + 0.00001;
    for (int i = 0; i < n; ++i) out[size_t(k * n + i)] = (px[size_t(i * c + k)] - mean) / sd;
  }
  return out;
}

TEST(PlanarBlob, SmallBgr) {
  Image im(2, 1, CV_PIX_FMT_BGR888);
  const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(im.img->data, px, 6);
  std::vector<float> blob;
  ASSERT_EQ(live::imageToPlanarBlob(im.img, &blob, false), 0);
  // Pixels (1,2,3) and (4,5,6) become the planes 1 4, 2 5 and 3 6.
  EXPECT_EQ(blob, (std::vector<float>{1, 4, 2, 5, 3, 6}));
  ASSERT_EQ(live::imageToPlanarBlob(im.img, &blob, true), 0);
  // In each plane the two values lie 1.5 either side of the mean with a deviation of 1.5, so the
  // first pixel gives -1 and the second 1. The tolerance covers the added 0.00001.
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(blob[i], i % 2 ? 1.0 : -1.0, 1e-4) << i;
}

TEST(PlanarBlob, StandardisedAgainstDoubleReference) {
  ov::test::Rng rng(3);
  for (cv_pixel_format f : {CV_PIX_FMT_GRAY8, CV_PIX_FMT_BGR888}) {
    for (int side : {1, 7, 112}) {
      // Height differs from width, so swapped dimensions would show.
      Image im(side, side + 3, f);
      const int c = f == CV_PIX_FMT_GRAY8 ? 1 : 3;
      const int n = side * (side + 3);
      std::vector<uint8_t> px = rng.bytes(size_t(n * c));
      std::memcpy(im.img->data, px.data(), px.size());
      std::vector<float> blob;
      ASSERT_EQ(live::imageToPlanarBlob(im.img, &blob, true), 0);
      ASSERT_EQ(blob.size(), px.size());
      // Exactly the single-plane recipe, channel by channel.
      std::vector<float> plain;
      ASSERT_EQ(live::imageToPlanarBlob(im.img, &plain, false), 0);
      // Plane k starts at k * n. The combined call must match this bit for bit, while the double
      // reference below is allowed a tolerance.
      for (int k = 0; k < c; ++k) live::standardizePlane(plain.data() + k * n, n);
      ASSERT_EQ(blob, plain);
      const std::vector<double> ref = ReferenceStandardised(px, n, c);
      for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_NEAR(blob[i], ref[i], 2e-4) << side << " " << i;
    }
  }
  // A bright plane whose byte total passes 2^24: the running float sum rounds, as the recipe's.
  Image big(300, 260, CV_PIX_FMT_GRAY8);
  // Values from 200 to 255 average about 227.5, so 78,000 pixels sum to roughly 17.7 million,
  // above 16,777,216, where float stops holding every integer.
  for (int i = 0; i < 300 * 260; ++i) big.img->data[i] = uint8_t(200 + rng.next() % 56);
  std::vector<float> got, plain;
  ASSERT_EQ(live::imageToPlanarBlob(big.img, &got, true), 0);
  ASSERT_EQ(live::imageToPlanarBlob(big.img, &plain, false), 0);
  live::standardizePlane(plain.data(), 300 * 260);
  EXPECT_EQ(got, plain);

  // A flat plane: deviations 0, divided by the 0.00001 floor.
  Image flat(4, 4, CV_PIX_FMT_GRAY8);
  std::memset(flat.img->data, 77, 16);
  std::vector<float> blob;
  ASSERT_EQ(live::imageToPlanarBlob(flat.img, &blob, true), 0);
  for (float v : blob) EXPECT_EQ(v, 0.0f);
}

// The exact single-precision recipe: the running sum of squares rounded to float every step.
TEST(PlanarBlob, MixedPrecisionRecipe) {
  std::vector<float> v{0, 1, 255, 3, 200, 17, 99};
  std::vector<float> ref = v;
  float sum = 0;
  for (float x : ref) sum += x;
  const float mean = sum / 7.0f;
  float sq = 0;
  for (float& x : ref) {
    x -= mean;
    // The product and the addition are done in double and only the sum is narrowed. Squaring in
    // float could change the last bit and break the exact comparison.
    sq = float(double(sq) + double(x) * double(x));
  }
  // The root is taken in float, but the 0.00001 is added in double before narrowing.
  const float sd = float(double(std::sqrt(sq / 7.0f)) + 0.00001);
  for (float& x : ref) x /= sd;
  live::standardizePlane(v.data(), 7);
  EXPECT_EQ(v, ref);
}

// Padded rows are read at their stride: the blob of a padded copy is the packed image's, plain
// and standardised.
TEST(PlanarBlob, PaddedRowsGiveThePackedValues) {
  ov::test::Rng rng(5);
  for (cv_pixel_format f : {CV_PIX_FMT_GRAY8, CV_PIX_FMT_BGR888}) {
    const int c = f == CV_PIX_FMT_GRAY8 ? 1 : 3, w = 7, h = 5;
    Image im(w, h, f);
    const std::vector<uint8_t> px = rng.bytes(size_t(w * h * c));
    std::memcpy(im.img->data, px.data(), px.size());
    for (int pad : {1, 13}) {
      const int stride = w * c + pad;
      // The padding holds random bytes, so reading any of it would change the blob.
      std::vector<uint8_t> padded = rng.bytes(size_t(stride * h));
      for (int y = 0; y < h; ++y)
        std::memcpy(padded.data() + y * stride, px.data() + y * w * c, size_t(w * c));
      // A shallow copy of the record: only data and stride change, and padded keeps ownership of
      // the pixels.
      cv_image_t rec = *im.img;
      rec.data = padded.data();
      rec.stride = stride;
      for (bool standardise : {false, true}) {
        std::vector<float> want, got;
        ASSERT_EQ(live::imageToPlanarBlob(im.img, &want, standardise), 0);
        ASSERT_EQ(live::imageToPlanarBlob(&rec, &got, standardise), 0);
        EXPECT_EQ(got, want) << f << " " << pad << " " << standardise;
      }
    }
  }
}

TEST(PlanarBlob, Refusals) {
  std::vector<float> blob;
  EXPECT_EQ(live::imageToPlanarBlob(nullptr, &blob, false), -8);
  for (cv_pixel_format f : {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_NV21}) {
    Image im(4, 4, f);
    EXPECT_EQ(live::imageToPlanarBlob(im.img, &blob, false), -8) << f;
  }
  // Four BGR pixels need 12 bytes a row, so a stride of 11 is one byte short.
  Image im(4, 4, CV_PIX_FMT_BGR888);
  im.img->stride = 11;  // shorter rows than the packed layout: refused, not over-read
  EXPECT_EQ(live::imageToPlanarBlob(im.img, &blob, false), -8);
}

}  // namespace
