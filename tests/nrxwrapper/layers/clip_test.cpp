// "Clip": keeps its input's shape and writes its line at every init, never in forward.
#include "nrxwrapper/layers/clip.h"

#include <gtest/gtest.h>

#include "layers/no_compute_support.h"

TEST(Clip, WritesItsLineAtEveryInit) {
  const nrx_test::StageLines s = nrx_test::runStages(
      "input: x input_shape { dim: 1 dim: 2 dim: 3 dim: 4 }\n"
      "layer { name: c type: Clip bottom: x top: y }",
      "x", {4, 3, 2, 2});
  EXPECT_EQ(s.build, "not support clip layer in arm\n");
  EXPECT_EQ(s.reshape, "not support clip layer in arm\n");
  EXPECT_EQ(s.forwards, "");
}
