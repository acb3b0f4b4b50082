// Bilateral-grid shapes and checks; AdaptiveBilateralSliceApply against a double reference.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kl/bilateral.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

// Tests the shape and parameter checks of the slicing functions, then the adaptive slice-and-apply
// kernel on real data. The Slicing test drives a single descriptor through several settings, and
// each check answers for the setting made last, so the order of its calls matters. The second test
// builds its inputs in Abs, sets the grid depth on the descriptor, runs the kernel, and compares
// with a bound, with a reference in double, or with an expected refusal.
TEST(Slicing, ShapesAndChecks) {
  SlicingDesc* d = nullptr;
  ASSERT_EQ(kl_slicing_desc_create(&d), KL_STATUS_SUCCESS);
  Tensor guide(16, 8, 3, 1);
  uint32_t rank = 0, dims[6] = {};
  ASSERT_EQ(kl_slicing_output_shape(d, &guide.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{16, 8, 1, 1}));
  ASSERT_EQ(kl_slicing_desc_set(d, 12, 8, 1.0f, 1.0f, 0, 0, 0), KL_STATUS_SUCCESS);
  Tensor out(16, 8, 12, 1), grid96(4, 4, 96, 1), grid100(4, 4, 100, 1);
  // The descriptor was set with 12 and 8, so the grid needs 12 * 8 = 96 channels; 100 is turned
  // down.
  EXPECT_EQ(kl_slicing_check(d, &guide.desc, &grid96.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_slicing_check(d, &guide.desc, &grid100.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_bilateral_slicing_check(d, &guide.desc, &grid96.desc, &out.desc), KL_STATUS_SUCCESS);
  TensorDesc g3{};
  kl_tensor_desc_set_3d(KL_DATA_FLOAT32, 4, 4, 96, &g3);
  EXPECT_EQ(kl_slicing_check(d, &guide.desc, &g3, &out.desc), KL_STATUS_BAD_PARAM);  // grid rank 3
  EXPECT_EQ(kl_bilateral_slicing_check(d, &guide.desc, &g3, &out.desc),
            KL_STATUS_SUCCESS);  // not tested there
  EXPECT_EQ(kl_bilateral_slicing_check(d, nullptr, &grid96.desc, &out.desc), KL_STATUS_BAD_PARAM);
  Tensor wide(17, 8, 12, 1);
  EXPECT_EQ(kl_slicing_check(d, &guide.desc, &grid96.desc, &wide.desc), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_bilateral_slicing_desc_set(d, 5), KL_STATUS_SUCCESS);
  // The grid accepted a moment ago no longer fits once the descriptor has been set with 5.
  EXPECT_EQ(kl_slicing_check(d, &guide.desc, &grid96.desc, &out.desc), KL_STATUS_BAD_PARAM);

  // Apply: 12 coefficients with a 3-channel input store 9 (3 x 3) without the offset flag and
  // 12 (3 x 4) with it.
  Tensor in(16, 8, 3, 1), outC(16, 8, 3, 1), grid(4, 4, 36, 1);
  ASSERT_EQ(kl_bilateral_slice_apply_desc_set(d, &in.desc, 12, 0), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_bilateral_slice_apply_output_shape(d, &guide.desc, &in.desc, &rank, dims),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(dims[2], 3u);
  EXPECT_EQ(kl_bilateral_slice_apply_check(d, &guide.desc, &grid.desc, &in.desc, &outC.desc),
            KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_bilateral_slice_apply_desc_set(d, &in.desc, 12, 1), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_bilateral_slice_apply_check(d, &guide.desc, &grid.desc, &in.desc, &outC.desc),
            KL_STATUS_SUCCESS);
  // With the offset each output channel takes 3 + 1 coefficients, and 9 does not divide into
  // groups of 4.
  ASSERT_EQ(kl_bilateral_slice_apply_desc_set(d, &in.desc, 9, 1), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_bilateral_slice_apply_check(d, &guide.desc, &grid.desc, &in.desc, &outC.desc),
            KL_STATUS_BAD_PARAM);
  kl_slicing_desc_destroy(d);
}

// Holds one problem: input, output, grid and the per-pixel guide, plus an offset and a scale for
// each grid cell. The grid carries C(C+1) coefficients times gd depth slices as channels. By
// default offset is 0 and scale is 1 / gd, so a guide value g falls at depth g * gd; 0.5 with four
// slices gives 2.
struct Abs {
  uint32_t W, H, C, N, gw, gh, gd;
  Tensor in, out, grid;
  std::vector<float> guide, offset, scale;
  Abs(uint32_t w, uint32_t h, uint32_t c, uint32_t n, uint32_t gw_, uint32_t gh_, uint32_t gd_)
      : W(w),
        H(h),
        C(c),
        N(n),
        gw(gw_),
        gh(gh_),
        gd(gd_),
        in(w, h, c, n),
        out(w, h, c, n),
        grid(gw_, gh_, c * (c + 1) * gd_, n) {
    guide.assign(size_t(W) * H * N, 0.5f);
    offset.assign(size_t(gw) * gh * N, 0.0f);
    scale.assign(size_t(gw) * gh * N, 1.0f / float(gd));
  }
  // The depth in d is set separately by the caller and has to agree with gd, or the kernel refuses
  // the grid.
  KernelStatus run(AdaptiveBilateralSliceApplyDesc* d, KernelHandle* h) {
    return kl_adaptive_bilateral_slice_apply_forward(h, d, &grid.desc, &in.desc, grid.f(),
                                                     guide.data(), offset.data(), scale.data(),
                                                     in.f(), &out.desc, out.f());
  }
  // For each output value, blends every coefficient from 2 x 2 grid cells and two depth slices,
  // then applies that row of C + 1 coefficients to the input pixel.
  std::vector<double> reference() const {
    std::vector<double> r(out.desc.count);
    // The ratios are divided in float and only then widened, so the coordinates start from
    // single-precision steps.
    const double sx = double(float(gw) / float(W)), sy = double(float(gh) / float(H));
    // Clamps only the index; the weights below still use the unclamped position. With W = 7 and gw
    // = 3, x = 0 maps to 0.214 and visits cells -1 and 0 with weights 0.286 and 0.714. Both read
    // cell 0, so the border keeps a total weight of 1.
    auto cl = [](double v, int n) { return v < 0 ? 0 : (v > n - 1 ? n - 1 : int(v)); };
    for (uint32_t b = 0; b < N; ++b)
      for (uint32_t c = 0; c < C; ++c)
        for (uint32_t y = 0; y < H; ++y)
          for (uint32_t x = 0; x < W; ++x) {
            double fx = (x + 0.5) * sx, fy = (y + 0.5) * sy, g = guide[(b * H + y) * W + x],
                   acc = 0;
            for (uint32_t i = 0; i <= C; ++i) {
              double A = 0;
              for (double gx = std::floor(fx - 0.5); gx <= std::floor(fx - 0.5) + 1; ++gx)
                for (double gy = std::floor(fy - 0.5); gy <= std::floor(fy - 0.5) + 1; ++gy) {
                  int gxc = cl(gx, int(gw)), gyc = cl(gy, int(gh));
                  size_t cell = (size_t(b) * gh + gyc) * gw + gxc;
                  double s = scale[cell] > 0.001f ? scale[cell] : 0.001;
                  // Offset and scale belong to the cell, so each of the four neighbours has its
                  // own depth coordinate.
                  double z = (g - offset[cell]) / s;
                  for (double gz = std::floor(z - 0.5); gz <= std::floor(z - 0.5) + 1; ++gz) {
                    int gzc = cl(gz, int(gd));
                    // The 1e-8 under the root makes the depth distance slightly larger than its
                    // true value, so the weights add up to just under 1: exactly on a slice centre
                    // the weight is 1 - 0.0001 = 0.9999.
                    double w = std::max(0.0, 1 - std::fabs(gx + 0.5 - fx)) *
                               std::max(0.0, 1 - std::fabs(gy + 0.5 - fy)) *
                               std::max(0.0, 1 - std::sqrt(1e-8 + (gz + 0.5 - z) * (gz + 0.5 - z)));
                    // Planes run by image, then input index i, then output channel c, with depth
                    // fastest. For C = 3, gd = 4, b = 0, i = 1, c = 1 and gzc = 2 this is (1 * 3 +
                    // 1) * 4 + 2 = 18.
                    size_t p = ((size_t(b) * (C + 1) + i) * C + c) * gd + gzc;
                    A += w * grid.f()[p * gw * gh + size_t(gyc) * gw + gxc];
                  }
                }
              // The last index, i = C, is the constant term and is added without an input value.
              acc += i < C ? A * in.f()[in.index(x, y, i, b)] : A;
            }
            r[out.index(x, y, c, b)] = acc;
          }
    return r;
  }
};

TEST(AdaptiveBilateralSliceApply, MatchesReferenceAndIdentityGrid) {
  AdaptiveBilateralSliceApplyDesc* d = nullptr;
  ASSERT_EQ(kl_adaptive_bilateral_slice_apply_desc_create(&d), KL_STATUS_SUCCESS);
  KernelHandle* h = nullptr;
  kl_handle_create(&h, 1);
  ov::test::Rng rng(31);
  {  // identity coefficients: the input times the visited weights, just under 1 in depth
    Abs a(7, 5, 3, 1, 3, 2, 4);
    ASSERT_EQ(kl_adaptive_bilateral_slice_apply_desc_set(d, 4), KL_STATUS_SUCCESS);
    rng.fill_floats(a.in.f(), a.in.desc.count, 0.1f, 1.0f);
    a.grid.fillValue(0.0f);
    // Sets the planes whose input index equals the output channel, at all four depths and all 3 *
    // 2 = 6 cells. For c = 1 these are planes 16 to 19; the constant terms stay 0.
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t k = 0; k < 6; ++k) a.grid.f()[((c * 3 + c) * 4 + z) * 6 + k] = 1.0f;
    // Depths run from 0.8 to 3.2, so both visited slices lie within 0 to 3 and none is clamped.
    for (size_t i = 0; i < a.guide.size(); ++i) a.guide[i] = rng.uniform(0.2f, 0.8f);
    ASSERT_EQ(a.run(d, h), 0u);
    for (size_t i = 0; i < a.in.desc.count; ++i) {
      EXPECT_LT(a.out.f()[i], a.in.f()[i] * 1.000001f);
      EXPECT_GT(a.out.f()[i], a.in.f()[i] * 0.9999f);
    }
  }
  {  // random grid, guide, offsets and scales (some 0: taken as 0.001)
    Abs a(9, 6, 2, 2, 4, 3, 5);
    ASSERT_EQ(kl_adaptive_bilateral_slice_apply_desc_set(d, 5), KL_STATUS_SUCCESS);
    rng.fill_floats(a.in.f(), a.in.desc.count);
    rng.fill_floats(a.grid.f(), a.grid.desc.count);
    // Values below 0 and above 1 push the depth past the ends of the grid and exercise its
    // clamping.
    for (float& v : a.guide) v = rng.uniform(-0.2f, 1.2f);
    for (float& v : a.offset) v = rng.uniform(-0.1f, 0.1f);
    for (float& v : a.scale) v = rng.uniform(0.1f, 0.4f);
    a.scale[3] = 0.0f;
    a.out.fillValue(5.0f);
    ASSERT_EQ(a.run(d, h), 0u);
    auto want = a.reference();
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(a.out.f()[i], want[i], 1e-4) << i;
    std::vector<float> first = a.out.values();
    // Writing the floor value out by hand must reproduce the result of the zero scale exactly.
    a.scale[3] = 0.001f;
    ASSERT_EQ(a.run(d, h), 0u);
    EXPECT_EQ(a.out.values(), first);
  }
  {  // a grid that does not hold C(C+1)gd planes per image, or other images, is refused
    Abs a(4, 4, 2, 1, 2, 2, 3);
    // The grid was built with 2 * 3 * 3 = 18 planes, but a depth of 4 asks for 24. The run must
    // fail and leave the 5.0 fill in place.
    ASSERT_EQ(kl_adaptive_bilateral_slice_apply_desc_set(d, 4), KL_STATUS_SUCCESS);
    a.out.fillValue(5.0f);
    EXPECT_EQ(a.run(d, h), 7u);
    EXPECT_EQ(a.out.f()[0], 5.0f);
    ASSERT_EQ(kl_adaptive_bilateral_slice_apply_desc_set(d, 3), KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_adaptive_bilateral_slice_apply_check(&a.grid.desc, &a.in.desc, &a.out.desc),
              KL_STATUS_SUCCESS);
    Tensor other(4, 4, 3, 1);
    EXPECT_EQ(kl_adaptive_bilateral_slice_apply_check(&a.grid.desc, &a.in.desc, &other.desc),
              KL_STATUS_BAD_PARAM);
    uint32_t rank = 0, dims[6] = {};
    ASSERT_EQ(kl_adaptive_bilateral_slice_apply_output_shape(d, &a.in.desc, &rank, dims),
              KL_STATUS_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{4, 4, 2, 1}));
    EXPECT_EQ(
        kl_adaptive_bilateral_slice_apply_forward_check(h, d, nullptr, &a.in.desc, &a.out.desc),
        KL_STATUS_BAD_PARAM);
  }
  kl_adaptive_bilateral_slice_apply_desc_destroy(d);
  kl_handle_destroy(h);
}

}  // namespace
