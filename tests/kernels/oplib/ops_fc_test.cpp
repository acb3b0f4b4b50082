/*
 * Tests the fully connected layer: a weight matrix is packed once, multiplied with each input row
 * and optionally offset by a bias, and the result is compared with a plain double-precision loop
 * over the unpacked weights. Callers first get the packed size and pack, then get the workspace
 * size for the handle in use, and only then run the forward. Further tests cover size overflow,
 * refused shapes and types, a thresholded row sum, and a combined forward and rectifier call that
 * must give the same bytes as the two separate calls.
 */
#include <limits>

#include "kl/fc_kernels.h"
#include "kl/ops_eltwise.h"
#include "kl/ops_fc.h"
#include "oplib_test.h"

using namespace oplib_test;

TEST(FcOp, SizesFromTheShapes) {
  Handle h1(1), h3(3);
  // The packed size rounds both dimensions up to multiples of four: 3 inputs and 10 outputs become
  // 4 * 12 floats, or 192 bytes. The workspace takes 16 bytes for each started group of four
  // outputs, so 10 outputs take 48. The rows with 3 inputs add another 16, while the row with 212,
  // a multiple of four, does not.
  struct Case {
    uint32_t inN, outN;
    int threads;
    uint32_t ws, packed;
  } cases[] = {
      {212, 96, 1, 384, 81408},
      {3, 10, 1, 16 * 3 + 16, 4 * 12 * 4},
      // Task records of 36 bytes a thread on the 32-bit target, their own size elsewhere.
      {3, 64, 3, 16 * 16 + 16 + (uint32_t)sizeof(FcTaskRecord) * 3, 4 * 64 * 4},
  };
  for (const Case& c : cases) {
    Tensor in(c.inN, 2), w(c.inN, c.outN), out(c.outN, 2);
    uint32_t bytes = 0;
    ASSERT_EQ(
        kl_fc_workspace_size(c.threads == 1 ? h1.h : h3.h, &in.desc, &w.desc, &out.desc, &bytes),
        KL_STATUS_SUCCESS);
    EXPECT_EQ(bytes, c.ws);
    ASSERT_EQ(kl_fc_weight_size(nullptr, &w.desc, &bytes), KL_STATUS_SUCCESS);
    EXPECT_EQ(bytes, c.packed);
  }
  // One output padded to four: a packed size of 2^32 bytes for a 2^30-byte matrix is refused.
  TensorDesc big{};
  // The input count rounds up to 2^28 and the single output to 4; at 4 bytes a float that is 2^32,
  // one more than a 32-bit size can hold.
  ASSERT_EQ(kl_tensor_desc_set_2d(KL_DATA_FLOAT32, (1u << 28) - 1, 1, &big), KL_STATUS_SUCCESS);
  // A marker: a refused size must leave the caller's variable as it was.
  uint32_t bytes = 5;
  EXPECT_EQ(kl_fc_weight_size(nullptr, &big, &bytes), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(bytes, 5u);
  EXPECT_EQ(kl_fc_weight_size(nullptr, nullptr, &bytes), KL_STATUS_BAD_PARAM);
}

TEST(FcOp, ChecksRefuseMismatches) {
  // Each bad tensor differs from a matching one in a single respect: badBatch has 2 rows instead
  // of 3, badIn takes 7 inputs instead of 8, and in64 has another type.
  Tensor in(8, 3), w(8, 5), out(5, 3), badBatch(5, 2), badIn(7, 5), in64(8, 3, KL_DATA_FLOAT64);
  // Same sizes as in, but described with four dimensions; the check accepts only the
  // two-dimensional form.
  Tensor in4(8, 3, 1, 1);
  EXPECT_EQ(kl_fc_check(&in.desc, &w.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_fc_check(&in.desc, &w.desc, &badBatch.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_fc_check(&in.desc, &badIn.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_fc_check(&in64.desc, &w.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_fc_check(&in4.desc, &w.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_fc_check(nullptr, &w.desc, &out.desc), KL_STATUS_BAD_PARAM);
  Handle h1(1);
  Tensor w64(8, 5, KL_DATA_FLOAT64), out64(5, 3, KL_DATA_FLOAT64);
  out64.fill(3);
  const float one = 1, zero = 0;
  std::vector<float> packed(64), ws(64);
  // All three tensors agree on float64 here, so the refusal is about the type itself and not about
  // a mismatch between them.
  EXPECT_EQ(kl_fc_forward(h1.h, &one, &in64.desc, in64.f(), &w64.desc, nullptr, packed.data(),
                          nullptr, &zero, &out64.desc, out64.f(), ws.data()),
            KL_STATUS_NOT_COMPUTED);
  EXPECT_EQ(out64.f()[0], 3.0f);
}

// out = W x (+ alpha * bias) against a double reference over shapes around the block sizes;
// one and four threads give the same bits.
TEST(FcOp, ForwardMatchesReference) {
  struct Case {
    uint32_t inN, outN, batch;
  } cases[] = {{1, 1, 1},    {3, 5, 2},    {4, 32, 1}, {13, 57, 3},
               {64, 100, 2}, {212, 96, 1}, {17, 3, 4}};
  Handle h1(1), h4(4);
  for (const Case& c : cases) {
    for (bool withBias : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.inN << "->" << c.outN << " x" << c.batch << " bias " << withBias);
      Tensor in(c.inN, c.batch), w(c.inN, c.outN);
      in.random(c.inN + 7);
      w.random(c.outN + 11);
      std::vector<float> bias(c.outN);
      // Runs from -1 upward in steps of 0.25, so larger output counts see negative, zero and
      // positive offsets.
      for (uint32_t j = 0; j < c.outN; ++j) bias[j] = 0.25f * (float)j - 1.0f;
      uint32_t pbytes = 0;
      ASSERT_EQ(kl_fc_weight_size(nullptr, &w.desc, &pbytes), KL_STATUS_SUCCESS);
      // The packed weights don't depend on the handle, so one copy serves both thread counts
      // below.
      Workspace packed(pbytes);
      ASSERT_EQ(kl_fc_pack_weights(nullptr, &w.desc, w.f(), static_cast<float*>(packed.p)),
                KL_STATUS_SUCCESS);
      std::vector<double> ref;
      for (uint32_t b = 0; b < c.batch; ++b)
        for (uint32_t j = 0; j < c.outN; ++j) {
          // Starting from the bias matches a bias factor of 1. Row j of the weights begins at j *
          // inN and row b of the input at b * inN, so the reference never looks at the packed
          // layout.
          double s = withBias ? bias[j] : 0.0;
          for (uint32_t k = 0; k < c.inN; ++k)
            s += (double)w.f()[j * c.inN + k] * in.f()[b * c.inN + k];
          ref.push_back(s);
        }
      std::vector<float> results[2];
      int slot = 0;
      for (KernelHandle* h : {h1.h, h4.h}) {
        Tensor out(c.outN, c.batch);
        out.fill(123.0f);  // overwritten, not blended
        ASSERT_EQ(kl_fc_check(&in.desc, &w.desc, &out.desc), KL_STATUS_SUCCESS);
        uint32_t bytes = 0;
        // The size grows with the thread count, so it is asked for again with each handle.
        ASSERT_EQ(kl_fc_workspace_size(h, &in.desc, &w.desc, &out.desc, &bytes), KL_STATUS_SUCCESS);
        Workspace ws(bytes);
        const float one = 1, zero = 0;
        // The plain weight pointer may be null because the packed copy is passed as well.
        ASSERT_EQ(kl_fc_forward(h, &one, &in.desc, in.f(), &w.desc, nullptr,
                                static_cast<float*>(packed.p), withBias ? bias.data() : nullptr,
                                &zero, &out.desc, out.f(), ws.p),
                  KL_STATUS_SUCCESS);
        EXPECT_LT(maxRelError(out.f(), ref), 1e-5);
        results[slot++] = out.values();
      }
      EXPECT_TRUE(sameBits(results[0], results[1]));
    }
  }
}

TEST(FcOp, GetSumThresholdsRowSums) {
  Handle h1(1);
  Tensor in(2, 3), out(1, 3);
  const float rows[] = {0.25f, 0.25f, 1.5f, 0.5f, 3.0f, 1.0f};
  // Three rows of two values, with sums 0.5, 2 and 4.
  std::memcpy(in.f(), rows, sizeof rows);
  const float scale = 0.5f, zero = 0, one = 1;
  ASSERT_EQ(kl_get_sum_forward(h1.h, &scale, &in.desc, in.f(), &zero, &out.desc, out.f()),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(out.f()[0], 0.0f);  // 0.5 is below 1
  EXPECT_EQ(out.f()[1], 1.0f);  // 2 * 0.5
  EXPECT_EQ(out.f()[2], 2.0f);
  // A factor of 1 adds the new result to the one left by the first call: row 0 stays 0 + 0 and row
  // 1 becomes 1 + 1.
  ASSERT_EQ(kl_get_sum_forward(h1.h, &scale, &in.desc, in.f(), &one, &out.desc, out.f()),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(out.f()[0], 0.0f);
  EXPECT_EQ(out.f()[1], 2.0f);
  Tensor in64(2, 3, KL_DATA_FLOAT64);
  EXPECT_EQ(kl_get_sum_forward(h1.h, &scale, &in64.desc, in64.f(), &zero, &out.desc, out.f()),
            KL_STATUS_NOT_COMPUTED);
  EXPECT_EQ(out.f()[1], 2.0f);
}

// The rectifier in the bias step gives the bytes of the forward followed by the rectifier kernel
// in place, the row tails included, over outputs that hold NaN, infinities, signed zeros and
// subnormals; where the single pass is not taken (no bias, two threads, a count that leaves the
// rectifier a scalar tail) the two calls run.
TEST(FcOp, RectifiedForwardGivesTheTwoCallsBytes) {
  // The output totals are 4, 12, 36, 36, 3 and 15. Rows of 6 and 9 have a tail although their
  // totals are multiples of four; the last two totals are not multiples and leave the rectifier a
  // scalar tail.
  struct Case {
    uint32_t inN, outN, batch;
  } cases[] = {{3, 4, 1}, {5, 6, 2}, {13, 12, 3}, {8, 9, 4}, {4, 3, 1}, {7, 5, 3}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {nan, inf, -inf, -0.0f, 1e-40f, -1e-40f, 0.0f, -nan};
  Handle h1(1), h2(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inN << "->" << c.outN << " x" << c.batch);
    Tensor in(c.inN, c.batch), w(c.inN, c.outN);
    in.random(c.inN + 3);
    w.random(c.outN + 5);
    // A NaN in the first input row makes every output of that row NaN; later rows, where the batch
    // has them, get their special values from the bias.
    in.f()[c.inN - 1] = nan;
    std::vector<float> bias(c.outN);
    // The offset by one starts the bias at infinity, so even the row of three outputs gets both
    // infinities and a negative zero.
    for (uint32_t j = 0; j < c.outN; ++j) bias[j] = special[(j + 1) % 8];
    uint32_t pbytes = 0;
    ASSERT_EQ(kl_fc_weight_size(nullptr, &w.desc, &pbytes), KL_STATUS_SUCCESS);
    Workspace packed(pbytes);
    ASSERT_EQ(kl_fc_pack_weights(nullptr, &w.desc, w.f(), static_cast<float*>(packed.p)),
              KL_STATUS_SUCCESS);
    for (KernelHandle* h : {h1.h, h2.h}) {
      Tensor want(c.outN, c.batch), got(c.outN, c.batch);
      uint32_t bytes = 0;
      ASSERT_EQ(kl_fc_workspace_size(h, &in.desc, &w.desc, &want.desc, &bytes), KL_STATUS_SUCCESS);
      Workspace ws(bytes);
      const float* pk = static_cast<const float*>(packed.p);
      const float one = 1, zero = 0;
      // The rectifier has its own handle, so equal and different thread counts for the two steps
      // are both covered.
      for (KernelHandle* reluHandle : {h1.h, h2.h})
        for (const float slope : {0.0f, 0.1f, -2.5f})
          for (const float* b : {(const float*)bias.data(), (const float*)nullptr}) {
            const uint32_t mode = slope == 0.0f ? KL_RELU_PLAIN : KL_RELU_LEAKY;
            ASSERT_EQ(kl_fc_forward(h, &one, &in.desc, in.f(), &w.desc, nullptr, pk, b, &zero,
                                    &want.desc, want.f(), ws.p),
                      KL_STATUS_SUCCESS);
            // Only one float is behind the slope pointer, so a mode that reads a slope per channel
            // must not be used here.
            ASSERT_EQ(kl_relu_forward(reluHandle, mode, &want.desc, want.f(), &want.desc, &slope,
                                      &want.desc, want.f()),
                      KL_STATUS_SUCCESS);
            // got still holds the previous round's result; the fill keeps stale values from
            // passing as new ones.
            got.fill(7.0f);
            ASSERT_EQ(kl_fc_relu_forward(h, &in.desc, in.f(), &w.desc, pk, b, reluHandle, mode,
                                         &got.desc, &slope, &got.desc, got.f(), ws.p),
                      KL_STATUS_SUCCESS);
            // Compared as bits, because NaN is unequal to itself and -0 equals 0 under the float
            // comparison.
            EXPECT_TRUE(sameBits(got.values(), want.values()))
                << "slope " << slope << (b ? "" : " no bias") << " relu threads "
                << reluHandle->threadCount;
          }
      const float slope = 0.1f;
      EXPECT_EQ(kl_fc_relu_forward(h, &in.desc, nullptr, &w.desc, pk, bias.data(), h1.h,
                                   KL_RELU_LEAKY, &got.desc, &slope, &got.desc, got.f(), ws.p),
                KL_STATUS_BAD_PARAM);
      // An unknown mode gives the same status here as from the rectifier kernel alone.
      EXPECT_EQ(kl_fc_relu_forward(h, &in.desc, in.f(), &w.desc, pk, bias.data(), h1.h, 3,
                                   &got.desc, &slope, &got.desc, got.f(), ws.p),
                KL_STATUS_NOT_SUPPORTED);
    }
  }
}
