// "EltwiseAffineTransform": the input's shape, the coefficient check, the line at init.
#include "nrxwrapper/layers/eltwiseaffinetransform.h"

#include <gtest/gtest.h>

#include "layers/no_compute_support.h"
#include "nrxwrapper/netmodel.h"

// The top takes the shape of the second bottom, x, not that of the coefficients k. The line
// appears when the net is built and again on reshape, while forward passes write nothing.
TEST(EltwiseAffineTransform, ShapesChecksAndWritesItsLineAtInit) {
  const nrx_test::StageLines s = nrx_test::runStages(
      "input: k input_shape { dim: 1 dim: 12 dim: 4 dim: 5 }\n"
      "input: x input_shape { dim: 1 dim: 3 dim: 4 dim: 5 }\n"
      "layer { name: e type: EltwiseAffineTransform bottom: k bottom: x top: y }",
      "x", {5, 4, 3, 1});
  EXPECT_EQ(s.build, "not support eltwiseAffineTransform layer in ARM\n");
  EXPECT_EQ(s.reshape, "not support eltwiseAffineTransform layer in ARM\n");
  EXPECT_EQ(s.forwards, "");

  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  // Only k's channel count changes: 12 is accepted for the 3 channels of x, 9 is refused while the
  // model is set up.
  EXPECT_THROW(model.initFromText("input: k input_shape { dim: 1 dim: 9 dim: 4 dim: 5 }\n"
                                  "input: x input_shape { dim: 1 dim: 3 dim: 4 dim: 5 }\n"
                                  "layer { name: e type: EltwiseAffineTransform bottom: k "
                                  "bottom: x top: y }"),
               std::runtime_error);
}
