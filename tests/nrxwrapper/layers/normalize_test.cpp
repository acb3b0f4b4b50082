#include "nrxwrapper/layers/normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

nrx_test::EngineNet normalizeNet(const std::vector<int64_t>& dims, bool withCoeff, float coeff) {
  NetBuilder b;
  b.input("data", dims);
  caffe::LayerParameter& l = b.layer("nz", "Normalize", {"data"}, {"out"});
  if (withCoeff) l.mutable_normalize_param()->set_coeff(coeff);
  return b.build();
}

std::vector<float> run(nrx_test::EngineNet& e, const std::vector<float>& x) {
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  return nrx_test::values(e.tensor("out"));
}

// The schema's default coefficient is 0: a layer without one outputs zeros.
TEST(Normalize, FixedCases) {
  auto none = normalizeNet({1, 2, 1, 1}, false, 0);
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(run(none, {3, 4}), (std::vector<float>{0, 0}));
  auto unit = normalizeNet({1, 2, 1, 1}, true, 1);
  ASSERT_TRUE(unit.ok);
  std::vector<float> out = run(unit, {3, 4});
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
  EXPECT_EQ(run(unit, {0, 0}), (std::vector<float>{0, 0}));  // the 1e-12 keeps the root positive
}

// Every sample on its own: coeff / sqrt(sum of squares + 1e-12), the root in double.
TEST(Normalize, EachSampleToUnitNormTimesTheCoefficient) {
  const int N = 3, C = 4, H = 2, W = 3, len = C * H * W;
  auto e = normalizeNet({N, C, H, W}, true, 2.5f);
  ASSERT_TRUE(e.ok);
  ov::test::Rng rng(4);
  const std::vector<float> x = rng.floats(N * len, -2, 2);
  const std::vector<float> out = run(e, x);
  for (int n = 0; n < N; ++n) {
    float s = 0;
    for (int i = 0; i < len; ++i) s += x[size_t(n * len + i)] * x[size_t(n * len + i)];
    const double r = 2.5 / std::sqrt(double(s) + 1e-12);
    for (int i = 0; i < len; ++i) {
      const size_t k = size_t(n * len + i);
      EXPECT_NEAR(out[k], x[k] * r, 1e-6) << k;
    }
  }
}

}  // namespace
