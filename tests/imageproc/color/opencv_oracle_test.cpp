// OpenCV as an independent oracle: its planar YUV 4:2:0 conversions use the same 20-bit
// BT.601 constants and top-left chroma, and its 5-6-5 decoding widens by shifts alone (it
// reads the 16-bit word low byte first, so pixels are byte-swapped for it).
#include <imageproc/image_kernels.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ov_test.h"

namespace {

using ov::test::Rng;

// The returned region shares the parent's reference-counted buffer, so it stays valid after the
// local parent goes out of scope. The random fill covers the padding columns too.
cv::Mat randomMat(Rng& rng, int rows, int cols, int type, int pad) {
  // A padded parent: the region's step is longer than its rows.
  cv::Mat parent(rows, cols + pad, type);
  rng.fill_bytes(parent.data, parent.total() * parent.elemSize());
  return parent(cv::Rect(0, 0, cols, rows));
}

// Serves encoders and decoders alike: cn is the channel count of the interleaved side, whichever
// end that is. The kernel takes height, width, source stride, source, destination stride,
// destination.
struct Enc {
  int code;
  int cn;
  void (*kernel)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);
};

TEST(OpenCvOracle, PlanarEncodersMatch) {
  const Enc encs[] = {{cv::COLOR_BGR2YUV_I420, 3, bgrToYUV420P},
                      {cv::COLOR_RGB2YUV_I420, 3, rgbToYUV420P},
                      {cv::COLOR_BGRA2YUV_I420, 4, bgraToYUV420P},
                      {cv::COLOR_RGBA2YUV_I420, 4, rgbaToYUV420P}};
  Rng rng(51);
  for (const Enc& e : encs)
    for (int h : {2, 6, 8, 30})
      for (int w : {2, 16, 18, 34, 64}) {
        cv::Mat src = randomMat(rng, h, w, CV_8UC(e.cn), 0);
        cv::Mat want;
        cv::cvtColor(src, want, e.code);
        // The product is formed before the halving; with even w and h it divides exactly, so 18x6
        // gives 162 bytes.
        std::vector<uint8_t> got(static_cast<size_t>(w) * h * 3 / 2);
        e.kernel(h, w, static_cast<int32_t>(src.step), src.data, w, got.data());
        ASSERT_EQ(want.total(), got.size());
        // cvtColor allocates want without row gaps, so it can be compared as one flat run against
        // the kernel's tight stride of w.
        ASSERT_TRUE(ov::test::BytesEqual(want.data, got.data(), got.size()))
            << e.code << " " << w << "x" << h;
      }
}

TEST(OpenCvOracle, PlanarDecodersMatchWithPaddedRows) {
  const Enc decs[] = {{cv::COLOR_YUV2BGR_I420, 3, yuv420pToBGR},
                      {cv::COLOR_YUV2RGB_I420, 3, yuv420pToRGB},
                      {cv::COLOR_YUV2BGRA_I420, 4, yuv420pToBGRA},
                      {cv::COLOR_YUV2RGBA_I420, 4, yuv420pToRGBA}};
  Rng rng(52);
  for (const Enc& e : decs)
    for (int h : {2, 6, 8, 30})
      for (int w : {2, 16, 18, 34, 64})
        for (int pad : {0, 6}) {
          // The Mat has h luma rows plus h/2 rows of chroma. With h = 6 each plane has three
          // half-rows, so V starts halfway along a row, and pad 6 checks that the kernel steps by
          // stride there, not by width.
          cv::Mat src = randomMat(rng, h * 3 / 2, w, CV_8UC1, pad);
          cv::Mat want;
          cv::cvtColor(src, want, e.code);
          std::vector<uint8_t> got(static_cast<size_t>(w) * h * e.cn);
          e.kernel(h, w, static_cast<int32_t>(src.step), src.data, w * e.cn, got.data());
          ASSERT_TRUE(ov::test::BytesEqual(want.data, got.data(), got.size()))
              << e.code << " " << w << "x" << h << " pad " << pad;
        }
}

TEST(OpenCvOracle, Rgb565DecodingMatches) {
  Rng rng(53);
  // An odd width that is no multiple of 8 leaves pixels over after any 8- or 16-pixel step.
  const int w = 37, h = 5;
  std::vector<uint8_t> ours = rng.bytes(2 * w * h), swapped(ours.size()), bgr(3 * w * h);
  // Pure red is stored as F8 00 on our side and becomes 00 F8 here, which OpenCV reads as the word
  // F800.
  for (size_t i = 0; i < ours.size(); i += 2) swapped[i] = ours[i + 1], swapped[i + 1] = ours[i];
  cv::Mat in(h, w, CV_8UC2, swapped.data()), want;
  cv::cvtColor(in, want, cv::COLOR_BGR5652BGR);
  rgb565ToBGR(h, w, 2 * w, ours.data(), 3 * w, bgr.data());
  EXPECT_TRUE(ov::test::BytesEqual(want.data, bgr.data(), bgr.size()));
}

}  // namespace
