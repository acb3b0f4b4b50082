// Sequence reverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kl/data_movement.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

struct ReverseRig {
  KernelHandle* handle = nullptr;
  Tensor markers, in, out;
  ReverseRig(uint32_t w, uint32_t h, uint32_t n, uint32_t t)
      : markers(1, 1, n, t), in(w, h, n, t), out(w, h, n, t) {
    kl_handle_create(&handle, 1);
    in.fillIota(1.0f);
    out.fillValue(-7.0f);
  }
  ~ReverseRig() { kl_handle_destroy(handle); }
  void setColumn(uint32_t col, const std::vector<float>& m) {
    for (uint32_t t = 0; t < m.size(); ++t) markers.f()[t * markers.c() + col] = m[t];
  }
  KernelStatus run(float alpha, float beta) {
    return kl_reverse_forward(handle, &alpha, &markers.desc, markers.f(), &in.desc, in.f(), &beta,
                              &out.desc, out.f());
  }
  // Value of block (t, col) element e.
  float inAt(uint32_t t, uint32_t col, uint32_t e) {
    return in.f()[(size_t(t) * in.c() + col) * in.w() * in.h() + e];
  }
  float outAt(uint32_t t, uint32_t col, uint32_t e) {
    return out.f()[(size_t(t) * out.c() + col) * out.w() * out.h() + e];
  }
};

TEST(Reverse, SequencesReversedWithinTheirSpans) {
  // Column 0: (-3, 1, 1, -2, 1); column 1: a sequence of length 1, then one of 2, then the
  // column ends at a 0 marker; column 2 starts with 0 and stays untouched.
  struct Blend {
    float alpha, beta;
  };
  for (Blend b : {Blend{1.0f, 0.0f}, Blend{2.0f, 0.0f}, Blend{0.5f, 1.0f}}) {
    ReverseRig r(3, 2, 3, 5);
    r.setColumn(0, {-3, 1, 1, -2, 1});
    r.setColumn(1, {-1, -2, 1, 0, -1});
    r.setColumn(2, {0, -1, -1, -1, -1});
    ASSERT_EQ(r.run(b.alpha, b.beta), 0u);
    const uint32_t src0[] = {2, 1, 0, 4, 3};
    const int src1[] = {0, 2, 1, -1, -1};  // -1: left untouched
    for (uint32_t t = 0; t < 5; ++t)
      for (uint32_t e = 0; e < 6; ++e) {
        const float prior = -7.0f;
        EXPECT_EQ(r.outAt(t, 0, e), b.alpha * r.inAt(src0[t], 0, e) + b.beta * prior);
        if (src1[t] >= 0)
          EXPECT_EQ(r.outAt(t, 1, e), b.alpha * r.inAt(src1[t], 1, e) + b.beta * prior);
        else
          EXPECT_EQ(r.outAt(t, 1, e), prior);
        EXPECT_EQ(r.outAt(t, 2, e), prior);
      }
  }
}

TEST(Reverse, MarkedLengthDisagreeingWithItsRun) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each first marker either claims a length its run of 1.0 markers does not have or is not
  // a length at all; the column before (column 0) is correct and stays written.
  const std::vector<float> bad[] = {
      {-3, 1, -1, 0},    {-2, 1, 1, 0},  {2, 1, 0, 0},    {1, 1, 0, 0},  {-0.5f, 0, 0, 0},
      {-1e30f, 1, 1, 1}, {nan, 1, 0, 0}, {-inf, 1, 0, 0}, {-5, 1, 1, 1}, {-4294967296.0f, 1, 1, 1},
  };
  for (const auto& m : bad) {
    ReverseRig r(2, 1, 2, 4);
    r.setColumn(0, {-4, 1, 1, 1});
    r.setColumn(1, m);
    EXPECT_EQ(r.run(1.0f, 0.0f), 255u) << m[0];
    EXPECT_EQ(r.outAt(0, 0, 0), r.inAt(3, 0, 0));
  }
  // Length truncates toward zero: -2.7 claims 2 frames.
  ReverseRig r(1, 1, 1, 2);
  r.setColumn(0, {-2.7f, 1});
  EXPECT_EQ(r.run(1.0f, 0.0f), 0u);
  EXPECT_EQ(r.outAt(0, 0, 0), r.inAt(1, 0, 0));
}

