// PriorBox list building, box generation and checks; RpnProposal shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kl/prior_box.h"
#include "oplib_test.h"

namespace {

// Owns a descriptor and a one-thread handle for the length of a test. A test sets the descriptor
// first; the helpers then derive the output shape from it, because the number of boxes per cell
// depends on the ratio list.
struct PB {
  PriorBoxDesc* d = nullptr;
  KernelHandle* handle = nullptr;
  PB() {
    kl_prior_box_desc_create(&d);
    kl_handle_create(&handle, 1);
  }
  ~PB() {
    kl_prior_box_desc_destroy(d);
    kl_handle_destroy(handle);
  }
  // Recovers the number of boxes per cell from the output shape. The first extent is 4 coordinates
  // times boxes times cells, so 20 on a 1 x 1 grid means 5 boxes.
  uint32_t A(uint32_t wl = 1, uint32_t hl = 1) {
    TensorDesc f{}, im{};
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, wl, hl, 1, 1, &f);
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 10, 10, 1, 1, &im);
    uint32_t rank = 0, dims[6] = {};
    EXPECT_EQ(kl_prior_box_output_shape(d, &f, &im, &rank, dims), KL_STATUS_SUCCESS);
    EXPECT_EQ(rank, 3u);
    return dims[0] / (4 * wl * hl);
  }
  // Boxes and variances of a (wl, hl) grid over a (wi, hi) image.
  std::vector<float> run(uint32_t wl, uint32_t hl, uint32_t wi, uint32_t hi,
                         KernelStatus want = 0) {
    // Only the tensor records of the feature map and the image are needed: the forward call takes
    // no data pointer for either, since boxes follow from the extents.
    TensorDesc f{}, im{}, out{};
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, wl, hl, 8, 1, &f);
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, wi, hi, 3, 1, &im);
    uint32_t rank = 0, dims[6] = {};
    EXPECT_EQ(kl_prior_box_output_shape(d, &f, &im, &rank, dims), KL_STATUS_SUCCESS);
    kl_tensor_desc_set_3d(KL_DATA_FLOAT32, dims[0], dims[1], dims[2], &out);
    // The same status is expected from the check and the forward, so the two must agree on what
    // they accept.
    EXPECT_EQ(kl_prior_box_check(d, &f, &im, &out), want);
    // Sized to exactly the bytes of the output record. The result is copied out below because this
    // buffer ends with the call.
    ov::test::GuardedBuffer buf(out.bytes);
    float a = 1, b = 0;
    EXPECT_EQ(kl_prior_box_forward(handle, d, &a, &f, &im, &b, &out, buf.data()), want);
    const float* p = buf.as<float>();
    return std::vector<float>(p, p + out.count);
  }
};

