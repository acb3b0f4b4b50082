// "MovingAvg": shapes like its input; every forward writes its line and leaves the top alone.
#include "nrxwrapper/layers/movingavg.h"

#include <gtest/gtest.h>

#include "layers/no_compute_support.h"

TEST(MovingAvg, RunsWritingItsLineAndLeavesTheTopAlone) {
  const std::string text =
      "input: x input_shape { dim: 1 dim: 2 dim: 3 dim: 4 }\n"
      "layer { name: m type: MovingAvg bottom: x top: x movingavg_param { decay: 0.5 } }";
  const nrx_test::StageLines s = nrx_test::runStages(text, "x", {4, 3, 2, 2});
  EXPECT_EQ(s.build, "");
  EXPECT_EQ(s.forwards, "MovingAvg has not supported in ARM\nMovingAvg has not supported in ARM\n");

  nrx_test::EngineNet e = nrx_test::buildFromText(text);
  ASSERT_TRUE(e.ok);
  const std::vector<float> x = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  nrx_test::fill(e.tensor("x"), x);
  nrx_test::StderrCapture cap;
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("x")), x);  // in place: the input passes through
}
