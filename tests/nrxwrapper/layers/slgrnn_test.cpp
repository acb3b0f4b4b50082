// "SLGRNN" against a double-precision GRU, with and without markers and static input.
#include "nrxwrapper/layers/slgrnn.h"

#include "layers/recurrent_reference.h"
#include "nrxwrapper/net.h"

using nrx_test::RecurrentCase;

// Holds no state of its own; it only carries the parameter from the list below to the test body.
class SlgrnnAgainstReference : public testing::TestWithParam<RecurrentCase> {};

// Runs once per listed case, with the whole comparison done by the shared recurrent check.
TEST_P(SlgrnnAgainstReference, Matches) {
  nrx_test::checkRecurrentLayer("SLGRNN", false, GetParam(), 23);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlgrnnAgainstReference,
                         testing::Values(RecurrentCase{1, 2, 3, 4, false, false},
                                         RecurrentCase{4, 3, 2, 5, false, false},
                                         RecurrentCase{5, 2, 4, 3, true, false},
                                         RecurrentCase{3, 3, 3, 3, true, true}));

TEST(Slgrnn, DescriptionTypeIsSLGRNNAndTheLayerSlgrnn) {
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  ASSERT_TRUE(
      model.initFromText("input: x input_shape { dim: 1 dim: 1 dim: 2 dim: 1 }\n"
                         "layer { name: g type: SLGRNN bottom: x top: y "
                         "recurrent_param { num_output: 2 } }"));
  EXPECT_STREQ(model.params[0]->getTypeName(), "Slgrnn");
  // A GRU has three weight sets, so 2 outputs make 3 * 2 = 6 rows: 12 weights for the 2 input
  // values, 6 biases and 12 for the 2 fed-back outputs, 30 in all.
  EXPECT_EQ(model.params[0]->getWeightCount(), 2u * 6 + 6 + 2 * 6);
  hpc::nrxwrapper::Net net;
  ASSERT_TRUE(net.loadNetModel(&model, {}, {}));
  // The cast gives null both for an unknown name and for a layer of another class, so one check
  // covers both.
  EXPECT_NE(dynamic_cast<hpc::nrxwrapper::Slgrnn*>(net.getLayerByName("g")), nullptr);
}
