/*
 * Tests a softmax operator against hand-computed values and a double-precision reference, over two
 * modes, two axes and handles of one and four threads. Axis 0 normalises a whole batch entry
 * together, axis 1 the channels of a single pixel. A forward call blends alpha times the
 * probabilities with beta times what the output already holds, so the output needs known contents
 * before a call with nonzero beta. Argument refusals and the workspace query are covered first,
 * then small exact values, then random tensors.
 */
#include <cmath>

#include "kl/ops_softmax.h"
#include "oplib_test.h"

using namespace oplib_test;

namespace {

// Reference: softmax of each group in double, blended as alpha * p + beta * old.
std::vector<double> referenceSoftmax(uint32_t axis, Tensor& in, const std::vector<float>& old,
                                     double alpha, double beta) {
  const uint32_t w = in.desc.dims[0], h = in.desc.dims[1], c = in.desc.dims[2], n = in.desc.dims[3];
  const size_t plane = (size_t)w * h;
  std::vector<double> out(in.count());
  const size_t groups = axis == 0 ? n : n * plane;
  // Collects the flat indices of one group. On axis 1 the channels of a pixel lie a plane apart:
  // with w 5, h 3 and c 4 the plane is 15, so group 17 is batch 1, pixel 2, and its channel 1 sits
  // at (1 * 4 + 1) * 15 + 2 = 77.
  for (size_t g = 0; g < groups; ++g) {
    std::vector<size_t> at;
    if (axis == 0) {
      for (size_t i = 0; i < c * plane; ++i) at.push_back(g * c * plane + i);
    } else {
      const size_t b = g / plane, p = g % plane;
      for (size_t k = 0; k < c; ++k) at.push_back((b * c + k) * plane + p);
    }
    // Subtracting the group maximum keeps the exponents at or below 0, so nothing overflows, and
    // the largest element contributes exp(0) = 1, so the sum cannot be zero.
    double m = -INFINITY, s = 0;
    for (size_t i : at) m = std::max(m, (double)in.f()[i]);
    for (size_t i : at) s += std::exp((double)in.f()[i] - m);
    for (size_t i : at) out[i] = alpha * std::exp((double)in.f()[i] - m) / s + beta * old[i];
  }
  return out;
}

}  // namespace

