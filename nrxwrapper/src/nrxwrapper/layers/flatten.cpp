#include "nrxwrapper/layers/flatten.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {

// Negative axes count from the end; anything that names no axis, or an empty range, is refused.
void normalise(int32_t& axis, int32_t& endAxis) {
  if (axis < 0) axis += 4;
  if (endAxis < 0) endAxis += 4;
  require(axis >= 0 && axis <= 3 && endAxis >= 0 && endAxis <= 3 && axis <= endAxis);
}

}  // namespace

void FlattenParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::FlattenParameter& p = layer.flatten_param();
  axis = p.axis();
  end_axis = p.end_axis();
  normalise(axis, end_axis);
}

void FlattenParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "flatten_param");
  axis = 1;
  end_axis = -1;
  block.getInt("axis", axis);
  block.getInt("end_axis", end_axis);
  normalise(axis, end_axis);
}

void FlattenParameter::flattenedDims(const Tensor& bottom, uint32_t out[4]) const {
  const uint32_t* d = bottom.desc.dims;
  const uint64_t in[4] = {d[3], d[2], d[1], d[0]};  // n, c, h, w
  uint64_t list[4] = {1, 1, 1, 1};
  int k = 0;
  for (int i = 0; i < axis; ++i) list[k++] = in[i];
  uint64_t merged = 1;
  for (int i = axis; i <= end_axis; ++i) merged *= in[i];
  list[k++] = merged;
  for (int i = end_axis + 1; i < 4; ++i) list[k++] = in[i];
  requireCount({static_cast<int64_t>(list[0]), static_cast<int64_t>(list[1]),
                static_cast<int64_t>(list[2]), static_cast<int64_t>(list[3])});
  out[3] = static_cast<uint32_t>(list[0]);
  out[2] = static_cast<uint32_t>(list[1]);
  out[1] = static_cast<uint32_t>(list[2]);
  out[0] = static_cast<uint32_t>(list[3]);
}

void FlattenParameter::calculate() {
  uint32_t dims[4];
  flattenedDims(*bottoms[0], dims);
  tops[0]->reshapeDims(dims);
  aliasedBottoms.assign(1, 0);
  aliasedTops.assign(1, 0);
}

void Flatten::init() {
  tops[0]->shareMemory(bottoms[0]->memory, true);
  uint32_t dims[4];
  paramAs<FlattenParameter>()->flattenedDims(*bottoms[0], dims);
  tops[0]->reshapeDims(dims);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Flatten, Flatten)
NRX_DEFINE_PARAMETER_CREATOR(Flatten, FlattenParameter)
