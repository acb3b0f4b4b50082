// Element-wise and activation operators over the vector kernels: Eltwise, ReLU / leaky ReLU /
// PReLU, Power, Sigmoid, TanH, Scales.
#include <cmath>
#include <new>

#include "kl/activation_kernels.h"
#include "kl/eltwise_kernels.h"
#include "kl/ops_eltwise.h"
#include "kl/vecmat_kernels.h"
#include "op_util.h"

using namespace kl::detail;

namespace {

// The upper limit matters because the forwards keep one task record per thread in stack arrays of
// KL_MAX_THREADS entries. A pool is needed just when there is more than one thread.
bool poolUsable(const KernelHandle* h) {
  return h->threadCount >= 1 && h->threadCount <= KL_MAX_THREADS &&
         (h->threadCount == 1 || h->pool);
}

// Pieces of at most this many elements keep int32 kernel counts in range.
constexpr uint32_t kPiece = 1u << 30;

// Elements [begin, end) of one call. The pointers are those of the whole tensors, so tasks differ
// only in their range, and scaled chooses between the kernels with and without alpha and beta.
struct EltwiseTask {
  uint32_t op, n, begin, end;
  const float* const* inputs;
  float* out;
  const float* coeff;
  float alpha, beta;
  bool scaled;
};

// Coefficients reach the sum kernels alone; maximum and product ignore them. The default branch is
// the product, so the operation has to be range-checked by the caller, as kl_eltwise_forward does.
void eltwiseRun(const EltwiseTask& t) {
  switch (t.op) {
    case KL_ELTWISE_MAX:
      if (t.scaled)
        eltwiseMaxNScaled(t.n, t.begin, t.end, t.inputs, t.out, t.alpha, t.beta);
      else
        eltwiseMaxN(t.n, t.begin, t.end, t.inputs, t.out);
      break;
    case KL_ELTWISE_SUM:
      if (t.scaled)
        eltwiseWeightedSumNScaled(t.n, t.begin, t.end, t.inputs, t.out, t.coeff, t.alpha, t.beta);
      else
        eltwiseWeightedSumN(t.n, t.begin, t.end, t.inputs, t.out, t.coeff);
      break;
    default:
      if (t.scaled)
        eltwiseProdNScaled(t.n, t.begin, t.end, t.inputs, t.out, t.alpha, t.beta);
      else
        eltwiseProdN(t.n, t.begin, t.end, t.inputs, t.out);
      break;
  }
}

void eltwiseTask(void* a, uint32_t) { eltwiseRun(*static_cast<EltwiseTask*>(a)); }

// Unlike EltwiseTask, the pointers here already point at the slice, and length counts its
// elements.
struct SigmoidTask {
  uint32_t length;
  const float* input;
  float* output;
};

void sigmoidTask(void* a, uint32_t) {
  auto* t = static_cast<SigmoidTask*>(a);
  // Passes the same 1.0 and 0.0 as the single-threaded call in kl_sigmoid_forward, so both paths
  // compute the same function.
  vecSigmoid(t->length, 1.0f, t->input, 0.0f, t->output);
}

}  // namespace

