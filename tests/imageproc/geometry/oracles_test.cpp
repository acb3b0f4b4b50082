// The kernels against independent libraries where those compute the same thing: exactly, or
// within the one step that a documented difference in their arithmetic allows.
#include <imageproc/image_kernels.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#if defined(OV_HAVE_LIBYUV)
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#endif

#include <vector>

#include "geometry_test_util.h"

namespace {

// Sizes come as width then height, while cv::Mat takes rows first. Filling goes row by row through
// ptr(y), w * cn bytes each, so it does not depend on the rows being contiguous.
cv::Mat randomMat(int w, int h, int cn, uint32_t seed) {
  cv::Mat m(h, w, CV_8UC(cn));
  ov::test::Rng rng(seed);
  for (int y = 0; y < h; ++y) rng.fill_bytes(m.ptr(y), static_cast<size_t>(w) * cn);
  return m;
}

using ResizeFn = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                          uint8_t*);

// Kernels take height before width and strides in bytes. The output gets the source's type, so fn
// must be the entry for that channel count.
cv::Mat ours(ResizeFn fn, const cv::Mat& src, int dw, int dh) {
  cv::Mat dst(dh, dw, src.type());
  fn(src.rows, src.cols, static_cast<int32_t>(src.step), src.data, dh, dw,
     static_cast<int32_t>(dst.step), dst.data);
  return dst;
}

// cn must be 1 to 4: it picks entry cn - 1, so 3 gives resizeBilinear3Channels.
ResizeFn bilinearFor(int cn) {
  const ResizeFn f[] = {resizeBilinearPlane, resizeBilinearNvChroma, resizeBilinear3Channels,
                        resizeBilinear4Channels};
  return f[cn - 1];
}
ResizeFn areaFor(int cn) {
  const ResizeFn f[] = {resizeAreaPlane, resizeAreaNvChroma, resizeArea3Channels,
                        resizeArea4Channels};
  return f[cn - 1];
}

// The largest absolute difference over all pixels and channels, so 0 means identical images.
// cv::norm needs both of one size and type.
int maxDiff(const cv::Mat& a, const cv::Mat& b) {
  return static_cast<int>(cv::norm(a, b, cv::NORM_INF));
}

struct Ratio {
  int sw, sh, dw, dh;
};

}  // namespace

class Oracles : public ::testing::Test {
 protected:
  // This setting is global to the process and stays in force after the test ends.
  void SetUp() override { cv::setNumThreads(1); }
};

// Same tables, row loop and vertical formula; the other library forms the scale in double, so
// sizes whose float and double mappings differ may move a sample by one.
TEST_F(Oracles, BilinearAgainstLinearInterpolation) {
  const Ratio exact[] = {{53, 37, 31, 20},      {640, 480, 320, 240}, {640, 480, 160, 120},
                         {1280, 720, 640, 360}, {17, 31, 45, 70},     {9, 9, 27, 27}};
  for (int cn : {1, 3, 4})
    for (const Ratio& r : exact) {
      const cv::Mat src = randomMat(r.sw, r.sh, cn, 5 + cn);
      cv::Mat ref;
      cv::resize(src, ref, cv::Size(r.dw, r.dh), 0, 0, cv::INTER_LINEAR);
      EXPECT_EQ(maxDiff(ours(bilinearFor(cn), src, r.dw, r.dh), ref), 0)
          << cn << " " << r.sw << "x" << r.sh << "->" << r.dw << "x" << r.dh;
    }
  for (int cn : {1, 3, 4}) {
    const cv::Mat src = randomMat(1280, 720, cn, 9);
    cv::Mat ref;
    // Both directions shrink by 80/27, which has no finite binary form, so the float and double
    // scales differ slightly; hence a bound of one here instead of equality.
    cv::resize(src, ref, cv::Size(432, 243), 0, 0, cv::INTER_LINEAR);
    EXPECT_LE(maxDiff(ours(bilinearFor(cn), src, 432, 243), ref), 1);
  }
}

// Shrinking: the mean in float, truncated, equals the float resize truncated; growing equals
// the 8-bit area resize.
TEST_F(Oracles, AreaAgainstAreaInterpolation) {
  const Ratio shrink[] = {{60, 40, 30, 20},     {60, 45, 20, 15}, {53, 37, 31, 20},
                          {30, 30, 7, 13},      {9, 24, 2, 8},    {640, 480, 432, 243},
                          {1280, 720, 432, 243}};
  for (int cn : {1, 3, 4})
    for (const Ratio& r : shrink) {
      const cv::Mat src = randomMat(r.sw, r.sh, cn, 3 + cn);
      cv::Mat f, ref;
      // An 8-bit area resize would round its means, 1.5 to 2; going through float keeps the
      // fraction for the truncation below.
      src.convertTo(f, CV_32F);
      // Passing f as both source and destination works because the size changes, so OpenCV
      // allocates a new output.
      cv::resize(f, f, cv::Size(r.dw, r.dh), 0, 0, cv::INTER_AREA);
      // One channel makes every colour sample its own column, so the loop below can walk plain
      // floats.
      f = f.reshape(1);
      for (int y = 0; y < f.rows; ++y)
        for (float& v : cv::Mat_<float>(f.row(y)))
          v = v <= 0 ? 0.f : (v >= 255 ? 255.f : std::trunc(v));
      // The values are whole numbers within 0 to 255 by now, so the rounding in convertTo changes
      // nothing.
      f.reshape(cn).convertTo(ref, CV_8U);
      EXPECT_EQ(maxDiff(ours(areaFor(cn), src, r.dw, r.dh), ref), 0)
          << cn << " " << r.sw << "x" << r.sh << "->" << r.dw << "x" << r.dh;
    }
  // Growth in one direction is enough to belong here: 53x37 to 31x40 narrows but gets taller, and
  // 20x6 to 37x3 does the reverse.
  const Ratio grow[] = {{17, 31, 45, 70}, {53, 37, 31, 40}, {9, 9, 27, 27}, {20, 6, 37, 3}};
  for (int cn : {1, 3, 4})
    for (const Ratio& r : grow) {
      const cv::Mat src = randomMat(r.sw, r.sh, cn, 13);
      cv::Mat ref;
      cv::resize(src, ref, cv::Size(r.dw, r.dh), 0, 0, cv::INTER_AREA);
      EXPECT_EQ(maxDiff(ours(areaFor(cn), src, r.dw, r.dh), ref), 0)
          << cn << " " << r.sw << "x" << r.sh << "->" << r.dw << "x" << r.dh;
    }
}

