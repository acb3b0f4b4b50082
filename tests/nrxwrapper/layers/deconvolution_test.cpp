/*
 * Checks the deconvolution layer's output size, weight count, refused settings, text parsing and
 * computed values. deconv() fills a convolution message and deconvNet() wraps it in a net with one
 * square input, so a test states just its numbers. Size checks use a model without weights, the
 * value check runs a small net with a given kernel, and the optional oracle test compares whole
 * nets with OpenCV.
 */
#include "nrxwrapper/layers/deconvolution.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using hpc::nrxwrapper::NetModel;
using hpc::nrxwrapper::NetModelOptions;
using nrx_test::NetBuilder;

// The input blob is (1, c, w, w) in n, c, h, w order. No weights are attached here; a test that
// runs forward must add them under the layer name "d".
NetBuilder deconvNet(int w, const caffe::ConvolutionParameter& p, int c = 2) {
  NetBuilder b;
  b.input("data", {1, c, w, w});
  *b.layer("d", "Deconvolution", {"data"}, {"out"}).mutable_convolution_param() = p;
  return b;
}

caffe::ConvolutionParameter deconv(uint32_t kernel, uint32_t stride, uint32_t pad,
                                   uint32_t outputs = 3) {
  caffe::ConvolutionParameter p;
  p.set_kernel_size(kernel);
  p.set_stride(stride);
  p.set_pad(pad);
  p.set_num_output(outputs);
  return p;
}

// Output width is stride * (w - 1) + kernel - 2 * pad: 2 * 7 + 4 - 2 = 16 for the first case.
// Weights are kernel * kernel * outputs * inputs plus one bias per output, so 4 * 4 * 3 * 2 + 3 =
// 99; without bias the + 3 goes.
TEST(Deconvolution, OutputSizeAndWeightCount) {
  caffe::ConvolutionParameter noBias = deconv(3, 1, 0);
  noBias.set_bias_term(false);
  const struct {
    const char* what;
    int w;
    caffe::ConvolutionParameter p;
    uint32_t ow, weights;
  } cases[] = {{"k4 s2 p1 doubles", 8, deconv(4, 2, 1), 16, 4 * 4 * 3 * 2 + 3},
               {"k2 s2 exact double", 5, deconv(2, 2, 0), 10, 2 * 2 * 3 * 2 + 3},
               {"no bias", 4, noBias, 6, 3 * 3 * 3 * 2}};
  for (const auto& c : cases) {
    NetModel model{NetModelOptions()};
    ASSERT_TRUE(model.initWithoutWeights(deconvNet(c.w, c.p).description())) << c.what;
    const auto* top = model.params.at(0)->tops[0];
    EXPECT_EQ(top->w(), c.ow) << c.what;
    EXPECT_EQ(top->h(), c.ow) << c.what;
    EXPECT_EQ(top->c(), 3u) << c.what;
    EXPECT_EQ(model.params[0]->getWeightCount(), c.weights) << c.what;
  }
}

// A stride, kernel or output count of 0, or pads that eat the whole output, have no output.
TEST(Deconvolution, RefusesDescriptionsWithoutOutput) {
  caffe::ConvolutionParameter onlyStrideH = deconv(3, 1, 0);
  onlyStrideH.set_stride_h(2);  // stride_w then reads as 0
  // On the input of width 4, kernel 3 with stride 1 and pad 3 gives 3 + 3 - 6 = 0, so the pads
  // consume exactly the whole output.
  const caffe::ConvolutionParameter cases[] = {deconv(3, 0, 0), deconv(0, 1, 0), deconv(3, 1, 0, 0),
                                               deconv(3, 1, 3), onlyStrideH};
  for (const auto& p : cases) {
    NetModel model{NetModelOptions()};
    EXPECT_THROW(model.initWithoutWeights(deconvNet(4, p).description()), std::runtime_error)
        << p.ShortDebugString();
  }
}

TEST(Deconvolution, TokenFormStrideDefaultsToOne) {
  std::istringstream in("convolution_param { kernel_size: 3 stride_w: 2 num_output: 4 }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
  hpc::nrxwrapper::DeconvParameter p;
  p.parseFromTokens(tree);
  // The text names stride_w alone, so stride_h has to come from the default while kernel_size
  // still sets kernel_w.
  EXPECT_EQ(p.convDesc->stride_h, 1u);
  EXPECT_EQ(p.convDesc->stride_w, 2u);
  EXPECT_EQ(p.kernel_w, 3u);
  EXPECT_EQ(p.num_output, 4u);
  EXPECT_TRUE(p.bias_term);
}

// Without a bias term the output is the bare scatter: one input 1 under a kernel of ones gives
// the kernel's footprint.
TEST(Deconvolution, WithoutBiasAddsNothing) {
  caffe::ConvolutionParameter p = deconv(2, 2, 0, 1);
  p.set_bias_term(false);
  NetBuilder b = deconvNet(2, p, 1);
  b.weights("d", {{1, 2, 3, 4}});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("data"), {1, 0, 0, -1});
  e.net->forward();
  // The stride equals the kernel size, so the 2 x 2 footprints never overlap: input 1 writes 1 2 /
  // 3 4 at the top left and input -1 writes the negated kernel at the bottom right.
  EXPECT_EQ(nrx_test::values(e.tensor("out")),
            (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0, 0, 0, -1, -2, 0, 0, -3, -4}));
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(DeconvolutionOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  // kernel, stride, pad, bias; two samples so the product and scatter repeat per image.
  for (auto [k, s, pad, bias] :
       {std::array<int, 4>{4, 2, 1, 1}, {3, 1, 1, 1}, {2, 2, 0, 0}, {3, 2, 0, 1}}) {
    oracle::OracleNet net;
    net.addInput("data", 2, 3, 5, 6);
    oracle::OracleLayer& l = net.addLayer("Deconvolution", "d", {"data"}, {"out"});
    caffe::ConvolutionParameter* p = l.engine.mutable_convolution_param();
    *p = deconv(uint32_t(k), uint32_t(s), uint32_t(pad), 4);
    p->set_bias_term(bias != 0);
    l.cv.set("kernel_size", k);
    l.cv.set("stride", s);
    l.cv.set("pad", pad);
    l.cv.set("num_output", 4);
    l.cv.set("bias_term", bias != 0);
    // The blob leads with the 3 input channels, then the 4 outputs. The bias blob follows only
    // when the layer has a bias term.
    net.weight({3, 4, k, k});
    if (bias) net.weight({4}, -0.1f, 0.1f);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << k << " " << s << " " << pad << " " << bias;
  }
}
#endif

}  // namespace