TEST(PriorBox, SetBuildsTheRatioListAndVariances) {
  const float r23[] = {2, 3}, r2half[] = {2, 0.5f}, r1[] = {1}, r22[] = {2, 2}, r0[] = {0};
  const float v4[] = {0.1f, 0.1f, 0.2f, 0.2f}, vneg[] = {0.1f, -0.1f, 0.2f, 0.2f};
  const float nan = std::nanf("");
  const float vnan[] = {nan};
  struct Case {
    float min, max;
    const float* r;
    int32_t rn;
    const float* v;
    int32_t vn;
    uint8_t flip;
    KernelStatus want;
    uint32_t A;
  };
  // An accepted row yields one box for the leading ratio 1, one per listed ratio, another per
  // ratio when flip is set, and one more when max exceeds min. Ratios 2 and 3 with flip and max 60
  // over min 30 give 1 + 2 + 2 + 1 = 6. Rows expecting 7 are refused and leave their last number
  // unused.
  const Case cases[] = {
      {30, 0, r23, 2, v4, 4, 1, 0, 5},        // (1, 2, 1/2, 3, 1/3)
      {30, 60, r23, 2, v4, 4, 1, 0, 6},       // plus the sqrt(min*max) square
      {30, 20, r23, 2, v4, 4, 1, 0, 5},       // max below min: no second square
      {30, 60, r23, 2, nullptr, 0, 0, 0, 4},  // no flip; variance 0.1
      {30, 0, nullptr, 0, v4, 1, 1, 0, 1},   {30, 0, r2half, 2, v4, 4, 1, 7, 0},  // 0.5 repeats 1/2
      {30, 0, r1, 1, v4, 4, 0, 7, 0},  // 1.0 repeats the leading entry
      {30, 0, r22, 2, v4, 4, 0, 7, 0},       {30, 0, r23, 2, v4, 2, 1, 7, 0},  // two variances
      {30, 0, r23, 2, vneg, 4, 1, 7, 0},     {30, 0, r23, 2, vnan, 1, 1, 7, 0},
      {30, 0, r0, 1, v4, 4, 1, 7, 0},  // a zero ratio has no finite box
      {30, 0, r23, -1, v4, 4, 1, 7, 0},
  };
  for (const Case& c : cases) {
    // A fresh descriptor per row keeps the settings of one case from reaching the next.
    PB pb;
    EXPECT_EQ(kl_prior_box_desc_set(pb.d, c.min, c.max, c.r, c.rn, c.v, c.vn, c.flip, 0), c.want)
        << c.min << " " << c.max << " " << c.rn << " " << c.vn;
    if (c.want == 0) {
      EXPECT_EQ(pb.A(), c.A);
      std::vector<float> out = pb.run(1, 1, 300, 300);
      // The first half of the output holds the boxes, the second half the variances. Four
      // variances repeat per box, a single one fills the half, and none gives 0.1.
      const size_t row = out.size() / 2;
      for (size_t i = 0; i < row; ++i)
        EXPECT_EQ(out[row + i], c.vn == 4 ? v4[i % 4] : (c.vn == 1 ? c.v[0] : 0.1f));
    }
  }
  PB pb;  // a second set replaces the lists of the first (the leak check runs under ASan)
  ASSERT_EQ(kl_prior_box_desc_set(pb.d, 30, 60, r23, 2, v4, 4, 1, 0), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_prior_box_desc_set(pb.d, 30, 60, r23, 1, v4, 1, 0, 0), KL_STATUS_SUCCESS);
  // One leading ratio, the ratio 2 without its reciprocal, and the square for max 60 over min 30
  // make 3. Entries left from the first set would raise the count.
  EXPECT_EQ(pb.A(), 3u);
}

