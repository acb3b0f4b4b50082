/*
 * Joins tensors along each of the four axes and checks the output shape, the order of the copied
 * values and the errors for unusable settings. Shape tests only initialize a model without
 * weights, while the copy test builds a net and runs it. Where the OpenCV oracle is compiled in,
 * the same layer is also compared with OpenCV's result.
 */
#include "nrxwrapper/layers/concat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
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

TEST(Concat, AxisSettingsGiveTheJoinedShape) {
  struct Case {
    const char* what;
    std::vector<int64_t> a, b;  // n, c, h, w
    // Kept apart from the value, because an axis set to 0 means samples while an unset one means
    // channels.
    bool hasAxis;
    int32_t axis;
    bool hasConcatDim;
    uint32_t concatDim;
    // Expected sizes run from width to samples, the reverse of the input dimensions above.
    uint32_t w, h, c, n;
  } cases[] = {
      {"default: channels", {1, 64, 1, 1}, {1, 32, 1, 1}, false, 0, false, 0, 1, 1, 96, 1},
      {"axis -1: widths", {1, 2, 3, 4}, {1, 2, 3, 5}, true, -1, false, 0, 9, 3, 2, 1},
      {"axis 0: samples", {2, 3, 2, 2}, {1, 3, 2, 2}, true, 0, false, 0, 2, 2, 3, 3},
      {"concat_dim wins", {1, 2, 3, 4}, {1, 2, 5, 4}, true, 1, true, 2, 4, 8, 2, 1},
  };
  // In the last case both settings are present: concat_dim 2 joins the heights, 3 + 5 = 8,
  // although axis 1 would ask for channels.
  for (const Case& c : cases) {
    NetBuilder b;
    b.input("a", c.a);
    b.input("b", c.b);
    caffe::ConcatParameter* p =
        b.layer("cat", "Concat", {"a", "b"}, {"out"}).mutable_concat_param();
    if (c.hasAxis) p->set_axis(c.axis);
    if (c.hasConcatDim) p->set_concat_dim(c.concatDim);
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    ASSERT_TRUE(model.initWithoutWeights(b.description())) << c.what;
    const auto* t = model.params.at(0)->tops[0];
    EXPECT_EQ((std::vector<uint32_t>{t->w(), t->h(), t->c(), t->n()}),
              (std::vector<uint32_t>{c.w, c.h, c.c, c.n}))
        << c.what;
  }
}

// The join runs within each sample: two values of a, then four of b, before the second sample
// starts. A layer with a single bottom must act as a plain copy.
TEST(Concat, CopiesEachBottomIntoItsPlace) {
  NetBuilder b;
  b.input("a", {2, 1, 1, 2});
  b.input("b", {2, 2, 1, 2});
  b.layer("cat", "Concat", {"a", "b"}, {"out"});
  b.layer("one", "Concat", {"a"}, {"copy"});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("a"), {1, 2, 3, 4});
  nrx_test::fill(e.tensor("b"), {10, 11, 12, 13, 14, 15, 16, 17});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("out")),
            (std::vector<float>{1, 2, 10, 11, 12, 13, 3, 4, 14, 15, 16, 17}));
  EXPECT_EQ(nrx_test::values(e.tensor("copy")), (std::vector<float>{1, 2, 3, 4}));
}

TEST(Concat, RefusesBadAxesAndMismatchedBottoms) {
  {
    NetBuilder b;
    b.input("a", {1, 2, 3, 4});
    b.layer("cat", "Concat", {"a", "a"}, {"out"}).mutable_concat_param()->set_concat_dim(5);
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    nrx_test::StderrCapture err;
    EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
    // The message shows the converted axis, counted from the width: 3 - 5 = -2.
    EXPECT_NE(err.text().find("Concat: Invalid concat dim -2. Layer info: Concat cat"),
              std::string::npos);
  }
  NetBuilder b;
  b.input("a", {1, 2, 3, 4});
  b.input("b", {1, 2, 3, 5});
  b.layer("cat", "Concat", {"a", "b"}, {"out"});  // channels: the widths must agree
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
}

hpc::nrxwrapper::TokenTree tokens(const char* text) {
  std::istringstream in(text);
  hpc::nrxwrapper::TokenTree tree;
  EXPECT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree)) << text;
  return tree;
}

// The parameter stores the axis counted from the width, so 0 is width, 1 height, 2 channels and 3
// samples. Axis -1 therefore becomes 0, and concat_dim 2 becomes 3 - 2 = 1.
TEST(Concat, TokenForm) {
  hpc::nrxwrapper::ConcatParameter p;
  p.parseFromTokens(tokens("concat_param { axis: -1 }"));
  EXPECT_EQ(p.axis, 0u);
  p.parseFromTokens(tokens("concat_param { axis: 0 concat_dim: 2 }"));
  EXPECT_EQ(p.axis, 1u);
  // Parsing the same object without a concat_param must bring back the channel default, not keep
  // the 1 from the previous call.
  p.parseFromTokens(tokens("name: c"));
  EXPECT_EQ(p.axis, 2u);
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(ConcatOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  for (int axis : {0, 1, 2, 3}) {
    oracle::OracleNet net;
    int grow[4] = {0, 0, 0, 0};
    // Only the joined axis of b differs from the other inputs, as the remaining sizes must agree.
    // For axis 1 the channels are 3 + 5 + 3 = 11.
    grow[axis] = 1;
    net.addInput("a", 2, 3, 4, 5);
    net.addInput("b", 2 + grow[0], 3 + 2 * grow[1], 4 + grow[2], 5 + 3 * grow[3]);
    net.addInput("c", 2, 3, 4, 5);
    oracle::addConcat(net, "cat", {"a", "b", "c"}, "out", axis);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << "axis " << axis;
  }
}
#endif

}  // namespace
