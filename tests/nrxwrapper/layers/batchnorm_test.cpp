/*
 * Checks BatchNorm with stored statistics and with the batch's own, plus its weight count. The
 * expected outputs are computed in the tests from (x - mean) / sqrt(variance + eps), with the
 * stored mean and variance first divided by the stored factor. Weights are given as three blobs in
 * the order mean, variance, factor. When the OpenCV oracle is compiled in, a further test compares
 * the layer with OpenCV for two eps values.
 */
#include "nrxwrapper/layers/batchnorm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using nrx_test::NetBuilder;

// Stored statistics, divided by the stored factor (a factor of 0 counts them as 0); the
// defaults apply without a sub-message.
TEST(BatchNorm, StoredStatisticsAndDefaults) {
  const struct {
    const char* what;
    float mean, variance, factor;
  } cases[] = {{"factor 0: statistics count as 0", 5.0f, 3.0f, 0.0f},
               {"unit statistics", 0.0f, 1.0f, 1.0f},
               {"divided by the factor", 4.0f, 6.0f, 2.0f}};
  for (const auto& c : cases) {
    NetBuilder b;
    b.input("data", {1, 2, 1, 3});
    b.layer("bn", "BatchNorm", {"data"}, {"out"});
    b.weights("bn", {{c.mean, c.mean}, {c.variance, c.variance}, {c.factor}});
    auto e = b.build();
    ASSERT_TRUE(e.ok) << c.what;
    // Two means, two variances and one factor make 5.
    EXPECT_EQ(e.model->params[0]->getWeightCount(), 5u);
    const std::vector<float> x{-1, 0.5f, 2, 3, -4, 0.25f};
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    // The test for 0 keeps the reference from dividing by it. With factor 2 the stored 4 and 6
    // become mean 2 and variance 3; with factor 0 both become 0, and only the 1e-5 keeps the
    // divisor above zero.
    const float f = c.factor == 0.0f ? 0.0f : 1.0f / c.factor;
    const float m = f * c.mean, v = f * c.variance;
    std::vector<float> out = nrx_test::values(e.tensor("out"));
    ASSERT_EQ(out.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_FLOAT_EQ(out[i], (x[i] - m) / std::sqrt(v + 1e-5f)) << c.what << " " << i;
  }
}

// Without global statistics the batch's own (biased) statistics normalise, and nothing stored
// changes: nets on one model share these tensors.
TEST(BatchNorm, BatchStatisticsLeaveTheStoredOnesAlone) {
  NetBuilder b;
  b.input("data", {2, 3, 2, 2});
  b.layer("bn", "BatchNorm", {"data"}, {"data"})  // in place
      .mutable_batch_norm_param()
      ->set_use_global_stats(false);
  const std::vector<std::vector<float>> stored{{1, 2, 3}, {4, 5, 6}, {7}};
  b.weights("bn", stored);
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  ov::test::Rng rng(3);
  // The layer writes over its own input, so the expected values must come from this copy.
  const std::vector<float> x = rng.floats(24, -2, 2);
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  std::vector<float> out = nrx_test::values(e.tensor("data"));
  // Each channel is normalised over 2 images of 4 positions, hence the division by 8 rather than
  // 7. Value i of channel c in image n sits at (n * 3 + c) * 4 + i.
  for (int c = 0; c < 3; ++c) {
    double mean = 0, var = 0;
    for (int n = 0; n < 2; ++n)
      for (int i = 0; i < 4; ++i) mean += x[size_t((n * 3 + c) * 4 + i)];
    mean /= 8;
    for (int n = 0; n < 2; ++n)
      for (int i = 0; i < 4; ++i) var += std::pow(x[size_t((n * 3 + c) * 4 + i)] - mean, 2);
    var /= 8;
    for (int n = 0; n < 2; ++n)
      for (int i = 0; i < 4; ++i) {
        const size_t k = size_t((n * 3 + c) * 4 + i);
        EXPECT_NEAR(out[k], (x[k] - mean) / std::sqrt(var + 1e-5), 1e-5) << k;
      }
  }
  // The cast relies on the BatchNorm layer being the first entry in params; the input adds none
  // before it.
  auto* p = static_cast<hpc::nrxwrapper::BatchNormParameter*>(e.model->params[0]);
  EXPECT_EQ(nrx_test::values(&p->mean), stored[0]);
  EXPECT_EQ(nrx_test::values(&p->variance), stored[1]);
  EXPECT_EQ(nrx_test::values(&p->scaleFactor), stored[2]);
}

TEST(BatchNorm, WeightCountOfSixtyFourChannels) {
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  NetBuilder b;
  b.input("data", {1, 64, 2, 2});
  b.layer("bn", "BatchNorm", {"data"}, {"out"});
  ASSERT_TRUE(model.initWithoutWeights(b.description()));
  // 64 means, 64 variances and one factor give 129, known from the shapes before weights are
  // loaded.
  EXPECT_EQ(model.params[0]->getWeightCount(), 129u);
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(BatchNormOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  for (float eps : {1e-5f, 1e-3f}) {
    oracle::OracleNet net;
    net.addInput("data", 2, 5, 4, 3);
    oracle::OracleLayer& l = net.addLayer("BatchNorm", "bn", {"data"}, {"out"});
    // The engine and OpenCV sides hold separate settings, so eps has to be set on both or the
    // results would differ.
    l.engine.mutable_batch_norm_param()->set_eps(eps);
    l.cv.set("eps", eps);
    net.weight({5}).weight({5}, 0.1f, 2.0f).weight({1}, 0.5f, 2.0f);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << eps;
  }
}
#endif

}  // namespace
