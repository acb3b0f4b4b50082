// Sequence reverse: each sequence of a batch reversed in time within its marked span.
#include <cstddef>

#include "kl/data_movement.h"
#include "op_util.h"

using namespace kl::detail;

namespace {

bool markerType(DataTypeCode t) { return t == KL_DATA_FLOAT64 || t == KL_DATA_FLOAT32; }

// Shapes the forward relies on: markers cover (N, T), input and output are (W, H, N, T).
KernelStatus shapesFit(const TensorDesc* m, const TensorDesc* in, const TensorDesc* out) {
  if (m->rank != 4 || in->rank != 4 || out->rank != 4) return KL_STATUS_SHAPE_MISMATCH;
  if (!markerType(m->dataType) || !markerType(in->dataType)) return KL_STATUS_BAD_PARAM;
  if (m->dims[2] != in->dims[2] || m->dims[3] != in->dims[3]) return KL_STATUS_BAD_PARAM;
  for (int i = 0; i < 4; ++i)
    if (in->dims[i] != out->dims[i]) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

double markerAt(const TensorDesc* d, const void* data, size_t i) {
  if (d->dataType == KL_DATA_FLOAT64) return static_cast<const double*>(data)[i];
  return static_cast<const float*>(data)[i];
}

}  // namespace

extern "C" {

KernelStatus kl_reverse_check(const TensorDesc* markers, const TensorDesc* input,
                              const TensorDesc* output) {
  if (!markers || !input || !output) return KL_STATUS_SUCCESS;  // the forward refuses nulls
  return shapesFit(markers, input, output);
}

KernelStatus kl_reverse_forward(KernelHandle* handle, const float* alpha,
                                const TensorDesc* markersDesc, const void* markersData,
                                const TensorDesc* inputDesc, const void* inputData,
                                const float* beta, const TensorDesc* outputDesc, void* outputData) {
  if (!handle || !markersDesc || !markersData || !inputDesc || !inputData || !outputDesc ||
      !outputData || !alpha || !beta)
    return KL_STATUS_BAD_PARAM;
  if (inputDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The frame blocks are addressed from the extents: refuse records that do not match them.
  if (!descConsistent(markersDesc) || !descConsistent(inputDesc) || !descConsistent(outputDesc) ||
      outputDesc->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  if (KernelStatus st = shapesFit(markersDesc, inputDesc, outputDesc)) return st;

  const size_t N = inputDesc->dims[2], T = inputDesc->dims[3];
  if (N < 1) return KL_STATUS_SUCCESS;
  const size_t block = static_cast<size_t>(inputDesc->dims[0]) * inputDesc->dims[1];
  const float* in = static_cast<const float*>(inputData);
  float* out = static_cast<float*>(outputData);
  const float a = *alpha, b = *beta;

  for (size_t n = 0; n < N; ++n) {
    size_t t = 0;
    while (t < T) {
      const double m = markerAt(markersDesc, markersData, t * N + n);
      if (m == 0.0) break;
      size_t run = 1;
      while (t + run < T && markerAt(markersDesc, markersData, (t + run) * N + n) == 1.0) ++run;
      // Range-tested in floating point first, so that a huge or non-finite marker never
      // reaches the integer conversion.
      const double len = -m;
      if (!(len >= 1.0 && len < static_cast<double>(T) + 1.0) || static_cast<size_t>(len) != run)
        return KL_STATUS_BAD_SEQUENCE;
      for (size_t k = 0; k < run; ++k)
        axpby(block, a, in + ((t + run - 1 - k) * N + n) * block, b,
              out + ((t + k) * N + n) * block);
      t += run;
    }
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