TEST_F(Oracles, LaplacianAgainstFilters) {
  const cv::Mat src = randomMat(67, 41, 1, 21);
  cv::Mat dst(src.size(), CV_8U), ref1, ref3;
  // Aperture 1 is the four-neighbour kernel with -4 at the centre; negative sums saturate to 0 in
  // the 8-bit output.
  cv::Laplacian(src, ref1, CV_8U, 1, 1, 0, cv::BORDER_REFLECT_101);
  laplacianPlane(src.rows, src.cols, static_cast<int32_t>(src.step), static_cast<int32_t>(dst.step),
                 src.data, dst.data, 1);
  EXPECT_EQ(maxDiff(dst, ref1), 0);
  // cv::Laplacian with aperture 3 uses only the diagonal neighbours, weighted 2, so the
  // eight-neighbour kernel is applied through filter2D instead.
  const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, -8, 1, 1, 1, 1);
  cv::filter2D(src, ref3, CV_8U, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
  laplacianPlane(src.rows, src.cols, static_cast<int32_t>(src.step), static_cast<int32_t>(dst.step),
                 src.data, dst.data, 3);
  EXPECT_EQ(maxDiff(dst, ref3), 0);
}

// Coefficients within one ulp for an explicit sigma; the blur itself within one step (the
// other library does not round its intermediate image to bytes).
TEST_F(Oracles, GaussianAgainstGaussianFilter) {
  // For sigma 0 getGaussianKernel returns fixed tables at the small sizes, such as 0.25, 0.5, 0.25
  // for 3.
  for (int size : {3, 5, 7, 9})
    for (double sigma : {0.0, 1.0, 2.0}) {
      if (size == 9 && sigma == 0.0) continue;  // the other library has its own 9-tap table
      std::vector<float> c(size);
      gaussianKernel(c.data(), sigma, size);
      cv::Mat ref = cv::getGaussianKernel(size, sigma, CV_32F);
      EXPECT_TRUE(ov::test::FloatsWithinUlp(ref.ptr<float>(), c.data(), size, 1))
          << size << " " << sigma;
    }
  const cv::Mat src = randomMat(64, 48, 1, 2);
  cv::Mat dst(src.size(), CV_8U), ref;
  gaussianBlurPlane(src.rows, src.cols, static_cast<int32_t>(src.step), src.data, 7, 2.0f,
                    static_cast<int32_t>(dst.step), dst.data);
  cv::GaussianBlur(src, ref, cv::Size(7, 7), 2.0, 2.0, cv::BORDER_REFLECT_101);
  EXPECT_LE(maxDiff(dst, ref), 1);
}

#if defined(OV_HAVE_LIBYUV)
TEST_F(Oracles, HalfScaleAndQuarterTurnsAgainstPlaneFunctions) {
  const cv::Mat src = randomMat(322, 242, 1, 4);
  cv::Mat dst(121, 161, CV_8U), ref(121, 161, CV_8U);
  resizeBilinearPlane(242, 322, static_cast<int32_t>(src.step), src.data, 121, 161,
                      static_cast<int32_t>(dst.step), dst.data);
  // At an exact half, output column 0 maps to 0.5 * 2 - 0.5 = 0.5, midway between two pixels.
  // Bilinear therefore weights each 2x2 block equally, which is the box mean.
  libyuv::ScalePlane(src.data, static_cast<int>(src.step), 322, 242, ref.data,
                     static_cast<int>(ref.step), 161, 121, libyuv::kFilterBox);
  EXPECT_EQ(maxDiff(dst, ref), 0);
  for (int angle : {90, 270}) {
    // A quarter turn swaps the sides: the 242-row, 322-column source becomes 322 rows of 242.
    cv::Mat out(322, 242, CV_8U), want(322, 242, CV_8U);
    rotatePlane(242, 322, static_cast<int32_t>(src.step), src.data, 322, 242,
                static_cast<int32_t>(out.step), out.data, angle);
    // libyuv takes the width and height of the source here, not of the turned image.
    libyuv::RotatePlane(src.data, static_cast<int>(src.step), want.data,
                        static_cast<int>(want.step), 322, 242,
                        angle == 90 ? libyuv::kRotate90 : libyuv::kRotate270);
    EXPECT_EQ(maxDiff(out, want), 0) << angle;
  }
}
#endif
