#include <ov/neon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
float bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
}  // namespace

// a + b*c where the fused result differs from the rounded product plus a.
TEST(VectorHeader, MultiplyAccumulateIsNeverFused) {
  // b * c = 1 + 2^-11 + 2^-24, which rounds to 1 + 2^-11; the fused form keeps 2^-24.
  const float b = 1.0f + std::ldexp(1.0f, -12);
  const float c = b;
  const float a = -(1.0f + std::ldexp(1.0f, -11));
  volatile float prod = b * c;  // rounded product
  const float unfused = prod + a;
  const float fused = std::fma(b, c, a);
  ASSERT_NE(unfused, fused);
  float out[4];
  vst1q_f32(out, ov_vmlaq_f32(vdupq_n_f32(a), vdupq_n_f32(b), vdupq_n_f32(c)));
  EXPECT_EQ(out[0], unfused);
  vst1q_f32(out, ov_vmlaq_lane_f32(vdupq_n_f32(a), vdupq_n_f32(b), vdup_n_f32(c), 1));
  EXPECT_EQ(out[3], unfused);
  vst1q_f32(out, ov_vmlsq_f32(vdupq_n_f32(-a), vdupq_n_f32(b), vdupq_n_f32(c)));
  EXPECT_EQ(out[1], -unfused);
  vst1q_f32(out, ov_vmlaq_n_f32(vdupq_n_f32(a), vdupq_n_f32(b), c));
  EXPECT_EQ(out[2], unfused);
  // The lane forms take the named lane only (the others hold values that would show).
  const float lanes[4] = {2.0f, c, -7.0f, c};
  const float32x4_t v = vld1q_f32(lanes);
  vst1q_f32(out, ov_vmlsq_lane_f32(vdupq_n_f32(-a), vdupq_n_f32(b), vget_low_f32(v), 1));
  EXPECT_EQ(out[0], -unfused);
  vst1q_f32(out, ov_vmlaq_laneq_f32(vdupq_n_f32(a), vdupq_n_f32(b), v, 3));
  EXPECT_EQ(out[1], unfused);
  vst1q_f32(out, ov_vmlsq_laneq_f32(vdupq_n_f32(-a), vdupq_n_f32(b), v, 1));
  EXPECT_EQ(out[2], -unfused);
  vst1q_f32(out, ov_vmlaq_laneq_f32(vdupq_n_f32(1.0f), vdupq_n_f32(3.0f), v, 2));
  EXPECT_EQ(out[3], -20.0f);
}

TEST(VectorHeader, FlushKeepsSignAndNormals) {
  const float in[4] = {bits(0x00000001u), bits(0x807fffffu), 1.5f, -bits(0x00800000u)};
  float out[4];
  vst1q_f32(out, ov_vflushq_f32(vld1q_f32(in)));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FALSE(std::signbit(out[0]));
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_TRUE(std::signbit(out[1]));
  EXPECT_EQ(out[2], 1.5f);
  EXPECT_EQ(out[3], in[3]);
  EXPECT_EQ(ov_flush_f32(bits(0x80000005u)), 0.0f);
  EXPECT_TRUE(std::signbit(ov_flush_f32(bits(0x80000005u))));
}

TEST(VectorHeader, HorizontalSumOrder) {
  // The pairwise and the left-to-right orders give different sums here.
  const float v[4] = {1e8f, 1.0f, -1e8f, 1.0f};
  const float pairwise = (v[0] + v[1]) + (v[2] + v[3]);
  EXPECT_EQ(ov_vaddvq_f32(vld1q_f32(v)), pairwise);
  EXPECT_NE(pairwise, ((v[0] + v[1]) + v[2]) + v[3]);
}
