#include "nrxwrapper/layers/interp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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

NetBuilder interpNet(int w, const caffe::InterpParameter& p, int h = 3) {
  NetBuilder b;
  b.input("data", {1, 2, h, w});
  *b.layer("i", "Interp", {"data"}, {"out"}).mutable_interp_param() = p;
  return b;
}

caffe::InterpParameter zoom(int z) {
  caffe::InterpParameter p;
  p.set_zoom_factor(z);
  return p;
}

caffe::InterpParameter shrink(int s) {
  caffe::InterpParameter p;
  p.set_shrink_factor(s);
  return p;
}

TEST(Interp, OutputSizeBySetting) {
  caffe::InterpParameter size;
  size.set_height(4);
  size.set_width(7);
  caffe::InterpParameter both = zoom(2);
  both.set_shrink_factor(2);
  const struct {
    const char* what;
    int w;
    caffe::InterpParameter p;
    uint32_t ow;
    bool message;
  } cases[] = {
      {"zoom 2", 5, zoom(2), 9, false},          {"shrink 2", 5, shrink(2), 3, false},
      {"zoom of width 1", 1, zoom(3), 1, false}, {"shrink of width 1", 1, shrink(2), 1, false},
      {"explicit", 5, size, 7, false},           {"zoom and shrink: shrink", 5, both, 3, true}};
  for (const auto& c : cases) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    nrx_test::StderrCapture err;
    ASSERT_TRUE(model.initWithoutWeights(interpNet(c.w, c.p).description())) << c.what;
    EXPECT_EQ(model.params.at(0)->tops[0]->w(), c.ow) << c.what;
    EXPECT_EQ(err.text().find("Output dimension IS NOT SET. num_specs: 2.") != std::string::npos,
              c.message)
        << c.what;
  }
}

TEST(Interp, RefusesMissingSizesAndPadding) {
  caffe::InterpParameter padded = zoom(2);
  padded.set_pad_beg(-1);
  const struct {
    caffe::InterpParameter p;
    const char* message;
  } cases[] = {{caffe::InterpParameter(), "Output dimension IS NOT SET. num_specs: 0."},
               {padded, "Only supports non-pos padding (cropping)."}};
  for (const auto& c : cases) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    nrx_test::StderrCapture err;
    EXPECT_THROW(model.initWithoutWeights(interpNet(4, c.p).description()), std::runtime_error);
    EXPECT_NE(err.text().find(c.message), std::string::npos) << c.message;
  }
}

// Bilinear with the corners aligned; an output of the input's size is the input.
TEST(Interp, ResamplesWithAlignedCorners) {
  for (int z : {1, 2, 3}) {
    SCOPED_TRACE(z);
    caffe::InterpParameter p;
    p.set_height(3 + 2 * (z - 1));
    p.set_width(4 + 3 * (z - 1));
    auto e = interpNet(4, p).build();
    ASSERT_TRUE(e.ok);
    ov::test::Rng rng(7);
    std::vector<float> x = rng.floats(2 * 3 * 4);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    std::vector<float> got = nrx_test::values(e.tensor("out"));
    const int H = 3, W = 4, Ho = int(p.height()), Wo = int(p.width());
    ASSERT_EQ(got.size(), size_t(2 * Ho * Wo));
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < Ho; ++y)
        for (int xo = 0; xo < Wo; ++xo) {
          double r = double(y) * (H - 1) / (Ho - 1), q = double(xo) * (W - 1) / (Wo - 1);
          int y0 = int(r), x0 = int(q), y1 = std::min(y0 + 1, H - 1), x1 = std::min(x0 + 1, W - 1);
          double fy = r - y0, fx = q - x0;
          auto at = [&](int yy, int xx) { return double(x[size_t((c * H + yy) * W + xx)]); };
          double want = (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) +
                        fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1));
          EXPECT_NEAR(got[size_t((c * Ho + y) * Wo + xo)], want, 1e-5);
        }
  }
}

