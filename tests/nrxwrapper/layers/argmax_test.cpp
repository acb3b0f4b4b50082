/*
 * Checks the output shapes, reported settings, refused axes and text parsing of ArgMax; the
 * computed maxima are not compared. The net tests build through argmaxNet, which fixes the input
 * size, so the expected shapes and limits all follow from 5 x 4 x 3 values per sample. Parsing is
 * tested on the parameter struct alone.
 */
#include "nrxwrapper/layers/argmax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

// Input (w, h, c, n) = (5, 4, 3, 2).
NetBuilder argmaxNet(uint32_t topK, bool outMaxVal, const int32_t* axis) {
  // The shape is given here as count, channels, height, width, the reverse of the order that
  // dims() returns.
  NetBuilder b = nrx_test::oneLayer("ArgMax", {2, 3, 4, 5});
  caffe::ArgMaxParameter* p = nrx_test::layerOf(b).mutable_argmax_param();
  p->set_top_k(topK);
  p->set_out_max_val(outMaxVal);
  // A null axis leaves the setting absent, which selects the flattened sample and differs from any
  // axis value.
  if (axis) p->set_axis(*axis);
  return b;
}

TEST(ArgMax, ShapesFollowTheAxisOrTheFlattenedSample) {
  const int32_t one = 1, minusOne = -1;
  struct Case {
    uint32_t topK;
    bool outMaxVal;
    const int32_t* axis;
    std::vector<uint32_t> dims;
  };
  // Without an axis, top_k becomes the height and out_max_val adds a second channel. With an axis,
  // only that dimension becomes top_k, even with out_max_val: axis -1 is the width, so 5 turns
  // into 2.
  for (const Case& c :
       {Case{3, false, nullptr, {1, 3, 1, 2}}, Case{3, true, nullptr, {1, 3, 2, 2}},
        Case{2, false, &one, {5, 4, 2, 2}}, Case{2, true, &minusOne, {2, 4, 3, 2}}}) {
    nrx_test::EngineNet e = argmaxNet(c.topK, c.outMaxVal, c.axis).build();
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(nrx_test::dims(e.tensor("y")), c.dims);
  }
}

TEST(ArgMax, DoubtfulSettingsAreReportedAndShapedAnyway) {
  const int32_t width = 3;
  struct Case {
    uint32_t topK;
    const int32_t* axis;
    const char* message;
  };
  // A flattened sample has 3 * 4 * 5 = 60 values, so 61 is the first count too large, as 6 is for
  // a width of 5.
  for (const Case& c : {Case{0, nullptr, "top_k must not be less than 1."},
                        Case{61, nullptr, "dimension of the flattened bottom blob per instance."},
                        Case{6, &width, "less than or equal to the dimension of the axis."}}) {
    nrx_test::StderrCapture err;
    nrx_test::EngineNet e = argmaxNet(c.topK, false, c.axis).build();
    ASSERT_TRUE(e.ok);
    EXPECT_NE(err.text().find(c.message), std::string::npos) << c.message;
  }
}

TEST(ArgMax, AxesOutsideTheFourDimsAreRefused) {
  // Valid axes run from -4 to 3; 4 and -5 are the nearest values outside.
  for (int32_t axis : {4, -5, 100}) {
    nrx_test::StderrCapture err;
    EXPECT_TRUE(nrx_test::refused(argmaxNet(1, false, &axis)));
    EXPECT_NE(err.text().find("after canonical axis must be a value from [0, 4)."),
              std::string::npos);
  }
}

TEST(ArgMaxParse, TextFormWithoutAxis) {
  hpc::nrxwrapper::ArgMaxParameter p;
  p.parseFromTokens(nrx_test::tokens("argmax_param { out_max_val: true }"));
  EXPECT_TRUE(p.out_max_val);
  EXPECT_EQ(p.top_k, 1u);
  EXPECT_FALSE(p.hasAxis);
  EXPECT_EQ(p.axis, 3);
  // The same object is parsed again: out_max_val falls back to false because the new text lacks
  // it, and axis -2 is stored as 4 - 2 = 2.
  p.parseFromTokens(nrx_test::tokens("argmax_param { top_k: 4 axis: -2 }"));
  EXPECT_FALSE(p.out_max_val);
  EXPECT_EQ(p.top_k, 4u);
  EXPECT_TRUE(p.hasAxis);
  EXPECT_EQ(p.axis, 2);
}

}  // namespace
