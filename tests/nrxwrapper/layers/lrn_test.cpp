#include "nrxwrapper/layers/lrn.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using nrx_test::NetBuilder;

NetBuilder lrnNet(const std::vector<int64_t>& dims, const caffe::LRNParameter& p) {
  NetBuilder b;
  b.input("data", dims);
  *b.layer("lrn", "LRN", {"data"}, {"out"}).mutable_lrn_param() = p;
  return b;
}

// Defaults (size 5, alpha 1, beta 0.75, k 1) on one channel: the window holds the value alone.
TEST(LRN, DefaultsOnOneChannel) {
  auto e = lrnNet({1, 1, 1, 3}, caffe::LRNParameter()).build();
  ASSERT_TRUE(e.ok);
  const std::vector<float> x{0.5f, -2, 3};
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const std::vector<float> out = nrx_test::values(e.tensor("out"));
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(out[i], x[i] * std::pow(1 + x[i] * x[i] / 5.0, -0.75), 1e-5) << i;
}

// The window needs at least one channel: it is divided by and padded by (size - 1) / 2.
TEST(LRN, RefusesAWindowOfNoChannels) {
  caffe::LRNParameter p;
  p.set_local_size(0);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(lrnNet({1, 2, 2, 2}, p).description()), std::runtime_error);
  std::istringstream in("lrn_param { local_size: -1 }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
  hpc::nrxwrapper::LRNParameter q;
  EXPECT_THROW(q.parseFromTokens(tree), std::runtime_error);
}

// Any "norm_region" text but ACROSS_CHANNELS is the window within a channel.
TEST(LRN, TokenRegionText) {
  caffe::LRNParameter p;
  p.set_local_size(3);
  auto e = lrnNet({1, 2, 3, 3}, p).build();
  ASSERT_TRUE(e.ok);
  ov::test::Rng rng(8);
  const std::vector<float> x = rng.floats(18, -2, 2);
  nrx_test::fill(e.tensor("data"), x);
  std::vector<std::vector<float>> outs;
  for (const char* text : {"lrn_param { local_size: 3 norm_region: ACROSS_CHANNELS }",
                           "lrn_param { local_size: 3 norm_region: \"WITHIN\" }"}) {
    std::istringstream in(text);
    hpc::nrxwrapper::TokenTree tree;
    ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree)) << text;
    e.model->params[0]->parseFromTokens(tree);
    e.net->layers[0]->reshape();
    e.net->prepare(false);
    e.net->forward();
    outs.push_back(nrx_test::values(e.tensor("out")));
  }
  // Within a channel, corner (0, 0) of channel 0 averages the 2 x 2 corner over 3 x 3.
  double sq = 0;
  for (int i : {0, 1, 3, 4}) sq += double(x[size_t(i)]) * x[size_t(i)];
  EXPECT_NEAR(outs[1][0], x[0] * std::pow(1 + sq / 9.0, -0.75), 1e-5);
  // Across channels with size 3, channel 0 sees itself and channel 1.
  const double across = double(x[0]) * x[0] + double(x[9]) * x[9];
  EXPECT_NEAR(outs[0][0], x[0] * std::pow(1 + across / 3.0, -0.75), 1e-5);
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(LRNOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  // region (1 within), size, alpha, beta, k (within: 1)
  struct Case {
    bool within;
    int size;
    float alpha, beta, k;
  };
  for (const Case& c : {Case{false, 5, 1e-1f, 0.75f, 1.0f}, Case{false, 3, 2.0f, 0.5f, 2.0f},
                        Case{false, 9, 1.0f, 0.75f, 1.0f}, Case{true, 3, 1.0f, 0.75f, 1.0f},
                        Case{true, 5, 0.5f, 0.6f, 1.0f}}) {
    oracle::OracleNet net;
    net.addInput("data", 2, 6, 5, 7);
    oracle::OracleLayer& l = net.addLayer("LRN", "lrn", {"data"}, {"out"});
    caffe::LRNParameter* p = l.engine.mutable_lrn_param();
    p->set_local_size(uint32_t(c.size));
    p->set_alpha(c.alpha);
    p->set_beta(c.beta);
    p->set_k(c.k);
    if (c.within) p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
    l.cv.set("local_size", c.size);
    l.cv.set("alpha", c.alpha);
    l.cv.set("beta", c.beta);
    l.cv.set("bias", c.k);
    l.cv.set("norm_region", c.within ? "WITHIN_CHANNEL" : "ACROSS_CHANNELS");
    oracle::OracleOptions o;
    o.tolerance = 1e-3;
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, o)) << c.within << " " << c.size;
  }
}
#endif

}  // namespace
