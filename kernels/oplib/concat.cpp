// Concat: rank-4 tensors joined along one dimension, optionally spread over the worker pool.
#include <array>
#include <cstddef>
#include <cstring>

#include "kl/data_movement.h"
#include "op_util.h"

using namespace kl::detail;

namespace {

// Joins rank-4 tensors along one axis by treating each as outer blocks of axis extent times inner
// elements, where inner is the product of the dimensions below the axis and outer of those above.
// Shape query, check and forward share one rule for the joined shape, so an output that passes has
// exactly the room the forward writes. The forward places the inputs one after another at a
// running axis offset, and with a pool it splits the outer blocks of each input among the workers.
bool concatType(DataTypeCode t) {
  return t == 31 || t == 71 || t == KL_DATA_FLOAT64 || t == KL_DATA_FLOAT32 || t == KL_DATA_FLOAT16;
}

// The joined shape of count valid rank-4 inputs; 9 when a dimension other than the axis
// differs, 7 when the joined extent or element count does not fit 32 bits.
KernelStatus joinedShape(uint32_t axis, uint32_t count, const TensorDesc* const* inputs,
                         uint32_t dims[4]) {
  // Summed in 64 bits so that the limit test below sees the true total: two extents of 3000000000
  // make 6000000000, which 32 bits would wrap.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The first input is the reference. This test comes before the size limits, so a mismatch is
    // the status reported when both are wrong.
    for (uint32_t d = 0; d < 4; ++d)
      if (d != axis && inputs[i]->dims[d] != inputs[0]->dims[d]) return KL_STATUS_SHAPE_MISMATCH;
    sum += inputs[i]->dims[axis];
  }
  if (sum > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  for (uint32_t d = 0; d < 4; ++d) dims[d] = inputs[0]->dims[d];
  dims[axis] = static_cast<uint32_t>(sum);
  if (!countFits(dims[0], dims[1], dims[2], dims[3])) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Has to pass before joinedShape, which dereferences each descriptor. Data types are tested one by
// one and not compared with each other.
KernelStatus inputsValid(uint32_t count, const TensorDesc* const* inputs) {
  for (uint32_t i = 0; i < count; ++i)
    if (!inputs[i] || inputs[i]->rank != 4 || !concatType(inputs[i]->dataType))
      return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// One input's share of the work. offset, aIn and aOut count steps along the axis, while inner
// counts the elements in one such step. The forward fills this by position, so the order of the
// fields matters.
struct ConcatTask {
  const float* in;
  float* out;
  size_t begin, end;  // outer indices
  size_t aIn, aOut, offset, inner;
  float alpha, beta;
};

void concatRange(const ConcatTask& t) {
  const size_t run = t.aIn * t.inner;
  const bool copy = isPlainCopy(t.alpha, t.beta);
  for (size_t o = t.begin; o < t.end; ++o) {
    const float* src = t.in + o * run;
    // Joining channel extents 3 and 5 of 4x2 images, two images each, gives inner = 8 and aOut =
    // 8. For the second input (offset 3, run 40) at o = 1, dst starts at (1 * 8 + 3) * 8 = 88 and
    // ends at the output's 128th element. Different values of o write disjoint ranges, so tasks
    // need no lock.
    float* dst = t.out + (o * t.aOut + t.offset) * t.inner;
    if (copy)
      std::memcpy(dst, src, run * sizeof(float));
    else
      axpby(run, t.alpha, src, t.beta, dst);
  }
}

void concatTask(void* arg, uint32_t) { concatRange(*static_cast<const ConcatTask*>(arg)); }

}  // namespace

extern "C" {

KernelStatus kl_concat_output_shape(uint32_t axis, uint32_t count, const TensorDesc* const* inputs,
                                    uint32_t* out_rank, uint32_t* out_dims) {
  if (!out_dims || !out_rank || axis > 3 || count == 0 || !inputs) return KL_STATUS_BAD_PARAM;
  if (KernelStatus st = inputsValid(count, inputs)) return st;
  uint32_t dims[4];
  if (KernelStatus st = joinedShape(axis, count, inputs, dims)) return st;
  // The shape is built in a local array first, so the caller's values stay untouched when a test
  // fails.
  std::memcpy(out_dims, dims, sizeof dims);
  *out_rank = 4;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_concat_check(uint32_t axis, uint32_t count, const TensorDesc* const* inputs,
                             const TensorDesc* output) {
  if (!output || axis > 3) return KL_STATUS_BAD_PARAM;
  if (output->rank != 4) return KL_STATUS_SHAPE_MISMATCH;
  // No inputs counts as a pass here, even with a null inputs pointer; the shape query and the
  // forward both reject a count of 0.
  if (count == 0) return KL_STATUS_SUCCESS;
  if (!inputs) return KL_STATUS_BAD_PARAM;
  if (KernelStatus st = inputsValid(count, inputs)) return st;
  // The forward writes the joined extent of every input into the output: an output of any
  // other shape would be overrun or left partly unwritten.
  uint32_t dims[4];
  if (KernelStatus st = joinedShape(axis, count, inputs, dims)) return st;
  for (uint32_t d = 0; d < 4; ++d)
    if (output->dims[d] != dims[d]) return KL_STATUS_SHAPE_MISMATCH;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_concat_forward_check(KernelHandle* handle, uint32_t,
                                     const TensorDesc* const* inputs, const TensorDesc* output) {
  return (!handle || !inputs || !output) ? KL_STATUS_BAD_PARAM : KL_STATUS_SUCCESS;
}

KernelStatus kl_concat_forward(KernelHandle* handle, uint32_t axis, const float* alpha,
                               uint32_t count, const TensorDesc* const* inDescs,
                               const void* const* inData, const float* beta,
                               const TensorDesc* outDesc, void* outData) {
  // The first descriptor is tested here because its data type is read before the loop reaches it.
  if (!handle || !alpha || !beta || !inDescs || !inData || !outDesc || !outData || count == 0 ||
      axis > 3 || !inDescs[0])
    return KL_STATUS_BAD_PARAM;
  if (inDescs[0]->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  for (uint32_t i = 0; i < count; ++i) {
    if (!inDescs[i] || !inData[i] || !descConsistent(inDescs[i]) || inDescs[i]->rank != 4)
      return KL_STATUS_BAD_PARAM;
    if (inDescs[i]->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  }
  if (!descConsistent(outDesc) || outDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_BAD_PARAM;
  // Runs after the loop has vetted the descriptors. It ties the output to the joined shape, which
  // keeps the writes below within the extents of outDesc.
  if (KernelStatus st = kl_concat_check(axis, count, inDescs, outDesc)) return st;

  // Axis 0 leaves inner at 1. Axis 3 leaves outer at 1, so there is a single block and nothing to
  // share among workers.
  size_t outer = 1, inner = 1;
  for (uint32_t d = axis + 1; d < 4; ++d) outer *= inDescs[0]->dims[d];
  for (uint32_t d = 0; d < axis; ++d) inner *= inDescs[0]->dims[d];
  const size_t aOut = outDesc->dims[axis];
  float* out = static_cast<float*>(outData);
  const bool threaded = handle->threadCount > 1 && handle->pool;

  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ConcatTask whole{static_cast<const float*>(inData[i]),
                           out,
                           0,
                           outer,
                           inDescs[i]->dims[axis],
                           aOut,
                           offset,
                           inner,
                           *alpha,
                           *beta};
    if (!threaded) {
      concatRange(whole);
    } else {
      // One contiguous run of outer indices per worker; each input's tasks are waited for
      // before the records are reused for the next input.
      std::array<ConcatTask, KL_MAX_THREADS> tasks;
      // n indexes tasks, so the pool must not hold more than KL_MAX_THREADS workers.
      const uint32_t n = static_cast<uint32_t>(threadPoolSize(handle->pool));
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t b, e;
        kl_chunk_range(static_cast<uint32_t>(outer), n, k, &b, &e);
        tasks[k] = whole;
        tasks[k].begin = b;
        tasks[k].end = e;
        add_task(handle->pool, concatTask, &tasks[k]);
      }
      threadPoolRun(handle->pool);
      // The queued pointers refer to records on this stack frame, so the wait must finish before
      // tasks goes out of scope.
      threadPoolWait(handle->pool);
    }
    // Advances in axis steps, not elements; concatRange multiplies by inner.
    offset += inDescs[i]->dims[axis];
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
