#include "nrxwrapper/layer.h"

#include <gtest/gtest.h>

#include "nrxwrapper/layer_registry.h"
#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

class Plain : public Layer {
 public:
  void init() override {}
  void forward() override {}
};

class Bare : public LayerParameter {
 public:
  void calculate() override {}
};

TEST(LayerBase, ChangedInputAndOutputFlags) {
  Plain l;
  EXPECT_FALSE(l.hasChangedInput());  // no bottoms
  Tensor a, b, top;
  l.bottoms = {&a, &b};
  l.tops = {&top};
  EXPECT_FALSE(l.hasChangedInput());
  b.shapeChanged = true;
  EXPECT_TRUE(l.hasChangedInput());
  top.shapeChanged = true;
  l.clearOutputChanged();
  EXPECT_FALSE(top.shapeChanged);
  EXPECT_TRUE(b.shapeChanged);
}

TEST(LayerParameterBase, DefaultsAndAliasLookups) {
  Bare p;
  EXPECT_STREQ(p.getTypeName(), "LayerParameter");
  EXPECT_EQ(p.getWeightCount(), 0u);
  EXPECT_EQ(p.getSerializedSize(), 0u);
  EXPECT_FALSE(p.hasDynamicShape());
  EXPECT_EQ(p.dataType, 101);
  for (int i : {-1, 0, 1}) {
    EXPECT_FALSE(p.hasTopIndex(i));
    EXPECT_FALSE(p.hasBottomIndex(i));
  }
  p.aliasedTops = {2, 0};
  EXPECT_TRUE(p.hasTopIndex(0));
  EXPECT_FALSE(p.hasTopIndex(1));
  // A type that keeps the base name finds no layer creator.
  EXPECT_EQ(LayerRegistry::instance().createLayer(p.getTypeName(), -1), nullptr);
}

}  // namespace
}  // namespace hpc::nrxwrapper
