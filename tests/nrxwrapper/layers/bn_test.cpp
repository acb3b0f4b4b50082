#include "nrxwrapper/layers/bn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder bnNet(const std::vector<int64_t>& dims, bool movingAverage,
                 const std::vector<std::vector<float>>& weights) {
  NetBuilder b;
  b.input("data", dims);
  caffe::LayerParameter& l = b.layer("bn", "BN", {"data"}, {"out"});
  if (movingAverage) l.mutable_bn_param()->set_moving_average(true);
  b.weights("bn", weights);
  return b;
}

// (x - m) * scale / sqrt(v + eps) + shift, with m and v stored or the batch's own (biased).
TEST(BN, StoredAndBatchStatisticsAgainstPlainLoops) {
  const int N = 2, C = 3, S = 5;
  ov::test::Rng rng(11);
  const std::vector<float> scale = rng.floats(C), shift = rng.floats(C);
  std::vector<float> stats = rng.floats(C);
  for (float v : rng.floats(C, 0.2f, 2.0f)) stats.push_back(v);
  const std::vector<float> x = rng.floats(N * C * S, -3, 3);
  for (bool stored : {true, false}) {
    auto e = bnNet({N, C, 1, S}, stored, {scale, shift, stats}).build();
    ASSERT_TRUE(e.ok);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    const std::vector<float> out = nrx_test::values(e.tensor("out"));
    for (int c = 0; c < C; ++c) {
      double m = stats[size_t(c)], v = stats[size_t(C + c)];
      if (!stored) {
        m = v = 0;
        for (int n = 0; n < N; ++n)
          for (int i = 0; i < S; ++i) m += x[size_t((n * C + c) * S + i)];
        m /= N * S;
        for (int n = 0; n < N; ++n)
          for (int i = 0; i < S; ++i) v += std::pow(x[size_t((n * C + c) * S + i)] - m, 2);
        v /= N * S;
      }
      for (int n = 0; n < N; ++n)
        for (int i = 0; i < S; ++i) {
          const size_t k = size_t((n * C + c) * S + i);
          EXPECT_NEAR(out[k],
                      (x[k] - m) * scale[size_t(c)] / std::sqrt(v + 1e-10) + shift[size_t(c)], 1e-4)
              << (stored ? "stored " : "batch ") << k;
        }
    }
  }
}

// One value per channel: the batch variance is 0 and every output is the shift.
TEST(BN, SingleValueBatchGivesTheShift) {
  auto e = bnNet({1, 3, 1, 1}, false, {{2, 3, 4}, {0.5f, -1, 7}, {0, 0, 0, 1, 1, 1}}).build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("data"), {9, -9, 3});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("out")), (std::vector<float>{0.5f, -1, 7}));
  EXPECT_EQ(e.model->params[0]->getWeightCount(), 12u);
}

// var_eps: the description's default is 1e-10 (kept for float data), the text form's 0.001.
TEST(BN, EpsilonDefaultsOfBothForms) {
  auto e = bnNet({1, 1, 1, 1}, true, {{1}, {0}, {0}, {0}}).build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("data"), {1});
  e.net->forward();
  EXPECT_FLOAT_EQ(nrx_test::values(e.tensor("out"))[0], 1.0f / std::sqrt(1e-10f));

  std::istringstream in("bn_param { moving_average: true }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
  e.model->params[0]->parseFromTokens(tree);
  e.net->forward();
  EXPECT_FLOAT_EQ(nrx_test::values(e.tensor("out"))[0], 1.0f / std::sqrt(0.001f));
}

// Only half-precision parameters (dataType 91) raise a description's var_eps below 0.001 to
// 0.001; other data types and the text form keep it. The data type is set on the parameter
// directly, then put back to float so that the forward shows the epsilon: 1 / sqrt(eps).
TEST(BN, OnlyHalfPrecisionRaisesTheEpsilon) {
  auto e = bnNet({1, 1, 1, 1}, true, {{1}, {0}, {0}, {0}}).build();
  ASSERT_TRUE(e.ok);
  auto* p = dynamic_cast<hpc::nrxwrapper::BNParameter*>(e.model->params[0]);
  ASSERT_NE(p, nullptr);
  auto runWith = [&](int32_t dataType, const caffe::LayerParameter& layer, bool tokens,
                     const char* text) {
    p->dataType = dataType;
    if (tokens) {
      std::istringstream in(text);
      hpc::nrxwrapper::TokenTree tree;
      EXPECT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
      p->parseFromTokens(tree);
    } else {
      p->parseFromCaffe(layer);
    }
    p->dataType = KL_DATA_FLOAT32;
    for (auto* t : {&p->scale, &p->shift, &p->statistics}) t->desc.dataType = KL_DATA_FLOAT32;
    nrx_test::fill(e.tensor("data"), {1});
    e.net->forward();
    return nrx_test::values(e.tensor("out"))[0];
  };
  struct {
    int32_t dataType;
    bool set;
    float varEps, want;
  } rows[] = {
      {KL_DATA_FLOAT32, false, 0, 1e-10f},  // the schema's default
      {KL_DATA_FLOAT16, false, 0, 0.001f},  // default raised
      {KL_DATA_FLOAT16, true, 1e-5f, 0.001f}, {KL_DATA_FLOAT16, true, 0.001f, 0.001f},
      {KL_DATA_FLOAT16, true, 0.01f, 0.01f},  // above the floor: kept
      {KL_DATA_FLOAT32, true, 1e-5f, 1e-5f},  {KL_DATA_FLOAT64, true, 1e-5f, 1e-5f},
  };
  for (const auto& r : rows) {
    caffe::LayerParameter layer;
    layer.set_type("BN");
    layer.mutable_bn_param()->set_moving_average(true);
    if (r.set) layer.mutable_bn_param()->set_var_eps(r.varEps);
    EXPECT_FLOAT_EQ(runWith(r.dataType, layer, false, ""), 1.0f / std::sqrt(r.want))
        << "dataType " << r.dataType << " var_eps " << r.varEps;
  }
  // The text form has no floor, whatever the data type.
  EXPECT_FLOAT_EQ(runWith(KL_DATA_FLOAT16, caffe::LayerParameter(), true,
                          "bn_param { moving_average: true var_eps: 0.00001 }"),
                  1.0f / std::sqrt(1e-5f));
}

TEST(BN, RefusesAnInputWithOtherChannels) {
  auto e = bnNet({1, 2, 2, 2}, true, {{1, 1}, {0, 0}, {0, 0, 1, 1}}).build();
  ASSERT_TRUE(e.ok);
  hpc::nrxwrapper::Net other;
  ASSERT_TRUE(other.loadNetModel(e.model.get(), {}, {}));
  other.getInputTensors()[0]->reshape(2, 2, 5, 1);
  EXPECT_THROW(other.prepare(false), std::runtime_error);
}

}  // namespace
