// Correlation operators: shapes, checks and forwards against a direct reference of the
// displacement search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kl/correlation_ops.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

// Direct 2-D (oneD false) or width-only search, with zero padding.
std::vector<double> reference(const Tensor& a, const Tensor& b, bool oneD, int pad, int k, int s1,
                              int s2, int md, int sd, int padShift, int type, int outW, int outH,
                              int outC) {
  // r is the number of displacement steps on either side: md 4 with s2 2 gives r = 2, so 5
  // positions along an axis and 25 channels in 2-D.
  const int W = int(a.w()), H = int(a.h()), C = int(a.c()), kr = (k - 1) / 2, r = md / s2;
  // The width-only search takes its left pad as pad - padShift and its top pad as half the kernel,
  // so pad itself has no effect on rows there: the window of row y is centred on input row y * s1.
  const int padL = oneD ? pad - padShift : pad, padT = oneD ? kr : pad;
  // Takes coordinates in the padded image and maps them back by the left and top pads. A position
  // outside the input reads 0, so under type 1 a window that hangs over the edge still adds the
  // absolute value of the other image.
  auto at = [&](const Tensor& t, int n, int c, int py, int px) -> double {
    int y = py - padT, x = px - padL;
    if (y < 0 || y >= H || x < 0 || x >= W) return 0.0;
    return t.f()[t.index(uint32_t(x), uint32_t(y), uint32_t(c), uint32_t(n))];
  };
  // Filled with x fastest, then y, displacement and batch. The tests compare it with the
  // operator's output by plain linear index, so this loop order has to stay that of the tensor
  // layout.
  std::vector<double> out;
  for (uint32_t n = 0; n < a.n(); ++n)
    for (int d = 0; d < outC; ++d)
      for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
          // di and dj are the vertical and horizontal displacements in pixels; di stays 0 in the
          // width-only search.
          int di = 0, dj;
          if (oneD) {
            // Channel 0 is displacement 0 when sd is 1 and -r otherwise. With r = 2, sd 1 covers
            // 0..2, sd 0 covers -2..2, and sd -1 covers -2..0 because outC ends the loop after
            // three channels.
            dj = (d + (sd == 1 ? 0 : -r)) * s2;
          } else {
            // The channel number is split row-major over the displacement grid. For r = 1, channel
            // 5 gives di = 5 / 3 - 1 = 0 and dj = 5 % 3 - 1 = 1, both then scaled by s2.
            di = (d / (2 * r + 1) - r) * s2;
            dj = (d % (2 * r + 1) - r) * s2;
          }
          // Windows start md inside the padded image so that a displacement of -r * s2, which is
          // at least -md, still begins at coordinate 0 or later. The width-only search needs no
          // such margin for rows.
          int y0 = oneD ? y * s1 : md + y * s1, x0 = md + x * s1;
          double s = 0;
          for (int wy = 0; wy < k; ++wy)
            for (int wx = 0; wx < k; ++wx)
              for (int c = 0; c < C; ++c) {
                // The window on a stays put; the one on b moves by the displacement.
                double p = at(a, int(n), c, y0 + wy, x0 + wx);
                double q = at(b, int(n), c, y0 + wy + di, x0 + wx + dj);
                s += type == 0 ? p * q : std::fabs(p - q);
              }
          // The mean runs over the full window and all channels, zero-padded samples included, so
          // windows at the edge are not renormalised.
          out.push_back(s / (k * k * C));
        }
  return out;
}

