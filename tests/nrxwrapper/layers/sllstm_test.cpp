// "SLLSTM" against a double-precision LSTM, with and without markers and static input.
#include "nrxwrapper/layers/sllstm.h"

#include "layers/recurrent_reference.h"
#include "support/text_net.h"

using nrx_test::RecurrentCase;

class SllstmAgainstReference : public testing::TestWithParam<RecurrentCase> {};

// The reference check does the whole comparison, so a new shape is covered by adding a
// RecurrentCase below and nothing here.
TEST_P(SllstmAgainstReference, Matches) {
  nrx_test::checkRecurrentLayer("SLLSTM", true, GetParam(), 11);
}

// The two flags appear unset, with only the first set, and both set; the second is not tried
// without the first.
INSTANTIATE_TEST_SUITE_P(Cases, SllstmAgainstReference,
                         testing::Values(RecurrentCase{1, 3, 4, 5, false, false},
                                         RecurrentCase{4, 2, 3, 5, false, false},
                                         RecurrentCase{4, 3, 5, 2, true, false},
                                         RecurrentCase{3, 2, 3, 4, true, true},
                                         RecurrentCase{5, 1, 7, 9, false, false}));

// 256 is 4·H, one set of H values for each of the three gates and the cell input. The total is
// 16384 + 256 + 8192 = 24832, and a static input of width 32 adds another 32·256.
TEST(Sllstm, WeightCountAndShapes) {
  // D = 32, H = 64: 64·256 + 256 + 32·256 floats, and 8192 more with a static input.
  for (bool statics : {false, true}) {
    std::string text =
        "input: x input_shape { dim: 2 dim: 1 dim: 32 dim: 1 }\n"
        "input: m input_shape { dim: 1 dim: 1 dim: 2 dim: 1 }\n"
        "input: s input_shape { dim: 1 dim: 1 dim: 1 dim: 32 }\n"
        "layer { name: l type: SLLSTM bottom: x ";
    // Bottoms are read by position, so the static input comes third, after the markers.
    text += statics ? "bottom: m bottom: s" : "";
    text += " top: y recurrent_param { num_output: 64 } }";
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    ASSERT_TRUE(model.initFromText(text));
    EXPECT_EQ(model.params[0]->getWeightCount(), statics ? 24832u + 8192u : 24832u);
    const hpc::nrxwrapper::Tensor* y = model.params[0]->tops[0];
    EXPECT_EQ(y->w(), 1u);
    // num_output replaces the input height of 32, while n stays at the two time steps.
    EXPECT_EQ(y->h(), 64u);
    EXPECT_EQ(y->c(), 1u);
    EXPECT_EQ(y->n(), 2u);
  }
}

TEST(Sllstm, RefusesInputsTheOperatorCannotRead) {
  struct Case {
    const char* what;
    const char* text;
  };
  // In the second case x has 2 steps (its first dim) but the markers have 3 entries. The last case
  // omits recurrent_param, so num_output is never given.
  const Case cases[] = {
      {"x wider than 1",
       "input: x input_shape { dim: 2 dim: 1 dim: 3 dim: 2 }\n"
       "layer { name: l type: SLLSTM bottom: x top: y "
       "recurrent_param { num_output: 4 } }"},
      {"markers of another length",
       "input: x input_shape { dim: 2 dim: 1 dim: 3 dim: 1 }\n"
       "input: m input_shape { dim: 1 dim: 1 dim: 3 dim: 1 }\n"
       "layer { name: l type: SLLSTM bottom: x bottom: m top: y "
       "recurrent_param { num_output: 4 } }"},
      {"no hidden units",
       "input: x input_shape { dim: 2 dim: 1 dim: 3 dim: 1 }\n"
       "layer { name: l type: SLLSTM bottom: x top: y }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(c.text), std::runtime_error);
    // A refused description must not leave half-built layers behind in the model.
    EXPECT_TRUE(model.params.empty());
  }
}

TEST(Sllstm, ChecksAgainOnAReshapedInput) {
  // With H = 4 and D = 3 the weights are 64 + 16 + 48 = 128 floats. Two steps match two markers,
  // so this first build succeeds.
  nrx_test::EngineNet e = nrx_test::buildFromText(
      "input: x input_shape { dim: 2 dim: 1 dim: 3 dim: 1 }\n"
      "input: m input_shape { dim: 1 dim: 1 dim: 2 dim: 1 }\n"
      "layer { name: l type: SLLSTM bottom: x bottom: m top: y "
      "recurrent_param { num_output: 4 } }",
      {{"l", std::vector<float>(16 * 4 + 16 + 16 * 3, 0.1f)}});
  ASSERT_TRUE(e.ok);
  // More steps in x than the markers describe: the kernels would read past the markers.
  e.tensor("x")->reshape(1, 3, 1, 5);
  // The reshape alone does not report the mismatch of 5 steps against 2 markers; prepare has to,
  // before any forward run.
  EXPECT_THROW(e.net->prepare(false), std::runtime_error);
}
