#include "nrxwrapper/layers/pooling.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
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

using nrx_test::NetBuilder;

caffe::PoolingParameter pool(bool max, uint32_t k, uint32_t stride, uint32_t pad) {
  caffe::PoolingParameter p;
  p.set_pool(max ? caffe::PoolingParameter::MAX : caffe::PoolingParameter::AVE);
  p.set_kernel_size(k);
  p.set_stride(stride);
  p.set_pad(pad);
  return p;
}

// Output width for an input of (1, 1, 1, w) under the settings.
uint32_t outputWidth(const caffe::PoolingParameter& p, int w) {
  NetBuilder b;
  b.input("data", {1, 1, 1, w});
  *b.layer("pool", "Pooling", {"data"}, {"out"}).mutable_pooling_param() = p;
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  if (!model.initWithoutWeights(b.description())) return 0;
  return model.params.at(0)->tops[0]->w();
}

TEST(Pooling, OutputSizeRoundsAndDropsWindowsStartingInThePad) {
  caffe::PoolingParameter floor3 = pool(true, 3, 2, 0);
  floor3.set_ceil_mode(false);
  struct Case {
    const char* what;
    caffe::PoolingParameter p;
    int in;
    uint32_t out;
  } cases[] = {
      {"3/2 rounds up", pool(true, 3, 2, 0), 112, 56},
      {"3/2 rounds down", floor3, 112, 55},
      {"3/2 pad 1", pool(true, 3, 2, 1), 7, 4},
      {"2/2 pad 1 keeps", pool(false, 2, 2, 1), 4, 3},
      {"2/2 pad 1 drops", pool(false, 2, 2, 1), 3, 2},
  };
  for (const Case& c : cases) {
    caffe::PoolingParameter p = c.p;
    // Square settings on a 1-high input: the window's height is 1.
    p.clear_kernel_size();
    p.set_kernel_h(1);
    p.set_kernel_w(c.p.kernel_size());
    p.clear_pad();
    p.set_pad_h(0);
    p.set_pad_w(c.p.pad());
    EXPECT_EQ(outputWidth(p, c.in), c.out) << c.what;
  }
}

TEST(Pooling, RefusesAWindowLargerThanThePaddedInput) {
  NetBuilder b;
  b.input("data", {1, 1, 1, 1});
  *b.layer("pool", "Pooling", {"data"}, {"out"}).mutable_pooling_param() = pool(true, 5, 1, 0);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
}

TEST(Pooling, UnknownModeFallsBackToMaxWithAMessage) {
  NetBuilder b;
  b.input("data", {1, 1, 2, 2});
  caffe::PoolingParameter p = pool(true, 2, 2, 0);
  p.set_pool(caffe::PoolingParameter::STOCHASTIC);
  *b.layer("pool", "Pooling", {"data"}, {"out"}).mutable_pooling_param() = p;
  nrx_test::StderrCapture err;
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_NE(err.text().find("Pool mode IS NOT SUPPORTED. mode: 0"), std::string::npos);
  nrx_test::fill(e.tensor("data"), {1, -4, 3, 2});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("out")), std::vector<float>{3});
}

// A second top receives the in-plane index of each maximum as a 32-bit unsigned integer.
TEST(Pooling, TwoTopsWriteTheIndexOfEachMaximum) {
  NetBuilder b;
  b.input("data", {1, 2, 4, 4});
  *b.layer("pool", "Pooling", {"data"}, {"max", "index"}).mutable_pooling_param() =
      pool(true, 2, 2, 0);
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  std::vector<float> x(32);
  for (int i = 0; i < 32; ++i) x[size_t(i)] = float((i * 7) % 11);
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const auto* idx = static_cast<const uint32_t*>(e.tensor("index")->memory->data);
  std::vector<float> maxima = nrx_test::values(e.tensor("max"));
  ASSERT_EQ(maxima.size(), 8u);
  for (int c = 0; c < 2; ++c)
    for (int oy = 0; oy < 2; ++oy)
      for (int ox = 0; ox < 2; ++ox) {
        float best = -FLT_MAX;
        uint32_t at = 0;
        for (int y = oy * 2; y < oy * 2 + 2; ++y)
          for (int xx = ox * 2; xx < ox * 2 + 2; ++xx)
            if (x[size_t(c * 16 + y * 4 + xx)] > best) {
              best = x[size_t(c * 16 + y * 4 + xx)];
              at = uint32_t(y * 4 + xx);
            }
        const size_t o = size_t(c * 4 + oy * 2 + ox);
        EXPECT_EQ(maxima[o], best);
        EXPECT_EQ(idx[o], at);
      }
}

