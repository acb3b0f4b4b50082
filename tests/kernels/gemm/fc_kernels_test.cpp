// Fully-connected kernels: packed layout, sequential sums, threaded form.
#include "kernel_test.h"
#include "kl/fc_kernels.h"

using kgt::Floats;
using kgt::Same;

namespace {

// Rounds a non-negative count up to a multiple of 4: 58 gives 61 / 4 * 4 = 60, and 60 stays 60.
int32_t round4(int32_t v) { return (v + 3) / 4 * 4; }

TEST(FullyConnected, PackedLayoutBlocks) {
  // N = 60: blocks of 32, 16, 8 and 4 (the last one with two zero outputs); K = 3 pads to 4.
  const int32_t N = 58, K = 3, Np = 60, Kp = 4;
  // The size is in bytes, hence the last factor 4: 60 * 4 floats take 960 bytes.
  EXPECT_EQ(fcPackedWeightSize(N, K), Np * Kp * 4);
  std::vector<float> w(N * K);
  // Every weight is positive and distinct, so a swapped element shows up, and 0 can only come from
  // padding.
  for (int32_t o = 0; o < N; ++o)
    for (int32_t k = 0; k < K; ++k) w[o * K + k] = float(o * 10 + k + 1);
  std::vector<float> packed(Np * Kp, -1.0f);
  fcPackWeights(N, K, w.data(), packed.data());
  const struct { int32_t b, B; } blocks[] = {{0, 32}, {32, 16}, {48, 8}, {56, 4}};
  for (auto blk : blocks)
    for (int32_t o = blk.b; o < blk.b + blk.B; ++o)
      for (int32_t k = 0; k < Kp; ++k) {
        const float want = (o < N && k < K) ? w[o * K + k] : 0.0f;
        // Within a block, B outputs lie side by side for each k. Output 50 at k = 2 is in the
        // block at 48, so it sits at 48 * 4 + 2 * 8 + 2 = 210 and holds 503.
        ASSERT_EQ(want, packed[blk.b * Kp + k * blk.B + (o - blk.b)]) << o << "," << k;
      }
}

TEST(FullyConnected, SequentialSumsAnyShapeAnyThreads) {
  const int32_t Ns[] = {1, 3, 4, 37, 60, 100};
  const int32_t Ks[] = {1, 3, 4, 5, 17, 64};
  for (int32_t N : Ns)
    for (int32_t K : Ks) {
      SCOPED_TRACE(::testing::Message() << "N=" << N << " K=" << K);
      ov::test::Rng rng(N * 100 + K);
      std::vector<float> w = rng.floats(N * K), x = rng.floats(K);
      std::vector<float> want(N);
      for (int32_t o = 0; o < N; ++o) {
        // One running sum in ascending k fixes the rounding; partial sums added at the end could
        // differ in the last bits.
        float s = 0.0f;
        for (int32_t k = 0; k < K; ++k) s = s + w[o * K + k] * x[k];
        want[o] = s;
      }
      std::vector<float> packed(round4(N) * round4(K));
      fcPackWeights(N, K, w.data(), packed.data());
      Floats in(x);
      {
        // Exactly the reported workspace, ending at a guard page; alpha and beta do not matter.
        ov::test::GuardedBuffer ws(fcWorkspaceSize(nullptr, 1, N, K));
        Floats out(N);
        // NaN in the old output exposes elements left unwritten or old values mixed into the sum.
        out.fill(std::nanf(""));
        fcKernel(N, K, 3.0f, packed.data(), in.data(), 7.0f, out.data(), ws.data());
        EXPECT_TRUE(Same(want, out.vec()));
      }
      for (int T : {2, 3, 5}) {
        auto pool = kgt::makePool(T);
        // The workspace size depends on the thread count, so it is queried again with the same T
        // that the kernel gets.
        ov::test::GuardedBuffer ws(fcWorkspaceSize(pool.get(), T, N, K));
        Floats out(N);
        out.fill(std::nanf(""));
        fcKernelMt(pool.get(), T, N, K, 0.0f, packed.data(), in.data(), 1.0f, out.data(),
                   ws.data());
        EXPECT_TRUE(Same(want, out.vec())) << "T=" << T;
      }
    }
}

TEST(FullyConnected, WorkspaceSize) {
  const size_t rec = sizeof(FcTaskRecord);
  EXPECT_EQ(fcWorkspaceSize(nullptr, 1, 100, 64), 4u * 100);
  // N = 1 and K = 3 both round up to 4, giving 16 + 16 bytes. The K term is absent above, where 64
  // is already a multiple of 4.
  EXPECT_EQ(fcWorkspaceSize(nullptr, 1, 1, 3), 4u * 4 + 4u * 4);
  EXPECT_EQ(fcWorkspaceSize(nullptr, 2, 100, 63), 4u * 100 + 4u * 64 + 2 * rec);
#if defined(__arm__)
  EXPECT_EQ(rec, 36u);
#endif
}

}  // namespace
