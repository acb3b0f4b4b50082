// "BTCostVolume": shapes from the steps, and costs that a plain reasoning fixes: identical
// images cost 0 at disparity 0, image-only costs of two uniform images are nine pixel
// differences.
#include "nrxwrapper/layers/btcostvolume.h"

#include <gtest/gtest.h>

#include <sstream>

#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/text_net.h"

namespace {

std::string text(uint32_t W, uint32_t H, uint32_t C, const std::string& settings) {
  std::ostringstream s;
  for (const char* in : {"l", "r"})
    s << "input: " << in << " input_shape { dim: 1 dim: " << C << " dim: " << H << " dim: " << W
      << " }\n";
  s << "layer { name: bt type: BTCostVolume bottom: l bottom: r top: y btcostvolume_param { "
    << settings << " } }";
  return s.str();
}

}  // namespace

TEST(BTCostVolume, OutputShapeFollowsTheSteps) {
  nrx_test::EngineNet e =
      nrx_test::buildFromText(text(9, 8, 1, "disparity_num: 16 step_w: 2 step_h: 3"));
  ASSERT_TRUE(e.ok);
  const hpc::nrxwrapper::Tensor* y = e.tensor("y");
  EXPECT_EQ(y->w(), 5u);
  EXPECT_EQ(y->h(), 3u);
  EXPECT_EQ(y->c(), 16u);
}

TEST(BTCostVolume, CostsOfIdenticalAndUniformImages) {
  const uint32_t W = 16, H = 6;
  // Identical textured images: the cost at disparity 0 is 0 everywhere.
  {
    nrx_test::EngineNet e = nrx_test::buildFromText(text(W, H, 1, "disparity_num: 4"));
    ASSERT_TRUE(e.ok);
    ov::test::Rng rng(3);
    std::vector<float> img(W * H);
    for (float& v : img) v = float(rng.next() % 256);
    nrx_test::fill(e.tensor("l"), img);
    nrx_test::fill(e.tensor("r"), img);
    e.net->forward();
    const std::vector<float> y = nrx_test::values(e.tensor("y"));
    for (uint32_t i = 0; i < W * H; ++i) EXPECT_EQ(y[i], 0.0f) << i;
  }
  // Image only, grey 100 against 110: 10 per pixel, summed over the 3 x 3 cells.
  {
    nrx_test::EngineNet e =
        nrx_test::buildFromText(text(W, H, 1, "disparity_num: 2 cost_domain_type: IMAGE_ONLY"));
    ASSERT_TRUE(e.ok);
    nrx_test::fill(e.tensor("l"), std::vector<float>(W * H, 100.0f));
    nrx_test::fill(e.tensor("r"), std::vector<float>(W * H, 110.0f));
    e.net->forward();
    const std::vector<float> y = nrx_test::values(e.tensor("y"));
    for (uint32_t i = 0; i < W * H; ++i) EXPECT_EQ(y[i], 90.0f) << i;
  }
}

TEST(BTCostVolume, RefusesMismatchedOrUnsupportedInputs) {
  const std::string cases[] = {
      text(8, 4, 2, ""),  // two channels
      "input: l input_shape { dim: 1 dim: 1 dim: 4 dim: 8 }\n"
      "input: r input_shape { dim: 1 dim: 1 dim: 4 dim: 6 }\n"
      "layer { name: bt type: BTCostVolume bottom: l bottom: r top: y }",  // right narrower
      text(8, 4, 1, "step_w: 0"),
      text(8, 4, 1, "disparity_num: -1"),
  };
  for (const std::string& t : cases) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(t), std::runtime_error) << t;
  }
}