// Nets on one model with other input sizes derive their global windows each for itself.
TEST(Pooling, GlobalWindowBelongsToEachNet) {
  NetBuilder b;
  b.input("data", {1, 1, 2, 2});
  caffe::PoolingParameter p;
  p.set_pool(caffe::PoolingParameter::AVE);
  p.set_global_pooling(true);
  *b.layer("pool", "Pooling", {"data"}, {"out"}).mutable_pooling_param() = p;
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  hpc::nrxwrapper::Net other;
  ASSERT_TRUE(other.loadNetModel(e.model.get(), {}, {}));
  other.getInputTensors()[0]->reshape(3, 3, 1, 1);
  other.prepare(false);
  nrx_test::fill(e.tensor("data"), {1, 2, 3, 6});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("out")), std::vector<float>{3});
  nrx_test::fill(other.getTensorByName("data"), {1, 1, 1, 1, 10, 1, 1, 1, 1});
  other.forward();
  EXPECT_EQ(nrx_test::values(other.getTensorByName("out")), std::vector<float>{2});
}

hpc::nrxwrapper::TokenTree tokens(const char* text) {
  std::istringstream in(text);
  hpc::nrxwrapper::TokenTree tree;
  EXPECT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree)) << text;
  return tree;
}

// The text form: split keys select the split form, a missing stride is 1, "AVE" averages.
TEST(Pooling, TokenForm) {
  hpc::nrxwrapper::PoolingParameter p;
  p.parseFromTokens(
      tokens("pooling_param { pool: AVE kernel_h: 3 kernel_w: 2 pad: 1 ceil_mode: false }"));
  uint32_t method, wh, ww, ph, pw, sh, sw;
  uint8_t ceil;
  ASSERT_EQ(kl_pooling_desc_get_2d(p.poolingDesc, &method, &wh, &ww, &ph, &pw, &sh, &sw, &ceil),
            0u);
  EXPECT_EQ(method, uint32_t(KL_POOL_AVE));
  EXPECT_EQ(wh, 3u);
  EXPECT_EQ(ww, 2u);
  EXPECT_EQ(ph, 1u);
  EXPECT_EQ(pw, 1u);
  EXPECT_EQ(sh, 1u);
  EXPECT_EQ(sw, 1u);
  EXPECT_EQ(ceil, 0);
}

#ifdef OV_HAVE_DNN_ORACLE
namespace oracle = ov::test::oracle;

oracle::PoolSpec spec(bool max, int k, int stride, int pad, bool ceil = true) {
  oracle::PoolSpec s;
  s.max = max;
  s.kernel_h = s.kernel_w = k;
  s.stride_h = s.stride_w = stride;
  s.pad_h = s.pad_w = pad;
  s.ceil = ceil;
  return s;
}

TEST(PoolingOracle, AgreesWithOpenCv) {
  oracle::PoolSpec global;
  global.global = true;
  global.max = false;
  oracle::PoolSpec globalMax = global;
  globalMax.max = true;
  oracle::PoolSpec rect = spec(false, 3, 2, 1);
  rect.kernel_w = 2;
  rect.stride_w = 1;
  rect.pad_w = 0;
  struct Case {
    const char* what;
    int n, c, h, w;
    oracle::PoolSpec s;
  } cases[] = {
      {"max 2/2 ceil", 1, 3, 9, 11, spec(true, 2, 2, 0)},
      {"max 3/2 floor", 2, 2, 10, 9, spec(true, 3, 2, 0, false)},
      {"max 3/2 pad 1", 1, 4, 7, 8, spec(true, 3, 2, 1)},
      {"max 3/1 pad 1", 1, 2, 6, 5, spec(true, 3, 1, 1)},
      {"ave 2/2 ceil", 1, 3, 7, 9, spec(false, 2, 2, 0)},
      {"ave 3/2 pad 1", 2, 2, 9, 8, spec(false, 3, 2, 1)},
      {"ave 4/4", 1, 3, 12, 12, spec(false, 4, 4, 0)},
      {"ave rect", 1, 2, 8, 7, rect},
      {"global ave", 2, 5, 7, 6, global},
      {"global max", 1, 4, 5, 5, globalMax},
  };
  for (const Case& c : cases) {
    oracle::OracleNet net;
    net.addInput("data", c.n, c.c, c.h, c.w);
    oracle::addPooling(net, "pool", "data", "out", c.s);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << c.what;
  }
}
#endif

}  // namespace
