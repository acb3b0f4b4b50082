#include "nrxwrapper/layers/convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using hpc::nrxwrapper::ConvParameter;
using nrx_test::NetBuilder;

// Description of a single convolution over a (n, c, h, w) input with seeded weights.
struct OneConv {
  NetBuilder b;
  std::vector<float> weights, bias;
  OneConv(int n, int c, int h, int w, caffe::ConvolutionParameter p, uint32_t seed = 3) {
    b.input("data", {n, c, h, w});
    caffe::LayerParameter& l = b.layer("conv", "Convolution", {"data"}, {"out"});
    *l.mutable_convolution_param() = p;
    int kh = p.has_kernel_size() ? int(p.kernel_size()) : int(p.kernel_h());
    int kw = p.has_kernel_size() ? int(p.kernel_size()) : int(p.kernel_w());
    int g = p.group() ? int(p.group()) : 1;
    ov::test::Rng rng(seed);
    weights = rng.floats(size_t(p.num_output()) * size_t(c / g) * size_t(kh) * size_t(kw));
    std::vector<std::vector<float>> blobs{weights};
    if (!p.has_bias_term() || p.bias_term()) {
      bias = rng.floats(p.num_output());
      blobs.push_back(bias);
    }
    b.weights("conv", blobs);
  }
};

caffe::ConvolutionParameter convParam(uint32_t out, uint32_t k, uint32_t stride, uint32_t pad) {
  caffe::ConvolutionParameter p;
  p.set_num_output(out);
  p.set_kernel_size(k);
  p.set_stride(stride);
  p.set_pad(pad);
  return p;
}

// Plain convolution in double, from the layer's weight layout (kw fastest, then kh, the input
// channels of the group, then the filters).
std::vector<float> referenceConv(const std::vector<float>& x, int n, int c, int h, int w,
                                 const std::vector<float>& wt, const std::vector<float>& bias,
                                 int out, int k, int stride, int pad, int dil, int group) {
  const int oh = (h + 2 * pad - (k + (k - 1) * (dil - 1))) / stride + 1;
  const int ow = (w + 2 * pad - (k + (k - 1) * (dil - 1))) / stride + 1;
  const int cg = c / group, og = out / group;
  std::vector<float> y(size_t(n) * out * oh * ow);
  for (int b = 0; b < n; ++b)
    for (int o = 0; o < out; ++o)
      for (int oy = 0; oy < oh; ++oy)
        for (int ox = 0; ox < ow; ++ox) {
          double s = bias.empty() ? 0.0 : bias[size_t(o)];
          const int g = o / og;
          for (int ci = 0; ci < cg; ++ci)
            for (int ky = 0; ky < k; ++ky)
              for (int kx = 0; kx < k; ++kx) {
                int iy = oy * stride - pad + ky * dil, ix = ox * stride - pad + kx * dil;
                if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                s += double(wt[((size_t(o) * cg + ci) * k + ky) * k + kx]) *
                     x[((size_t(b) * c + g * cg + ci) * h + iy) * w + ix];
              }
          y[((size_t(b) * out + o) * oh + oy) * ow + ox] = float(s);
        }
  return y;
}

// Every id on a small grouped, a dilated and a plain shape against a plain loop: catches the
// layer's wiring (weight layout, bias, packing per id) on every leg, NEON included.
TEST(Convolution, EveryAlgorithmMatchesAPlainLoop) {
  struct Case {
    int c, h, w, out, k, stride, pad, dil, group;
  } cases[] = {{4, 7, 9, 6, 3, 1, 1, 1, 1},
               {6, 8, 6, 4, 3, 2, 1, 1, 2},
               {3, 9, 9, 2, 3, 1, 2, 2, 1},
               {4, 6, 6, 4, 3, 1, 1, 1, 4},
               {2, 8, 7, 3, 5, 1, 2, 1, 1}};
  for (const Case& k : cases) {
    for (int id : {2, 3, 6, 7, 8}) {
      SCOPED_TRACE(testing::Message() << "case c=" << k.c << " k=" << k.k << " id " << id);
      caffe::ConvolutionParameter p =
          convParam(uint32_t(k.out), uint32_t(k.k), uint32_t(k.stride), uint32_t(k.pad));
      p.set_group(uint32_t(k.group));
      p.set_hole(uint32_t(k.dil));
      OneConv one(1, k.c, k.h, k.w, p);
      std::string algorithms("\x06\x07\x00\x01", 4);
      algorithms.push_back(char(id));
      auto model = std::make_unique<hpc::nrxwrapper::NetModel>(hpc::nrxwrapper::NetModelOptions());
      model->convAlgorithmPolicy = 8;
      model->setConvAlgorithms(algorithms);
      ASSERT_TRUE(model->init(one.b.description(), one.b.weightMessage()));
      hpc::nrxwrapper::Net net;
      ASSERT_TRUE(net.loadNetModel(model.get(), {}, {}));
      net.prepare(false);
      ov::test::Rng rng(9);
      std::vector<float> x = rng.floats(size_t(k.c) * k.h * k.w);
      nrx_test::fill(net.getTensorByName("data"), x);
      net.forward();
      std::vector<float> want = referenceConv(x, 1, k.c, k.h, k.w, one.weights, one.bias, k.out,
                                              k.k, k.stride, k.pad, k.dil, k.group);
      std::vector<float> got = nrx_test::values(net.getTensorByName("out"));
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 2e-3 * std::max(1.0f, std::fabs(want[i]))) << "at " << i;
    }
  }
}

