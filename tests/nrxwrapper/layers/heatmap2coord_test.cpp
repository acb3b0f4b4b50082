#include "nrxwrapper/layers/heatmap2coord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layers/layer_test_util.h"
#include "nrxwrapper/layer_registry.h"

namespace {

using hpc::nrxwrapper::HeatMap2CoordParameter;
using hpc::nrxwrapper::LayerRegistry;
using hpc::nrxwrapper::Tensor;

TEST(HeatMap2Coord, ThreeValuesPerChannel) {
  Tensor x, y;
  x.reshape(8, 6, 17, 2);
  HeatMap2CoordParameter p;
  p.bottoms = {&x};
  p.tops = {&y};
  p.calculate();
  EXPECT_EQ(nrx_test::dims(&y), (std::vector<uint32_t>{1, 1, 51, 2}));
}

TEST(HeatMap2Coord, OnlyTheLayerCreatorIsRegistered) {
  LayerRegistry& r = LayerRegistry::instance();
  std::unique_ptr<hpc::nrxwrapper::Layer> layer(r.createLayer("HeatMap2Coord", -1));
  EXPECT_NE(layer, nullptr);
  EXPECT_EQ(r.createParameter("HeatMap2Coord", -1), nullptr);
  EXPECT_TRUE(nrx_test::refused(nrx_test::oneLayer("HeatMap2Coord", {1, 17, 8, 8})));
}

TEST(HeatMap2CoordParse, BothFormsFillTheRecord) {
  HeatMap2CoordParameter p;
  caffe::LayerParameter l;
  l.mutable_heatmap_param()->set_coord_h(64);
  l.mutable_heatmap_param()->set_coord_w(48);
  l.mutable_heatmap_param()->set_coord_reposition(true);
  p.parseFromCaffe(l);
  EXPECT_EQ(p.settings->coord_h, 64);
  EXPECT_EQ(p.settings->coord_w, 48);
  EXPECT_EQ(p.settings->coord_reposition, 1u);
  p.parseFromTokens(nrx_test::tokens("heatmap_param { coord_w: 5 }"));
  EXPECT_EQ(p.settings->coord_h, 0);
  EXPECT_EQ(p.settings->coord_w, 5);
  EXPECT_EQ(p.settings->coord_reposition, 0u);
}

}  // namespace
