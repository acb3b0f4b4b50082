// "BilateralSlicing" against a plain loop of the centre-cell rule, and its edge weights.
#include "nrxwrapper/layers/bilateralslicing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "layers/bilateral_reference.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/text_net.h"

namespace {

// Writes the net as text with shapes in the order count, channels, height, width, so the grid gets
// D * cl channels. The block is pasted in as it stands and must agree with s.cl, because nothing
// here checks it.
nrx_test::EngineNet build(const nrx_test::GridShape& s, const char* type,
                          const std::string& block) {
  std::ostringstream t;
  t << "input: g input_shape { dim: " << s.N << " dim: 1 dim: " << s.H << " dim: " << s.W << " }\n"
    << "input: grid input_shape { dim: " << s.N << " dim: " << s.D * s.cl << " dim: " << s.gh
    << " dim: " << s.gw << " }\n"
    << "layer { name: s type: " << type << " bottom: g bottom: grid top: y " << block << " }";
  return nrx_test::buildFromText(t.str());
}

}  // namespace

// The first shape halves both directions and has 4 levels of 3 coefficients. In the second, grid
// and guide have the same size, so pixel centres meet cell centres and each pixel takes its own
// column and row with full weight.
TEST(BilateralSlicing, MatchesTheCentreCellLoop) {
  for (const nrx_test::GridShape& s :
       {nrx_test::GridShape{8, 6, 2, 4, 3, 4, 3}, nrx_test::GridShape{5, 5, 1, 5, 5, 2, 1}}) {
    std::ostringstream block;
    block << "bilateral_slicing_param { coefficient_len: " << s.cl << " }";
    nrx_test::EngineNet e = build(s, "BilateralSlicing", block.str());
    ASSERT_TRUE(e.ok);
    ov::test::Rng rng(6);
    // The guide goes beyond 0..1 on purpose: with 4 levels the depth runs from -0.8 to 4.8, so the
    // clamping at both ends is exercised.
    const std::vector<float> guide = rng.floats(size_t(s.W) * s.H * s.N, -0.2f, 1.2f);
    const std::vector<float> grid = rng.floats(size_t(s.gw) * s.gh * s.D * s.cl * s.N);
    nrx_test::fill(e.tensor("g"), guide);
    nrx_test::fill(e.tensor("grid"), grid);
    e.net->forward();
    const std::vector<double> ref = nrx_test::centreReference(
        s, guide, grid, float(s.gw) / float(s.W), float(s.gh) / float(s.H));
    const std::vector<float> got = nrx_test::values(e.tensor("y"));
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-5) << i;
  }
}

// With no settings block, the layer's default coefficient count has to match the cl of 1 in the
// shape.
TEST(BilateralSlicing, EdgeCellsAreClampedAndLevelCentresWeighJustBelowOne) {
  // Grid of half the guide's width: x = 0 lies at 0.25 and reads column 0 twice (0.25 + 0.75).
  const nrx_test::GridShape s{4, 1, 1, 2, 1, 2, 1};
  nrx_test::EngineNet e = build(s, "BilateralSlicing", "");
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("g"), {0.25f, 0.25f, 0.25f, 0.25f});  // depth 0.5: level 0's centre
  nrx_test::fill(e.tensor("grid"), {10, 20, 30, 40});           // level 0: 10 20, level 1: 30 40
  e.net->forward();
  // Depth 0.5 is at distance 0 from level 0, whose weight is 1 - 0.0001 = 0.9999, while level 1
  // gets 0. The result is therefore 9.999 and not 10.
  const float wz = float(1.0 - std::sqrt(1e-8));
  EXPECT_FLOAT_EQ(nrx_test::values(e.tensor("y"))[0], 10.0f * wz);
}

// Five channels leave a remainder when split into pairs.
TEST(BilateralSlicing, RefusesCoefficientCountsThatDoNotDivideTheGrid) {
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initFromText("input: g input_shape { dim: 1 dim: 1 dim: 2 dim: 2 }\n"
                                  "input: grid input_shape { dim: 1 dim: 5 dim: 2 dim: 2 }\n"
                                  "layer { name: s type: BilateralSlicing bottom: g bottom: grid "
                                  "top: y bilateral_slicing_param { coefficient_len: 2 } }"),
               std::runtime_error);
}

// The scaled depths reach 2e30 and -2e30. In C++, converting a floating-point value outside the
// range of int, or NaN, to int is undefined, so clamping the index after the conversion would come
// too late. centreReference converts directly, so it cannot supply expected values for these
// inputs.
TEST(BilateralSlicing, NanAndHugeGuidesStayInsideTheGrid) {
  const nrx_test::GridShape s{3, 1, 1, 3, 1, 2, 1};
  nrx_test::EngineNet e = build(s, "BilateralSlicing", "");
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("g"), {std::nanf(""), 1e30f, -1e30f});
  nrx_test::fill(e.tensor("grid"), {1, 2, 3, 4, 5, 6});
  e.net->forward();
  // NaN weighs nothing; huge depths read the clamped last or first level.
  const std::vector<float> y = nrx_test::values(e.tensor("y"));
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_TRUE(std::isfinite(y[1]) && std::isfinite(y[2]));
}
