// The vector kernels of the sharpness and brightness measures against plain loops written
// from their formulas, on buffers that end at a guard page.
#include <gtest/gtest.h>
#include <quality/QualityMeasures.h>

#include <cstdint>
#include <vector>

#include "ov_test.h"

namespace {

using ov::test::GuardedBuffer;
using ov::test::Rng;

int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

ov_mobile::PlaneMoments referenceMoments(const uint8_t* p, int w, int h, ptrdiff_t stride) {
  ov_mobile::PlaneMoments m = {0, 0};
  auto at = [&](int x, int y) -> float {
    return p[static_cast<ptrdiff_t>(mirror(y, h)) * stride + mirror(x, w)];
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // In the order of the formula, in single precision, truncated and saturated.
      float v = at(x, y - 1);
      v += at(x - 1, y);
      v -= 4.0f * at(x, y);
      v += at(x + 1, y);
      v += at(x, y + 1);
      const int t = static_cast<int>(v);
      const uint64_t b = t < 0 ? 0 : (t > 255 ? 255 : t);
      m.sum += b;
      m.sumSquares += b * b;
    }
  }
  return m;
}

struct Shape {
  int w, h, stride;
};

class LaplacianMoments : public ::testing::TestWithParam<Shape> {};

TEST_P(LaplacianMoments, MatchesTheFormula) {
  const Shape s = GetParam();
  // The last row ends at the guard page: no read past the plane.
  const size_t bytes = static_cast<size_t>(s.stride) * (s.h - 1) + s.w;
  GuardedBuffer buf(bytes);
  Rng rng(static_cast<uint32_t>(s.w * 131 + s.h));
  for (int fill = 0; fill < 3; ++fill) {
    // Random bytes, then extremes (0/255 saturate both ways), then a smooth ramp.
    for (size_t i = 0; i < bytes; ++i) {
      const uint8_t r = static_cast<uint8_t>(rng.next());
      buf.data()[i] = fill == 0 ? r : fill == 1 ? ((r & 1) ? 255 : 0) : static_cast<uint8_t>(i);
    }
    const auto got = ov_mobile::laplacianMoments(buf.data(), s.w, s.h, s.stride);
    const auto want = referenceMoments(buf.data(), s.w, s.h, s.stride);
    EXPECT_EQ(got.sum, want.sum) << s.w << "x" << s.h << " fill " << fill;
    EXPECT_EQ(got.sumSquares, want.sumSquares) << s.w << "x" << s.h << " fill " << fill;
  }
}

std::vector<Shape> shapes() {
  std::vector<Shape> v;
  for (int w = 2; w <= 35; ++w) v.push_back({w, w % 5 + 2, w + (w % 3)});
  v.push_back({100, 100, 100});
  v.push_back({100, 100, 131});
  v.push_back({16, 2, 16});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LaplacianMoments, ::testing::ValuesIn(shapes()));

TEST(LaplacianMomentsEdges, TooSmallPlanesHaveNoMoments) {
  const uint8_t p[4] = {1, 2, 3, 4};
  EXPECT_EQ(ov_mobile::laplacianMoments(p, 1, 4, 1).sum, 0u);
  EXPECT_EQ(ov_mobile::laplacianMoments(p, 4, 1, 4).sumSquares, 0u);
}

TEST(SumBytes, MatchesAPlainSumAtEveryLength) {
  Rng rng(7);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 255u, 2047u, 2048u, 2049u, 4111u, 70001u}) {
    GuardedBuffer buf(n == 0 ? 1 : n);
    rng.fill_bytes(buf.data(), buf.size());
    if (n > 100) std::fill(buf.data(), buf.data() + 100, uint8_t{255});
    uint64_t want = 0;
    for (size_t i = 0; i < n; ++i) want += buf.data()[i];
    EXPECT_EQ(ov_mobile::sumBytes(buf.data(), n), want) << n;
  }
}

}  // namespace
