/*
 * Checks the "Scales" layer, which applies one scalar factor and one scalar shift to a whole
 * tensor, both through a built net that works in place and through the token parser alone.
 */
#include "nrxwrapper/layers/scales.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

// y = alpha * x + beta; without a sub-message alpha 1 and beta 0 pass the input through.
TEST(Scales, ScalarScaleAndShift) {
  const struct {
    bool given;
    float alpha, beta;
  } cases[] = {{false, 1.0f, 0.0f}, {true, -2.5f, 0.75f}, {true, 0.0f, 3.0f}};
  // The input is drawn once and kept, because the layer overwrites "data" in each case.
  ov::test::Rng rng(2);
  const std::vector<float> x = rng.floats(2 * 3 * 5);
  for (const auto& c : cases) {
    NetBuilder b;
    b.input("data", {2, 3, 1, 5});
    caffe::LayerParameter& l = b.layer("s", "Scales", {"data"}, {"data"});
    // Calling the mutable accessor would already create the sub-message, so the first case must
    // not touch it.
    if (c.given) {
      l.mutable_scales_param()->set_alpha(c.alpha);
      l.mutable_scales_param()->set_beta(c.beta);
    }
    auto e = b.build();
    ASSERT_TRUE(e.ok);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    const std::vector<float> out = nrx_test::values(e.tensor("data"));
    ASSERT_EQ(out.size(), x.size());
    // Exact comparison; an alpha of 0 must leave beta, 3, everywhere.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(out[i], c.beta + c.alpha * x[i]) << i;
  }
}

// A field missing from the block keeps its default: only beta is given, so alpha must stay 1 and
// not become 0.
TEST(Scales, TokenFormDefaults) {
  std::istringstream in("scales_param { beta: 2 }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
  hpc::nrxwrapper::ScalesParameter p;
  p.parseFromTokens(tree);
  EXPECT_EQ(p.alpha, 1.0f);
  EXPECT_EQ(p.beta, 2.0f);
}

}  // namespace
