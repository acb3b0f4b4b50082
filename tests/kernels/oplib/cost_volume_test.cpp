// BTCostVolume: shapes, the worked examples, and a direct per-cell reference of the costs and
// the 3 x 3 aggregation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kl/cost_volume.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

// Owns one descriptor and one handle for the length of a test. A test sets the descriptor, then
// calls shape or run, and may set it again between runs, since both read the settings current at
// the call.
struct Cv {
  BTCostVolumeDesc* d = nullptr;
  KernelHandle* h = nullptr;
  Cv() {
    kl_bt_cost_volume_desc_create(&d);
    kl_handle_create(&h, 1);
  }
  ~Cv() {
    kl_bt_cost_volume_desc_destroy(d);
    kl_handle_destroy(h);
  }
  // Returns the extents as w, h, c, n. The expectation does not stop the test, so a refused query
  // is recorded as a failure and the call still returns.
  std::vector<uint32_t> shape(const Tensor& in) {
    uint32_t rank = 0, dims[6] = {};
    EXPECT_EQ(kl_bt_cost_volume_output_shape(d, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
    return {dims[0], dims[1], dims[2], dims[3]};
  }
  // Goes through the calls in the order they depend on each other: shape, check, workspace size,
  // forward. The left image's descriptor describes both images, so l and r must have the same
  // extents.
  std::vector<float> run(Tensor& l, Tensor& r) {
    auto s = shape(l);
    Tensor out(s[0], s[1], s[2], s[3]);
    EXPECT_EQ(kl_bt_cost_volume_check(d, &l.desc, &out.desc), KL_STATUS_SUCCESS);
    uint32_t bytes = 0;
    EXPECT_EQ(kl_bt_cost_volume_workspace_size(h, &l.desc, &out.desc, d, &bytes),
              KL_STATUS_SUCCESS);
    ov::test::GuardedBuffer ws(bytes);
    // With a = 1 and b = 0 the returned values are the costs themselves.
    float a = 1, b = 0;
    EXPECT_EQ(kl_bt_cost_volume_forward(h, &a, &l.desc, l.f(), r.f(), d, bytes, ws.data(), &b,
                                        &out.desc, out.f()),
              KL_STATUS_SUCCESS);
    return out.values();
  }
};

// Grey image, clipped Sobel, BT costs per grid cell, then the 3 x 3 sum with repeated borders.
std::vector<float> reference(const Tensor& L, const Tensor& R, int minD, int D, int sw_, int sh_,
                             bool acc, float sobelW, float imageW) {
  const int W = int(L.w()), H = int(L.h()), C = int(L.c());
  // Rounded up, so a partial cell at the right or bottom counts: 13 x 7 with steps of 2 gives 7 x
  // 4 cells.
  const int Wo = (W + sw_ - 1) / sw_, Ho = (H + sh_ - 1) / sh_;
  std::vector<float> out;
  for (uint32_t n = 0; n < L.n(); ++n) {
    // Builds the integer grey image of batch n. Three-channel pixels are read interleaved, with
    // the channel index moving fastest.
    auto grey = [&](const Tensor& t) {
      std::vector<int> g(size_t(W) * H);
      const float* p = t.f() + size_t(n) * W * H * C;
      for (int i = 0; i < W * H; ++i) {
        // The weighted sum is formed in double and narrowed to float before it is truncated. That
        // order can decide the result when a sum lies right next to a whole number.
        double v =
            C == 1 ? p[i]
                   : double(float(0.114 * p[3 * i] + 0.587 * p[3 * i + 1] + 0.299 * p[3 * i + 2]));
        // Values are clamped to 0..255 first and truncated after: -20 becomes 0, 280 becomes 255
        // and 21.85 becomes 21.
        g[i] = v < 0 ? 0 : (v > 255 ? 255 : int(v));
      }
      return g;
    };
    auto gl = grey(L), gr = grey(R);
    // Horizontal gradient of row Y with row weights 1, 2, 1. Rows above the top and below the
    // bottom are replaced by Y itself, so an image of one row works too. The first and last
    // columns keep 63, the value of a zero gradient.
    auto sobel = [&](const std::vector<int>& g, int Y) {
      std::vector<int> s(W, 63);
      int Ya = Y == 0 ? 0 : Y - 1, Yb = Y == H - 1 ? Y : Y + 1;
      for (int x = 1; x < W - 1; ++x) {
        int v = 2 * (g[Y * W + x + 1] - g[Y * W + x - 1]) + g[Ya * W + x + 1] - g[Ya * W + x - 1] +
                g[Yb * W + x + 1] - g[Yb * W + x - 1];
        // Clipping to -63..63 and adding 63 puts the result in 0..126, which is why 126 serves
        // below as the cost of a missing pixel.
        s[x] = std::min(std::max(v, -63), 63) + 63;
      }
      return s;
    };
    // Each pixel is measured against the range spanned by the other one and its halfway points to
    // both neighbours. The smaller of the two distances counts, and a pixel within the range costs
    // 0.
    auto bt = [&](const std::vector<int>& u, const std::vector<int>& v, int x, int xr) {
      auto mm = [&](const std::vector<int>& a, int i, int& lo, int& hi) {
        // For neighbours 10, 20, 30 the halfway values are 15 and 25, so the range is 15..25. At
        // an edge the missing side falls back to the pixel itself.
        int c = a[i], l = i > 0 ? (c + a[i - 1]) >> 1 : c, r = i + 1 < W ? (c + a[i + 1]) >> 1 : c;
        lo = std::min({c, l, r}), hi = std::max({c, l, r});
      };
      int umin, umax, vmin, vmax;
      mm(u, x, umin, umax);
      mm(v, xr, vmin, vmax);
      return std::min(std::max({0, v[xr] - umax, umin - v[xr]}),
                      std::max({0, u[x] - vmax, vmin - u[x]}));
    };
    // cost[k][xs][d]
    std::vector<int> cost(size_t(Ho) * Wo * D, 0);
    for (int k = 0; k < Ho; ++k) {
      // A cell row is represented by its first image row; the rows up to the next multiple of sh_
      // contribute through the gradient's neighbours at most.
      int Y = k * sh_;
      auto sl = sobel(gl, Y), sr = sobel(gr, Y);
      std::vector<int> rl(gl.begin() + Y * W, gl.begin() + Y * W + W),
          rr(gr.begin() + Y * W, gr.begin() + Y * W + W);
      // The gradient pass has to come before the grey pass, because the cell is truncated after
      // each addition.
      for (int pass = 0; pass < 2; ++pass)
        for (int x = 0; x < W; x += acc ? 1 : sw_)
          for (int d = 0; d < D; ++d) {
            // A positive disparity looks to the left in the right image, a negative minD to the
            // right: x = 0 with minD -2 and d = 0 reads column 2.
            int xr = x - (minD + d);
            float w = pass == 0 ? sobelW : imageW;
            // A column outside the image costs the top of the pass's range instead of being
            // skipped, so cells near the edge still receive a value.
            float c = xr < 0 || xr >= W ? (pass == 0 ? 126.0f : 255.0f)
                                        : float(pass == 0 ? bt(sl, sr, x, xr) : bt(rl, rr, x, xr));
            // With acc set, all columns of a cell add up here; without it x moves by sw_ and one
            // column per pass lands in the cell.
            int& cell = cost[(size_t(k) * Wo + x / sw_) * D + d];
            // The fraction is dropped at each step: a cell of 7 plus a grey cost of 10 at weight
            // 0.25 is 9.5 and is stored as 9.
            cell = int(float(cell) + c * w);
          }
    }
    for (int d = 0; d < D; ++d)
      for (int y = 0; y < Ho; ++y)
        for (int x = 0; x < Wo; ++x) {
          int s = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              // Clamping repeats the border cells, so nine terms are summed even for a grid one
              // cell wide or high.
              int yy = std::min(std::max(y + dy, 0), Ho - 1),
                  xx = std::min(std::max(x + dx, 0), Wo - 1);
              s += cost[(size_t(yy) * Wo + xx) * D + d];
            }
          // Pushed with x fastest, then y, disparity and batch, to match the output tensor. The
          // sum is narrowed to 16 bits before it becomes a float.
          out.push_back(float(int16_t(s)));
        }
  }
  return out;
}

TEST(BtCostVolume, ShapesAndWorkedExamples) {
  Cv cv;
  Tensor img(32, 8, 1, 1);
  ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 16, 1, 1, 0, 0), KL_STATUS_SUCCESS);
  EXPECT_EQ(cv.shape(img), (std::vector<uint32_t>{32, 8, 16, 1}));
  // Steps of 4 and 2 divide the 32 x 8 extent into 8 x 4 cells; the 16 disparities stay as
  // channels.
  ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 16, 4, 2, 0, 0), KL_STATUS_SUCCESS);
  EXPECT_EQ(cv.shape(img), (std::vector<uint32_t>{8, 4, 16, 1}));
  // An unknown type is refused by the setter itself, unlike a zero count or step, which the shape
  // query refuses.
  EXPECT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 16, 4, 2, 0, 3), KL_STATUS_BAD_PARAM);
  {  // identical images: every cost at d = 0 is 0
    ov::test::Rng rng(1);
    ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 4, 1, 1, 0, 2), KL_STATUS_SUCCESS);
    Tensor l(11, 6, 1, 1);
    for (uint32_t i = 0; i < l.desc.count; ++i) l.f()[i] = float(rng.next() % 256);
    auto out = cv.run(l, l);
    // Disparity is the channel, so the first 11 * 6 values are the whole plane d = 0. The planes
    // after it compare different columns and may well cost more.
    for (size_t i = 0; i < 11 * 6; ++i) EXPECT_EQ(out[i], 0.0f) << i;
  }
  {  // image only: uniform images 10 apart cost 9 x 10 at d = 0
    ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 2, 1, 1, 0, 1), KL_STATUS_SUCCESS);
    Tensor l(6, 5, 1, 1), r(6, 5, 1, 1);
    l.fillValue(40.0f);
    r.fillValue(50.0f);
    auto out = cv.run(l, r);
    // Just the 30 values of d = 0 are tested; at d = 1 column 0 has no partner and takes the
    // out-of-range cost.
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(out[i], 90.0f);
  }
  {  // three channels (10, 20, 30) give grey 21 (21.85 truncated)
    ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 1, 1, 1, 0, 1), KL_STATUS_SUCCESS);
    Tensor l(4, 3, 3, 1), r(4, 3, 3, 1);
    for (uint32_t i = 0; i < 12; ++i)
      l.f()[3 * i] = 10, l.f()[3 * i + 1] = 20, l.f()[3 * i + 2] = 30;
    r.fillValue(0.0f);
    auto out = cv.run(l, r);
    // The right image is all 0, so a cell costs 21 and the 3 x 3 sum is 9 * 21.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(out[i], 9.0f * 21);
  }
}

