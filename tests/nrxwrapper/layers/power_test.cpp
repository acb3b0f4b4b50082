#include "nrxwrapper/layers/power.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using nrx_test::NetBuilder;

// One value through a Power layer (in place); null: no power_param.
float powerOf(const caffe::PowerParameter* p, float x) {
  NetBuilder b;
  b.input("data", {1, 1, 1, 1});
  caffe::LayerParameter& l = b.layer("p", "Power", {"data"}, {"data"});
  if (p) *l.mutable_power_param() = *p;
  auto e = b.build();
  EXPECT_TRUE(e.ok);
  if (!e.ok) return 0;
  nrx_test::fill(e.tensor("data"), {x});
  e.net->forward();
  return nrx_test::values(e.tensor("data"))[0];
}

caffe::PowerParameter power(float p, float scale = 1, float shift = 0) {
  caffe::PowerParameter m;
  m.set_power(p);
  m.set_scale(scale);
  m.set_shift(shift);
  return m;
}

// (shift + scale * x)^power through pow, with no special powers.
TEST(Power, FixedCases) {
  EXPECT_EQ(powerOf(nullptr, -1.75f), -1.75f);
  const caffe::PowerParameter square = power(2), root = power(0.5f), zero = power(0),
                              affine = power(3, 2, 1);
  EXPECT_EQ(powerOf(&square, -3), 9.0f);
  EXPECT_TRUE(std::isnan(powerOf(&root, -4)));
  EXPECT_EQ(powerOf(&zero, 0), 1.0f);
  EXPECT_EQ(powerOf(&affine, 1), 27.0f);
}

TEST(Power, TokenFormDefaults) {
  NetBuilder b;
  b.input("data", {1, 1, 1, 2});
  b.layer("p", "Power", {"data"}, {"out"}).mutable_power_param()->set_power(2);
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  std::istringstream in("power_param { shift: 1 }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
  e.model->params[0]->parseFromTokens(tree);
  nrx_test::fill(e.tensor("data"), {2, -3});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("out")), (std::vector<float>{3, -2}));
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(PowerOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  // Positive bases only: OpenCV and the engine agree on NaN but the comparison does not.
  for (auto [p, scale, shift] :
       {std::array<float, 3>{2, 1, 0}, {0.5f, 0.5f, 2}, {-1.5f, 1, 3}, {3, -1, 0}}) {
    oracle::OracleNet net;
    net.addInput("data", 2, 3, 4, 5);
    oracle::OracleLayer& l = net.addLayer("Power", "p", {"data"}, {"out"});
    caffe::PowerParameter* pp = l.engine.mutable_power_param();
    pp->set_power(p);
    pp->set_scale(scale);
    pp->set_shift(shift);
    l.cv.set("power", p);
    l.cv.set("scale", scale);
    l.cv.set("shift", shift);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << p << " " << scale << " " << shift;
  }
}
#endif

}  // namespace
