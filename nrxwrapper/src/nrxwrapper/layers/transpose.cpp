/*
 * Permutes the four dims of a tensor. Parsing turns the description's outermost-first permutation
 * into the engine's innermost-first order, calculate shapes the top from it, and init packs the
 * strides and the order into indexRecord. forward takes its geometry from that record, so init
 * must run again whenever the bottom's shape or the order changes.
 */
#include "nrxwrapper/layers/transpose.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

void TransposeParameter::setOrder(const std::vector<int32_t>& dims) {
  require(dims.size() == 4);
  bool seen[4] = {false, false, false, false};
  for (int32_t v : dims) {
    // The range tests come before seen[v], so the array is not indexed outside 0..3. Four distinct
    // values in that range are exactly a permutation.
    require(v >= 0 && v <= 3 && !seen[v]);
    seen[v] = true;
  }
  // Position and value are both mirrored: (0, 2, 3, 1) gives order = {2, 0, 1, 3}, so the channels
  // become the innermost dim of the top.
  for (int i = 0; i < 4; ++i) order[3 - i] = 3 - dims[i];
}

void TransposeParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const auto& d = layer.transpose_param().dim();
  setOrder(std::vector<int32_t>(d.begin(), d.end()));
}

void TransposeParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "transpose_param");
  const uint32_t n = block.count("dim");
  // -1 is no axis, so an entry that getIntAt leaves unset is refused by setOrder.
  std::vector<int32_t> dims(n, -1);
  for (uint32_t i = 0; i < n; ++i) block.getIntAt("dim", i, dims[i]);
  setOrder(dims);
}

namespace {

void shapeTop(const int32_t order[4], const Tensor& x, Tensor& y) {
  const uint32_t dims[4] = {x.desc.dims[order[0]], x.desc.dims[order[1]], x.desc.dims[order[2]],
                            x.desc.dims[order[3]]};
  y.reshapeDims(dims);
}

}  // namespace

void TransposeParameter::calculate() { shapeTop(order, *bottoms[0], *tops[0]); }

void Transpose::init() {
  const auto& p = *paramAs<TransposeParameter>();
  const Tensor& x = *bottoms[0];
  Tensor& y = *tops[0];
  shapeTop(p.order, x, y);
  const uint32_t* d = x.desc.dims;
  const uint32_t* t = y.desc.dims;
  const uint32_t words[12] = {1,
                              d[0],
                              d[0] * d[1],
                              d[0] * d[1] * d[2],
                              1,
                              t[0],
                              t[0] * t[1],
                              t[0] * t[1] * t[2],
                              uint32_t(p.order[0]),
                              uint32_t(p.order[1]),
                              uint32_t(p.order[2]),
                              uint32_t(p.order[3])};
  indexRecord.allocate(sizeof(words));
  indexRecord.copyFrom(words, sizeof(words));
}

void Transpose::forward() {
  const auto* rec = static_cast<const uint32_t*>(indexRecord.data);
  const Tensor& x = *bottoms[0];
  const uint64_t count = x.desc.count;
  // An empty plane gives zero strides: nothing to move then.
  if (count == 0) return;
  const uint64_t s1 = rec[1], s2 = rec[2], s3 = rec[3];
  const uint64_t t[4] = {rec[4], rec[5], rec[6], rec[7]};
  const uint32_t* order = rec + 8;
  const float* in = x.floatData();
  float* out = tops[0]->floatData();
  // Splits i into bottom coordinates, then weights coordinate order[k] with the top's stride k.
  // For bottom dims (2, 3, 1, 1) and order {1, 0, 2, 3} the top strides are 1, 3, 6, 6; i = 3 has
  // c = (1, 1, 0, 0) and lands at 1 * 1 + 1 * 3 = 4.
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t c[4];
    c[3] = i / s3;
    uint64_t rest = i % s3;
    c[2] = rest / s2;
    rest %= s2;
    c[1] = rest / s1;
    c[0] = rest % s1;
    out[c[order[0]] * t[0] + c[order[1]] * t[1] + c[order[2]] * t[2] + c[order[3]] * t[3]] = in[i];
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Transpose, hpc::nrxwrapper::Transpose)
NRX_DEFINE_PARAMETER_CREATOR(Transpose, hpc::nrxwrapper::TransposeParameter)
