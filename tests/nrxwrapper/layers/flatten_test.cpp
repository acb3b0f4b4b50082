#include "nrxwrapper/layers/flatten.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "caffe.pb.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {
namespace {

struct FlattenCase {
  bool setAxis;
  int32_t axis;
  bool setEnd;
  int32_t end;
  uint32_t n, c, h, w;  // expected top
};

class FlattenShape : public testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenShape, MergesTheRangeOfAxes) {
  const FlattenCase k = GetParam();
  caffe::LayerParameter l;
  if (k.setAxis) l.mutable_flatten_param()->set_axis(k.axis);
  if (k.setEnd) l.mutable_flatten_param()->set_end_axis(k.end);
  FlattenParameter p;
  p.parseFromCaffe(l);
  Tensor bottom, top;
  bottom.reshape(5, 4, 3, 2);  // (n, c, h, w) = (2, 3, 4, 5)
  p.bottoms = {&bottom};
  p.tops = {&top};
  p.calculate();
  EXPECT_EQ(top.desc.dims[3], k.n);
  EXPECT_EQ(top.desc.dims[2], k.c);
  EXPECT_EQ(top.desc.dims[1], k.h);
  EXPECT_EQ(top.desc.dims[0], k.w);
  EXPECT_TRUE(p.hasTopIndex(0));
  EXPECT_TRUE(p.hasBottomIndex(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlattenShape,
                         testing::Values(FlattenCase{false, 0, false, 0, 2, 60, 1, 1},
                                         FlattenCase{true, 0, true, -1, 120, 1, 1, 1},
                                         FlattenCase{true, 2, true, 3, 2, 3, 20, 1},
                                         FlattenCase{true, -3, true, -2, 2, 12, 5, 1}));

TEST(Flatten, SettingsOutsideTheRuleAreRefused) {
  const std::pair<int, int> bad[] = {{3, 1}, {-5, -1}, {1, 4}, {4, 4}};
  for (const auto& b : bad) {
    caffe::LayerParameter l;
    l.mutable_flatten_param()->set_axis(b.first);
    l.mutable_flatten_param()->set_end_axis(b.second);
    FlattenParameter p;
    EXPECT_THROW(p.parseFromCaffe(l), std::runtime_error) << b.first << " " << b.second;
  }
}

TEST(Flatten, TokenFormDefaults) {
  std::istringstream in("flatten_param { axis: 2 }");
  TokenTree t;
  ASSERT_TRUE(TokenParser::parse(in, t));
  FlattenParameter p;
  p.parseFromTokens(t);
  EXPECT_EQ(p.axis, 2);
  EXPECT_EQ(p.end_axis, 3);
  p.parseFromTokens(TokenTree());
  EXPECT_EQ(p.axis, 1);
}

}  // namespace
}  // namespace hpc::nrxwrapper
