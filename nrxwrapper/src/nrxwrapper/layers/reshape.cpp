/*
 * Gives the bottom's elements new dims without moving them: the top shares the bottom's memory
 * block and forward does nothing. Both parsers bring axis and num_axes to a common form, and
 * reshapedDims turns them and the requested shape into four dims or refuses them. That computation
 * runs in calculate and again in init, where the sharing is set up for the current bottom.
 */
#include "nrxwrapper/layers/reshape.h"

#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

// Each format has to begin with a %s and a %d, which take the file and line that the macro inserts
// ahead of the caller's arguments.
#define NRX_RESHAPE_ERROR(fmt, ...) std::fprintf(stderr, fmt, __FILE__, __LINE__, ##__VA_ARGS__)

namespace {

// Products of description values saturate far above any tensor the engine accepts.
int64_t saturatingMul(int64_t a, int64_t b) {
  constexpr int64_t kCap = int64_t(1) << 62;
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r) || r > kCap) return kCap;
  return r;
}

}  // namespace

void ReshapeParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ReshapeParameter& p = layer.reshape_param();
  shape.clear();
  for (int i = 0; i < p.shape().dim_size(); ++i)
    shape.push_back(static_cast<int32_t>(p.shape().dim(i)));
  // A negative axis counts back from the end of four dims, so -1 becomes 3. An absent num_axes, or
  // -1, means every dim from the axis on: axis 1 gives 3.
  axis = p.has_axis() ? (p.axis() < 0 ? p.axis() + 4 : p.axis()) : 0;
  num_axes = (p.has_num_axes() && p.num_axes() != -1) ? p.num_axes() : 4 - axis;
}

void ReshapeParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "reshape_param");
  const TokenTree dims = tokenBlock(block, "shape");
  shape.clear();
  const uint32_t n = dims.count("dim");
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    dims.getIntAt("dim", i, v);
    shape.push_back(v);
  }
  axis = 0;
  if (block.getInt("axis", axis) && axis < 0) axis += 4;
  num_axes = -1;
  block.getInt("num_axes", num_axes);
  // Resolved last, since the span to the end depends on the final axis.
  if (num_axes == -1) num_axes = 4 - axis;
}

