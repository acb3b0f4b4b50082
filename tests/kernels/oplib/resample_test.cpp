// Interp against a plain reference of the aligned-corner formula (and OpenCV's affine warp
// where both are exact), NNUpsample blocks, blends and threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kl/resample.h"
#include "oplib_test.h"

#if defined(OV_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using oplib_test::Tensor;

// Owns a descriptor and a one-thread handle. A test sets the descriptor, asks shape() for the
// output extents, creates the output and then calls run().
struct Interp {
  InterpDesc* d = nullptr;
  KernelHandle* handle = nullptr;
  Interp() {
    kl_interp_desc_create(&d);
    kl_handle_create(&handle, 1);
  }
  ~Interp() {
    kl_interp_desc_destroy(d);
    kl_handle_destroy(handle);
  }
  std::vector<uint32_t> shape(const Tensor& in) {
    uint32_t rank = 0, dims[6] = {};
    EXPECT_EQ(kl_interp_output_shape(d, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
    return {dims[0], dims[1], dims[2], dims[3]};
  }
  // A failed ASSERT leaves this helper only; the calling test goes on to its own comparisons.
  void run(Tensor& in, Tensor& out) {
    ASSERT_EQ(kl_interp_check(&in.desc, &out.desc), KL_STATUS_SUCCESS);
    uint32_t bytes = 0;
    ASSERT_EQ(kl_interp_workspace_size(handle, d, &in.desc, &out.desc, &bytes), KL_STATUS_SUCCESS);
    // Five 4-byte values per output column, independent of the height: an output 5 wide needs 100
    // bytes.
    ASSERT_EQ(bytes, out.w() * 20);
    ov::test::GuardedBuffer ws(bytes);
    ASSERT_EQ(kl_interp_forward(handle, d, &in.desc, in.f(), bytes, ws.data(), &out.desc, out.f()),
              KL_STATUS_SUCCESS);
  }
};

// Both rows computed for every output row, straight from the formula.
std::vector<float> reference(const Tensor& in, uint32_t wo, uint32_t ho) {
  const uint32_t W = in.w(), H = in.h();
  std::vector<float> out;
  // Maps the last output position onto the last input position: 3 to 5 gives 2 / 4 = 0.5. An
  // output extent of 1 would divide by zero, so its scale is 0 and it samples the first element.
  const float ry = ho > 1 ? float(H - 1) / float(ho - 1) : 0.0f;
  const float rx = wo > 1 ? float(W - 1) / float(wo - 1) : 0.0f;
  for (uint32_t p = 0; p < in.c() * in.n(); ++p) {
    const float* pl = in.f() + size_t(p) * W * H;
    for (uint32_t y = 0; y < ho; ++y) {
      float sy = ry * float(y);
      // The lower neighbour stops at the last row. There the fraction multiplies a difference of
      // zero, so nothing is read past the plane.
      uint32_t y0 = uint32_t(sy), y1 = y0 < H - 1 ? y0 + 1 : y0;
      float fy = sy - float(y0);
      for (uint32_t x = 0; x < wo; ++x) {
        float sx = rx * float(x);
        uint32_t x0 = uint32_t(sx), x1 = x0 < W - 1 ? x0 + 1 : W - 1;
        float fx = sx - float(x0);
        auto h = [&](uint32_t r) {
          float a = pl[r * W + x0], b = pl[r * W + x1];
          return a + (b - a) * fx;
        };
        // Horizontal blend first, then vertical, in float. The test compares without tolerance, so
        // changing the order or form of these expressions can break it.
        float A = h(y0), B = h(y1);
        out.push_back(A + fy * (B - A));
      }
    }
  }
  return out;
}

TEST(Interp, ModesAndShapesMatchTheFormula) {
  ov::test::Rng rng(5);
  struct Case {
    uint32_t mode, zoom, shrink, w, h, inW, inH;
    uint32_t wantW, wantH;
  };
  // Mode 0 takes w and h as given. Mode 1 gives (in - 1) * zoom + 1, so 6 at zoom 3 becomes 16.
  // Mode 2 gives (in - 1) / shrink + 1 in whole numbers, so 4 at shrink 2 becomes 2. An extent of
  // 1 stays 1 in both.
  const Case cases[] = {
      {1, 2, 0, 0, 0, 3, 3, 5, 5},  {2, 0, 2, 0, 0, 5, 4, 3, 2},   {0, 0, 0, 7, 7, 7, 7, 7, 7},
      {0, 0, 0, 1, 1, 6, 5, 1, 1},  {0, 0, 0, 17, 3, 5, 9, 17, 3}, {0, 0, 0, 2, 13, 11, 4, 2, 13},
      {1, 3, 0, 0, 0, 1, 6, 1, 16}, {2, 0, 3, 0, 0, 16, 1, 6, 1},
  };
  for (const Case& c : cases) {
    Interp ip;
    ASSERT_EQ(kl_interp_desc_set(ip.d, c.mode, c.zoom, c.shrink, c.w, c.h, 0, 0),
              KL_STATUS_SUCCESS);
    Tensor in(c.inW, c.inH, 2, 2);
    rng.fill_floats(in.f(), in.desc.count);
    auto s = ip.shape(in);
    ASSERT_EQ(s, (std::vector<uint32_t>{c.wantW, c.wantH, 2, 2}));
    Tensor out(s[0], s[1], 2, 2);
    ip.run(in, out);
    EXPECT_EQ(out.values(), reference(in, s[0], s[1])) << c.inW << "x" << c.inH;
  }
  // Zoom 2 on 3 x 3: (1, 0) is the mean of (0, 0) and (1, 0); the corner is kept.
  Interp ip;
  ASSERT_EQ(kl_interp_desc_set(ip.d, 1, 2, 0, 0, 0, 0, 0), KL_STATUS_SUCCESS);
  Tensor in(3, 3, 1, 1), out(5, 5, 1, 1);
  in.fillIota(1.0f);
  ip.run(in, out);
  EXPECT_EQ(out.at(1, 0, 0, 0), 1.5f);
  // Output position 4 maps to 4 * 0.5 = 2, the last input row and column, with no fraction.
  EXPECT_EQ(out.at(4, 4, 0, 0), 9.0f);
  EXPECT_EQ(out.at(0, 0, 0, 0), 1.0f);
}

TEST(Interp, DescriptorAndRefusals) {
  Interp ip;
  Tensor in(4, 4, 1, 1);
  uint32_t rank = 0, dims[6] = {};
  EXPECT_EQ(kl_interp_output_shape(ip.d, &in.desc, &rank, dims),
            KL_STATUS_BAD_PARAM);  // not set yet
  struct Set {
    uint32_t mode, zoom, shrink, w, h;
    int32_t pb, pe;
    KernelStatus want;
  };
  // The rows expecting 7 have a nonzero final pair, a zero height, a zero zoom, a zero shrink or
  // an unknown mode. The huge zoom is accepted by the setter and must stay last, because the shape
  // query below works on the descriptor it leaves.
  for (Set s :
       {Set{0, 0, 0, 4, 4, 1, 0, 7}, Set{0, 0, 0, 4, 4, 0, -1, 7}, Set{0, 0, 0, 4, 0, 0, 0, 7},
        Set{1, 0, 0, 0, 0, 0, 0, 7}, Set{2, 0, 0, 0, 0, 0, 0, 7}, Set{3, 1, 1, 1, 1, 0, 0, 7},
        Set{1, 1u << 31, 0, 0, 0, 0, 0, 0}})
    EXPECT_EQ(kl_interp_desc_set(ip.d, s.mode, s.zoom, s.shrink, s.w, s.h, s.pb, s.pe), s.want);
  // (4 - 1) * 2^31 + 1 does not fit in 32 bits.
  EXPECT_EQ(kl_interp_output_shape(ip.d, &in.desc, &rank, dims),
            KL_STATUS_BAD_PARAM);  // zoomed size overflows
  Tensor out(8, 8, 1, 1), other(8, 8, 2, 1), empty(0, 4, 1, 1);
  EXPECT_EQ(kl_interp_check(&in.desc, &other.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_interp_check(&empty.desc, &out.desc), KL_STATUS_BAD_PARAM);
  TensorDesc d64 = in.desc;
  d64.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_interp_check(&d64, &out.desc), KL_STATUS_BAD_PARAM);
  // Starts at 1 so the 0 below proves that the query wrote its answer even for an input type the
  // forward refuses.
  uint32_t bytes = 1;
  EXPECT_EQ(kl_interp_workspace_size(ip.handle, ip.d, &d64, &out.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
  // Eight output columns at five floats, the full size a run would need.
  std::vector<float> ws(8 * 5);
  out.fillValue(3.0f);
  EXPECT_EQ(kl_interp_forward(ip.handle, ip.d, &d64, in.f(), 0, ws.data(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(
      kl_interp_forward(ip.handle, ip.d, &in.desc, in.f(), 0, ws.data(), &other.desc, other.f()),
      KL_STATUS_BAD_PARAM);
  // The float64 call was the one given this output, and it wrote nothing.
  EXPECT_EQ(out.f()[0], 3.0f);
}

#if defined(OV_HAVE_OPENCV)
// With zoom factors that divide 32 every source position lies on OpenCV's 1/32 grid, so its
// inverse-mapped affine warp samples the same points with the same weights.
TEST(Interp, AgreesWithOpenCvAffineWarpOnZooms) {
  ov::test::Rng rng(9);
  for (uint32_t zoom : {2u, 4u, 8u})
    for (auto [w, h] : {std::pair{5u, 4u}, std::pair{17u, 9u}}) {
      Interp ip;
      ASSERT_EQ(kl_interp_desc_set(ip.d, 1, zoom, 0, 0, 0, 0, 0), KL_STATUS_SUCCESS);
      Tensor in(w, h, 1, 1);
      rng.fill_floats(in.f(), in.desc.count, 0.0f, 1.0f);
      // Zoom 8 on a width of 17 gives 16 * 8 + 1 = 129 columns.
      auto s = ip.shape(in);
      Tensor out(s[0], s[1], 1, 1);
      ip.run(in, out);
      // Wraps the tensor's memory without copying; rows come before columns, so height goes first.
      cv::Mat src(int(h), int(w), CV_32F, in.f()), dst;
      // With the inverse-map flag the matrix leads from output to input, hence 1 / zoom on the
      // diagonal.
      cv::Mat m = (cv::Mat_<double>(2, 3) << 1.0 / zoom, 0, 0, 0, 1.0 / zoom, 0);
      cv::warpAffine(src, dst, m, cv::Size(int(s[0]), int(s[1])),
                     cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
      for (uint32_t y = 0; y < s[1]; ++y)
        for (uint32_t x = 0; x < s[0]; ++x)
          ASSERT_NEAR(out.at(x, y, 0, 0), dst.at<float>(int(y), int(x)), 2e-6f) << x << "," << y;
    }
}
#endif

TEST(NnUpsample, BlocksBlendsAndThreads) {
  oplib_test::Handles handles;
  {  // s = 2 on (a, b): rows (a, a, b, b) twice
    Tensor in(2, 1, 1, 1), out(4, 2, 1, 1);
    in.f()[0] = 3, in.f()[1] = 5;
    float a = 1, b = 0;
    ASSERT_EQ(
        kl_nn_upsample_forward(handles.one(), &a, &in.desc, in.f(), 2, &b, &out.desc, out.f()),
        KL_STATUS_SUCCESS);
    EXPECT_EQ(out.values(), (std::vector<float>{3, 3, 5, 5, 3, 3, 5, 5}));
  }
  ov::test::Rng rng(2);
  for (uint32_t s : {1u, 3u, 5u}) {
    Tensor in(3, 2, 7, 2);
    rng.fill_floats(in.f(), in.desc.count);
    uint32_t rank = 0, dims[6] = {};
    ASSERT_EQ(kl_nn_upsample_output_shape(&in.desc, s, &rank, dims), KL_STATUS_SUCCESS);
    for (auto [alpha, beta] : {std::pair{1.0f, 0.0f}, std::pair{2.0f, 1.0f}}) {
      std::vector<float> first;
      for (KernelHandle* h : handles.all()) {
        Tensor out(dims[0], dims[1], dims[2], dims[3]);
        // Known earlier contents, copied before the call, let the blended case be checked element
        // by element.
        out.fillIota(0.25f);
        std::vector<float> prior = out.values();
        ASSERT_EQ(kl_nn_upsample_check(&in.desc, &out.desc), KL_STATUS_SUCCESS);
        ASSERT_EQ(kl_nn_upsample_forward(h, &alpha, &in.desc, in.f(), s, &beta, &out.desc, out.f()),
                  KL_STATUS_SUCCESS);
        for (uint32_t n = 0; n < 2; ++n)
          for (uint32_t c = 0; c < 7; ++c)
            for (uint32_t y = 0; y < out.h(); ++y)
              for (uint32_t x = 0; x < out.w(); ++x) {
                size_t i = out.index(x, y, c, n);
                // Whole-number division finds the source pixel: at factor 3, output columns 3 to 5
                // read input column 1.
                float v = in.at(x / s, y / s, c, n);
                // The case with beta 0 has alpha 1, so the source value is expected unchanged.
                ASSERT_EQ(out.f()[i], beta == 0.0f ? v : alpha * v + beta * prior[i]);
              }
        // The first handle's result becomes the yardstick, and the other handles must match it
        // exactly.
        if (first.empty()) first = out.values();
        EXPECT_EQ(out.values(), first);
      }
    }
  }
  {  // an output smaller than the enlarged input would be overrun: refused
    // Doubling 3 x 3 needs 6 x 6, and this output is one column short. The check is not told the
    // factor and accepts the pair, so the forward has to catch it.
    Tensor in(3, 3, 2, 1), out(5, 6, 2, 1);
    float a = 1, b = 0;
    out.fillValue(-1.0f);
    EXPECT_EQ(kl_nn_upsample_check(&in.desc, &out.desc), KL_STATUS_SUCCESS);
    EXPECT_EQ(
        kl_nn_upsample_forward(handles.one(), &a, &in.desc, in.f(), 2, &b, &out.desc, out.f()),
        KL_STATUS_BAD_PARAM);
    EXPECT_EQ(out.f()[0], -1.0f);
    Tensor other(6, 6, 3, 1);
    EXPECT_EQ(kl_nn_upsample_check(&in.desc, &other.desc), KL_STATUS_BAD_PARAM);
    TensorDesc d64 = in.desc;
    d64.dataType = KL_DATA_FLOAT64;
    EXPECT_EQ(kl_nn_upsample_forward(handles.one(), &a, &d64, in.f(), 2, &b, &out.desc, out.f()),
              KL_STATUS_NOT_SUPPORTED);
    uint32_t rank = 0;
    EXPECT_EQ(kl_nn_upsample_output_shape(&in.desc, 2, &rank, nullptr), KL_STATUS_BAD_PARAM);
    // The rank is filled in although the missing extents array makes the call fail.
    EXPECT_EQ(rank, 4u);
  }
}

}  // namespace
