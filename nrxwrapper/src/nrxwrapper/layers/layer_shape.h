// Small shape steps shared by the periphery layers.
#ifndef NRXWRAPPER_LAYERS_LAYER_SHAPE_H
#define NRXWRAPPER_LAYERS_LAYER_SHAPE_H

#include <cmath>
#include <cstdint>

#include "kl/tensor.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

// Runs an operator's output-shape call (given out rank and out dims) and reshapes the tensor
// to the four dims it wrote.
template <typename Call>
void reshapeByOperator(Tensor& top, Call&& call) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {1, 1, 1, 1, 1, 1};
  checkStatus(call(&rank, dims));
  top.reshapeDims(dims);
}

// Dims 0..3 and data type equal.
inline bool sameShape(const Tensor& a, const Tensor& b) {
  for (int i = 0; i < 4; ++i)
    if (a.desc.dims[i] != b.desc.dims[i]) return false;
  return a.desc.dataType == b.desc.dataType;
}

inline bool hasDims(const Tensor& t, uint64_t w, uint64_t h, uint64_t c, uint64_t n) {
  return t.desc.dims[0] == w && t.desc.dims[1] == h && t.desc.dims[2] == c && t.desc.dims[3] == n;
}

// A float setting turned into an int32 (cut toward zero); values that no int32 holds, NaN
// included, are refused with the engine's error.
inline int32_t floatToInt32(float v) {
  require(v > -2147483649.0f && v < 2147483648.0f);
  return static_cast<int32_t>(v);
}

}  // namespace hpc::nrxwrapper

#endif
