#include "nrxwrapper/layers/ext/prior_vbox_layer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/one_layer.h"

namespace {

using nrx_test::LayerInput;

auto vbox(std::vector<float> heights, std::vector<float> variances) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_prior_vbox_param();
    for (float h : heights) p->add_height(h);
    for (float v : variances) p->add_variance(v);
    p->set_width(16);
    p->set_step(8);
    p->set_offset(0.5f);
  };
}

TEST(PriorVBox, BoxesPerCellAndHeightThenTheirVariances) {
  // A 2 x 1 feature map over a 16 x 16 image, heights 32 and 64: four boxes.
  nrx_test::EngineNet e =
      nrx_test::runOneLayer("PriorVBox", vbox({32, 64}, {0.1f, 0.2f, 0.3f, 0.4f}),
                            {LayerInput{"map", {1, 1, 1, 2}, {0, 0}},
                             LayerInput{"img", {1, 1, 16, 16}, std::vector<float>(256)}});
  const auto* t = e.tensor("out");
  EXPECT_EQ(t->w(), 1u);
  EXPECT_EQ(t->h(), 16u);
  EXPECT_EQ(t->c(), 2u);
  EXPECT_EQ(t->n(), 1u);
  const std::vector<float> v = nrx_test::values(t);
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 4),
            (std::vector<float>{-0.25f, -0.75f, 0.75f, 1.25f}));
  EXPECT_EQ(std::vector<float>(v.begin() + 12, v.begin() + 16),
            (std::vector<float>{0.25f, -1.75f, 1.25f, 2.25f}));
  for (int i = 16; i < 32; i += 4)
    EXPECT_EQ(std::vector<float>(v.begin() + i, v.begin() + i + 4),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(PriorVBox, BoxesWithoutFourVariancesAreRefused) {
  EXPECT_THROW(nrx_test::runOneLayer("PriorVBox", vbox({32}, {0.1f, 0.2f, 0.3f}),
                                     {LayerInput{"map", {1, 1, 2, 2}, std::vector<float>(4)},
                                      LayerInput{"img", {1, 1, 8, 8}, std::vector<float>(64)}}),
               std::invalid_argument);
}

TEST(PriorVBox, DefaultsAndTextFormReports) {
  PriorVBoxLayerParameter p;
  p.parseFromCaffe(caffe::LayerParameter());
  EXPECT_EQ(p.width, 16.0f);
  EXPECT_EQ(p.offset, 0.5f);
  EXPECT_EQ(p.step, 0.0f);
  EXPECT_EQ(p.heightCount, 0);
  // No heights: no boxes, so no variances are needed.
  hpc::nrxwrapper::Tensor map, img, top;
  map.reshape(3, 2, 1, 1);
  img.reshape(16, 16, 1, 1);
  p.bottoms = {&map, &img};
  p.tops = {&top};
  EXPECT_NO_THROW(p.calculate());
  EXPECT_EQ(top.desc.count, 0u);

  hpc::nrxwrapper::TokenTree tree;
  std::istringstream text(
      "prior_vbox_param { height: 10 height: 20 width: 4 step: bad variance: 1 }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  ov::test::LogCapture log;
  PriorVBoxLayerParameter q;
  q.parseFromTokens(tree);
  EXPECT_EQ(q.height, (std::vector<float>{10, 20}));
  EXPECT_EQ(q.heightCount, 2);
  EXPECT_EQ(q.width, 4.0f);
  EXPECT_EQ(q.step, 0.0f);
  EXPECT_EQ(q.offset, 0.0f);
  EXPECT_EQ(q.variance, std::vector<float>{1});
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/prior_vbox_layer line #139] offset get value failed"),
            1u);
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/prior_vbox_layer line #151] step get value failed"),
            1u);
  EXPECT_EQ(log.count("get value failed"), 2u);
}

}  // namespace
