#include "nrxwrapper/layers/convolution.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using hpc::nrxwrapper::ConvParameter;
using nrx_test::NetBuilder;

#ifdef OV_HAVE_DNN_ORACLE
namespace oracle = ov::test::oracle;

struct ConvCase {
  const char* name;
  int n, c, h, w;
  oracle::ConvSpec spec;
};

oracle::ConvSpec conv(int out, int k, int stride, int pad) {
  oracle::ConvSpec s;
  s.num_output = out;
  s.kernel_h = s.kernel_w = k;
  s.stride_h = s.stride_w = stride;
  s.pad_h = s.pad_w = pad;
  return s;
}

oracle::ConvSpec with(oracle::ConvSpec s, int group, int dilation = 1, bool bias = true) {
  s.group = group;
  s.dilation_h = s.dilation_w = dilation;
  s.bias = bias;
  return s;
}

oracle::ConvSpec rect(oracle::ConvSpec s, int kh, int kw, int sh, int sw) {
  s.kernel_h = kh;
  s.kernel_w = kw;
  s.stride_h = sh;
  s.stride_w = sw;
  return s;
}

const ConvCase kConvCases[] = {
    {"pointwise", 1, 5, 6, 7, conv(7, 1, 1, 0)},
    {"k3s1p1", 1, 4, 9, 11, conv(8, 3, 1, 1)},
    {"k3s2p1", 1, 3, 7, 7, conv(5, 3, 2, 1)},
    {"k3s1valid", 1, 6, 10, 9, conv(9, 3, 1, 0)},
    {"k5s1p2", 1, 3, 12, 10, conv(6, 5, 1, 2)},
    {"k5s2", 1, 4, 13, 11, conv(4, 5, 2, 0)},
    {"grouped", 1, 6, 8, 8, with(conv(4, 3, 1, 1), 2)},
    {"groupedBatch", 2, 8, 6, 7, with(conv(12, 3, 1, 1), 4)},
    {"depthwise", 1, 8, 9, 9, with(conv(8, 3, 1, 1), 8)},
    {"depthwiseS2", 2, 5, 10, 9, with(conv(5, 3, 2, 1), 5)},
    {"dilated", 1, 3, 11, 12, with(conv(4, 3, 1, 2), 1, 2)},
    {"dilatedGrouped", 1, 4, 10, 10, with(conv(4, 3, 1, 2), 2, 2)},
    {"noBias", 1, 3, 8, 8, with(conv(5, 3, 1, 1), 1, 1, false)},
    {"kernel3x1", 1, 3, 7, 6, rect(conv(4, 1, 1, 0), 3, 1, 1, 1)},
    {"strideH2W1", 1, 3, 9, 8, rect(conv(4, 3, 1, 1), 3, 3, 2, 1)},
};

class ConvolutionOracle : public ::testing::TestWithParam<ConvCase> {};

TEST_P(ConvolutionOracle, AgreesWithOpenCvForEveryAlgorithm) {
  const ConvCase& c = GetParam();
  oracle::OracleNet net;
  net.addInput("data", c.n, c.c, c.h, c.w);
  oracle::addConvolution(net, "conv", "data", "out", c.c, c.spec);
  EXPECT_TRUE(oracle::agreesForEveryConvAlgorithm(net, {}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConvolutionOracle, ::testing::ValuesIn(kConvCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A chain that every algorithm serves somewhere: each id must really run at least once.
TEST(ConvolutionOracle, EveryAlgorithmRunsInAChain) {
  oracle::OracleNet net;
  net.addInput("data", 1, 4, 14, 13);
  oracle::addConvolution(net, "c1", "data", "c1", 4, conv(8, 3, 1, 1));
  oracle::addConvolution(net, "c2", "c1", "c2", 8, conv(8, 5, 1, 2));
  oracle::addConvolution(net, "c3", "c2", "c3", 8, conv(6, 1, 1, 0));
  std::map<int, int> used;
  ASSERT_TRUE(oracle::agreesForEveryConvAlgorithm(net, {}, &used));
  for (int id : oracle::convAlgorithmIds()) EXPECT_GT(used[id], 0) << "algorithm " << id;
}
#endif

}  // namespace
