/*
 * Cuts the input along one axis and copies each part into its own top. The parsers convert axes
 * from description order to storage order, in which dims[0] varies fastest; shapeTops then
 * validates the cut and sizes the tops for both calculate and init. calculate stores the resolved
 * axis in slice_dim, and init keeps it in the layer for forward.
 */
#include "nrxwrapper/layers/slice.h"

#include <cstdio>
#include <cstring>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// Description axis 1 becomes dims index 2, and -1, the last axis, becomes 0.
int32_t fromDescriptionAxis(int32_t v) { return v >= 0 ? 3 - v : -v - 1; }

// An explicit slice_dim wins over axis; -1 marks it as not given.
int32_t axisInEffect(const SliceParameter& p, int32_t sliceDim) {
  if (sliceDim != -1) return sliceDim;
  return p.axis < 0 ? p.axis + 4 : p.axis;
}

// Shapes the tops; returns the axis. Points must cut the axis into non-empty parts, one per
// top, so that every copy stays inside the bottom and its top.
uint32_t shapeTops(const SliceParameter& p, int32_t sliceDim, const Tensor& x,
                   std::vector<Tensor*>& tops) {
  const uint32_t rank = x.desc.rank;
  if (rank < 1 || rank > 4) {
    std::fprintf(stderr, "SliceParameter: INVALID SLICE DIM.\n");
    throwNrxError(KL_STATUS_BAD_PARAM);
  }
  const int32_t a = axisInEffect(p, sliceDim);
  if (a < 0 || static_cast<uint32_t>(a) >= rank) throwNrxError(KL_STATUS_BAD_PARAM);
  const uint32_t length = x.desc.dims[a];
  const size_t count = tops.size();
  std::vector<uint32_t> sizes;
  if (p.slice_point.empty()) {
    // Equal parts: a length of 12 over 3 tops gives 4 each. A length below the number of tops
    // would leave empty parts and is refused.
    if (length / count == 0) throwNrxError(KL_STATUS_BAD_PARAM);
    sizes.assign(count, static_cast<uint32_t>(length / count));
  } else {
    if (p.slice_point.size() + 1 != count) throwNrxError(KL_STATUS_BAD_PARAM);
    int64_t previous = 0;
    for (int32_t point : p.slice_point) {
      // Points must rise strictly and stay inside the axis. Length 10 with points 3 and 7 gives
      // parts of 3, 4 and 3, the last one being what remains.
      if (point <= previous || point >= static_cast<int64_t>(length))
        throwNrxError(KL_STATUS_BAD_PARAM);
      sizes.push_back(static_cast<uint32_t>(point - previous));
      previous = point;
    }
    sizes.push_back(static_cast<uint32_t>(length - previous));
  }
  for (size_t i = 0; i < count; ++i) {
    uint32_t d[4] = {x.desc.dims[0], x.desc.dims[1], x.desc.dims[2], x.desc.dims[3]};
    d[a] = sizes[i];
    // The tops keep the rank of the bottom, so each rank has its own reshape call.
    switch (rank) {
      case 1:
        tops[i]->reshape1D(d[0]);
        break;
      case 2:
        tops[i]->reshape2D(d[0], d[1]);
        break;
      case 3:
        tops[i]->reshape3D(d[0], d[1], d[2]);
        break;
      default:
        tops[i]->reshapeDims(d);
    }
  }
  return static_cast<uint32_t>(a);
}

}  // namespace

const char* SliceParameter::getTypeName() const { return "Slice"; }

LayerArity SliceParameter::arity() const { return LayerArity{1, 1, 1, LayerArity::kAnyCount}; }

void SliceParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::SliceParameter& p = layer.slice_param();
  axis = 0;
  slice_dim = -1;
  if (p.has_axis()) axis = fromDescriptionAxis(p.axis());
  if (p.has_slice_dim()) slice_dim = 3 - static_cast<int32_t>(p.slice_dim());
  for (uint32_t v : p.slice_point()) slice_point.push_back(static_cast<int32_t>(v));
}

void SliceParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("slice_param", t);
  axis = 0;
  slice_dim = -1;
  int32_t v = 0;
  if (t.getInt("axis", v)) axis = fromDescriptionAxis(v);
  if (t.getInt("slice_dim", v)) slice_dim = 3 - v;
  const uint32_t n = t.count("slice_point");
  for (uint32_t i = 0; i < n; ++i) {
    int32_t point = 0;
    if (t.getIntAt("slice_point", i, point)) slice_point.push_back(point);
  }
}

void SliceParameter::calculate() {
  slice_dim = static_cast<int32_t>(shapeTops(*this, slice_dim, *bottoms[0], tops));
}

// Runs the shaping again because the input may have changed since calculate; points that no longer
// fit its length are refused here.
void Slice::init() {
  SliceParameter* p = paramAs<SliceParameter>();
  axis = shapeTops(*p, p->slice_dim, *bottoms[0], tops);
}

void Slice::forward() {
  const Tensor& x = *bottoms[0];
  const uint8_t* in = static_cast<const uint8_t*>(x.data());
  if (tops.size() == 1) {
    if (x.desc.bytes != 0) std::memcpy(tops[0]->data(), in, x.desc.bytes);  // empty: no data
    return;
  }
  const uint32_t rank = x.desc.rank;
  uint64_t inner = 1, outer = 1;
  // inner counts the elements below the axis, which stay contiguous, and outer the repeats above
  // it. For w=5, h=4, c=10, n=2 cut on channels these are 20 and 2.
  for (uint32_t d = 0; d < axis; ++d) inner *= x.desc.dims[d];
  for (uint32_t d = axis + 1; d < rank; ++d) outer *= x.desc.dims[d];
  const uint64_t length = x.desc.dims[axis];
  const uint64_t e = kl_data_type_size(x.desc.dataType);
  uint64_t offset = 0;
  for (Tensor* top : tops) {
    const uint64_t s = top->desc.dims[axis];
    const uint64_t run = s * inner * e;
    uint8_t* out = static_cast<uint8_t*>(top->data());
    // Each repeat copies one contiguous run. With 4-byte elements and a first part of 3 channels,
    // a run is 240 bytes, the source advances 800 bytes per repeat, and the second top starts
    // reading at byte 240.
    for (uint64_t j = 0; j < outer; ++j)
      std::memcpy(out + j * run, in + (offset + j * length) * inner * e, run);
    offset += s;
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Slice, hpc::nrxwrapper::Slice)
NRX_DEFINE_PARAMETER_CREATOR(Slice, hpc::nrxwrapper::SliceParameter)