TEST(PriorBox, BoxesOfEveryCell) {
  const float ratios[] = {2, 3};
  const float var[] = {0.1f, 0.1f, 0.2f, 0.2f};
  {  // one cell on a 300 x 300 image: centre (150, 150)
    PB pb;
    ASSERT_EQ(kl_prior_box_desc_set(pb.d, 30, 60, ratios, 1, var, 4, 1, 0), KL_STATUS_SUCCESS);
    std::vector<float> o = pb.run(1, 1, 300, 300);
    // Two rows of 4 boxes with 4 coordinates, so box k starts at 4 * k. The order is min square,
    // sqrt(min * max) square, ratio 2, ratio 1/2.
    ASSERT_EQ(o.size(), 2u * 4 * 4);
    // The min square reaches 15 to either side of the centre: 135 / 300 = 0.45 and 165 / 300 =
    // 0.55.
    EXPECT_FLOAT_EQ(o[0], 0.45f);
    EXPECT_FLOAT_EQ(o[3], 0.55f);
    const float s = std::sqrt(1800.0f);
    EXPECT_FLOAT_EQ(o[4], (150 - s / 2) / 300);
    // Ratio 2: width min*sqrt(2), height min/sqrt(2); ratio 1/2 the other way round.
    EXPECT_FLOAT_EQ(o[10] - o[8], 30 * std::sqrt(2.0f) / 300);
    EXPECT_FLOAT_EQ(o[11] - o[9], 30 / std::sqrt(2.0f) / 300);
    EXPECT_FLOAT_EQ(o[14] - o[12], 30 / std::sqrt(2.0f) / 300);
    EXPECT_FLOAT_EQ(o[15] - o[13], 30 * std::sqrt(2.0f) / 300);
  }
  for (uint8_t clip : {0, 1}) {  // a 3 x 2 grid over a 64 x 48 image, against the formula
    PB pb;
    ASSERT_EQ(kl_prior_box_desc_set(pb.d, 20, 32, ratios, 2, var, 4, 1, clip), KL_STATUS_SUCCESS);
    std::vector<float> o = pb.run(3, 2, 64, 48);
    ASSERT_EQ(o.size(), 2u * 3 * 2 * 6 * 4);
    std::vector<float> want;
    // Matches the order the operator builds with flip: a ratio, then its reciprocal.
    const float list[] = {2, 0.5f, 3, 1.0f / 3};
    bool outside = false;
    for (int h = 0; h < 2; ++h)
      for (int w = 0; w < 3; ++w) {
        // The cell step is rounded to float before the double product, and the centre is rounded
        // again. The comparison below is exact, so this rounding order has to stay.
        float cx = float((w + 0.5) * double(64.0f / 3)), cy = float((h + 0.5) * double(24.0f));
        auto box = [&](float bw, float bh) {
          for (double v : {(cx - bw / 2.0) / 64, (cy - bh / 2.0) / 48, (cx + bw / 2.0) / 64,
                           (cy + bh / 2.0) / 48}) {
            float f = float(v);
            // Recorded before clipping, so the later expectation holds in both passes. In the
            // first cell cx is about 10.67 and half of sqrt(640) about 12.65, which puts the left
            // edge below 0.
            outside = outside || f < 0 || f > 1;
            want.push_back(clip ? std::min(std::max(f, 0.0f), 1.0f) : f);
          }
        };
        box(20, 20);
        box(std::sqrt(640.0f), std::sqrt(640.0f));
        // Width grows and height shrinks by sqrt(r), keeping the area: ratio 2 turns 20 x 20 into
        // about 28.3 x 14.1.
        for (float r : list)
          box(float(20 * std::sqrt(double(r))), float(20 / std::sqrt(double(r))));
      }
    EXPECT_TRUE(outside);  // border cells reach past the image without clip
    // The expected list covers the box half only, 3 * 2 * 6 * 4 = 144 of the 288 values.
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(o[i], want[i]) << i;
  }
}

