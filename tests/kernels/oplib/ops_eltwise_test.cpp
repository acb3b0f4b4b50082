/*
 * Checks the elementwise, rectifier, power, sigmoid, tanh and scale kernels on small tensors by
 * recomputing the expected values in the test and comparing. A forward test fills the inputs, asks
 * for the workspace size where the kernel takes a workspace, runs the kernel and then compares the
 * output with the formula. Several kernels run on a one-thread and a four-thread handle, and where
 * both results are kept they must have the same bits. For a number of refused calls the output is
 * first filled with a marker value, which must still be there afterwards.
 */
#include <cfloat>
#include <cmath>

#include "kl/ops_eltwise.h"
#include "oplib_test.h"

using namespace oplib_test;

TEST(EltwiseOp, ChecksAndWorkspace) {
  // c holds ten values like a, but as 5x1x2 instead of 5x2x1, so its refusal shows that the
  // dimensions must match one by one, not just the element count. d has the right shape and the
  // wrong type.
  Tensor a(5, 2, 1, 1), b(5, 2, 1, 1), c(5, 1, 2, 1), d(5, 2, 1, 1, KL_DATA_FLOAT64);
  EXPECT_EQ(kl_eltwise_check(0, &a.desc, &b.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_eltwise_check(3, &a.desc, &b.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_eltwise_check(0, &a.desc, &c.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_eltwise_check(0, &a.desc, &d.desc), KL_STATUS_BAD_PARAM);
  Handle h1(1), h3(3);
  uint32_t bytes = 0;
  // Each input holds 10 floats, or 40 bytes. With three threads, operation 0 takes 40 bytes a
  // thread plus a 4-byte word per element, while operation 1 takes only the 120 bytes for the
  // threads. Operation 2 is sized for one thread and takes nothing.
  ASSERT_EQ(kl_eltwise_workspace_size(h3.h, 0, 2, &a.desc, &b.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 160u);  // 4 * 10 + 40 * 3
  ASSERT_EQ(kl_eltwise_workspace_size(h3.h, 1, 2, &a.desc, &b.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 120u);
  ASSERT_EQ(kl_eltwise_workspace_size(h1.h, 2, 2, &a.desc, &b.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);

  // Refused types and operations write nothing.
  const float* ins[2] = {a.f(), b.f()};
  // With a second factor of zero, a forward that did run would overwrite b, which is also the
  // output here. The 4s set below therefore survive only if nothing is written.
  const float one = 1, zero = 0;
  b.fill(4);
  Tensor h16(5, 2, 1, 1, KL_DATA_FLOAT16);
  EXPECT_EQ(
      kl_eltwise_forward(h1.h, 0, 2, nullptr, &one, &h16.desc, ins, &zero, &b.desc, b.f(), nullptr),
      KL_STATUS_NOT_COMPUTED);
  EXPECT_EQ(
      kl_eltwise_forward(h1.h, 3, 2, nullptr, &one, &a.desc, ins, &zero, &b.desc, b.f(), nullptr),
      KL_STATUS_NOT_COMPUTED);
  EXPECT_EQ(
      kl_eltwise_forward(h1.h, 0, 2, nullptr, &one, &d.desc, ins, &zero, &b.desc, b.f(), nullptr),
      KL_STATUS_NOT_SUPPORTED);
  for (float v : b.values()) EXPECT_EQ(v, 4.0f);
}

// Every operation, plain and blended, against the reference; 1 and 4 threads agree.
TEST(EltwiseOp, ForwardMatchesReference) {
  Handle h1(1), h4(4);
  const float coeffs[3] = {1.0f, -1.0f, 0.5f};
  // A count of 1 is smaller than the four threads, and 10 and 37 don't divide evenly among them.
  for (uint32_t count : {1u, 10u, 37u, 1000u})
    for (uint32_t op : {0u, 1u, 2u})
      for (auto ab : {std::pair<float, float>{1, 0}, {1, 1}, {2, 0.5f}}) {
        SCOPED_TRACE(testing::Message()
                     << count << " op " << op << " a " << ab.first << " b " << ab.second);
        Tensor x0(count, 1, 1, 1), x1(count, 1, 1, 1), x2(count, 1, 1, 1);
        x0.random(count + 1);
        x1.random(count + 2);
        x2.random(count + 3);
        const float* ins[3] = {x0.f(), x1.f(), x2.f()};
        std::vector<float> old(count, 0.75f);
        std::vector<double> ref(count);
        for (uint32_t i = 0; i < count; ++i) {
          // Each start value is neutral for its operation: the lowest float for the maximum, 0 for
          // the sum, 1 for the product.
          double v = op == 0 ? -FLT_MAX : op == 1 ? 0.0 : 1.0;
          for (int k = 0; k < 3; ++k) {
            const double xv = ins[k][i];
            // Only the sum uses the coefficients, giving x0 - x1 + 0.5 * x2; the maximum and the
            // product ignore them although the forward receives them for every operation.
            v = op == 0 ? std::max(v, xv) : op == 1 ? v + coeffs[k] * xv : v * xv;
          }
          // The first factor scales the new value and the second the old contents: 2 and 0.5 over
          // an old 0.75 give 2v + 0.375.
          ref[i] = ab.first * v + ab.second * old[i];
        }
        std::vector<float> results[2];
        int slot = 0;
        for (KernelHandle* h : {h1.h, h4.h}) {
          Tensor out(count, 1, 1, 1);
          // The blend reads the output before writing it, so both handles must start from the same
          // old values.
          std::memcpy(out.f(), old.data(), count * 4);
          uint32_t bytes = 0;
          ASSERT_EQ(kl_eltwise_workspace_size(h, op, 3, &x0.desc, &out.desc, &bytes),
                    KL_STATUS_SUCCESS);
          Workspace ws(bytes);
          ASSERT_EQ(kl_eltwise_forward(h, op, 3, coeffs, &ab.first, &x0.desc, ins, &ab.second,
                                       &out.desc, out.f(), ws.p),
                    KL_STATUS_SUCCESS);
          EXPECT_LT(maxRelError(out.f(), ref), 1e-6);
          results[slot++] = out.values();
        }
        // Stricter than the tolerance above: splitting the work among threads may not change even
        // the last bit.
        EXPECT_TRUE(sameBits(results[0], results[1]));
      }
}

TEST(ReluOp, ModesAndSlopeCoverage) {
  Handle h1(1), h4(4);
  Tensor in(3, 2, 4, 2), slope(4, 1, 1, 1), out(3, 2, 4, 2), shortSlope(3, 1, 1, 1);
  in.random(3, -3, 3);
  // One value of each sign is fixed for the hand-worked checks after the loop.
  in.f()[0] = -2;
  in.f()[1] = 3;
  for (uint32_t c = 0; c < 4; ++c) slope.f()[c] = 0.1f * (float)(c + 1);
  EXPECT_EQ(kl_prelu_check(&in.desc, &slope.desc, &out.desc), KL_STATUS_SUCCESS);
  Tensor other(3, 2, 5, 2), in2d(24, 2);
  EXPECT_EQ(kl_prelu_check(&in.desc, &slope.desc, &other.desc), KL_STATUS_SHAPE_MISMATCH);
  // in2d has 48 values like in, but no channel dimension to match the slopes against.
  EXPECT_EQ(kl_prelu_check(&in2d.desc, &slope.desc, &in2d.desc), KL_STATUS_SHAPE_MISMATCH);
  EXPECT_EQ(kl_relu_forward_check(h1.h, &in.desc, nullptr, &out.desc), KL_STATUS_BAD_PARAM);
  for (uint32_t mode : {0u, 1u, 2u}) {
    std::vector<float> results[2];
    int slot = 0;
    for (KernelHandle* h : {h1.h, h4.h}) {
      ASSERT_EQ(
          kl_relu_forward(h, mode, &in.desc, in.f(), &slope.desc, slope.f(), &out.desc, out.f()),
          KL_STATUS_SUCCESS);
      for (uint32_t i = 0; i < in.count(); ++i) {
        const float x = in.f()[i];
        // Mode 0 has no slope, mode 1 uses the first for all values and mode 2 has one per
        // channel. A plane holds 3 * 2 = 6 values, so i = 25 lies in plane 4, which % 4 maps back
        // to channel 0 of the second batch item.
        const float s = mode == 0 ? 0.0f : mode == 1 ? slope.f()[0] : slope.f()[(i / 6) % 4];
        // One of the two terms is zero, so only a single product is rounded and exact comparison
        // works.
        EXPECT_EQ(out.f()[i], std::max(x, 0.0f) + s * std::min(x, 0.0f)) << mode << " " << i;
      }
      results[slot++] = out.values();
    }
    EXPECT_TRUE(sameBits(results[0], results[1]));
  }
  ASSERT_EQ(kl_relu_forward(h1.h, 1, &in.desc, in.f(), &slope.desc, slope.f(), &out.desc, out.f()),
            KL_STATUS_SUCCESS);
  // Mode 1 multiplies -2 by the first slope, 0.1; the 3 beside it passes unchanged.
  EXPECT_FLOAT_EQ(out.f()[0], -0.2f);
  EXPECT_EQ(out.f()[1], 3.0f);
  // In place.
  Tensor io(5, 1, 1, 1);
  io.random(9, -1, 1);
  // Mode 0 needs no slopes, so both slope arguments may be null.
  ASSERT_EQ(kl_relu_forward(h4.h, 0, &io.desc, io.f(), nullptr, nullptr, &io.desc, io.f()),
            KL_STATUS_SUCCESS);
  for (float v : io.values()) EXPECT_GE(v, 0.0f);
  // Fewer slopes than channels would be read past their end; a mode without a kernel fails.
  out.fill(5);
  EXPECT_EQ(kl_relu_forward(h1.h, 3, &in.desc, in.f(), &slope.desc, slope.f(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_relu_forward(h1.h, 2, &in.desc, in.f(), &shortSlope.desc, shortSlope.f(), &out.desc,
                            out.f()),
            KL_STATUS_BAD_PARAM);
  Tensor in64(3, 2, 4, 2, KL_DATA_FLOAT64);
  EXPECT_EQ(kl_relu_forward(h1.h, 0, &in64.desc, in64.f(), nullptr, nullptr, &out.desc, out.f()),
            KL_STATUS_NOT_COMPUTED);
  for (float v : out.values()) EXPECT_EQ(v, 5.0f);
}

TEST(PowerOp, DoublePrecisionPowerAndBlend) {
  PowerDesc* d = nullptr;
  ASSERT_EQ(kl_power_desc_create(&d), KL_STATUS_SUCCESS);
  Handle h1(1);
  Tensor in(7, 1, 1, 1), out(7, 1, 1, 1);
  for (int i = 0; i < 7; ++i) in.f()[i] = 0.5f * (float)i - 0.25f;
  const float one = 1, zero = 0, half = 0.5f;
  struct Case {
    float power, scale, shift;
  } cases[] = {{2, 1, 0}, {-0.75f, 1, 1}, {0.5f, 2, 1}, {3, -1, 0.5f}};
  // Inputs run from -0.25 to 2.75. The fractional powers come with a shift of 1, which keeps the
  // base at 0.5 or more, because a negative base would give NaN and NaN never compares equal. The
  // cube may take negative bases.
  for (const Case& c : cases) {
    ASSERT_EQ(kl_power_desc_set(d, c.power, c.scale, c.shift), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_power_check(d, &in.desc, &out.desc), KL_STATUS_SUCCESS);
    // The blend consumes the old contents, so they are reset for each case.
    out.fill(2);
    ASSERT_EQ(kl_power_forward(h1.h, d, &one, &in.desc, in.f(), &half, &out.desc, out.f()),
              KL_STATUS_SUCCESS);
    for (int i = 0; i < 7; ++i) {
      const float y =
          (float)std::pow((double)c.shift + (double)c.scale * in.f()[i], (double)c.power);
      // Half of the old 2 adds 1. The power is computed in double and rounded to float before that
      // addition, and the exact comparison depends on this order.
      EXPECT_EQ(out.f()[i], y + 1.0f) << i;
    }
  }
  kl_power_desc_set(d, 2, 1, 0);
  ASSERT_EQ(kl_power_forward(h1.h, d, &one, &in.desc, in.f(), &zero, &out.desc, out.f()),
            KL_STATUS_SUCCESS);
  // Input 3 is 1.25, whose square is exact in float; the zero factor drops the old contents.
  EXPECT_EQ(out.f()[3], 1.5625f);
  Tensor other(7, 1, 2, 1);
  EXPECT_EQ(kl_power_check(d, &in.desc, &other.desc), KL_STATUS_BAD_PARAM);
  Tensor in64(7, 1, 1, 1, KL_DATA_FLOAT64);
  EXPECT_EQ(kl_power_forward(h1.h, d, &one, &in64.desc, in64.f(), &zero, &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_power_desc_destroy(d), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_power_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
}

TEST(SigmoidTanhScalesOp, ValuesAndRefusals) {
  Handle h1(1), h4(4);
  Tensor in(37, 1, 1, 1), out(37, 1, 1, 1);
  in.random(21, -6, 6);
  std::vector<float> sig[2];
  int slot = 0;
  for (KernelHandle* h : {h1.h, h4.h}) {
    ASSERT_EQ(kl_sigmoid_forward(h, &in.desc, in.f(), &out.desc, out.f()), KL_STATUS_SUCCESS);
    for (uint32_t i = 0; i < 37; ++i)
      EXPECT_NEAR(out.f()[i], 1.0 / (1.0 + std::exp(-(double)in.f()[i])), 1e-7);
    // The sigmoid values must be copied here, since the tanh call below reuses out.
    sig[slot++] = out.values();
    ASSERT_EQ(kl_tanh_forward(h, &in.desc, in.f(), &out.desc, out.f()), KL_STATUS_SUCCESS);
    for (uint32_t i = 0; i < 37; ++i) EXPECT_NEAR(out.f()[i], std::tanh((double)in.f()[i]), 1e-7);
  }
  EXPECT_TRUE(sameBits(sig[0], sig[1]));
  // Other types: 2 from both (TanH computes nothing, which is not a success).
  Tensor in64(37, 1, 1, 1, KL_DATA_FLOAT64);
  out.fill(8);
  EXPECT_EQ(kl_sigmoid_forward(h1.h, &in64.desc, in64.f(), &out.desc, out.f()),
            KL_STATUS_NOT_COMPUTED);
  EXPECT_EQ(kl_tanh_forward(h1.h, &in64.desc, in64.f(), &out.desc, out.f()),
            KL_STATUS_NOT_COMPUTED);
  for (float v : out.values()) EXPECT_EQ(v, 8.0f);
  EXPECT_EQ(kl_sigmoid_forward_check(h1.h, &in.desc, nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_tanh_forward_check(nullptr, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);

  Tensor ten(10, 1, 1, 1), twelve(12, 1, 1, 1);
  // Starts at 1 so that the 0 expected later must have been written by the call.
  uint32_t bytes = 1;
  EXPECT_EQ(kl_scales_workspace_size(h1.h, &ten.desc, &twelve.desc, &bytes), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_scales_workspace_size(h1.h, &ten.desc, &ten.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
  const float scale = 2, shift = -1;
  ASSERT_EQ(kl_scales_forward(h1.h, &scale, &in.desc, in.f(), &shift, &out.desc, out.f(), nullptr),
            KL_STATUS_SUCCESS);
  // Doubling a float is exact, which leaves one rounding, so a fused and a separate multiply and
  // add agree.
  for (uint32_t i = 0; i < 37; ++i) EXPECT_EQ(out.f()[i], 2.0f * in.f()[i] - 1.0f);
  EXPECT_EQ(
      kl_scales_forward(h1.h, &scale, &in64.desc, in64.f(), &shift, &out.desc, out.f(), nullptr),
      KL_STATUS_NOT_SUPPORTED);
}
