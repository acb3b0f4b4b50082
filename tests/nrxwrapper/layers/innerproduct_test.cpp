#include "nrxwrapper/layers/innerproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using hpc::nrxwrapper::FCParameter;
using nrx_test::NetBuilder;

void addFc(NetBuilder& b, uint32_t outputs, int32_t axis, bool bias = true) {
  caffe::InnerProductParameter* p =
      b.layer("fc", "InnerProduct", {"data"}, {"out"}).mutable_inner_product_param();
  p->set_num_output(outputs);
  p->set_axis(axis);
  p->set_bias_term(bias);
}

TEST(InnerProduct, AxisPlacesTheOutputs) {
  const struct {
    int32_t axis;
    uint32_t w, h, c;
  } cases[] = {{1, 1, 1, 128}, {2, 1, 128, 1}, {3, 128, 1, 1}};
  for (const auto& c : cases) {
    NetBuilder b;
    b.input("data", {1, 512, 1, 1});
    addFc(b, 128, c.axis);
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    ASSERT_TRUE(model.initWithoutWeights(b.description()));
    const auto* top = model.params.at(0)->tops[0];
    EXPECT_EQ(top->w(), c.w);
    EXPECT_EQ(top->h(), c.h);
    EXPECT_EQ(top->c(), c.c);
    EXPECT_EQ(top->n(), 1u);
  }
  NetBuilder b;
  b.input("data", {1, 8, 1, 1});
  addFc(b, 4, 4);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  try {
    model.initWithoutWeights(b.description());
    ADD_FAILURE() << "axis 4 accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("FCParameter: Invalid axis number: 4\n"),
              std::string::npos);
  }
}

// K and N off the packing blocks (K not a multiple of 4, N not of 32), two samples, and a bias
// that is taken and added even with bias_term false.
TEST(InnerProduct, MatchesAPlainProduct) {
  const int n = 2, c = 5, h = 3, w = 3, K = c * h * w, N = 37;
  for (bool biasTerm : {true, false}) {
    NetBuilder b;
    b.input("data", {n, c, h, w});
    addFc(b, N, 1, biasTerm);
    ov::test::Rng rng(4);
    std::vector<float> weights = rng.floats(size_t(K) * N), bias = rng.floats(N);
    b.weights("fc", {weights, bias});
    auto e = b.build();
    ASSERT_TRUE(e.ok);
    auto* p = static_cast<FCParameter*>(e.model->params.at(0));
    EXPECT_EQ(p->getWeightCount(), uint32_t(K * N + N));
    EXPECT_EQ(p->weights.memory->data, nullptr) << "raw weights kept after packing";
    std::vector<float> x = rng.floats(size_t(n) * K);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    std::vector<float> got = nrx_test::values(e.tensor("out"));
    ASSERT_EQ(got.size(), size_t(n) * N);
    for (int s = 0; s < n; ++s)
      for (int o = 0; o < N; ++o) {
        double sum = bias[size_t(o)];
        for (int k = 0; k < K; ++k)
          sum += double(weights[size_t(o) * K + k]) * x[size_t(s) * K + k];
        EXPECT_NEAR(got[size_t(s) * N + o], sum, 1e-4 * std::max(1.0, std::fabs(sum)));
      }
  }
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(InnerProductOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  for (auto [n, c, h, w, outputs] :
       {std::array<int, 5>{1, 1, 1, 17, 9}, {3, 7, 3, 2, 33}, {2, 64, 1, 1, 128}}) {
    oracle::OracleNet net;
    net.addInput("data", n, c, h, w);
    oracle::addInnerProduct(net, "fc", "data", "out", c * h * w, outputs);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << c * h * w << " -> " << outputs;
  }
}
#endif

}  // namespace