// A model of one convolution with the given id, and a net on it, set up (or not).
struct FixedIdNet {
  std::unique_ptr<hpc::nrxwrapper::NetModel> model;
  hpc::nrxwrapper::Net net;
  FixedIdNet(OneConv& one, int id, bool prepare = true)
      : model(std::make_unique<hpc::nrxwrapper::NetModel>(hpc::nrxwrapper::NetModelOptions())) {
    std::string algorithms("\x06\x07\x00\x01", 4);
    algorithms.push_back(char(id));
    model->convAlgorithmPolicy = 8;
    model->setConvAlgorithms(algorithms);
    EXPECT_TRUE(model->init(one.b.description(), one.b.weightMessage()));
    EXPECT_TRUE(net.loadNetModel(model.get(), {}, {}));
    if (prepare) net.prepare(false);
  }
  std::vector<float> run(const std::vector<float>& x) {
    nrx_test::fill(net.getTensorByName("data"), x);
    net.forward();
    return nrx_test::values(net.getTensorByName("out"));
  }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The forward is prepared at set-up for the shapes it saw: an input reshaped (as a caller's
// input of another size does) prepares it again, and the result is a fresh net's at that size,
// bit for bit, for the one-step 1x1 route, the direct tiles and im2col.
TEST(Convolution, ForwardAfterAReshapeMatchesAFreshNet) {
  struct Case {
    caffe::ConvolutionParameter p;
    int id;
  } cases[] = {{convParam(3, 1, 1, 0), 3}, {convParam(4, 3, 1, 1), 3}, {convParam(4, 3, 2, 1), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k" << c.p.kernel_size() << " id " << c.id);
    OneConv small(1, 5, 4, 6, c.p), large(1, 5, 7, 9, c.p);
    ov::test::Rng rng(21);
    const std::vector<float> xs = rng.floats(5 * 4 * 6), xl = rng.floats(5 * 7 * 9);
    FixedIdNet grown(small, c.id), fresh(large, c.id);
    const std::vector<float> first = grown.run(xs);
    grown.net.getTensorByName("data")->reshape(9, 7, 5, 1);
    grown.net.prepare(false);
    const std::vector<float> after = grown.run(xl);
    const size_t plane = c.p.stride() == 1 ? 7 * 9 : 4 * 5;
    EXPECT_EQ(after.size(), plane * c.p.num_output());
    EXPECT_TRUE(sameBits(after, fresh.run(xl)));
    // And back: the first shape's result again.
    grown.net.getTensorByName("data")->reshape(6, 4, 5, 1);
    grown.net.prepare(false);
    EXPECT_TRUE(sameBits(grown.run(xs), first));
  }
}

// A forward before the layer was set up is refused, as the operator refuses it; so is one on
// an input whose shape changed without a set-up (a set-up that stopped part way): the forward
// then checks everything again instead of running what was prepared for another shape.
TEST(Convolution, ForwardOutsideThePreparedShapeIsRefused) {
  OneConv one(1, 4, 5, 6, convParam(3, 1, 1, 0));
  FixedIdNet unset(one, 3, false);
  hpc::nrxwrapper::Layer* layer = unset.net.getLayerByName("conv");
  ASSERT_NE(layer, nullptr);
  try {
    layer->forward();
    ADD_FAILURE() << "ran before set-up";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nrx error code: 7"), std::string::npos) << e.what();
  }

  FixedIdNet set(one, 3);
  ov::test::Rng rng(4);
  const std::vector<float> x = rng.floats(4 * 5 * 6);
  set.run(x);
  hpc::nrxwrapper::Tensor* data = set.net.getTensorByName("data");
  hpc::nrxwrapper::Tensor* out = set.net.getTensorByName("out");
  data->reshape(7, 5, 4, 1);  // no set-up follows
  std::vector<float> before = nrx_test::values(out);
  try {
    set.net.getLayerByName("conv")->forward();
    ADD_FAILURE() << "ran the plan of another shape";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nrx error code: 7"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(sameBits(nrx_test::values(out), before));
}

TEST(Convolution, AlgorithmStringRoundTrips) {
  NetBuilder b;
  b.input("data", {1, 4, 9, 9});
  *b.layer("a", "Convolution", {"data"}, {"a"}).mutable_convolution_param() = convParam(8, 3, 1, 1);
  b.layer("r", "ReLU", {"a"}, {"a"});
  *b.layer("b", "Convolution", {"a"}, {"b"}).mutable_convolution_param() = convParam(4, 1, 1, 0);
  ov::test::Rng rng(1);
  b.weights("a", {rng.floats(8 * 4 * 9), rng.floats(8)});
  b.weights("b", {rng.floats(4 * 8), rng.floats(4)});
  using hpc::nrxwrapper::NetModel;
  NetModel first{hpc::nrxwrapper::NetModelOptions()};
  first.convAlgorithmPolicy = 8;
  ASSERT_TRUE(first.init(b.description(), b.weightMessage()));
  const std::string chosen = first.getConvAlgorithms();
  ASSERT_EQ(chosen.size(), 6u);
  EXPECT_EQ(chosen.substr(0, 4), std::string("\x06\x07\x00\x01", 4));

  // Handed to a second model, the ids come back unchanged; eligible ones other than the
  // policy's own choice survive too.
  for (const std::string& given : {chosen, std::string("\x06\x07\x00\x01\x06\x02", 6)}) {
    NetModel second{hpc::nrxwrapper::NetModelOptions()};
    second.convAlgorithmPolicy = 8;
    second.setConvAlgorithms(given);
    ASSERT_TRUE(second.init(b.description(), b.weightMessage()));
    EXPECT_EQ(second.getConvAlgorithms(), given);
  }

  // A list of the wrong length is ignored as a whole; an id that does not fit a layer (a 1x1
  // layer cannot run Winograd) is replaced by the policy's choice.
  NetModel wrongLength{hpc::nrxwrapper::NetModelOptions()};
  wrongLength.convAlgorithmPolicy = 8;
  wrongLength.setConvAlgorithms(std::string("\x06\x07\x00\x01\x06", 5));
  ASSERT_TRUE(wrongLength.init(b.description(), b.weightMessage()));
  EXPECT_EQ(wrongLength.getConvAlgorithms(), chosen);
  NetModel ineligible{hpc::nrxwrapper::NetModelOptions()};
  ineligible.convAlgorithmPolicy = 8;
  ineligible.setConvAlgorithms(std::string("\x06\x07\x00\x01\x06\x06", 6));
  ASSERT_TRUE(ineligible.init(b.description(), b.weightMessage()));
  EXPECT_EQ(uint8_t(ineligible.getConvAlgorithms()[5]), uint8_t(chosen[5]));
}

// The timing policies measure and pick; which id wins is the machine's business, but it must be
// one the operator accepts for the layer's shapes.
TEST(Convolution, TimingPoliciesChooseAnEligibleId) {
  for (int32_t policy : {2, 4}) {
    OneConv one(1, 8, 12, 12, convParam(8, 3, 1, 1));
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    model.convAlgorithmPolicy = policy;
    ASSERT_TRUE(model.init(one.b.description(), one.b.weightMessage()));
    auto* p = static_cast<ConvParameter*>(model.getLayerParameterByName("conv"));
    ASSERT_NE(p, nullptr);
    ConvAlgorithm id = static_cast<ConvAlgorithm>(p->algorithm);
    uint32_t bytes = 0;
    EXPECT_EQ(kl_conv_workspace_size(model.kernelHandle, &p->bottoms[0]->desc, &p->weights.desc,
                                     &p->tops[0]->desc, p->convDesc, &id, &bytes),
              0u)
        << "policy " << policy << " chose " << p->algorithm;
  }
}

// When the id a model chose does not apply to a net's shapes, the layer runs im2col on the raw
// weights with im2col's workspace.
TEST(Convolution, InitFallsBackToIm2col) {
  OneConv one(1, 4, 8, 8, convParam(4, 1, 1, 0));
  auto e = one.b.build();
  ASSERT_TRUE(e.ok);
  auto* p = static_cast<ConvParameter*>(e.model->getLayerParameterByName("conv"));
  p->algorithm = 6;  // Winograd has no 1x1 form
  auto* layer = static_cast<hpc::nrxwrapper::Conv*>(e.net->getLayerByName("conv"));
  layer->init();
  EXPECT_EQ(layer->algorithm, 2u);
  ConvAlgorithm im2col = 2;
  uint32_t bytes = 0;
  ASSERT_EQ(
      kl_conv_workspace_size(e.model->kernelHandle, &layer->bottoms[0]->desc, &p->weights.desc,
                             &layer->tops[0]->desc, p->convDesc, &im2col, &bytes),
      0u);
  EXPECT_EQ(layer->workspaceBytes, bytes);
}

TEST(Convolution, ShapesAndWeightCounts) {
  struct Case {
    const char* what;
    caffe::ConvolutionParameter p;
    int c, h, w;
    uint32_t ow, oh, weightCount;
  };
  caffe::ConvolutionParameter s2 = convParam(6, 3, 2, 1);
  caffe::ConvolutionParameter hole = convParam(2, 3, 1, 0);
  hole.set_hole(2);
  caffe::ConvolutionParameter tall = convParam(5, 0, 1, 0);
  tall.clear_kernel_size();
  tall.set_kernel_h(3);
  tall.set_kernel_w(1);
  caffe::ConvolutionParameter dw = convParam(8, 3, 1, 1);
  dw.set_group(8);
  caffe::ConvolutionParameter noBias = convParam(4, 3, 1, 1);
  noBias.set_bias_term(false);
  const Case cases[] = {
      {"stride 2 on 7x7", s2, 3, 7, 7, 4, 4, 6 * 3 * 9 + 6},
      {"hole 2: extent 5", hole, 2, 9, 10, 6, 5, 2 * 2 * 9 + 2},
      {"3 high, 1 wide", tall, 2, 6, 6, 6, 4, 5 * 2 * 3 + 5},
      {"depthwise", dw, 8, 5, 5, 5, 5, 8 * 9 + 8},
      {"no bias", noBias, 3, 4, 4, 4, 4, 4 * 3 * 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetBuilder b;
    b.input("data", {1, c.c, c.h, c.w});
    *b.layer("conv", "Convolution", {"data"}, {"out"}).mutable_convolution_param() = c.p;
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    model.convAlgorithmPolicy = 8;
    ASSERT_TRUE(model.initWithoutWeights(b.description()));
    auto* p = static_cast<ConvParameter*>(model.params.at(0));
    EXPECT_EQ(p->tops[0]->w(), c.ow);
    EXPECT_EQ(p->tops[0]->h(), c.oh);
    EXPECT_EQ(p->getWeightCount(), c.weightCount);
    EXPECT_EQ(p->convDesc->mode, c.p.hole() > 1 ? 2u : 1u);
  }
}

// Settings that would divide by zero or give no output are refused with the engine's error
// before anything is shaped from them.
TEST(Convolution, RefusesShapesWithoutAValidOutput) {
  caffe::ConvolutionParameter onlyStrideH = convParam(4, 3, 1, 1);
  onlyStrideH.set_stride_h(2);  // stride_w then reads as 0
  caffe::ConvolutionParameter group0 = convParam(4, 3, 1, 1);
  group0.set_group(0);
  caffe::ConvolutionParameter badGroup = convParam(5, 3, 1, 1);
  badGroup.set_group(2);
  caffe::ConvolutionParameter wideHole = convParam(4, 3, 1, 0);
  wideHole.set_hole(3);  // extent 7 on a 6-wide input
  caffe::ConvolutionParameter kernel0 = convParam(4, 0, 1, 1);
  caffe::ConvolutionParameter outputs0 = convParam(0, 3, 1, 1);
  for (const caffe::ConvolutionParameter* pp :
       {&onlyStrideH, &group0, &badGroup, &wideHole, &kernel0, &outputs0}) {
    const caffe::ConvolutionParameter& p = *pp;
    NetBuilder b;
    b.input("data", {1, 4, 6, 6});
    *b.layer("conv", "Convolution", {"data"}, {"out"}).mutable_convolution_param() = p;
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    nrx_test::StderrCapture err;
    try {
      model.initWithoutWeights(b.description());
      ADD_FAILURE() << "accepted: " << p.ShortDebugString();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("nrx error code: 7"), std::string::npos) << e.what();
    }
    if (pp == &badGroup) {
      EXPECT_NE(err.text().find("Number of output should be multiples of group."),
                std::string::npos);
    }
  }
}

// The text form reads a stride_w of 1 where only stride_h is given (the description reads 0).
TEST(Convolution, TokenFormDefaultsStrideWidthToOne) {
  std::istringstream text(
      "convolution_param { num_output: 2 kernel_size: 3 stride_h: 2 pad: 1 group: 1 }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  ConvParameter p;
  p.parseFromTokens(tree);
  EXPECT_EQ(p.convDesc->stride_h, 2u);
  EXPECT_EQ(p.convDesc->stride_w, 1u);
  EXPECT_EQ(p.convDesc->pad_w, 1u);
  EXPECT_EQ(p.kernel_w, 3u);
  EXPECT_TRUE(p.bias_term);
}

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
