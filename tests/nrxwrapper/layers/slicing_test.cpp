// "Slicing" against a plain trilinear loop, its default scales and its refusals.
#include "nrxwrapper/layers/slicing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "layers/bilateral_reference.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/text_net.h"

namespace {

// Writes a two-input net as text. The guide has one channel, and the grid folds depth and
// coefficients into its channel dim, D * cl, because a tensor has only four dims. An empty block
// leaves the layer on its defaults.
std::string gridText(const char* type, const nrx_test::GridShape& s, const std::string& block) {
  std::ostringstream t;
  t << "input: g input_shape { dim: " << s.N << " dim: 1 dim: " << s.H << " dim: " << s.W << " }\n"
    << "input: grid input_shape { dim: " << s.N << " dim: " << s.D * s.cl << " dim: " << s.gh
    << " dim: " << s.gw << " }\n"
    << "layer { name: s type: " << type << " bottom: g bottom: grid top: y " << block << " }";
  return t.str();
}

}  // namespace

TEST(Slicing, MatchesTheTrilinearLoop) {
  struct Case {
    nrx_test::GridShape s;
    std::string block;
    double sx, sy, sz;  // negative: derived from the shapes
    // Offsets are used as given, so a -1 here is a real offset and not a mark for a derived value
    // as it is in the scales.
    int ox, oy, oz;
  };
  // The grid is 4 wide and 5 deep with 2 coefficients, so the derived scales are 3 / 9 across and
  // 5 - 1 = 4 in depth.
  const nrx_test::GridShape a{9, 7, 2, 4, 3, 5, 2};
  const Case cases[] = {
      {a, "", -1, -1, -1, 0, 0, 0},
      {a, "slicing_param { coefficient_len: 2 scale_x: 0.3 scale_y: 0.25 depth_d: 3 }", 0.3, 0.25,
       3, 0, 0, 0},
      {{6, 5, 1, 3, 3, 4, 3},
       "slicing_param { coefficient_len: 3 offset_x: -1 offset_y: 1 offset_z: 1 }",
       -1,
       -1,
       -1,
       -1,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    std::string block = c.block;
    // This grid holds two coefficients per cell, so the length has to be stated even where the
    // scales are left to their defaults.
    if (block.empty()) block = "slicing_param { coefficient_len: 2 }";
    nrx_test::EngineNet e = nrx_test::buildFromText(gridText("Slicing", c.s, block));
    ASSERT_TRUE(e.ok);
    ov::test::Rng rng(4);
    // The guide stays between 0 and 1, the range that the default depth scale spreads over the
    // grid's depths.
    const std::vector<float> guide = rng.floats(size_t(c.s.W) * c.s.H * c.s.N, 0.0f, 1.0f);
    const std::vector<float> grid = rng.floats(size_t(c.s.gw) * c.s.gh * c.s.D * c.s.cl * c.s.N);
    nrx_test::fill(e.tensor("g"), guide);
    nrx_test::fill(e.tensor("grid"), grid);
    e.net->forward();
    // Divided in float and only then widened, so that the reference starts from a single-precision
    // scale and not from a slightly different double.
    const double sx = c.sx >= 0 ? c.sx : float(c.s.gw - 1) / float(c.s.W);
    const double sy = c.sy >= 0 ? c.sy : float(c.s.gh - 1) / float(c.s.H);
    const double sz = c.sz >= 0 ? c.sz : c.s.D - 1;
    const std::vector<double> ref =
        nrx_test::cornerReference(c.s, guide, grid, sx, sy, sz, c.ox, c.oy, c.oz);
    const std::vector<float> got = nrx_test::values(e.tensor("y"));
    // Stops on a wrong size, since the loop below indexes both vectors by the same count.
    ASSERT_EQ(got.size(), ref.size());
    // The reference sums in double and the layer returns floats, hence a tolerance instead of
    // equality.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-5) << i;
  }
}

TEST(Slicing, GuideZeroAndOneReadTheFirstAndLastDepth) {
  // Defaults on a grid as wide as the guide less one: x = 0 reads column 0 with full weight.
  const nrx_test::GridShape s{4, 1, 1, 4, 1, 3, 1};
  nrx_test::EngineNet e = nrx_test::buildFromText(gridText("Slicing", s, ""));
  ASSERT_TRUE(e.ok);
  std::vector<float> grid(4 * 3);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = float(i);  // depth z, column x: 4z + x
  // Only the first two pixels are checked. The default x scale is (4 - 1) / 4 = 0.75 and the depth
  // scale 3 - 1 = 2, so pixel 1 with guide 1 reads depth 2 at column 0.75, which is 4 * 2 + 0.75 =
  // 8.75.
  nrx_test::fill(e.tensor("g"), {0.0f, 1.0f, 0.0f, 1.0f});
  nrx_test::fill(e.tensor("grid"), grid);
  e.net->forward();
  const std::vector<float> y = nrx_test::values(e.tensor("y"));
  EXPECT_FLOAT_EQ(y[0], 0.0f);            // depth 0, column 0
  EXPECT_NEAR(y[1], 8.0f + 0.75f, 1e-5);  // depth 2, column 0.75
}

// The four nets parse as text but have shapes or settings that don't fit together, such as 5 grid
// channels for coefficients of length 2. The refusal has to be an exception during initialisation,
// before any memory is read.
TEST(Slicing, RefusesGridsItCannotRead) {
  const char* cases[] = {
      // coefficient_len does not divide the grid's channels
      "input: g input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
      "input: grid input_shape { dim: 1 dim: 5 dim: 2 dim: 2 }\n"
      "layer { name: s type: Slicing bottom: g bottom: grid top: y "
      "slicing_param { coefficient_len: 2 } }",
      // a guide of two channels would read and write past one sample's planes
      "input: g input_shape { dim: 1 dim: 2 dim: 4 dim: 4 }\n"
      "input: grid input_shape { dim: 1 dim: 4 dim: 2 dim: 2 }\n"
      "layer { name: s type: Slicing bottom: g bottom: grid top: y }",
      // fewer grid samples than guide samples
      "input: g input_shape { dim: 2 dim: 1 dim: 4 dim: 4 }\n"
      "input: grid input_shape { dim: 1 dim: 4 dim: 2 dim: 2 }\n"
      "layer { name: s type: Slicing bottom: g bottom: grid top: y }",
      // a depth no int holds
      "input: g input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
      "input: grid input_shape { dim: 1 dim: 4 dim: 2 dim: 2 }\n"
      "layer { name: s type: Slicing bottom: g bottom: grid top: y "
      "slicing_param { depth_d: 1e30 } }",
  };
  for (const char* t : cases) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(t), std::runtime_error) << t;
  }
}

// Converting a NaN or a float beyond the int range to int is undefined in C++, so such a guide
// must never turn into a depth index.
TEST(Slicing, NonFiniteGuidesReachNoCell) {
  const nrx_test::GridShape s{3, 1, 1, 2, 1, 2, 1};
  nrx_test::EngineNet e = nrx_test::buildFromText(gridText("Slicing", s, ""));
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("g"), {std::nanf(""), 1e30f, -1e30f});
  // No cell holds 0, so three zeros in the output show that no cell contributed to them.
  nrx_test::fill(e.tensor("grid"), {1, 2, 3, 4});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("y")), (std::vector<float>{0, 0, 0}));
}
