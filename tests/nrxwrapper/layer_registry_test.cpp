#include "nrxwrapper/layer_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "nrxwrapper/layers/relu.h"
#include "nrxwrapper/layers/softmax.h"

namespace hpc::nrxwrapper {
namespace {

class MarkedLayer : public Layer {
 public:
  explicit MarkedLayer(int m) : mark(m) {}
  void init() override {}
  void forward() override {}
  int mark;
};

Layer* makeFirst() { return new MarkedLayer(1); }
Layer* makeSecond() { return new MarkedLayer(2); }
Layer* makeThird() { return new MarkedLayer(3); }

int markOf(Layer* l) {
  std::unique_ptr<Layer> owned(l);
  auto* m = dynamic_cast<MarkedLayer*>(l);
  return m ? m->mark : 0;
}

TEST(LayerRegistry, SameIdIsRefusedAndTheFirstCreatorStays) {
  LayerRegistry r;
  EXPECT_TRUE(r.registerLayerCreator("ReLU", &makeFirst, 0));
  EXPECT_FALSE(r.registerLayerCreator("ReLU", &makeSecond, 0));
  EXPECT_EQ(markOf(r.createLayer("ReLU", -1)), 1);
  EXPECT_EQ(markOf(r.createLayer("ReLU", 0)), 1);
}

TEST(LayerRegistry, ExactIdFirstThenLargestUnsignedId) {
  LayerRegistry r;
  ASSERT_TRUE(r.registerLayerCreator("T", &makeFirst, 0));
  ASSERT_TRUE(r.registerLayerCreator("T", &makeSecond, 1));
  // -1 matches nothing: the largest id wins.
  EXPECT_EQ(markOf(r.createLayer("T", -1)), 2);
  EXPECT_EQ(markOf(r.createLayer("T", 0)), 1);
  // Ids compare unsigned: -5 is larger than 1.
  ASSERT_TRUE(r.registerLayerCreator("T", &makeThird, -5));
  EXPECT_EQ(markOf(r.createLayer("T", -1)), 3);
  EXPECT_EQ(markOf(r.createLayer("T", 1)), 2);
}

TEST(LayerRegistry, UnknownTypesAndNullCreatorsGiveNull) {
  LayerRegistry r;
  EXPECT_EQ(r.createLayer("ReLU", -1), nullptr);
  ASSERT_TRUE(r.registerLayerCreator("N", nullptr, 3));
  EXPECT_EQ(r.createLayer("N", -1), nullptr);
  EXPECT_EQ(r.createParameter("N", -1), nullptr);
}

TEST(LayerRegistry, LibraryTablesAreCaseSensitiveAndMakeNewObjects) {
  LayerRegistry& r = LayerRegistry::instance();
  std::unique_ptr<LayerParameter> a(r.createParameter("Softmax", -1));
  std::unique_ptr<LayerParameter> b(r.createParameter("Softmax", -1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(dynamic_cast<SoftMaxParameter*>(a.get()), nullptr);
  EXPECT_STREQ(a->getTypeName(), "Softmax");
  EXPECT_EQ(r.createParameter("softmax", -1), nullptr);
  std::unique_ptr<Layer> relu(r.createLayer("ReLU", -1));
  EXPECT_NE(dynamic_cast<ReLU*>(relu.get()), nullptr);
  // The parameter-only and layer-only strings stay apart.
  EXPECT_EQ(r.createParameter("HeatMap2Coord", -1), nullptr);
  EXPECT_EQ(r.createParameter("Slgrnn", -1), nullptr);
}

TEST(LayerRegistry, ListsTheSeventyFourTypeStrings) {
  const auto& names = engineTypeStrings();
  EXPECT_EQ(names.size(), 74u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 74u);
  registerAllLayerTypes();  // a second call changes nothing
  for (const char* t : {"Softmax", "ReLU", "Split", "Dropout", "Flatten", "Reshape"}) {
    std::unique_ptr<LayerParameter> p(LayerRegistry::instance().createParameter(t, -1));
    ASSERT_NE(p, nullptr) << t;
    EXPECT_STREQ(p->getTypeName(), t);
    std::unique_ptr<Layer> l(LayerRegistry::instance().createLayer(p->getTypeName(), -1));
    EXPECT_NE(l, nullptr) << t;
  }
}

}  // namespace
}  // namespace hpc::nrxwrapper
