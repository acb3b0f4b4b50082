// Slice: one tensor cut into consecutive parts along one dimension; plain element copies.
#include <cstddef>
#include <cstring>

#include "kl/data_movement.h"
#include "op_util.h"

using namespace kl::detail;

extern "C" {

KernelStatus kl_slice_output_shape(uint32_t axis, uint32_t count, uint32_t point_count,
                                   const uint32_t* points, const TensorDesc* input,
                                   uint32_t* out_rank, uint32_t* out_dims) {
  if (!input) return KL_STATUS_BAD_PARAM;
  // The axis counts from the outermost dimension of at most four.
  const uint32_t rank = input->rank;
  if (rank < 1 || rank > 4 || axis >= rank) return KL_STATUS_BAD_PARAM;
  const uint32_t d = rank - 1 - axis;
  const uint32_t extent = input->dims[d];

  if (point_count > 0) {
    if (count != point_count + 1 || !points) return KL_STATUS_BAD_PARAM;
    // Points out of order or past the dimension would give parts that wrap around or run
    // past the input.
    for (uint32_t k = 0; k < point_count; ++k)
      if ((k > 0 && points[k] < points[k - 1]) || points[k] > extent) return KL_STATUS_BAD_PARAM;
  } else {
    if (count == 0) return KL_STATUS_SUCCESS;
    if (extent % count != 0) return KL_STATUS_SHAPE_MISMATCH;
  }
  if (out_dims) {
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t* g = out_dims + 4 * static_cast<size_t>(k);
      for (uint32_t i = 0; i < 4; ++i) g[i] = dim4(input, i);
      if (point_count == 0)
        g[d] = extent / count;
      else
        g[d] = (k < point_count ? points[k] : extent) - (k > 0 ? points[k - 1] : 0u);
    }
  }
  if (out_rank) *out_rank = rank;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_slice_forward(KernelHandle*, uint32_t axis, uint32_t count,
                              const TensorDesc* inDesc, const void* inData,
                              const TensorDesc* const* outDescs, void* const* outData) {
  if (count == 0) return KL_STATUS_SUCCESS;
  if (!inDesc || !inData || !outDescs || !outData || !descConsistent(inDesc))
    return KL_STATUS_BAD_PARAM;
  const uint32_t rank = inDesc->rank;
  if (rank > 4 || axis >= rank) return KL_STATUS_BAD_PARAM;
  const uint32_t d = rank - 1 - axis;

  // Every output must be the input's shape but along d, and the parts must tile the input
  // exactly: otherwise the copies would run past one side or the other.
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const TensorDesc* o = outDescs[i];
    if (!o || !outData[i] || !descConsistent(o) || o->rank != rank ||
        o->dataType != inDesc->dataType)
      return KL_STATUS_BAD_PARAM;
    for (uint32_t k = 0; k < rank; ++k)
      if (k != d && o->dims[k] != inDesc->dims[k]) return KL_STATUS_SHAPE_MISMATCH;
    total += o->dims[d];
  }
  if (total != inDesc->dims[d]) return KL_STATUS_SHAPE_MISMATCH;

  const size_t esize = kl_data_type_size(inDesc->dataType);
  size_t inner = 1, outer = 1;
  for (uint32_t k = 0; k < d; ++k) inner *= inDesc->dims[k];
  for (uint32_t k = d + 1; k < rank; ++k) outer *= inDesc->dims[k];
  const size_t aIn = inDesc->dims[d];
  const auto* in = static_cast<const unsigned char*>(inData);

  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t ai = outDescs[i]->dims[d];
    const size_t run = ai * inner * esize;
    auto* out = static_cast<unsigned char*>(outData[i]);
    if (run > 0)
      for (size_t o = 0; o < outer; ++o)
        std::memcpy(out + o * run, in + (offset + o * aIn) * inner * esize, run);
    offset += ai;
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
