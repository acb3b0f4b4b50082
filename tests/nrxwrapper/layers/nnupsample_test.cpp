#include "nrxwrapper/layers/nnupsample.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder upsampleNet(int w, int h, const caffe::NNUpsampleParameter* p) {
  NetBuilder b;
  b.input("data", {2, 3, h, w});
  caffe::LayerParameter& l = b.layer("u", "NNUpsample", {"data"}, {"out"});
  if (p) *l.mutable_nn_upsample_param() = *p;
  return b;
}

// Output (x, y) of every plane is input (x / s, y / s); without the field the factor is 2.
TEST(NNUpsample, RepeatsEachValueOverABlock) {
  caffe::NNUpsampleParameter three;
  three.set_resize(3);
  for (const caffe::NNUpsampleParameter* p :
       {static_cast<caffe::NNUpsampleParameter*>(nullptr), &three}) {
    const int s = p ? 3 : 2, W = 3, H = 2;
    auto e = upsampleNet(W, H, p).build();
    ASSERT_TRUE(e.ok) << s;
    ov::test::Rng rng{uint32_t(s)};
    const std::vector<float> x = rng.floats(2 * 3 * W * H);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    const auto* top = e.tensor("out");
    ASSERT_EQ(top->w(), uint32_t(W * s));
    ASSERT_EQ(top->h(), uint32_t(H * s));
    const std::vector<float> out = nrx_test::values(top);
    for (int plane = 0; plane < 6; ++plane)
      for (int y = 0; y < H * s; ++y)
        for (int xo = 0; xo < W * s; ++xo)
          EXPECT_EQ(out[size_t((plane * H * s + y) * W * s + xo)],
                    x[size_t((plane * H + y / s) * W + xo / s)])
              << s << " " << plane << " " << y << " " << xo;
  }
}

// A factor of 0 has no output and would be divided by: refused by both forms. The text form
// without the key takes 2.
TEST(NNUpsample, FactorFromBothForms) {
  caffe::NNUpsampleParameter zero;
  zero.set_resize(0);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(upsampleNet(2, 2, &zero).description()),
               std::runtime_error);
  hpc::nrxwrapper::TokenTree tree;
  std::istringstream empty("nn_upsample_param { }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(empty, tree));
  hpc::nrxwrapper::NNUpsampleParameter p;
  p.parseFromTokens(tree);
  EXPECT_EQ(p.scale, 2u);
  std::istringstream refused("nn_upsample_param { resize: 0 }");
  hpc::nrxwrapper::TokenTree zeroTree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(refused, zeroTree));
  EXPECT_THROW(p.parseFromTokens(zeroTree), std::runtime_error);
}

}  // namespace