extern "C" {

// Compares two descriptors at a time, so a caller with more inputs has to check them pair by pair.
KernelStatus kl_eltwise_check(uint32_t operation, const TensorDesc* a, const TensorDesc* b) {
  if (operation >= 3 || !a || !b) return KL_STATUS_BAD_PARAM;
  if (a->dataType != b->dataType || !sameExtents(a, b)) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_eltwise_workspace_size(const KernelHandle* handle, uint32_t operation,
                                       uint32_t /*n*/, const TensorDesc* input,
                                       const TensorDesc* output, uint32_t* bytes) {
  if (!handle || !input || !output || !bytes) return KL_STATUS_BAD_PARAM;
  // Maximum asks for 4 bytes per input element, and two or more threads add 40 bytes each. A
  // maximum over 1000 elements on 4 threads gives 4000 + 160 = 4160 bytes, a sum just 160. The
  // forward does not touch the workspace, which is why kl_eltwise_relu_forward can pass null for
  // it.
  uint64_t b = operation == KL_ELTWISE_MAX ? 4 * (uint64_t)input->count : 0;
  if (handle->threadCount >= 2) b += 40 * (uint64_t)handle->threadCount;
  // The sum is kept in 64 bits because 2^30 elements already need 2^32 bytes, one more than the
  // result can hold.
  if (b > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *bytes = (uint32_t)b;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_eltwise_forward(const KernelHandle* handle, uint32_t operation, uint32_t n,
                                const float* coeff, const float* alpha, const TensorDesc* input,
                                const float* const* inputs, const float* beta,
                                const TensorDesc* output, float* outData, void* /*workspace*/) {
  if (!handle || !input) return KL_STATUS_BAD_PARAM;
  // Half floats and unknown operations report not computed, while other types report not
  // supported. This test comes before the pool and pointer checks, so such a call gets these codes
  // even if later arguments are bad.
  if (input->dataType == KL_DATA_FLOAT16 || operation > 2) return KL_STATUS_NOT_COMPUTED;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (handle->threadCount < 1 || !poolUsable(handle)) return KL_STATUS_BAD_PARAM;
  // The output is written over the input's element count: it must hold as many.
  if (!output || output->count < input->count || !descConsistent(input)) return KL_STATUS_BAD_PARAM;
  const uint32_t count = input->count;
  // An empty tensor succeeds before alpha, beta and the data pointers are looked at.
  if (count == 0) return KL_STATUS_SUCCESS;
  if (!alpha || !beta || !outData || n == 0 || !inputs || (operation == KL_ELTWISE_SUM && !coeff))
    return KL_STATUS_BAD_PARAM;
  // The kernels get the pointer table itself, so each entry is checked up front, before any output
  // is written.
  for (uint32_t k = 0; k < n; ++k)
    if (!inputs[k]) return KL_STATUS_BAD_PARAM;
  const float a = *alpha, b = *beta;
  // Covers the whole range and serves as the template for the threaded tasks. The scaled kernels
  // are chosen as soon as alpha differs from 1 or beta from 0; otherwise the old output plays no
  // part.
  const EltwiseTask base{operation, n,     0, count, inputs,
                         outData,   coeff, a, b,     a != 1.0f || b != 0.0f};
  const uint32_t T = (uint32_t)handle->threadCount;
  if (T == 1) {
    eltwiseRun(base);
    return KL_STATUS_SUCCESS;
  }
  EltwiseTask tasks[KL_MAX_THREADS];
  for (uint32_t k = 0; k < T; ++k) {
    tasks[k] = base;
    // Only the range changes per task. With fewer elements than threads a task may get begin equal
    // to end, and it is queued all the same, so the kernels must accept an empty range.
    kl_chunk_range(count, T, k, &tasks[k].begin, &tasks[k].end);
    add_task(handle->pool, eltwiseTask, &tasks[k]);
  }
  threadPoolRun(handle->pool);
  // The tasks point into this stack frame, so the function must not return before they are done.
  threadPoolWait(handle->pool);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_eltwise_relu_forward(const KernelHandle* handle, uint32_t operation, uint32_t n,
                                     const float* coeff, const TensorDesc* input,
                                     const float* const* inputs, uint32_t reluMode,
                                     const TensorDesc* slopeDesc, const float* slope,
                                     const TensorDesc* output, float* outData) {
  const float one = 1.0f, zero = 0.0f;
  // The combined kernel is used for one thread, matching float tensors and plain or leaky ReLU.
  // All its preconditions are gathered here, with the null tests first so that the later terms may
  // read the descriptors. A failed term is not an error by itself: the two-step path below either
  // handles the case or reports the status.
  bool fused = handle && input && output && handle->threadCount == 1 && poolUsable(handle) &&
               input->dataType == KL_DATA_FLOAT32 && output->dataType == KL_DATA_FLOAT32 &&
               operation <= 2 && reluMode <= KL_RELU_LEAKY && output->count == input->count &&
               input->count != 0 && descConsistent(input) && descConsistent(output) && outData &&
               n != 0 && inputs && (operation != KL_ELTWISE_SUM || coeff) &&
               (reluMode != KL_RELU_LEAKY || slope);
  for (uint32_t k = 0; fused && k < n; ++k) fused = inputs[k] != nullptr;
  if (!fused) {
    // Writes the element-wise result to the output with alpha 1 and beta 0, then runs the ReLU
    // over it in place. If the second step refuses its arguments, for instance a leaky mode
    // without a slope, the output already holds the unrectified values.
    const KernelStatus s = kl_eltwise_forward(handle, operation, n, coeff, &one, input, inputs,
                                              &zero, output, outData, nullptr);
    if (s != KL_STATUS_SUCCESS) return s;
    return kl_relu_forward(handle, reluMode, output, outData, slopeDesc, slope, output, outData);
  }
  // The slope is read just for the leaky mode, since a plain ReLU may come with a null slope
  // pointer.
  eltwiseRectifiedN(operation, n, input->count, inputs, outData, coeff, reluMode == KL_RELU_LEAKY,
                    reluMode == KL_RELU_LEAKY ? slope[0] : 0.0f);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_prelu_check(const TensorDesc* input, const TensorDesc* slope,
                            const TensorDesc* output) {
  if (!input || !slope || !output) return KL_STATUS_BAD_PARAM;
  // Differing shapes have their own status here, while differing types count as a bad parameter.
  // The slope's element count is not compared with the channels; kl_relu_forward does that.
  if (input->rank != 4 || output->rank != 4 || !sameExtents(input, output))
    return KL_STATUS_SHAPE_MISMATCH;
  if (!isFloatType(input->dataType) || slope->dataType != input->dataType ||
      output->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Tests for null alone, and requires a slope descriptor even though the forward accepts a null one
// for plain and leaky ReLU.
KernelStatus kl_relu_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                   const TensorDesc* slope, const TensorDesc* output) {
  return handle && input && slope && output ? KL_STATUS_SUCCESS : KL_STATUS_BAD_PARAM;
}

KernelStatus kl_relu_forward(const KernelHandle* handle, uint32_t mode, const TensorDesc* input,
                             const float* inData, const TensorDesc* slopeDesc,
                             const float* slopeData, const TensorDesc* output, float* outData) {
  if (!handle || !input) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (!poolUsable(handle) || !output || output->count < input->count || !descConsistent(input))
    return KL_STATUS_BAD_PARAM;
  // No kernel for another mode: reporting success would leave the output unwritten.
  if (mode > KL_RELU_PRELU) return KL_STATUS_NOT_SUPPORTED;
  const uint32_t count = input->count;
  if (count == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  // A null pool from here on means the single-threaded kernels, so each branch tests this pointer
  // instead of the thread count.
  KernelThreadPool* pool = handle->threadCount > 1 ? handle->pool : nullptr;
  if (mode == KL_RELU_PRELU) {
    // PReLU needs the tensor's layout because the slope changes per channel: dims 0 and 1 form the
    // plane, dim 2 the channels, dim 3 the images. The other modes treat the data as one flat run.
    const uint32_t C = dim4(input, 2), images = dim4(input, 3);
    const uint64_t plane = (uint64_t)dim4(input, 0) * dim4(input, 1);
    // One slope per channel: a shorter slope tensor would be read past its end.
    if (!slopeDesc || !slopeData || slopeDesc->count < C) return KL_STATUS_BAD_PARAM;
    if (C > INT32_MAX || images > INT32_MAX || plane > INT32_MAX) return KL_STATUS_BAD_PARAM;
    if (pool)
      preluKernelMt(pool, inData, (int32_t)images, (int32_t)C, (int32_t)plane, slopeData, outData);
    else
      preluKernel(inData, (int32_t)images, (int32_t)C, (int32_t)plane, slopeData, outData);
    return KL_STATUS_SUCCESS;
  }
  if (mode == KL_RELU_LEAKY && !slopeData) return KL_STATUS_BAD_PARAM;
  // Each element is computed on its own, so cutting the run into pieces does not change the
  // result. A count of 3000000000 is handled as two pieces of 1073741824 and one of 852516352.
  for (uint32_t done = 0; done < count;) {
    const uint32_t len = count - done < kPiece ? count - done : kPiece;
    const float* x = inData + done;
    float* y = outData + done;
    // PReLU has returned and higher modes were refused above, so the other branch is the leaky
    // ReLU, with a single slope for the whole tensor.
    if (mode == KL_RELU_PLAIN) {
      if (pool)
        reluKernelMt(pool, x, (int32_t)len, y);
      else
        reluKernel(x, (int32_t)len, y);
    } else {
      if (pool)
        leakyReluKernelMt(pool, x, (int32_t)len, slopeData[0], y);
      else
        leakyReluKernel(x, (int32_t)len, slopeData[0], y);
    }
    done += len;
  }
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_power_desc_create(PowerDesc** out) {
  // The defaults are power 1, scale 1 and shift 0, which make the operator an identity: (0 + 1 *
  // x)^1 = x.
  return kl::detail::createDesc(out, PowerDesc{1.0f, 1.0f, 0.0f});
}

KernelStatus kl_power_desc_destroy(PowerDesc* desc) { return kl::detail::destroyDesc(desc); }

// Replaces all three values at once. Any float is accepted, so a combination that gives NaN shows
// up in the results and not in the status.
KernelStatus kl_power_desc_set(PowerDesc* desc, float power, float scale, float shift) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = PowerDesc{power, scale, shift};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_power_check(const PowerDesc* desc, const TensorDesc* input,
                            const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != output->dataType || input->rank != output->rank ||
      input->count != output->count || dim4(input, 0) != dim4(output, 0) ||
      dim4(input, 1) != dim4(output, 1) || dim4(input, 3) != dim4(output, 3))
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_power_forward_check(const KernelHandle* handle, const PowerDesc* desc,
                                    const TensorDesc* input, const TensorDesc* output) {
  return handle && desc && input && output ? KL_STATUS_SUCCESS : KL_STATUS_BAD_PARAM;
}

// Computes alpha * (shift + scale * x)^power + beta * output, one element after another on the
// calling thread, whatever the handle's thread count.
KernelStatus kl_power_forward(const KernelHandle* handle, const PowerDesc* desc, const float* alpha,
                              const TensorDesc* input, const float* inData, const float* beta,
                              const TensorDesc* output, float* outData) {
  if (!handle || !desc || !input) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (!output || output->count < input->count) return KL_STATUS_BAD_PARAM;
  const uint32_t count = input->count;
  if (count == 0) return KL_STATUS_SUCCESS;
  if (!alpha || !beta || !inData || !outData) return KL_STATUS_BAD_PARAM;
  const double p = desc->power, s = desc->scale, t = desc->shift;
  const float a = *alpha, b = *beta;
  for (uint32_t i = 0; i < count; ++i) {
    // The base and the power are evaluated in double and rounded to float once. With power 2,
    // scale 3, shift 1 and x 2 this is 7^2 = 49; alpha 0.5, beta 1 and an old value of 10 then
    // give 34.5. A negative base with a fractional power yields NaN.
    const float y = (float)std::pow(t + s * (double)inData[i], p);
    // With a zero beta the old output is not read, so an uninitialised buffer cannot leak NaN into
    // the result. The input element is read before its output slot is written, so running in place
    // works.
    outData[i] = b != 0.0f ? a * y + b * outData[i] : a * y;
  }
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_sigmoid_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                      const TensorDesc* output) {
  return handle && input && output ? KL_STATUS_SUCCESS : KL_STATUS_BAD_PARAM;
}

KernelStatus kl_tanh_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                   const TensorDesc* output) {
  return handle && input && output ? KL_STATUS_SUCCESS : KL_STATUS_BAD_PARAM;
}

// Splits the elements evenly over the pool, or makes one direct call for a single thread. Elements
// do not depend on each other, so the slices need no order.
KernelStatus kl_sigmoid_forward(const KernelHandle* handle, const TensorDesc* input,
                                const float* inData, const TensorDesc* output, float* outData) {
  if (!handle || !input) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (!poolUsable(handle) || !output || output->count < input->count) return KL_STATUS_BAD_PARAM;
  const uint32_t count = input->count;
  if (count == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  const uint32_t T = (uint32_t)handle->threadCount;
  if (T == 1) {
    vecSigmoid(count, 1.0f, inData, 0.0f, outData);
    return KL_STATUS_SUCCESS;
  }
  SigmoidTask tasks[KL_MAX_THREADS];
  for (uint32_t k = 0; k < T; ++k) {
    uint32_t b, e;
    kl_chunk_range(count, T, k, &b, &e);
    // Both pointers move by the same start, which keeps each output element opposite its input.
    tasks[k] = SigmoidTask{e - b, inData + b, outData + b};
    add_task(handle->pool, sigmoidTask, &tasks[k]);
  }
  threadPoolRun(handle->pool);
  threadPoolWait(handle->pool);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_tanh_forward(const KernelHandle* handle, const TensorDesc* input,
                             const float* inData, const TensorDesc* output, float* outData) {
  if (!handle || !input) return KL_STATUS_BAD_PARAM;
  // Nothing is computed for other types, and that is not a success.
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (!output || output->count < input->count) return KL_STATUS_BAD_PARAM;
  if (input->count == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  // Runs as one call on the calling thread; the handle is checked for null but its pool is not
  // used.
  vecTanh(input->count, 1.0f, inData, 0.0f, outData);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_scales_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                      const TensorDesc* output, uint32_t* bytes) {
  // The counts must be equal here, while the forward also accepts an output larger than the input.
  if (!handle || !input || !output || !bytes || input->count != output->count)
    return KL_STATUS_BAD_PARAM;
  *bytes = 0;
  return KL_STATUS_SUCCESS;
}

// Neither the handle nor the workspace is used, so both may be null, in line with the zero bytes
// reported by kl_scales_workspace_size. The output descriptor may be null as well.
KernelStatus kl_scales_forward(const KernelHandle* /*handle*/, const float* scale,
                               const TensorDesc* input, const float* inData, const float* shift,
                               const TensorDesc* output, float* outData, void* /*workspace*/) {
  if (!input) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The output descriptor is otherwise unused; it must at least hold the input's count.
  if (output && output->count < input->count) return KL_STATUS_BAD_PARAM;
  if (input->count == 0) return KL_STATUS_SUCCESS;
  if (!scale || !shift || !inData || !outData) return KL_STATUS_BAD_PARAM;
  // A single scale and a single shift apply to the whole tensor, so its shape does not matter,
  // just its element count.
  vecScaleShift(input->count, *scale, inData, *shift, outData);
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