TEST(PriorBox, ChecksCopyAndRefusals) {
  const float ratios[] = {2};
  PB pb;
  TensorDesc f{}, im{}, out{};
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 4, 3, 1, 1, &f);
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 40, 30, 1, 1, &im);
  // Three boxes per cell (ratios 1, 2 and 1/2) on a 4 x 3 grid with 4 coordinates: 144 values in
  // each of two rows.
  kl_tensor_desc_set_3d(KL_DATA_FLOAT32, 3 * 4 * 3 * 4, 2, 1, &out);
  EXPECT_EQ(kl_prior_box_check(pb.d, &f, &im, &out), KL_STATUS_BAD_PARAM);  // nothing set yet
  ASSERT_EQ(kl_prior_box_desc_set(pb.d, 8, 0, ratios, 1, nullptr, 0, 1, 0), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_prior_box_check(pb.d, &f, &im, &out), KL_STATUS_SUCCESS);
  TensorDesc bad = out;
  // One box short of what the grid needs.
  bad.dims[0] -= 4;
  EXPECT_EQ(kl_prior_box_check(pb.d, &f, &im, &bad), KL_STATUS_BAD_PARAM);
  float a = 1, b = 0;
  std::vector<float> buf(out.count, -5.0f);
  bad = out;
  bad.count = out.count / 2;  // rows larger than the storage the record claims
  EXPECT_EQ(kl_prior_box_forward(pb.handle, pb.d, &a, &f, &im, &b, &bad, buf.data()),
            KL_STATUS_BAD_PARAM);
  bad = out;
  bad.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_prior_box_check(pb.d, &f, &im, &bad), KL_STATUS_BAD_PARAM);
  // For a float64 output the check reports a bad parameter, while the forward reports an
  // unsupported type.
  EXPECT_EQ(kl_prior_box_forward(pb.handle, pb.d, &a, &f, &im, &b, &bad, buf.data()),
            KL_STATUS_NOT_SUPPORTED);
  // Both refused forwards were given this buffer, and its first value is untouched.
  EXPECT_EQ(buf[0], -5.0f);
  bad = im;
  bad.dims[0] = 0;
  EXPECT_EQ(kl_prior_box_check(pb.d, &f, &bad, &out), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_prior_box_forward_check(pb.handle, pb.d, &f, &im, nullptr), KL_STATUS_BAD_PARAM);
  // A copy owns its own lists: it keeps working after the source is gone.
  PriorBoxDesc* src = nullptr;
  PriorBoxDesc* dst = nullptr;
  ASSERT_EQ(kl_prior_box_desc_create(&src), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_prior_box_desc_create(&dst), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_prior_box_desc_set(src, 8, 0, ratios, 1, nullptr, 0, 1, 0), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_prior_box_desc_copy(src, dst), KL_STATUS_SUCCESS);
  kl_prior_box_desc_destroy(src);
  std::vector<float> mine(out.count), copied(out.count);
  ASSERT_EQ(kl_prior_box_forward(pb.handle, pb.d, &a, &f, &im, &b, &out, mine.data()),
            KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_prior_box_forward(pb.handle, dst, &a, &f, &im, &b, &out, copied.data()),
            KL_STATUS_SUCCESS);
  // Both descriptors were built from the same arguments, so the results must be equal to the bit
  // pattern's value, without tolerance.
  EXPECT_EQ(mine, copied);
  kl_prior_box_desc_destroy(dst);
  EXPECT_EQ(kl_prior_box_desc_copy(nullptr, pb.d), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_prior_box_desc_destroy(nullptr), KL_STATUS_SUCCESS);
}

TEST(RpnProposal, ShapesAndChecks) {
  RpnProposalDesc* d = nullptr;
  ASSERT_EQ(kl_rpn_proposal_desc_create(&d), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_rpn_proposal_desc_set(d, 6000, 300, 16.0f, 0.7f), KL_STATUS_SUCCESS);
  TensorDesc in{}, in3{}, out{};
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 8, 8, 18, 1, &in);
  kl_tensor_desc_set_2d(KL_DATA_FLOAT64, 3, 1, &in3);
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 1, 1, 6, 300, &out);
  uint32_t rank = 0, pd[4] = {}, ad[4] = {};
  ASSERT_EQ(kl_rpn_proposal_output_shape(&in, d, 3, 3, &rank, pd, ad), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  // The 300 is the second count given to the descriptor. In the line below, 9 is the product of
  // the two 3s passed to the shape query.
  EXPECT_EQ(std::vector<uint32_t>(pd, pd + 4), (std::vector<uint32_t>{1, 1, 6, 300}));
  EXPECT_EQ(std::vector<uint32_t>(ad, ad + 4), (std::vector<uint32_t>{4, 9, 1, 1}));
  // The first shape array may be null; the query still succeeds.
  EXPECT_EQ(kl_rpn_proposal_output_shape(&in, d, 3, 3, &rank, nullptr, ad), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_rpn_proposal_output_shape(&in3, d, 3, 3, &rank, pd, ad), KL_STATUS_BAD_PARAM);
  // The fourth argument accepts a two-dimensional float64 record; the same record one place
  // earlier is refused on the next line.
  EXPECT_EQ(kl_rpn_proposal_check(d, &in, &in, &in3, &out), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_rpn_proposal_check(d, &in, &in3, &in, &out), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_rpn_proposal_check(d, &in, &in, &in3, nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_rpn_proposal_desc_destroy(d), KL_STATUS_SUCCESS);
  // Destroying null is an error here, unlike the prior box descriptor, where it succeeds.
  EXPECT_EQ(kl_rpn_proposal_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
}

}  // namespace