// Settings that name no shape of the bottom's elements are reported and refused: a shape with
// more elements would grow the shared block and destroy the bottom, and the others name dims
// outside the four or divide by zero.
void ReshapeParameter::reshapedDims(const Tensor& bottom, uint32_t out[4]) const {
  const uint32_t* d = bottom.desc.dims;
  const int64_t in[4] = {d[3], d[2], d[1], d[0]};  // n, c, h, w
  const int64_t k = static_cast<int64_t>(shape.size());
  bool refused = false;

  std::vector<size_t> zeros;
  int64_t inferred = -1;
  int64_t product = 1;
  // Zeros and the first -1 are only noted by position here, and product takes just the explicit
  // sizes. Errors are collected so that all of them are reported before the single throw.
  for (size_t j = 0; j < shape.size(); ++j) {
    const int32_t v = shape[j];
    if (v == 0) {
      zeros.push_back(j);
    } else if (v == -1) {
      if (inferred < 0) {
        inferred = static_cast<int64_t>(j);
      } else {
        NRX_RESHAPE_ERROR("[%s: %d] more than one -1 specified\n");
        refused = true;
      }
    } else if (v < -1) {
      NRX_RESHAPE_ERROR("[%s: %d] dim %d is not allowed\n", v);
      refused = true;
    } else {
      product = saturatingMul(product, v);
    }
  }
  const int64_t a = axis < 0 ? axis + 4 : axis;
  if (a < 0 || a > 3) {
    NRX_RESHAPE_ERROR("[%s: %d]: axis %d out of range.", axis);
    refused = true;
  }
  const int64_t m = num_axes;
  if (m < 0 || a + m > 4) {
    NRX_RESHAPE_ERROR("[%s: %d]: num_axes %d out of range.", num_axes);
    refused = true;
  }
  if (refused) throwNrxError(KL_STATUS_BAD_PARAM);

  const int64_t e = a + m;
  // The shape replaces the m dims from a on, and the others stay. For n, c, h, w = 2, 12, 4, 5
  // with axis 1 and num_axes 1, the shape {3, 4} would make 4 - 1 + 2 = 5 dims and is refused.
  const int64_t count = 4 - m + k;
  if (count > 4) {
    NRX_RESHAPE_ERROR("[%s: %d] get more than four dims: %d\n", static_cast<int>(count));
    throwNrxError(KL_STATUS_BAD_PARAM);
  }
  int64_t list[4] = {1, 1, 1, 1};
  int64_t at = 0;
  for (int64_t i = 0; i < a; ++i) list[at++] = in[i];
  for (int64_t j = 0; j < k; ++j) list[at++] = shape[static_cast<size_t>(j)];
  for (int64_t i = e; i < 4; ++i) list[at++] = in[i];
  // A 0 copies the bottom's dim at the same position. The limit of four dims implies k <= m, so
  // this index stays inside the replaced span.
  for (size_t j : zeros) list[a + static_cast<int64_t>(j)] = in[a + static_cast<int64_t>(j)];

  const int64_t total = in[0] * in[1] * in[2] * in[3];
  if (inferred >= 0) {
    // The inferred dim is what remains after the explicit, kept and copied dims. For 2, 12, 4, 5
    // and the shape {0, -1} over all axes, the divisor is 2 and 480 / 2 gives the dims 2, 240, 1,
    // 1.
    int64_t divisor = product;
    for (int64_t i = 0; i < a; ++i) divisor = saturatingMul(divisor, in[i]);
    for (int64_t i = e; i < 4; ++i) divisor = saturatingMul(divisor, in[i]);
    for (size_t j : zeros) divisor = saturatingMul(divisor, in[a + static_cast<int64_t>(j)]);
    // A kept or copied dim of 0 makes the divisor 0, so it is tested before the remainder.
    if (divisor == 0 || total % divisor != 0) {
      NRX_RESHAPE_ERROR("[%s: %d] reshape layer error. infered axis must be divisible.\n");
      throwNrxError(KL_STATUS_BAD_PARAM);
    }
    list[a + inferred] = total / divisor;
  }
  const int64_t result = guardedCount({list[0], list[1], list[2], list[3]});
  if (result < 0 || result > total) {
    NRX_RESHAPE_ERROR(
        "[%s: %d] reshape layer error. the shape holds more elements than its "
        "input.\n");
    throwNrxError(KL_STATUS_BAD_PARAM);
  }
  // Back to the tensor's innermost-first order, the reverse of how in was filled.
  out[3] = static_cast<uint32_t>(list[0]);
  out[2] = static_cast<uint32_t>(list[1]);
  out[1] = static_cast<uint32_t>(list[2]);
  out[0] = static_cast<uint32_t>(list[3]);
}

void ReshapeParameter::calculate() {
  uint32_t dims[4];
  reshapedDims(*bottoms[0], dims);
  tops[0]->reshapeDims(dims);
  // Records that top 0 and bottom 0 share a block; assign replaces the lists, so repeated calls do
  // not add entries.
  aliasedBottoms.assign(1, 0);
  aliasedTops.assign(1, 0);
}

void Reshape::init() {
  uint32_t dims[4];
  // Computed before the top is touched: a refused shape throws with the top unchanged, and an
  // in-place top still shows the bottom's old dims here.
  paramAs<ReshapeParameter>()->reshapedDims(*bottoms[0], dims);
  tops[0]->shareMemory(bottoms[0]->memory, true);
  tops[0]->reshapeDims(dims);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Reshape, Reshape)
NRX_DEFINE_PARAMETER_CREATOR(Reshape, ReshapeParameter)