TEST(SoftmaxOp, ChecksAndWorkspace) {
  Tensor in(3, 2, 4, 2), out(3, 2, 4, 2), other(3, 2, 5, 2), in64(3, 2, 4, 2, KL_DATA_FLOAT64);
  EXPECT_EQ(kl_softmax_check(1, 1, &in.desc, &out.desc), KL_STATUS_SUCCESS);
  // The first number is the mode and the second the axis; 2 is out of range for either.
  EXPECT_EQ(kl_softmax_check(1, 2, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_softmax_check(2, 0, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_softmax_check(0, 0, &in.desc, &other.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_softmax_check(0, 0, &in.desc, &in64.desc), KL_STATUS_BAD_PARAM);
  Handle h1(1), h4(4);
  uint32_t bytes = 0;
  ASSERT_EQ(kl_softmax_workspace_size(h1.h, 0, 0, &in.desc, &out.desc, &bytes), KL_STATUS_SUCCESS);
  // The tensor has 3 * 2 * 4 * 2 = 48 elements at 4 bytes. The four-thread handle needs 160 bytes
  // on top, so a size queried for one handle does not fit another.
  EXPECT_EQ(bytes, 4u * 48);
  ASSERT_EQ(kl_softmax_workspace_size(h4.h, 0, 0, &in.desc, &out.desc, &bytes), KL_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 4u * 48 + 160);
  EXPECT_EQ(kl_softmax_workspace_size(h4.h, 0, 0, &in.desc, &other.desc, &bytes),
            KL_STATUS_BAD_PARAM);

  // The two refused calls that target this tensor must leave the 9 in place.
  out.fill(9);
  const float one = 1, zero = 0;
  Workspace ws(bytes);
  EXPECT_EQ(kl_softmax_forward(h1.h, 0, 2, &one, &in.desc, in.f(), &zero, &out.desc, out.f(), ws.p),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_softmax_forward(h1.h, 2, 0, &one, &in.desc, in.f(), &zero, &out.desc, out.f(), ws.p),
            KL_STATUS_NOT_SUPPORTED);
  Tensor out64(3, 2, 4, 2, KL_DATA_FLOAT64);
  // Input and output agree in type here, so the float64 refusal comes from the forward and not
  // from a mismatch.
  EXPECT_EQ(kl_softmax_forward(h1.h, 0, 0, &one, &in64.desc, in64.f(), &zero, &out64.desc,
                               out64.f(), ws.p),
            KL_STATUS_NOT_COMPUTED);
  for (float v : out.values()) EXPECT_EQ(v, 9.0f);
}

TEST(SoftmaxOp, ChannelValuesAndBlending) {
  Handle h1(1);
  Tensor in(1, 1, 2, 1), out(1, 1, 2, 1);
  Workspace ws(64);
  const float one = 1, zero = 0, two = 2;
  for (uint32_t mode : {0u, 1u}) {
    in.f()[0] = 0;
    in.f()[1] = 0;
    ASSERT_EQ(
        kl_softmax_forward(h1.h, mode, 1, &one, &in.desc, in.f(), &zero, &out.desc, out.f(), ws.p),
        KL_STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(out.f()[0], 0.5f);
    EXPECT_FLOAT_EQ(out.f()[1], 0.5f);
    // exp(0) = 1 and exp(ln 3) = 3 sum to 4, giving 1/4 and 3/4.
    in.f()[1] = std::log(3.0f);
    ASSERT_EQ(
        kl_softmax_forward(h1.h, mode, 1, &one, &in.desc, in.f(), &zero, &out.desc, out.f(), ws.p),
        KL_STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(out.f()[0], 0.25f);
    EXPECT_FLOAT_EQ(out.f()[1], 0.75f);
  }
  // Leaves (0.5, 1.5) in the output, which the next call adds to: 0.25 + 0.5 = 0.75 and 0.75 + 1.5
  // = 2.25. The order of the two calls matters.
  ASSERT_EQ(kl_softmax_forward(h1.h, 1, 1, &two, &in.desc, in.f(), &zero, &out.desc, out.f(), ws.p),
            KL_STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(out.f()[1], 1.5f);
  ASSERT_EQ(kl_softmax_forward(h1.h, 1, 1, &one, &in.desc, in.f(), &one, &out.desc, out.f(), ws.p),
            KL_STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(out.f()[0], 0.75f);
  EXPECT_FLOAT_EQ(out.f()[1], 2.25f);
}

// Both axes and modes against the reference. Channel-wise passes are per pixel, so one and
// four threads agree bit for bit; the instance-wise threaded path sums chunk by chunk.
TEST(SoftmaxOp, ForwardMatchesReference) {
  struct Case {
    uint32_t w, h, c, n;
    float alpha, beta;
  } cases[] = {{1, 1, 7, 1, 1, 0}, {5, 3, 4, 2, 1, 0},   {7, 1, 3, 3, 0.5f, 0.25f},
               {2, 2, 1, 1, 1, 0}, {11, 13, 6, 2, 1, 1}, {3, 1, 1, 5, 2, 0}};
  Handle h1(1), h4(4);
  for (const Case& c : cases)
    for (uint32_t axis : {0u, 1u})
      for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.c << "x" << c.n << " axis "
                                        << axis << " mode " << mode);
        Tensor in(c.w, c.h, c.c, c.n);
        in.random(c.w + c.c, -4, 4);
        std::vector<float> old(in.count());
        for (size_t i = 0; i < old.size(); ++i) old[i] = 0.01f * (float)i;
        const auto ref = referenceSoftmax(axis, in, old, c.alpha, c.beta);
        std::vector<float> results[2];
        int slot = 0;
        for (KernelHandle* h : {h1.h, h4.h}) {
          Tensor out(c.w, c.h, c.c, c.n);
          // The forward overwrites its output, so a fresh tensor per handle starts from the same
          // old values the reference blended.
          std::memcpy(out.f(), old.data(), old.size() * 4);
          uint32_t bytes = 0;
          ASSERT_EQ(kl_softmax_workspace_size(h, mode, axis, &in.desc, &out.desc, &bytes),
                    KL_STATUS_SUCCESS);
          Workspace ws(bytes);
          ASSERT_EQ(kl_softmax_forward(h, mode, axis, &c.alpha, &in.desc, in.f(), &c.beta,
                                       &out.desc, out.f(), ws.p),
                    KL_STATUS_SUCCESS);
          EXPECT_LT(maxRelError(out.f(), ref), 2e-6);
          results[slot++] = out.values();
        }
        if (axis == 1) {
          EXPECT_TRUE(sameBits(results[0], results[1]));
        }
      }
}
