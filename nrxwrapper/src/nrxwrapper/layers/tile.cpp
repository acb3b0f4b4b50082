/*
 * Parses, shapes and checks a repeat along one dim but computes nothing. Both parse routes end in
 * the kernel descriptor; calculate and init then share one helper that asks the operator for the
 * output dims and checks the result, so a description must be parsed before either runs.
 */
#include "nrxwrapper/layers/tile.h"

#include <cstdio>
#include <stdexcept>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const TileDesc* desc, const Tensor& bottom, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_tile_output_shape(desc, &bottom.desc, rank, dims);
  });
  // Runs after the reshape because it reads the dims just given to the top.
  checkStatus(kl_tile_check(desc, &bottom.desc, &top.desc));
}

}  // namespace

void TileParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::TileParameter& p = layer.tile_param();
  int64_t axis = 2;
  if (p.has_axis()) {
    // This form counts axes from the outermost dim and the engine from the innermost: 1 becomes 3
    // - 1 = 2, while 4 gives -1 and is refused.
    axis = 3 - static_cast<int64_t>(p.axis());
    // A description is outside input: its axis is refused by exception, never by exit.
    if (axis < 0 || axis > 3) throw std::runtime_error("invalid axis\n");
  }
  checkStatus(
      kl_tile_desc_set(descriptor, static_cast<uint32_t>(axis), static_cast<uint32_t>(p.tiles())));
}

void TileParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree b = tokenBlock(tree, "tile_param");
  int32_t axis = 1, tiles = 1;
  b.getInt("axis", axis);
  b.getInt("tiles", tiles);
  // The token form names the engine dim itself; one outside 0..3 names no dim.
  require(axis >= 0 && axis <= 3);
  checkStatus(
      kl_tile_desc_set(descriptor, static_cast<uint32_t>(axis), static_cast<uint32_t>(tiles)));
}

void TileParameter::calculate() { shapeAndCheck(descriptor, *bottoms[0], *tops[0]); }

void Tile::init() { shapeAndCheck(paramAs<TileParameter>()->descriptor, *bottoms[0], *tops[0]); }

// Only reports to stderr and leaves the top as it was, in line with writesTops returning false.
void Tile::forward() { std::fputs("Tile has not supported in ARM\n", stderr); }

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Tile, Tile)
NRX_DEFINE_PARAMETER_CREATOR(Tile, TileParameter)
