/*
 * Compares maximum and average pooling with reference loops that walk each window in double
 * precision. A descriptor is set first, the output shape is derived from it and the input, and
 * that shape sizes the output tensor before the check, workspace and forward calls. Maximum
 * pooling can also report where each maximum was found, and its values must agree with the plain
 * forward. A second kind of descriptor takes a bin count per direction and derives window, stride
 * and padding from the input size. Refused calls are covered for both kinds.
 */
#include <array>
#include <cfloat>

#include "kl/ops_pooling.h"
#include "oplib_test.h"

using namespace oplib_test;

namespace {

// Owns one descriptor for the length of a scope, so it is destroyed even when an ASSERT leaves the
// test early. Don't copy a guard: both copies would destroy the same descriptor. The constructor
// uses EXPECT because ASSERT returns from the function, which a constructor doesn't permit.
struct PoolDescGuard {
  PoolingDesc* d = nullptr;
  PoolDescGuard() { EXPECT_EQ(kl_pooling_desc_create(&d), KL_STATUS_SUCCESS); }
  ~PoolDescGuard() { kl_pooling_desc_destroy(d); }
};

// Double-precision reference of one pooled plane set, from the window rules.
void referencePool(int pool, Tensor& in, uint32_t oh, uint32_t ow, int k, int s, int p,
                   std::vector<double>* out, std::vector<uint32_t>* index) {
  // Dimension 0 is the width and varies fastest. Channels and batch items are pooled
  // independently, so they are walked as one run of planes.
  const int W = in.desc.dims[0], H = in.desc.dims[1];
  const int planes = in.desc.dims[2] * in.desc.dims[3];
  out->clear();
  index->clear();
  for (int c = 0; c < planes; ++c) {
    const float* x = in.f() + (size_t)c * W * H;
    for (int oy = 0; oy < (int)oh; ++oy)
      for (int ox = 0; ox < (int)ow; ++ox) {
        // Padding moves the first window to a negative start, and the loops below clip it to the
        // real input.
        const int y0 = oy * s - p, x0 = ox * s - p;
        // The area counts padding but nothing beyond it. For 8 inputs, window 3, stride 2, padding
        // 1 and rounding up, the fifth window starts at 7 and is cut at 9, so it counts as 2 wide
        // instead of 3.
        const int yEnd = std::min(y0 + k, H + p), xEnd = std::min(x0 + k, W + p);
        const double area = (double)(yEnd - y0) * (xEnd - x0);
        double m = -FLT_MAX, sum = 0;
        uint32_t at = 0;
        for (int y = std::max(y0, 0); y < std::min(y0 + k, H); ++y)
          for (int xx = std::max(x0, 0); xx < std::min(x0 + k, W); ++xx) {
            const double v = x[y * W + xx];
            sum += v;
            // The strict comparison keeps the first of equal maxima in row order. The position
            // counts from the start of its own plane, not of the tensor.
            if (v > m) m = v, at = (uint32_t)(y * W + xx);
          }
        out->push_back(pool == 0 ? m : sum / area);
        index->push_back(at);
      }
  }
}

}  // namespace

TEST(PoolingOp, OutputShapeRule) {
  // The size is (in + 2p - k) / s + 1, with the division rounded down or, if ceil is set, up. For
  // 8 inputs, window 3 and stride 2, 5 / 2 gives 2 or 3 and so 3 or 4 outputs; for 7 inputs the
  // division is exact and both modes give 3. In the last row the window of 10 exceeds 7 + 2 = 9.
  struct Case {
    uint32_t in, k, s, p;
    uint8_t ceil;
    KernelStatus st;
    uint32_t out;
  } cases[] = {
      {7, 3, 2, 0, 0, 0, 3},  {7, 3, 2, 0, 1, 0, 3}, {8, 3, 2, 0, 0, 0, 3},
      {8, 3, 2, 0, 1, 0, 4},  {6, 3, 2, 1, 1, 0, 4}, {5, 3, 2, 1, 1, 0, 3},
      {4, 2, 2, 1, 1, 0, 3},  {7, 3, 0, 0, 0, 7, 0},  // zero stride would divide
      {7, 10, 1, 1, 0, 7, 0},                         // window larger than the padded input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " k" << c.k << " s" << c.s << " p" << c.p);
    PoolDescGuard d;
    ASSERT_EQ(kl_pooling_desc_set_2d(d.d, 0, c.k, c.k, c.p, c.p, c.s, c.s, c.ceil),
              KL_STATUS_SUCCESS);
    TensorDesc in{};
    // Three channels and two batch items, which pooling must pass through unchanged.
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, c.in, c.in, 3, 2, &in);
    uint32_t rank = 0, dims[4] = {};
    EXPECT_EQ(kl_pooling_output_shape(d.d, &in, &rank, dims), c.st);
    if (c.st == 0) {
      EXPECT_EQ(rank, 4u);
      EXPECT_EQ(dims[0], c.out);
      EXPECT_EQ(dims[1], c.out);
      EXPECT_EQ(dims[2], 3u);
      EXPECT_EQ(dims[3], 2u);
    }
  }
}

