// "BilateralSliceApply": coefficient counts from both forms, the checked shapes and the line
// written at init.
#include "nrxwrapper/layers/bilateralsliceapply.h"

#include <gtest/gtest.h>

#include <sstream>

#include "layers/no_compute_support.h"
#include "nrxwrapper/netmodel.h"

namespace {

std::string text(int C, int gridC, const char* block) {
  std::ostringstream t;
  t << "input: guide input_shape { dim: 1 dim: 1 dim: 6 dim: 8 }\n"
    << "input: grid input_shape { dim: 1 dim: " << gridC << " dim: 3 dim: 4 }\n"
    << "input: x input_shape { dim: 1 dim: " << C << " dim: 6 dim: 8 }\n"
    << "layer { name: b type: BilateralSliceApply bottom: guide bottom: grid bottom: x top: y "
    << block << " }";
  return t.str();
}

}  // namespace

TEST(BilateralSliceApply, CoefficientCountsFromBothForms) {
  // The token form keeps 12 coefficients, 3 · (3 + 1) for a three-channel input.
  nrx_test::StderrCapture cap;
  nrx_test::EngineNet e = nrx_test::buildFromText(text(3, 24, ""));
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims4(e.tensor("y")), (std::vector<uint32_t>{8, 6, 3, 1}));
  EXPECT_EQ(cap.text(), "not support BilateralSliceApply layer in x86/ARM/CUDA\n");

  // The description without a sub-message: 2 coefficients with offset, a one-channel input.
  nrx_test::NetBuilder b;
  b.input("guide", {1, 1, 6, 8});
  b.input("grid", {1, 4, 3, 4});
  b.input("x", {1, 1, 6, 8});
  b.layer("b", "BilateralSliceApply", {"guide", "grid", "x"}, {"y"});
  EXPECT_TRUE(b.build().ok);
}

TEST(BilateralSliceApply, RefusesCountsThatDoNotFitTheInput) {
  for (const std::string& t :
       {text(2, 24, ""),  // 12 != 2 · 3
        text(3, 25, ""),  // grid not a multiple
        text(3, 18, "bilateral_slice_apply_param { coefficient_len: 9 has_offset: false }")}) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    nrx_test::StderrCapture cap;
    EXPECT_THROW(model.initFromText(t), std::runtime_error) << t;
  }
}
