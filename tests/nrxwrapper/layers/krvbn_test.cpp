#include "nrxwrapper/layers/krvbn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder krvbnNet(int n, int c, int h, int w, float eps) {
  NetBuilder b;
  b.input("data", {n, c, h, w});
  b.layer("k", "KRVBN", {"data"}, {"out"}).mutable_krvbn_param()->set_eps(eps);
  return b;
}

// Each step rounds on its own: x - mean, times (var + eps)^-0.5, times gamma, plus beta.
TEST(KRVBN, RoundsEachStepInOrder) {
  const int N = 2, C = 5, H = 3, W = 7;
  const float eps = 1e-3f;
  ov::test::Rng rng(21);
  const std::vector<float> gamma = rng.floats(C), beta = rng.floats(C), mean = rng.floats(C),
                           var = rng.floats(C, 0.1f, 3.0f), x = rng.floats(N * C * H * W, -4, 4);
  NetBuilder b = krvbnNet(N, C, H, W, eps);
  b.weights("k", {gamma, beta, mean, var});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const std::vector<float> out = nrx_test::values(e.tensor("out"));
  ASSERT_EQ(out.size(), x.size());
  for (int n = 0; n < N; ++n)
    for (int c = 0; c < C; ++c) {
      const float inv = powf(var[size_t(c)] + eps, -0.5f);
      for (int i = 0; i < H * W; ++i) {
        const size_t k = size_t((n * C + c) * H * W + i);
        const float centred = x[k] + -mean[size_t(c)];
        EXPECT_EQ(out[k], ((centred * inv) * gamma[size_t(c)]) + beta[size_t(c)]) << k;
      }
    }
}

TEST(KRVBN, UnitStatisticsPassTheInput) {
  const float eps = 1e-5f;
  NetBuilder b = krvbnNet(1, 2, 2, 2, eps);
  b.weights("k", {{1, 1}, {0, 0}, {0, 0}, {1 - eps, 1 - eps}});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  const std::vector<float> x{1, -2, 3, -4, 0.5f, 6, -7, 8};
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const std::vector<float> out = nrx_test::values(e.tensor("out"));
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(out[i], x[i], 1e-5f * std::fabs(x[i])) << i;
}

// Four values per channel; before the weights arrive, a frozen layer's variances read 1.
TEST(KRVBN, WeightCountAndFillValues) {
  for (bool frozen : {false, true}) {
    NetBuilder b = krvbnNet(1, 32, 2, 2, 1e-5f);
    b.description().mutable_layer(0)->mutable_krvbn_param()->set_frozen(frozen);
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    ASSERT_TRUE(model.initWithoutWeights(b.description()));
    auto* p = static_cast<hpc::nrxwrapper::KRVBNParameter*>(model.params[0]);
    EXPECT_EQ(p->getWeightCount(), 128u);
    EXPECT_EQ(nrx_test::values(&p->runningVariance), std::vector<float>(32, frozen ? 1.0f : 0.0f));
    EXPECT_EQ(nrx_test::values(&p->gamma), std::vector<float>(32, 0.0f));
  }
}

// The per-channel weights were sized for the model's channels.
TEST(KRVBN, RefusesAnInputWithOtherChannels) {
  NetBuilder b = krvbnNet(1, 2, 2, 2, 1e-5f);
  b.weights("k", {{1, 1}, {0, 0}, {0, 0}, {1, 1}});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  hpc::nrxwrapper::Net other;
  ASSERT_TRUE(other.loadNetModel(e.model.get(), {}, {}));
  other.getInputTensors()[0]->reshape(2, 2, 3, 1);
  EXPECT_THROW(other.prepare(false), std::runtime_error);
}

}  // namespace
