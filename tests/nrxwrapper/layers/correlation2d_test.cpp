// "Correlation2d": the output shape of a filter over an image, and the check.
#include "nrxwrapper/layers/correlation2d.h"

#include <gtest/gtest.h>

#include "layers/no_compute_support.h"
#include "nrxwrapper/netmodel.h"

TEST(Correlation2d, ShapesFromImageAndFilter) {
  // Bottom 0 is the filter (3, 3, 6, 1), bottom 1 the image (10, 8, 2, 1).
  nrx_test::StderrCapture cap;
  nrx_test::EngineNet e = nrx_test::buildFromText(
      "input: f input_shape { dim: 1 dim: 6 dim: 3 dim: 3 }\n"
      "input: img input_shape { dim: 1 dim: 2 dim: 8 dim: 10 }\n"
      "layer { name: c type: Correlation2d bottom: f bottom: img top: y }");
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims4(e.tensor("y")), (std::vector<uint32_t>{8, 6, 3, 1}));
  e.net->forward();
  EXPECT_EQ(cap.text(), "");

  // A filter whose channels are not a multiple of the image's.
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initFromText("input: f input_shape { dim: 1 dim: 5 dim: 3 dim: 3 }\n"
                                  "input: img input_shape { dim: 1 dim: 2 dim: 8 dim: 10 }\n"
                                  "layer { name: c type: Correlation2d bottom: f bottom: img "
                                  "top: y }"),
               std::runtime_error);
}
