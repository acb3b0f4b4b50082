// Random small networks of the main-road layer types against OpenCV's dnn module: the wiring,
// memory reuse between layers and every convolution algorithm on realistic chains.
#ifdef OV_HAVE_DNN_ORACLE

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ov_test.h"
#include "support/dnn_oracle.h"

namespace {

namespace oracle = ov::test::oracle;

// A residual, branching network whose sizes and settings come from the seed: a stem
// convolution, a block of grouped or depthwise convolutions with PReLU and a sum, pooling, a
// concat of two branches, a channel slice, a fully connected head and a softmax.
oracle::OracleNet randomNetwork(uint32_t seed) {
  ov::test::Rng rng(seed);
  auto pick = [&](int lo, int hi) { return lo + int(rng.next() % uint32_t(hi - lo + 1)); };
  oracle::OracleNet net;
  const int c0 = pick(1, 4), h = pick(9, 16), w = pick(9, 16);
  net.addInput("data", pick(1, 2), c0, h, w);

  oracle::ConvSpec stem;
  stem.num_output = 4 * pick(1, 3);
  stem.kernel_h = stem.kernel_w = pick(0, 1) ? 3 : 5;
  stem.stride_h = stem.stride_w = pick(1, 2);
  stem.pad_h = stem.pad_w = stem.kernel_h / 2;
  oracle::addConvolution(net, "stem", "data", "stem", c0, stem);
  const int c1 = stem.num_output;
  oracle::addReLU(net, "stem_relu", "stem", "stem");

  oracle::ConvSpec dw;
  dw.num_output = c1;
  dw.group = pick(0, 1) ? c1 : 2;
  dw.pad_h = dw.pad_w = 1;
  if (pick(0, 2) == 0) dw.dilation_h = dw.dilation_w = dw.pad_h = dw.pad_w = 2;
  oracle::addConvolution(net, "dw", "stem", "dw", c1, dw);
  oracle::addPReLU(net, "dw_prelu", "dw", "dw", c1, pick(0, 1) == 1);
  oracle::ConvSpec pw;
  pw.num_output = c1;
  pw.kernel_h = pw.kernel_w = 1;
  oracle::addConvolution(net, "pw", "dw", "pw", c1, pw);
  oracle::addEltwise(net, "sum", {"stem", "pw"}, "sum", "SUM",
                     pick(0, 1) ? std::vector<float>{1.0f, -0.5f} : std::vector<float>{});

  oracle::PoolSpec pool;
  pool.max = pick(0, 1) == 1;
  pool.kernel_h = pool.kernel_w = pick(2, 3);
  pool.pad_h = pool.pad_w = pick(0, 1);
  pool.ceil = pick(0, 1) == 1;
  oracle::addPooling(net, "pool", "sum", "pool", pool);

  oracle::ConvSpec left;
  left.num_output = pick(2, 6);
  left.pad_h = left.pad_w = 1;
  oracle::addConvolution(net, "left", "pool", "left", c1, left);
  oracle::ConvSpec right = pw;
  right.num_output = pick(2, 6);
  oracle::addConvolution(net, "right", "pool", "right", c1, right);
  oracle::addConcat(net, "cat", {"left", "right"}, "cat", 1);
  const int c2 = left.num_output + right.num_output;
  oracle::addSlice(net, "split", "cat", {"head", "rest"}, 1, {c2 / 2});
  oracle::addEltwise(net, "gate", {"head", "head"}, "gate", pick(0, 1) ? "PROD" : "MAX");

  oracle::PoolSpec global;
  global.global = true;
  global.max = false;
  oracle::addPooling(net, "gap", "gate", "gap", global);
  oracle::addInnerProduct(net, "fc", "gap", "fc", c2 / 2, pick(3, 11));
  oracle::addSoftmax(net, "prob", "fc", "prob", 1);
  return net;
}

TEST(NetworkOracle, RandomNetworksAgreeForEveryConvolutionAlgorithm) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    oracle::OracleNet net = randomNetwork(seed);
    oracle::OracleOptions options;
    options.seed = seed;
    EXPECT_TRUE(oracle::agreesForEveryConvAlgorithm(net, options)) << "seed " << seed;
  }
}

// The timing policies pick per layer; whatever they pick must compute the same network.
TEST(NetworkOracle, TimingPoliciesComputeTheSameNetwork) {
  for (int32_t policy : {2, 4}) {
    oracle::OracleOptions options;
    options.engine.convPolicy = policy;
    EXPECT_TRUE(oracle::agreesWithOpenCv(randomNetwork(5), options)) << "policy " << policy;
  }
}

}  // namespace

#endif