TEST(Reverse, ChecksAndRefusals) {
  ReverseRig r(2, 2, 3, 4);
  EXPECT_EQ(kl_reverse_check(nullptr, &r.in.desc, &r.out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_reverse_check(&r.markers.desc, &r.in.desc, &r.out.desc), KL_STATUS_SUCCESS);
  float one = 1.0f, zero = 0.0f;
  EXPECT_EQ(kl_reverse_forward(r.handle, &one, nullptr, r.markers.f(), &r.in.desc, r.in.f(), &zero,
                               &r.out.desc, r.out.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_reverse_forward(nullptr, &one, &r.markers.desc, r.markers.f(), &r.in.desc, r.in.f(),
                               &zero, &r.out.desc, r.out.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_reverse_forward(r.handle, &one, &r.markers.desc, r.markers.f(), &r.in.desc, r.in.f(),
                               &zero, &r.out.desc, nullptr),
            KL_STATUS_BAD_PARAM);

  TensorDesc rank3, dbl, half, shortT, smallOut;
  kl_tensor_desc_set_3d(101, 2, 2, 3, &rank3);
  kl_tensor_desc_set_4d(111, 2, 2, 3, 4, &dbl);
  kl_tensor_desc_set_4d(91, 1, 1, 3, 4, &half);
  kl_tensor_desc_set_4d(101, 1, 1, 3, 3, &shortT);
  kl_tensor_desc_set_4d(101, 2, 1, 3, 4, &smallOut);
  EXPECT_EQ(kl_reverse_check(&rank3, &r.in.desc, &r.out.desc), KL_STATUS_SHAPE_MISMATCH);
  EXPECT_EQ(kl_reverse_check(&r.markers.desc, &r.in.desc, &rank3), KL_STATUS_SHAPE_MISMATCH);
  EXPECT_EQ(kl_reverse_check(&half, &r.in.desc, &r.out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_reverse_check(&shortT, &r.in.desc, &r.out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_reverse_check(&r.markers.desc, &r.in.desc, &smallOut), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_reverse_check(&r.markers.desc, &dbl, &dbl),
            KL_STATUS_SUCCESS);  // the check accepts 111

  r.setColumn(0, {-4, 1, 1, 1});
  EXPECT_EQ(kl_reverse_forward(r.handle, &one, &r.markers.desc, r.markers.f(), &dbl, r.in.f(),
                               &zero, &r.out.desc, r.out.f()),
            KL_STATUS_NOT_SUPPORTED);
  // Markers that cover fewer frames, or an output smaller than the input, would be read or
  // written past their buffers: refused, nothing written.
  EXPECT_EQ(kl_reverse_forward(r.handle, &one, &shortT, r.markers.f(), &r.in.desc, r.in.f(), &zero,
                               &r.out.desc, r.out.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_reverse_forward(r.handle, &one, &r.markers.desc, r.markers.f(), &r.in.desc, r.in.f(),
                               &zero, &smallOut, r.out.f()),
            KL_STATUS_BAD_PARAM);
  for (float v : r.out.values()) ASSERT_EQ(v, -7.0f);

  // N = 0: nothing to do.
  Tensor m0(1, 1, 0, 4), in0(2, 2, 0, 4), out0(2, 2, 0, 4);
  EXPECT_EQ(kl_reverse_forward(r.handle, &one, &m0.desc, m0.bytes(), &in0.desc, in0.bytes(), &zero,
                               &out0.desc, out0.bytes()),
            KL_STATUS_SUCCESS);
}

}  // namespace