TEST(BtCostVolume, MatchesDirectReference) {
  ov::test::Rng rng(12);
  struct Case {
    uint32_t w, h, c, n;
    int32_t minD;
    uint32_t D, sw, sh, acc, type;
  };
  // The rows include a negative minD, three channels with two batches, accumulation over steps of
  // 3, steps that do not divide the extent, a single row and a single column.
  const Case cases[] = {{17, 9, 1, 1, 0, 8, 1, 1, 0, 0}, {13, 7, 3, 2, -2, 5, 2, 2, 0, 2},
                        {20, 5, 1, 1, 3, 6, 3, 1, 1, 2}, {9, 10, 1, 1, 0, 3, 4, 3, 0, 1},
                        {5, 1, 1, 1, 1, 2, 1, 1, 0, 2},  {1, 4, 1, 1, 0, 2, 1, 2, 1, 0}};
  for (const Case& c : cases) {
    Cv cv;
    ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, c.minD, c.D, c.sw, c.sh, c.acc, c.type),
              KL_STATUS_SUCCESS);
    Tensor l(c.w, c.h, c.c, c.n), r(c.w, c.h, c.c, c.n);
    for (uint32_t i = 0; i < l.desc.count; ++i) {
      // The range reaches past 0..255 on both ends so that the grey clamp is exercised.
      l.f()[i] = rng.uniform(-20.0f, 280.0f);
      r.f()[i] = rng.uniform(-20.0f, 280.0f);
    }
    // Type 0 uses the gradient alone, type 1 the grey image alone, and type 2 the gradient in full
    // plus a quarter of the grey cost.
    const float sobelW = c.type == 1 ? 0.0f : 1.0f,
                imageW = c.type == 0 ? 0.0f : (c.type == 1 ? 1.0f : 0.25f);
    auto want = reference(l, r, c.minD, int(c.D), int(c.sw), int(c.sh), c.acc != 0, sobelW, imageW);
    // Compared exactly, without tolerance: costs are whole numbers, so a truncation done at
    // another step would show up as a difference.
    EXPECT_EQ(cv.run(l, r), want) << c.w << "x" << c.h << " type " << c.type;
  }
}