TEST(PoolingOp, DescriptorAndChecks) {
  PoolDescGuard d;
  EXPECT_EQ(kl_pooling_desc_get_2d(d.d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            KL_STATUS_BAD_PARAM);  // rank not yet 2
  // Six different sizes, so that a swap of height and width or of window, padding and stride would
  // show. In each pair the height comes first.
  ASSERT_EQ(kl_pooling_desc_set_2d(d.d, 2, 3, 4, 1, 2, 5, 6, 1), KL_STATUS_SUCCESS);
  uint32_t pool, wh, ww, ph, pw, sh, sw;
  uint8_t cm;
  ASSERT_EQ(kl_pooling_desc_get_2d(d.d, &pool, &wh, &ww, &ph, &pw, &sh, &sw, &cm),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(pool, 2u);
  EXPECT_EQ(wh, 3u);
  EXPECT_EQ(ww, 4u);
  EXPECT_EQ(ph, 1u);
  EXPECT_EQ(pw, 2u);
  EXPECT_EQ(sh, 5u);
  EXPECT_EQ(sw, 6u);
  EXPECT_EQ(cm, 1u);
  EXPECT_EQ(kl_pooling_desc_create(nullptr), KL_STATUS_BAD_PARAM);

  Tensor in(8, 8, 3, 2), out(4, 4, 3, 2), wrongC(4, 4, 2, 2),
      wrongType(4, 4, 3, 2, KL_DATA_FLOAT64);
  EXPECT_EQ(kl_pooling_check(d.d, &in.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_pooling_check(d.d, &in.desc, &wrongC.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_pooling_check(d.d, &in.desc, &wrongType.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_pooling_check(nullptr, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  // Entries 0, 1 and 3 are the pool kind, the window and the stride. The rows test an unknown
  // kind, a zero window and a zero stride.
  for (auto set : {std::array<uint32_t, 4>{3, 3, 1, 1}, {0, 0, 0, 1}, {0, 3, 0, 0}}) {
    kl_pooling_desc_set_2d(d.d, set[0], set[1], set[1], 0, 0, set[3], set[3], 0);
    // Makes only the height zero, so one bad direction has to be enough for a refusal.
    if (set[1] == 0) kl_pooling_desc_set_2d(d.d, 0, 0, 3, 0, 0, 1, 1, 0);
    EXPECT_EQ(kl_pooling_check(d.d, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  }

  Handle h1(1), h4(4);
  // A marker value, so that the expected 0 must come from the call.
  uint32_t bytes = 99;
  kl_pooling_desc_set_2d(d.d, 0, 3, 3, 0, 0, 2, 2, 0);
  EXPECT_EQ(kl_pooling_max_workspace_size(h4.h, d.d, &in.desc, &out.desc, &bytes),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(kl_pooling_max_workspace_size(nullptr, d.d, &in.desc, &out.desc, &bytes),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_pooling_index_size(h1.h, d.d, &in.desc, &out.desc, &bytes), KL_STATUS_SUCCESS);
  // One 32-bit position for each output value: 4 * 4 * 3 * 2 = 96 values, or 384 bytes.
  EXPECT_EQ(bytes, out.count() * 4);
  kl_pooling_desc_set_2d(d.d, 2, 3, 3, 0, 0, 2, 2, 0);
  bytes = 99;
  EXPECT_EQ(kl_pooling_workspace_size(h1.h, d.d, &in.desc, &out.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
}

// Every forward against the reference, one and four threads giving the same bits.
TEST(PoolingOp, ForwardsMatchReference) {
  // The rows mix square and oblong inputs, windows that overlap and windows that just meet, and
  // both rounding modes with and without padding.
  struct Case {
    uint32_t w, h, c, n, k, s, p;
    uint8_t ceil;
  } cases[] = {
      {7, 7, 3, 1, 3, 2, 0, 0},   {8, 8, 5, 2, 3, 2, 1, 1},   {9, 6, 4, 1, 2, 2, 0, 1},
      {10, 10, 2, 1, 2, 1, 1, 0}, {13, 11, 3, 2, 4, 4, 2, 1}, {5, 5, 6, 1, 5, 3, 2, 1},
      {17, 3, 1, 3, 3, 1, 1, 0},
  };
  Handle h1(1), h4(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " k" << c.k << " s" << c.s << " p"
                                    << c.p << " ceil" << int(c.ceil));
    Tensor in(c.w, c.h, c.c, c.n);
    in.random(c.w * 31 + c.k);
    for (int pool : {0, 2}) {
      PoolDescGuard d;
      kl_pooling_desc_set_2d(d.d, pool, c.k, c.k, c.p, c.p, c.s, c.s, c.ceil);
      uint32_t dims[4];
      // The rank pointer may be null when only the dimensions are wanted.
      ASSERT_EQ(kl_pooling_output_shape(d.d, &in.desc, nullptr, dims), KL_STATUS_SUCCESS);
      std::vector<double> ref;
      std::vector<uint32_t> refIndex;
      // The reference takes height before width, the reverse of the order in dims.
      referencePool(pool, in, dims[1], dims[0], c.k, c.s, c.p, &ref, &refIndex);
      std::vector<float> results[2];
      std::vector<uint32_t> indices[2];
      int slot = 0;
      for (KernelHandle* h : {h1.h, h4.h}) {
        Tensor out(dims[0], dims[1], dims[2], dims[3]);
        ASSERT_EQ(kl_pooling_check(d.d, &in.desc, &out.desc), KL_STATUS_SUCCESS);
        uint32_t bytes = 0;
        ASSERT_EQ(kl_pooling_workspace_size(h, d.d, &in.desc, &out.desc, &bytes),
                  KL_STATUS_SUCCESS);
        Workspace ws(bytes);
        const float one = 1, zero = 0;
        ASSERT_EQ(
            kl_pooling_forward(h, d.d, &one, &in.desc, in.f(), &zero, &out.desc, out.f(), ws.p),
            KL_STATUS_SUCCESS);
        results[slot] = out.values();
        if (pool == 0) {
          // A maximum is one of the inputs, copied without arithmetic, so no error at all is
          // allowed.
          EXPECT_EQ(maxRelError(out.f(), ref), 0.0);
          std::vector<uint32_t> index(out.count());
          // The index variant writes to its own tensor, so its values can be compared with those
          // of the plain forward.
          Tensor out2(dims[0], dims[1], dims[2], dims[3]);
          ASSERT_EQ(kl_pooling_max_index_forward(h, d.d, &in.desc, in.f(), &out2.desc, out2.f(),
                                                 index.data()),
                    KL_STATUS_SUCCESS);
          EXPECT_TRUE(sameBits(out2.values(), results[slot]));
          // Equal positions also require the kernel to resolve ties as the reference does, by
          // taking the first maximum.
          EXPECT_EQ(index, refIndex);
          indices[slot] = index;
        } else {
          // An average rounds, so it gets a small tolerance; the thread comparison below still
          // demands equal bits.
          EXPECT_LT(maxRelError(out.f(), ref), 1e-6);
        }
        ++slot;
      }
      EXPECT_TRUE(sameBits(results[0], results[1]));
    }
  }
}

TEST(PoolingOp, ForwardEdgeCasesAndRefusals) {
  Handle h1(1);
  Tensor in(2, 2, 1, 1), out(2, 2, 1, 1);
  const float vals[] = {4, 8, 12, 16};
  std::memcpy(in.f(), vals, sizeof vals);
  PoolDescGuard d;
  // 2x2 window at the corner with padding 1 sees one value and divides by 4.
  kl_pooling_desc_set_2d(d.d, 2, 2, 2, 1, 1, 2, 2, 0);
  uint32_t dims[4];
  ASSERT_EQ(kl_pooling_output_shape(d.d, &in.desc, nullptr, dims), KL_STATUS_SUCCESS);
  ASSERT_EQ(dims[0], 2u);
  ASSERT_EQ(kl_pooling_ave_forward(h1.h, d.d, &in.desc, in.f(), &out.desc, out.f()),
            KL_STATUS_SUCCESS);
  // The corner window holds only the value 4, and 4 / 4 = 1 shows that padding counts in the
  // divisor.
  EXPECT_EQ(out.f()[0], 1.0f);

  // Average forward with a max descriptor, and the single entry with pool 1, compute nothing:
  // they say so (1) and leave the output.
  out.fill(-7);
  kl_pooling_desc_set_2d(d.d, 0, 2, 2, 1, 1, 2, 2, 0);
  EXPECT_EQ(kl_pooling_ave_forward(h1.h, d.d, &in.desc, in.f(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  kl_pooling_desc_set_2d(d.d, 1, 2, 2, 1, 1, 2, 2, 0);
  // Both blend factors are null here; the unknown pool kind is still what the status reports.
  EXPECT_EQ(kl_pooling_forward(h1.h, d.d, nullptr, &in.desc, in.f(), nullptr, &out.desc, out.f(),
                               nullptr),
            KL_STATUS_NOT_SUPPORTED);
  for (float v : out.values()) EXPECT_EQ(v, -7.0f);

  // Other data types: 1, nothing written. A zero stride reaching the forward: 7.
  Tensor in64(2, 2, 1, 1, KL_DATA_FLOAT64), out64(2, 2, 1, 1, KL_DATA_FLOAT64);
  kl_pooling_desc_set_2d(d.d, 0, 2, 2, 1, 1, 2, 2, 0);
  EXPECT_EQ(
      kl_pooling_max_forward(h1.h, d.d, &in64.desc, in64.f(), &out64.desc, out64.f(), nullptr),
      KL_STATUS_NOT_SUPPORTED);
  kl_pooling_desc_set_2d(d.d, 0, 2, 2, 1, 1, 0, 0, 0);
  EXPECT_EQ(kl_pooling_max_forward(h1.h, d.d, &in.desc, in.f(), &out.desc, out.f(), nullptr),
            KL_STATUS_BAD_PARAM);
  for (float v : out.values()) EXPECT_EQ(v, -7.0f);
}

TEST(PoolingSpecificOp, BinsGiveWindowsAndForwardMatchesReference) {
  PoolingSpecificDesc* d = nullptr;
  ASSERT_EQ(kl_pooling_specific_desc_create(&d), KL_STATUS_SUCCESS);
  const uint32_t dims7[2] = {7, 10};
  ASSERT_EQ(kl_pooling_specific_desc_set(d, dims7, 0, 3, 4), KL_STATUS_SUCCESS);
  // Three bins over a width of 7 need a window of 3, the quotient rounded up, and the stride
  // equals the window. Together the bins cover 9, and the excess is split as padding.
  EXPECT_EQ(d->window_w, 3u);
  EXPECT_EQ(d->stride_w, 3u);
  EXPECT_EQ(d->pad_w, 1u);  // (9 - 7 + 1) / 2
  EXPECT_EQ(d->window_h, 3u);
  EXPECT_EQ(d->pad_h, 1u);  // (12 - 10 + 1) / 2
  // A bin count of 0 would divide: refused, nothing stored.
  EXPECT_EQ(kl_pooling_specific_desc_set(d, dims7, 1, 0, 4), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_pooling_specific_desc_set(d, dims7, 1, 3, 0), KL_STATUS_BAD_PARAM);
  // The refused calls asked for method 1, so the 0 from the earlier call shows that they changed
  // nothing.
  EXPECT_EQ(d->method, 0u);

  Handle h1(1);
  for (uint32_t method : {0u, 1u}) {
    SCOPED_TRACE(method);
    Tensor in(7, 10, 3, 2);
    in.random(5 + method);
    ASSERT_EQ(kl_pooling_specific_desc_set(d, in.desc.dims, method, 3, 4), KL_STATUS_SUCCESS);
    uint32_t od[4];
    ASSERT_EQ(kl_pooling_specific_output_shape(d, &in.desc, nullptr, od), KL_STATUS_SUCCESS);
    // The shape rule must give back the bin counts: (7 + 2 - 3) / 3 + 1 = 3 across and (10 + 2 -
    // 3) / 3 + 1 = 4 down.
    ASSERT_EQ(od[0], 3u);
    ASSERT_EQ(od[1], 4u);
    Tensor out(od[0], od[1], od[2], od[3]);
    ASSERT_EQ(kl_pooling_specific_check(d, &in.desc, &out.desc), KL_STATUS_SUCCESS);
    uint32_t bytes = 9;
    ASSERT_EQ(kl_pooling_specific_workspace_size(h1.h, d, &in.desc, &out.desc, &bytes),
              KL_STATUS_SUCCESS);
    EXPECT_EQ(bytes, 0u);
    ASSERT_EQ(kl_pooling_specific_forward(h1.h, d, &in.desc, in.f(), &out.desc, out.f(), nullptr),
              KL_STATUS_SUCCESS);
    // Square windows only in the reference: compare row by row with the reference of each
    // direction's own window through a rectangular pass.
    const int W = 7, H = 10, kw = d->window_w, kh = d->window_h, pw = d->pad_w, ph = d->pad_h;
    std::vector<double> ref;
    for (int c = 0; c < 6; ++c)
      for (int oy = 0; oy < 4; ++oy)
        for (int ox = 0; ox < 3; ++ox) {
          // The window size doubles as the stride, so the windows meet without overlapping.
          const int y0 = oy * kh - ph, x0 = ox * kw - pw;
          // Each window lies within the padded input here, so the area is 9 throughout. The top
          // left window holds just 2 * 2 input values but is still divided by 9.
          const double area =
              (double)(std::min(y0 + kh, H + ph) - y0) * (std::min(x0 + kw, W + pw) - x0);
          double m = -FLT_MAX, s = 0;
          for (int y = std::max(y0, 0); y < std::min(y0 + kh, H); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + kw, W); ++x) {
              const double v = in.f()[(c * H + y) * W + x];
              s += v;
              m = std::max(m, v);
            }
          ref.push_back(method == 0 ? m : s / area);
        }
    EXPECT_LT(maxRelError(out.f(), ref), 1e-6);
  }
  // Checks: method 2, window not above its padding.
  Tensor in(7, 10, 3, 2), out(3, 4, 3, 2);
  // The setter stores an unknown method without complaint, so the refusal has to come from the
  // check.
  kl_pooling_specific_desc_set(d, in.desc.dims, 2, 3, 4);
  EXPECT_EQ(kl_pooling_specific_check(d, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  kl_pooling_specific_desc_set(d, in.desc.dims, 0, 3, 4);
  // Written directly because the setter derives the padding itself. With padding equal to the
  // window of 3, the first window would span -3 to -1 and hold no input.
  d->pad_w = d->window_w;
  EXPECT_EQ(kl_pooling_specific_check(d, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_pooling_specific_forward(h1.h, d, &in.desc, in.f(), &out.desc, out.f(), nullptr),
            KL_STATUS_BAD_PARAM);
  Tensor in64(7, 10, 3, 2, KL_DATA_FLOAT64);
  // The bad padding is still set, yet the status names the type, so the forward tests the data
  // type before the window.
  EXPECT_EQ(kl_pooling_specific_forward(h1.h, d, &in64.desc, in64.f(), &out.desc, out.f(), nullptr),
            KL_STATUS_NOT_SUPPORTED);
  kl_pooling_specific_desc_destroy(d);
}
