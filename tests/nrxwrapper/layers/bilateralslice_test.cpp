// "BilateralSlice": the centre-cell rule with given or derived scales; the depth always comes
// from the grid.
#include "nrxwrapper/layers/bilateralslice.h"

#include <gtest/gtest.h>

#include <sstream>

#include "layers/bilateral_reference.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/text_net.h"

// Fills a guide and a grid with seeded noise and compares the layer with centreReference, once
// with derived scales and once with given ones. The shape is a 7 x 5 guide and a 3 x 4 grid with 6
// channels, which 2 coefficients split into 3 levels.
TEST(BilateralSlice, MatchesTheCentreCellLoop) {
  const nrx_test::GridShape s{7, 5, 2, 3, 4, 3, 2};
  struct Case {
    std::string block;
    double sx, sy;
  };
  // Derived scales are divided in float before widening to double, so the reference starts from a
  // rounded float ratio. In the second case depth_d is 99 but the reference still uses 3 levels.
  // With scale_y 40 the first row already lies at 40 * 0.5 = 20, far below the 4 grid rows, so
  // every row reads the clamped last one.
  const Case cases[] = {
      {"slicing_param { coefficient_len: 2 }", float(3) / float(7), float(4) / float(5)},
      // a given scale_y scales the height only, however large
      {"slicing_param { coefficient_len: 2 scale_x: 0.5 scale_y: 40 depth_d: 99 }", 0.5, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    std::ostringstream t;
    t << "input: g input_shape { dim: 2 dim: 1 dim: 5 dim: 7 }\n"
      << "input: grid input_shape { dim: 2 dim: 6 dim: 4 dim: 3 }\n"
      << "layer { name: s type: BilateralSlice bottom: g bottom: grid top: y " << c.block << " }";
    nrx_test::EngineNet e = nrx_test::buildFromText(t.str());
    ASSERT_TRUE(e.ok);
    ov::test::Rng rng(8);
    const std::vector<float> guide = rng.floats(size_t(s.W) * s.H * s.N, 0.0f, 1.0f);
    const std::vector<float> grid = rng.floats(size_t(s.gw) * s.gh * s.D * s.cl * s.N);
    nrx_test::fill(e.tensor("g"), guide);
    nrx_test::fill(e.tensor("grid"), grid);
    e.net->forward();
    const std::vector<double> ref = nrx_test::centreReference(s, guide, grid, c.sx, c.sy);
    const std::vector<float> got = nrx_test::values(e.tensor("y"));
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-5) << i;
  }
}

// Two channels cannot fill one level of 3 coefficients, since 2 / 3 is 0 in whole numbers, and a
// count of 0 would be a division by zero. Both must be refused while the net is being set up.
TEST(BilateralSlice, RefusesGridsWithoutADepthLevel) {
  const char* cases[] = {
      "input: g input_shape { dim: 1 dim: 1 dim: 2 dim: 2 }\n"
      "input: grid input_shape { dim: 1 dim: 2 dim: 2 dim: 2 }\n"
      "layer { name: s type: BilateralSlice bottom: g bottom: grid top: y "
      "slicing_param { coefficient_len: 3 } }",
      "input: g input_shape { dim: 1 dim: 1 dim: 2 dim: 2 }\n"
      "input: grid input_shape { dim: 1 dim: 2 dim: 2 dim: 2 }\n"
      "layer { name: s type: BilateralSlice bottom: g bottom: grid top: y "
      "slicing_param { coefficient_len: 0 } }",
  };
  for (const char* t : cases) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(t), std::runtime_error) << t;
  }
}
