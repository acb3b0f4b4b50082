#include "nrxwrapper/layers/heatmap2coord.h"

#include <cstdlib>
#include <new>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

void shapeTop(const Tensor& x, Tensor& y) {
  // Three coordinates per channel; the product is checked before it becomes a dim.
  y.reshape(1, 1, requireCount({3, x.c()}), x.n());
}

}  // namespace

HeatMap2CoordParameter::HeatMap2CoordParameter()
    : settings(static_cast<HeatMap2CoordSettings*>(std::calloc(1, sizeof(HeatMap2CoordSettings)))) {
  if (!settings) throw std::bad_alloc();
}

HeatMap2CoordParameter::~HeatMap2CoordParameter() { std::free(settings); }

void HeatMap2CoordParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  if (!settings) return;
  const caffe::HeatMap2CoordParameter& p = layer.heatmap_param();
  settings->coord_h = p.coord_h();
  settings->coord_w = p.coord_w();
  settings->coord_reposition = p.coord_reposition() ? 1 : 0;
}

void HeatMap2CoordParameter::parseFromTokens(const TokenTree& tree) {
  if (!settings) return;
  const TokenTree block = tokenBlock(tree, "heatmap_param");
  int32_t h = 0, w = 0;
  bool reposition = false;
  block.getInt("coord_h", h);
  block.getInt("coord_w", w);
  block.getBool("coord_reposition", reposition);
  settings->coord_h = h;
  settings->coord_w = w;
  settings->coord_reposition = reposition ? 1 : 0;
}

void HeatMap2CoordParameter::calculate() { shapeTop(*bottoms[0], *tops[0]); }

void HeatMap2Coord::init() { shapeTop(*bottoms[0], *tops[0]); }

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(HeatMap2Coord, hpc::nrxwrapper::HeatMap2Coord)