TEST(BtCostVolume, Refusals) {
  Cv cv;
  Tensor two(8, 4, 2, 1), img(8, 4, 1, 1), out(8, 4, 4, 1), wrong(8, 4, 5, 1);
  ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 4, 1, 1, 0, 0), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_bt_cost_volume_check(cv.d, &two.desc, &out.desc), KL_STATUS_BAD_PARAM);
  TensorDesc d64 = img.desc;
  d64.dataType = KL_DATA_FLOAT64;
  // The check does not look at the element type; the forward below is where 64-bit input is turned
  // down.
  EXPECT_EQ(kl_bt_cost_volume_check(cv.d, &d64, &out.desc), KL_STATUS_SUCCESS);
  std::vector<uint8_t> ws(1 << 16);
  float a = 1, b = 0;
  out.fillValue(-3.0f);
  EXPECT_EQ(kl_bt_cost_volume_forward(cv.h, &a, &d64, img.f(), img.f(), cv.d, 0, ws.data(), &b,
                                      &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_bt_cost_volume_forward(cv.h, &a, &img.desc, img.f(), img.f(), cv.d, 0, ws.data(), &b,
                                      &wrong.desc, wrong.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(out.f()[0], -3.0f);
  uint32_t rank = 0, dims[6] = {};
  // Zero disparities, a zero column step and a zero row step pass the setter and fail at the shape
  // query. A zero step would be a divisor in the cell count.
  for (auto [D, sw, sh] :
       {std::tuple{0u, 1u, 1u}, std::tuple{4u, 0u, 1u}, std::tuple{4u, 1u, 0u}}) {
    ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, D, sw, sh, 0, 0), KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_bt_cost_volume_output_shape(cv.d, &img.desc, &rank, dims), KL_STATUS_BAD_PARAM);
  }
  uint32_t bytes = 0;
  ASSERT_EQ(kl_bt_cost_volume_desc_set(cv.d, 0, 16, 1, 1, 0, 0), KL_STATUS_SUCCESS);
  Tensor i32(32, 8, 1, 1), o32(32, 8, 16, 1);
  ASSERT_EQ(kl_bt_cost_volume_workspace_size(cv.h, &i32.desc, &o32.desc, cv.d, &bytes),
            KL_STATUS_SUCCESS);
  // Pins the exact size, 52416 bytes for this setting, so a change to the operator's workspace
  // layout has to be matched here.
  EXPECT_EQ(bytes, 32u * (16 + 20) + 1024 + 2 * (32 * 16 * (8 + 6) + 16 * 34 * 33));
}

}  // namespace
