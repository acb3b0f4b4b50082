// MovingAvg, PointsCurve, Clip, EltwiseAffineTransform and DropOut: shape rules and checks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kl/shape_only_ops.h"

namespace {

TensorDesc d4(uint32_t w, uint32_t h, uint32_t c, uint32_t n, DataTypeCode t = 101) {
  TensorDesc d;
  kl_tensor_desc_set_4d(t, w, h, c, n, &d);
  return d;
}

TEST(ShapeOnly, DescriptorsAndShapes) {
  MovingAvgDesc* ma = nullptr;
  PointsCurveDesc* pc = nullptr;
  ASSERT_EQ(kl_moving_avg_desc_create(&ma), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_points_curve_desc_create(&pc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_moving_avg_desc_create(nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_points_curve_desc_create(nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_moving_avg_desc_set(ma, 0.9f), KL_STATUS_SUCCESS);
  const TensorDesc in = d4(5, 4, 3, 2);
  // Every shape rule keeps the input's shape; null dimensions write only the rank.
  auto shapes = [&](const TensorDesc* input, uint32_t* r, uint32_t* d) {
    return std::vector<KernelStatus>{
        kl_moving_avg_output_shape(ma, input, r, d), kl_points_curve_output_shape(pc, input, r, d),
        kl_clip_output_shape(input, r, d), kl_eltwise_affine_transform_output_shape(input, r, d)};
  };
  uint32_t rank = 0, dims[4] = {};
  for (KernelStatus st : shapes(&in, &rank, dims)) EXPECT_EQ(st, KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{5, 4, 3, 2}));
  for (KernelStatus st : shapes(&in, nullptr, nullptr)) EXPECT_EQ(st, KL_STATUS_SUCCESS);
  for (KernelStatus st : shapes(nullptr, &rank, dims)) EXPECT_EQ(st, KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_moving_avg_output_shape(nullptr, &in, &rank, dims), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_points_curve_output_shape(nullptr, &in, &rank, dims), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_moving_avg_desc_destroy(ma), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_points_curve_desc_destroy(pc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_moving_avg_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_points_curve_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
}

TEST(ShapeOnly, SameTypeAndShapeChecks) {
  MovingAvgDesc* ma = nullptr;
  ASSERT_EQ(kl_moving_avg_desc_create(&ma), KL_STATUS_SUCCESS);
  const TensorDesc a = d4(5, 4, 3, 2), half = d4(5, 4, 3, 2, 91), dbl = d4(5, 4, 3, 2, 111),
                   i31 = d4(5, 4, 3, 2, 31), other = d4(5, 4, 2, 2);
  TensorDesc r3;
  kl_tensor_desc_set_3d(101, 5, 4, 6, &r3);
  struct Case {
    const TensorDesc *in, *out;
    KernelStatus status;
  };
  const Case cases[] = {{&a, &a, 0},     {&half, &half, 0}, {&dbl, &dbl, 0},
                        {&i31, &i31, 7}, {&a, &dbl, 7},     {&a, &other, 7},
                        {&r3, &r3, 7},   {nullptr, &a, 7},  {&a, nullptr, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(kl_moving_avg_check(ma, c.in, c.out), c.status);
    EXPECT_EQ(kl_clip_check(c.in, c.out), c.status);
  }
  EXPECT_EQ(kl_moving_avg_check(nullptr, &a, &a), KL_STATUS_BAD_PARAM);
  kl_moving_avg_desc_destroy(ma);
}

TEST(ShapeOnly, PointsCurveCheck) {
  PointsCurveDesc* pc = nullptr;
  ASSERT_EQ(kl_points_curve_desc_create(&pc), KL_STATUS_SUCCESS);  // 16 points
  const TensorDesc in = d4(8, 8, 3, 1), good = d4(16, 3, 1, 1), short15 = d4(15, 3, 1, 1),
                   rows = d4(16, 4, 1, 1), dbl = d4(16, 3, 1, 1, 111);
  EXPECT_EQ(kl_points_curve_check(pc, &in, &good, &in), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_points_curve_check(pc, &in, &short15, &in), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_points_curve_check(pc, &in, &rows, &in), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_points_curve_check(pc, &in, &dbl, &in), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_points_curve_check(pc, &in, nullptr, &in), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_points_curve_desc_set(pc, 15), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_points_curve_check(pc, &in, &short15, &in), KL_STATUS_SUCCESS);
  kl_points_curve_desc_destroy(pc);
}

TEST(ShapeOnly, EltwiseAffineTransformCheck) {
  const TensorDesc in = d4(6, 5, 3, 2), c12 = d4(6, 5, 12, 2), c9 = d4(6, 5, 9, 2),
                   wide = d4(7, 5, 12, 2), batch = d4(6, 5, 12, 1), dbl = d4(6, 5, 12, 2, 111),
                   other = d4(6, 5, 4, 2);
  struct Case {
    const TensorDesc *coef, *in, *out;
    KernelStatus status;
  };
  const Case cases[] = {
      {&c12, &in, &in, 0}, {&c9, &in, &in, 7},     {&wide, &in, &in, 7},   {&batch, &in, &in, 7},
      {&dbl, &in, &in, 7}, {&c12, &in, &other, 7}, {nullptr, &in, &in, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kl_eltwise_affine_transform_check(c.coef, c.in, c.out), c.status);
}

TEST(ShapeOnly, DropoutCheck) {
  TensorDesc a2, b2, c2, i4a, i4b;
  kl_tensor_desc_set_2d(101, 6, 4, &a2);
  kl_tensor_desc_set_2d(101, 6, 4, &b2);
  kl_tensor_desc_set_2d(101, 4, 6, &c2);
  kl_tensor_desc_set_4d(7, 2, 3, 4, 5, &i4a);  // any type, as long as both agree
  kl_tensor_desc_set_4d(7, 2, 3, 4, 5, &i4b);
  b2.dims[3] = 9;  // beyond the rank: not compared
  TensorDesc z0{}, z1{};
  z1.dims[0] = 3;
  struct Case {
    float ratio;
    const TensorDesc *in, *out;
    KernelStatus status;
  };
  const Case cases[] = {
      {1.0f, &a2, &b2, 0},  {0.0f, &a2, &a2, 0},     {0.5f, &i4a, &i4b, 0}, {1.5f, &a2, &a2, 7},
      {-0.1f, &a2, &a2, 7}, {NAN, &a2, &a2, 7},      {0.5f, &a2, &c2, 7},   {0.5f, &a2, &i4a, 7},
      {0.5f, &z0, &z1, 0},  {0.5f, nullptr, &a2, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kl_dropout_check(c.ratio, c.in, c.out), c.status) << c.ratio;
}

}  // namespace
