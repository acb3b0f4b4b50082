/*
 * Checks elementwise sum, product and maximum, the handling of missing coefficients, and the
 * refusal of unequal bottoms. eltwise() builds and runs a net for a given operation and returns
 * its output with the captured error text. The text form is parsed on its own through tokens(),
 * and the optional oracle test compares the operations with OpenCV.
 */
#include "nrxwrapper/layers/eltwise.h"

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

struct EltwiseRun {
  std::vector<float> out;
  std::string err;
};

// Bottom i gets (i + 1, -2i, 0.5), except that the last value is 5 for bottom 1. That puts the
// maximum of the third element in the middle bottom.
EltwiseRun eltwise(caffe::EltwiseParameter::EltwiseOp op, const std::vector<float>& coeff,
                   int bottoms) {
  NetBuilder b;
  std::vector<std::string> names;
  for (int i = 0; i < bottoms; ++i) {
    names.push_back("x" + std::to_string(i));
    b.input(names.back(), {1, 1, 1, 3});
  }
  caffe::EltwiseParameter* p = b.layer("e", "Eltwise", names, {"out"}).mutable_eltwise_param();
  p->set_operation(op);
  for (float c : coeff) p->add_coeff(c);
  // Capturing must begin before build(), because the coefficient message is written while the net
  // is built.
  nrx_test::StderrCapture err;
  auto e = b.build();
  EltwiseRun r;
  // The text is stored before the check below, so a refused net returns its message with an empty
  // output.
  r.err = err.text();
  if (!e.ok) return r;
  for (int i = 0; i < bottoms; ++i)
    nrx_test::fill(e.tensor(names[size_t(i)]),
                   {float(i + 1), float(-2 * i), float(i == 1 ? 5 : 0.5f)});
  e.net->forward();
  r.out = nrx_test::values(e.tensor("out"));
  return r;
}

TEST(Eltwise, Operations) {
  using E = caffe::EltwiseParameter;
  // Inputs: x0 = (1, 0, 0.5), x1 = (2, -2, 5), x2 = (3, -4, 0.5).
  EXPECT_EQ(eltwise(E::SUM, {1, -1}, 2).out, (std::vector<float>{-1, 2, -4.5f}));
  EXPECT_EQ(eltwise(E::SUM, {}, 3).out, (std::vector<float>{6, -6, 6}));
  // 0 * -2 is negative zero, which compares equal to 0.
  EXPECT_EQ(eltwise(E::PROD, {}, 2).out, (std::vector<float>{2, -0.0f, 2.5f}));
  EXPECT_EQ(eltwise(E::MAX, {}, 3).out, (std::vector<float>{3, 0, 5}));
  // Two coefficients for three bottoms: the message, and the third keeps 1.0.
  EltwiseRun r = eltwise(E::SUM, {2, 0}, 3);
  // With weights 2, 0 and the default 1, the first element is 2 * 1 + 0 * 2 + 1 * 3 = 5.
  EXPECT_EQ(r.out, (std::vector<float>{5, -4, 1.5f}));
  EXPECT_NE(r.err.find("Eltwise layer takes one coefficient per bottom."), std::string::npos);
}

// The operator reads every bottom over bottom 0's element count: others must match it.
TEST(Eltwise, RefusesBottomsOfAnotherShape) {
  // The bottoms hold 24 and 18 elements, differing in width alone.
  NetBuilder b;
  b.input("a", {1, 2, 3, 4});
  b.input("b", {1, 2, 3, 3});
  b.layer("e", "Eltwise", {"a", "b"}, {"out"});
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
}

hpc::nrxwrapper::TokenTree tokens(const char* text) {
  std::istringstream in(text);
  hpc::nrxwrapper::TokenTree tree;
  // A fatal ASSERT can't be used in a function that returns a value, so a failed parse is recorded
  // and the tree is still returned.
  EXPECT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree)) << text;
  return tree;
}

// The text form counts the layer's "bottom" entries; a missing coefficient stays 1.0.
TEST(Eltwise, TokenForm) {
  hpc::nrxwrapper::EltwiseParameter p;
  nrx_test::StderrCapture err;
  p.parseFromTokens(
      tokens("bottom: a bottom: b bottom: c eltwise_param { operation: SUM coeff: 2 coeff: -1 }"));
  EXPECT_EQ(p.operation, uint32_t(KL_ELTWISE_SUM));
  // Three bottoms give three coefficients although the text lists two. This check must stop the
  // test on failure, because c[2] is read next.
  ASSERT_EQ(p.coefficients.desc.count, 3u);
  const float* c = p.coefficients.floatData();
  EXPECT_EQ((std::vector<float>{c[0], c[1], c[2]}), (std::vector<float>{2, -1, 1}));
  EXPECT_NE(err.text().find("Eltwise layer takes one coefficient per bottom."), std::string::npos);
  hpc::nrxwrapper::EltwiseParameter q;
  q.parseFromTokens(tokens("bottom: a eltwise_param { operation: PROD }"));
  EXPECT_EQ(q.operation, uint32_t(KL_ELTWISE_PROD));
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(EltwiseOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  struct Case {
    const char* op;
    // Coefficients come either as none or as one for each of the three bottoms, so the fallback
    // for missing ones plays no part here.
    std::vector<float> coeff;
  } cases[] = {{"SUM", {}}, {"SUM", {0.5f, -2.0f, 3.0f}}, {"PROD", {}}, {"MAX", {}}};
  for (const Case& c : cases) {
    oracle::OracleNet net;
    for (const char* name : {"a", "b", "c"}) net.addInput(name, 2, 3, 5, 7);
    oracle::addEltwise(net, "e", {"a", "b", "c"}, "out", c.op, c.coeff);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << c.op << " " << c.coeff.size();
  }
}
#endif

}  // namespace
