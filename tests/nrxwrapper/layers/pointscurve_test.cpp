// "PointsCurve": a weighted type whose curves are sized by the input's channels.
#include "nrxwrapper/layers/pointscurve.h"

#include <gtest/gtest.h>

#include "layers/no_compute_support.h"

TEST(PointsCurve, WeightsPerChannelAndItsLine) {
  // Without a sub-message: one point, so three channels need 2 · 1 · 3 floats.
  nrx_test::NetBuilder b;
  b.input("x", {1, 3, 2, 2});
  b.layer("p", "PointsCurve", {"x"}, {"y"});
  b.weights("p", {{1, 2, 3, 4, 5, 6}});
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  auto* p = dynamic_cast<hpc::nrxwrapper::PointsCurveParameter*>(e.model->params[0]);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->numpoints, 1u);
  EXPECT_EQ(p->getWeightCount(), 6u);
  EXPECT_EQ(nrx_test::values(&p->weights0), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(nrx_test::values(&p->weights1), (std::vector<float>{4, 5, 6}));
  nrx_test::StderrCapture cap;
  e.net->forward();
  EXPECT_EQ(cap.text(), "PointsCurve has not supported in ARM");

  // The token form with four points.
  e = nrx_test::buildFromText(
      "input: x input_shape { dim: 1 dim: 3 dim: 2 dim: 2 }\n"
      "layer { name: p type: PointsCurve bottom: x top: y "
      "pointscurve_param { numpoints: 4 } }",
      {{"p", std::vector<float>(24, 0.5f)}});
  EXPECT_TRUE(e.ok);
}