hpc::nrxwrapper::TokenTree tokens(const char* text) {
  std::istringstream in(text);
  hpc::nrxwrapper::TokenTree tree;
  EXPECT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree)) << text;
  return tree;
}

// The text form: "width" counts only with "height"; two bottoms count as a size.
TEST(Interp, TokenFormCountsSpecifications) {
  hpc::nrxwrapper::InterpParameter p;
  nrx_test::StderrCapture err;
  p.parseFromTokens(tokens("bottom: a interp_param { zoom_factor: 2 width: 5 }"));
  EXPECT_EQ(err.text().find("IS NOT SET"), std::string::npos) << err.text();
  hpc::nrxwrapper::InterpParameter q;
  q.parseFromTokens(tokens("bottom: a bottom: b interp_param { height: 4 width: 5 }"));
  EXPECT_NE(err.text().find("[nrxwrapper/src/nrxwrapper/layers/interp: 120] Output dimension IS "
                            "NOT SET. num_specs: 2."),
            std::string::npos)
      << err.text();
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(InterpOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  for (auto [h, w, zoomFactor] : {std::array<int, 3>{9, 13, 0}, {3, 2, 0}, {0, 0, 2}, {0, 0, 3}}) {
    oracle::OracleNet net;
    net.addInput("data", 2, 3, 5, 6);
    oracle::addInterp(net, "i", "data", "out", h, w, zoomFactor);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << h << "x" << w << " zoom " << zoomFactor;
  }
}
#endif

// With a second input the output takes its width and height, also when a size is given too
// (reported as two specifications); values are resampled as for an explicit size.
TEST(Interp, SecondInputGivesTheSize) {
  for (bool alsoSized : {false, true}) {
    NetBuilder b;
    b.input("data", {2, 3, 3, 4});
    b.input("ref", {1, 1, 5, 7});
    caffe::InterpParameter p;
    if (alsoSized) {
      p.set_height(9);
      p.set_width(9);
    }
    *b.layer("i", "Interp", {"data", "ref"}, {"out"}).mutable_interp_param() = p;
    nrx_test::StderrCapture err;
    auto e = b.build();
    ASSERT_TRUE(e.ok) << alsoSized;
    EXPECT_EQ(err.text().find("Output dimension IS NOT SET. num_specs: 2.") != std::string::npos,
              alsoSized);
    const auto* top = e.tensor("out");
    ASSERT_EQ(top->w(), 7u);
    ASSERT_EQ(top->h(), 5u);
    ASSERT_EQ(top->c(), 3u);
    ASSERT_EQ(top->n(), 2u);
    ov::test::Rng rng(12);
    const std::vector<float> x = rng.floats(2 * 3 * 3 * 4);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    const std::vector<float> got = nrx_test::values(top);
    const int H = 3, W = 4, Ho = 5, Wo = 7;
    for (int plane = 0; plane < 6; ++plane)
      for (int y = 0; y < Ho; ++y)
        for (int xo = 0; xo < Wo; ++xo) {
          double r = double(y) * (H - 1) / (Ho - 1), q = double(xo) * (W - 1) / (Wo - 1);
          int y0 = int(r), x0 = int(q), y1 = std::min(y0 + 1, H - 1), x1 = std::min(x0 + 1, W - 1);
          double fy = r - y0, fx = q - x0;
          auto at = [&](int yy, int xx) { return double(x[size_t((plane * H + yy) * W + xx)]); };
          double want = (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) +
                        fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1));
          EXPECT_NEAR(got[size_t((plane * Ho + y) * Wo + xo)], want, 1e-5);
        }
  }
}

TEST(Interp, RefusesThreeInputs) {
  NetBuilder b;
  b.input("data", {1, 1, 2, 2});
  b.layer("i", "Interp", {"data", "data", "data"}, {"out"})
      .mutable_interp_param()
      ->set_zoom_factor(2);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  nrx_test::StderrCapture err;
  EXPECT_FALSE(model.initWithoutWeights(b.description()));
}

}  // namespace