// One descriptor is reconfigured throughout. The setter accepts values that are refused later,
// such as kernel 0 or type 2, so the refusals are looked for in the shape query and the forward.
TEST(Correlation, ShapesAndForwardAgainstDirectSearch) {
  KernelHandle* h = nullptr;
  ASSERT_EQ(kl_handle_create(&h, 1), KL_STATUS_SUCCESS);
  CorrelationDesc* d = nullptr;
  ASSERT_EQ(kl_correlation_desc_create(&d), KL_STATUS_SUCCESS);
  Tensor in(8, 8, 4, 1);
  uint32_t rank = 0, dims[6] = {};
  ASSERT_EQ(kl_correlation_output_shape(d, &in.desc, &rank, dims), KL_STATUS_SUCCESS);  // defaults
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{6, 6, 9, 1}));
  // Arguments after the descriptor are pad, kernel, s1, s2, md and type. Pad 1 makes up for the
  // margin md 1, so the 8 x 8 extent is kept, with 3 x 3 displacements as 9 channels.
  ASSERT_EQ(kl_correlation_desc_set(d, 1, 1, 1, 1, 1, 0), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_correlation_output_shape(d, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{8, 8, 9, 1}));
  // md 4 in steps of 2 leaves two steps each way, hence 5 x 5 = 25 channels.
  ASSERT_EQ(kl_correlation_desc_set(d, 1, 1, 1, 2, 4, 0), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_correlation_output_shape(d, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(dims[2], 25u);
  ASSERT_EQ(kl_correlation_desc_set(d, 0, 3, 1, 1, 3, 0), KL_STATUS_SUCCESS);  // 8 <= 2 * (3 + 1)
  EXPECT_EQ(kl_correlation_output_shape(d, &in.desc, &rank, dims), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_correlation_desc_set(d, 0, 0, 1, 1, 1, 0),
            KL_STATUS_SUCCESS);  // kernel 0 would divide by 0
  EXPECT_EQ(kl_correlation_output_shape(d, &in.desc, &rank, dims), KL_STATUS_BAD_PARAM);

  ov::test::Rng rng(13);
  struct Case {
    uint32_t w, h, c, n, pad, k, s1, s2, md, type;
  };
  // The first case has no pad and its displaced windows stay within the image. The others bring in
  // padding, two batches, s1 of 2 and 3, and in the third row s2 = 2. Types 0 and 1 get two rows
  // apiece.
  const Case cases[] = {{8, 8, 4, 1, 0, 1, 1, 1, 1, 0},
                        {9, 7, 3, 2, 2, 3, 2, 1, 2, 0},
                        {10, 12, 5, 1, 1, 3, 1, 2, 4, 1},
                        {7, 7, 2, 2, 3, 1, 3, 1, 3, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(kl_correlation_desc_set(d, c.pad, c.k, c.s1, c.s2, c.md, c.type), KL_STATUS_SUCCESS);
    Tensor a(c.w, c.h, c.c, c.n), b(c.w, c.h, c.c, c.n);
    rng.fill_floats(a.f(), a.desc.count);
    rng.fill_floats(b.f(), b.desc.count);
    ASSERT_EQ(kl_correlation_output_shape(d, &a.desc, &rank, dims), KL_STATUS_SUCCESS);
    Tensor out(dims[0], dims[1], dims[2], dims[3]);
    uint32_t bytes = 0;
    ASSERT_EQ(kl_correlation_workspace_size(h, &a.desc, &out.desc, d, &bytes), KL_STATUS_SUCCESS);
    ov::test::GuardedBuffer ws(bytes);
    // The prior value 2 makes the beta term visible: the expected output is 1.5 * cost + 0.5 * 2,
    // which is the + 1.0 in the comparison below.
    out.fillValue(2.0f);
    float alpha = 1.5f, beta = 0.5f;
    ASSERT_EQ(kl_correlation_forward(h, &alpha, &a.desc, a.f(), b.f(), d, bytes, ws.data(), &beta,
                                     &out.desc, out.f()),
              KL_STATUS_SUCCESS);
    // The sd and padShift arguments are 0 here because the 2-D branch does not read them.
    auto want = reference(a, b, false, int(c.pad), int(c.k), int(c.s1), int(c.s2), int(c.md), 0, 0,
                          int(c.type), int(dims[0]), int(dims[1]), int(dims[2]));
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(out.f()[i], 1.5 * want[i] + 1.0, 1e-5) << i;
    // Too little workspace, an output of other extents, an unknown type: refused unwritten.
    out.fillValue(2.0f);
    // Four bytes less than the queried size, one float short, is already refused.
    EXPECT_EQ(kl_correlation_forward(h, &alpha, &a.desc, a.f(), b.f(), d, bytes - 4, ws.data(),
                                     &beta, &out.desc, out.f()),
              KL_STATUS_BAD_PARAM);
    Tensor wrong(dims[0] + 1, dims[1], dims[2], dims[3]);
    EXPECT_EQ(kl_correlation_forward(h, &alpha, &a.desc, a.f(), b.f(), d, bytes, ws.data(), &beta,
                                     &wrong.desc, wrong.f()),
              KL_STATUS_BAD_PARAM);
    // Type 2 passes the setter and is turned down by the forward, with a different status from the
    // one for bad extents.
    ASSERT_EQ(kl_correlation_desc_set(d, c.pad, c.k, c.s1, c.s2, c.md, 2), KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_correlation_forward(h, &alpha, &a.desc, a.f(), b.f(), d, bytes, ws.data(), &beta,
                                     &out.desc, out.f()),
              KL_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(out.f()[0], 2.0f);
    TensorDesc d64 = a.desc;
    d64.dataType = KL_DATA_FLOAT64;
    // For 64-bit input the size query reports that nothing was computed, which is a status of its
    // own, distinct from the forward's refusal.
    EXPECT_EQ(kl_correlation_workspace_size(h, &d64, &out.desc, d, &bytes), KL_STATUS_NOT_COMPUTED);
    EXPECT_EQ(kl_correlation_forward(h, &alpha, &d64, a.f(), b.f(), d, bytes, ws.data(), &beta,
                                     &out.desc, out.f()),
              KL_STATUS_NOT_SUPPORTED);
  }
  kl_correlation_desc_destroy(d);
  EXPECT_EQ(kl_correlation_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
  kl_handle_destroy(h);
}

// Covers the width-only operator: channel counts per sd, refused parameters, then forwards on
// handles created with 1 and 3, both held to the same reference.
TEST(Correlation1d, ChecksShapesAndForward) {
  KernelHandle* h1 = nullptr;
  KernelHandle* h3 = nullptr;
  ASSERT_EQ(kl_handle_create(&h1, 1), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_handle_create(&h3, 3), KL_STATUS_SUCCESS);
  Correlation1dDesc* d = nullptr;
  ASSERT_EQ(kl_correlation1d_desc_create(&d), KL_STATUS_SUCCESS);
  Tensor in(12, 5, 3, 2);
  uint32_t rank = 0, dims[6] = {};
  struct Shape {
    uint32_t md, s2;
    int32_t sd;
    uint32_t channels;
  };
  // The channel count is 2 * (md / s2) + 1 for sd 0 and md / s2 + 1 for sd 1 or -1. So md 3 gives
  // 7 or 4, and md 4 with s2 2 gives 5.
  for (Shape s : {Shape{3, 1, 1, 4}, Shape{3, 1, 0, 7}, Shape{3, 1, -1, 4}, Shape{4, 2, 0, 5}}) {
    ASSERT_EQ(kl_correlation1d_desc_set(d, 3, 1, 1, s.s2, s.md, s.sd, 0, 0, 0), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_correlation1d_output_shape(d, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
    EXPECT_EQ(dims[2], s.channels);
  }
  // Uses the extents left in dims by the last shape of the loop above.
  Tensor out(dims[0], dims[1], dims[2], dims[3]);
  struct Bad {
    uint32_t k, s1, s2, md;
    int32_t sd;
    uint32_t type;
  };
  // Each row departs from k 1, s1 1, s2 1, md 2, sd 0, type 0 in one field: an even kernel, a zero
  // s1, s2 or md, an sd outside -1..1, and an unknown type.
  for (Bad b : {Bad{2, 1, 1, 2, 0, 0}, Bad{1, 0, 1, 2, 0, 0}, Bad{1, 1, 0, 2, 0, 0},
                Bad{1, 1, 1, 0, 0, 0}, Bad{1, 1, 1, 2, 2, 0}, Bad{1, 1, 1, 2, 0, 2}}) {
    ASSERT_EQ(kl_correlation1d_desc_set(d, 2, b.k, b.s1, b.s2, b.md, b.sd, 0, 0, b.type),
              KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_correlation1d_check(d, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  }
  // pad_shift beyond the pad would make a negative left pad: no shape.
  ASSERT_EQ(kl_correlation1d_desc_set(d, 1, 1, 1, 1, 2, 0, 2, 0, 0), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_correlation1d_output_shape(d, &in.desc, &rank, dims), KL_STATUS_BAD_PARAM);

  ov::test::Rng rng(17);
  struct Case {
    uint32_t pad, k, s1, s2, md, padShift;
    int32_t sd;
    uint32_t type;
  };
  // The second and fourth rows use a pad shift, which lowers the left pad from 2 to 1 and from 4
  // to 2. The three values of sd all occur.
  for (Case c : {Case{2, 1, 1, 1, 2, 0, 1, 0}, Case{2, 1, 1, 1, 2, 1, -1, 0},
                 Case{3, 3, 2, 1, 2, 0, 0, 1}, Case{4, 3, 1, 2, 4, 2, 0, 0}}) {
    ASSERT_EQ(
        kl_correlation1d_desc_set(d, c.pad, c.k, c.s1, c.s2, c.md, c.sd, c.padShift, 0, c.type),
        KL_STATUS_SUCCESS);
    Tensor a(12, 5, 3, 2), b(12, 5, 3, 2);
    rng.fill_floats(a.f(), a.desc.count);
    rng.fill_floats(b.f(), b.desc.count);
    ASSERT_EQ(kl_correlation1d_output_shape(d, &a.desc, &rank, dims), KL_STATUS_SUCCESS);
    // Computed once per case, outside the handle loop, so both handles are compared with the same
    // numbers.
    auto want = reference(a, b, true, int(c.pad), int(c.k), int(c.s1), int(c.s2), int(c.md), c.sd,
                          int(c.padShift), int(c.type), int(dims[0]), int(dims[1]), int(dims[2]));
    for (KernelHandle* h : {h1, h3}) {
      Tensor o(dims[0], dims[1], dims[2], dims[3]);
      ASSERT_EQ(kl_correlation1d_check(d, &a.desc, &o.desc), KL_STATUS_SUCCESS);
      uint32_t bytes = 0;
      ASSERT_EQ(kl_correlation1d_workspace_size(h, &a.desc, &o.desc, d, &bytes), KL_STATUS_SUCCESS);
      ov::test::GuardedBuffer ws(bytes);
      // Alpha 1 and beta 0 leave the bare cost, so the comparison needs no scale or offset.
      float alpha = 1, beta = 0;
      ASSERT_EQ(kl_correlation1d_forward(h, &alpha, &a.desc, a.f(), b.f(), d, bytes, ws.data(),
                                         &beta, &o.desc, o.f()),
                KL_STATUS_SUCCESS);
      for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(o.f()[i], want[i], 1e-5) << i;
    }
  }
  kl_correlation1d_desc_destroy(d);
  kl_handle_destroy(h1);
  kl_handle_destroy(h3);
}

TEST(Correlation2d, ShapeAndCheck) {
  // The filter's channels are divided by the input's: 6 / 2 = 3 output channels, and each side
  // gives 5 - 3 + 1 = 3. f5 fails because 5 is not a multiple of 2, big because it is 6 wide
  // against an input of 5.
  Tensor in(5, 5, 2, 1), filter(3, 3, 6, 1), out(3, 3, 3, 1), f5(3, 3, 5, 1), big(6, 3, 6, 1);
  uint32_t rank = 0, dims[6] = {};
  ASSERT_EQ(kl_correlation2d_output_shape(&in.desc, &filter.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{3, 3, 3, 1}));
  EXPECT_EQ(kl_correlation2d_output_shape(&in.desc, &f5.desc, &rank, dims), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_correlation2d_output_shape(&in.desc, &big.desc, &rank, dims), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_correlation2d_check(&in.desc, &filter.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_correlation2d_check(&in.desc, &f5.desc, &out.desc), KL_STATUS_BAD_PARAM);
  // A height of 2 where 3 is expected shows that the check compares extents and not just rank.
  Tensor out2(3, 2, 3, 1);
  EXPECT_EQ(kl_correlation2d_check(&in.desc, &filter.desc, &out2.desc), KL_STATUS_BAD_PARAM);
}

}  // namespace
