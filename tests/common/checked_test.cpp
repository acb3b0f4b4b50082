/*
 * Pins the checked size arithmetic: overflow and negative operands are refused, and a failed chain
 * stays failed.
 */
#include <ov/checked.h>
#include <gtest/gtest.h>

TEST(CheckedSize, RefusesOverflowAndNegatives) {
  int64_t out = 0;
  // The square is just past INT32_MAX, 2147483647, yet fits 64 bits.
  EXPECT_TRUE(ov_size_mul(46341, 46341, &out));
  EXPECT_EQ(out, 2147488281LL);
  EXPECT_FALSE(ov_size_fits_i32(out));
  EXPECT_FALSE(ov_size_mul(INT64_MAX / 2 + 1, 2, &out));
  EXPECT_FALSE(ov_size_mul(-1, 2, &out));
  EXPECT_FALSE(ov_size_add(INT64_MAX, 1, &out));
  EXPECT_TRUE(ov_size_mul3(1920, 1080, 4, &out));
  EXPECT_EQ(out, 8294400);

  ov::CheckedSize s(1 << 20);
  // Reaches 2^60, then overflows at 2^80.
  s.mul(1 << 20).mul(1 << 20).mul(1 << 20);
  EXPECT_FALSE(s.ok());
  s.add(1);  // a failure sticks
  EXPECT_FALSE(s.ok());
  ov::CheckedSize t(640);
  EXPECT_TRUE(t.mul(480).add(1).fits_i32());
  EXPECT_EQ(t.value(), 307201);
}
