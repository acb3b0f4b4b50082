// Softmax operator: over all values of each image (axis 0) or over the channels of each pixel
// (axis 1), optionally subtracting the group maximum first (mode 1).
#include <cfloat>
#include <cmath>

#include "kl/ops_softmax.h"
#include "kl/softmax_kernels.h"
#include "kl/vecmat_kernels.h"
#include "op_util.h"

using namespace kl::detail;

namespace {

// Channel-wise passes over the pixel positions [p0, p1) of every image.
struct ChannelTask {
  // Channel c of pixel p in image b lies at (b * channels + c) * plane + p, in src and dst alike.
  // Neighbouring channels of one pixel are therefore plane values apart.
  const float* src;
  float* dst;
  size_t images, channels, plane;
  // Tasks with disjoint ranges write disjoint elements, so they can share src and dst without
  // locking.
  uint32_t p0, p1;
  // Used by channelExp only; the subtraction ignores both.
  float alpha, beta;
};

// Subtracts from each pixel its largest channel value. The ratios of the exponentials stay the
// same, but the largest exponent becomes 0, so large inputs no longer overflow float in
// channelExp.
void channelSubMax(const ChannelTask& t) {
  for (size_t b = 0; b < t.images; ++b) {
    const float* x = t.src + b * t.channels * t.plane;
    float* y = t.dst + b * t.channels * t.plane;
    for (size_t p = t.p0; p < t.p1; ++p) {
      // Starts from channel 0, so at least one channel must exist; the forward returns early on
      // empty tensors.
      float m = x[p];
      for (size_t c = 1; c < t.channels; ++c)
        if (x[c * t.plane + p] > m) m = x[c * t.plane + p];
      for (size_t c = 0; c < t.channels; ++c) y[c * t.plane + p] = x[c * t.plane + p] - m;
    }
  }
}

void channelExp(const ChannelTask& t) {
  for (size_t b = 0; b < t.images; ++b) {
    const float* x = t.src + b * t.channels * t.plane;
    float* y = t.dst + b * t.channels * t.plane;
    for (size_t p = t.p0; p < t.p1; ++p) {
      float sum = 0.0f;
      // The sum over all channels has to be complete before the first output of the pixel is
      // written. The exponentials are recomputed in the second loop, which saves a buffer.
      for (size_t c = 0; c < t.channels; ++c) sum += (float)std::exp((double)x[c * t.plane + p]);
      for (size_t c = 0; c < t.channels; ++c) {
        const float e = (float)std::exp((double)x[c * t.plane + p]);
        const float v = e * t.alpha / sum;
        // With beta 0 the old output is not read, so an uninitialised buffer cannot bring NaN into
        // the result. Otherwise, with v = 0.5, beta = 0.5 and an old value of 0.4, the result is
        // 0.7.
        y[c * t.plane + p] = t.beta != 0.0f ? v + t.beta * y[c * t.plane + p] : v;
      }
    }
  }
}

void channelSubMaxTask(void* a, uint32_t) { channelSubMax(*static_cast<ChannelTask*>(a)); }
void channelExpTask(void* a, uint32_t) { channelExp(*static_cast<ChannelTask*>(a)); }

// One pass of f over the pixel positions, split over the pool when there is one.
void channelPass(KernelThreadPool* pool, uint32_t T, ChannelTask base, void (*f)(void*, uint32_t)) {
  // One thread runs the whole plane directly and never touches the pool, which may be null then.
  if (T < 2) {
    base.p0 = 0;
    base.p1 = (uint32_t)base.plane;
    f(&base, 0);
    return;
  }
  // The tasks live on this stack frame and the pool holds pointers to them, so the wait below must
  // finish before returning. T must stay within KL_MAX_THREADS.
  ChannelTask tasks[KL_MAX_THREADS];
  for (uint32_t k = 0; k < T; ++k) {
    tasks[k] = base;
    kl_chunk_range((uint32_t)base.plane, T, k, &tasks[k].p0, &tasks[k].p1);
    add_task(pool, f, &tasks[k]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

// One thread's part of a row for the threaded path over whole images. The same struct serves all
// four rounds, and each round uses only some of the fields.
struct ChunkTask {
  const float* src;
  float* dst;
  uint32_t n;
  float value;   // the maximum to subtract, or the sum to divide by
  float result;  // the chunk's maximum or sum
};

void maxTask(void* a, uint32_t) {
  auto* t = static_cast<ChunkTask*>(a);
  softmaxMaxKernel(t->n, t->src, &t->result);
}
void subTask(void* a, uint32_t) {
  auto* t = static_cast<ChunkTask*>(a);
  softmaxSubtractKernel(t->n, t->value, t->src, t->dst);
}
// Writes the exponentials to dst and leaves their sum in result; scaleTask later works on that dst
// in place.
void expSumTask(void* a, uint32_t) {
  auto* t = static_cast<ChunkTask*>(a);
  softmaxExpSumKernel(t->n, t->src, t->dst, &t->result);
}
// Ignores src: the values to scale are those an earlier expSumTask round put into dst.
void scaleTask(void* a, uint32_t) {
  auto* t = static_cast<ChunkTask*>(a);
  softmaxScaleKernel(t->n, t->value, t->dst);
}

// Posts f over the T chunks of one row of L values and waits.
void rowRound(KernelThreadPool* pool, uint32_t T, uint32_t L, const float* src, float* dst,
              float value, ChunkTask* tasks, void (*f)(void*, uint32_t)) {
  for (uint32_t k = 0; k < T; ++k) {
    uint32_t b, e;
    kl_chunk_range(L, T, k, &b, &e);
    // Each round rebuilds the tasks and clears result, so the caller has to collect the results of
    // one round before starting the next.
    tasks[k] = ChunkTask{src + b, dst + b, e - b, value, 0.0f};
    add_task(pool, f, &tasks[k]);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

}  // namespace

extern "C" {

KernelStatus kl_softmax_check(uint32_t mode, uint32_t axis, const TensorDesc* input,
                              const TensorDesc* output) {
  if (!input || !output || mode > 1 || axis > 1) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || output->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  return sameExtents(input, output) ? KL_STATUS_SUCCESS : KL_STATUS_BAD_PARAM;
}

// Asks for room for a full copy of the input, plus a fixed amount per thread from two threads on.
// The mode is ignored, so the size is the same where the forward needs no workspace.
KernelStatus kl_softmax_workspace_size(const KernelHandle* handle, uint32_t /*mode*/,
                                       uint32_t /*axis*/, const TensorDesc* input,
                                       const TensorDesc* output, uint32_t* bytes) {
  if (!handle || !input || !output || !bytes) return KL_STATUS_BAD_PARAM;
  if (input->dataType != output->dataType || !sameExtents(input, output))
    return KL_STATUS_BAD_PARAM;
  uint64_t b = (uint64_t)kl_data_type_size(input->dataType) * input->count;
  if (handle->threadCount >= 2) b += 40 * (uint64_t)handle->threadCount;
  if (b > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *bytes = (uint32_t)b;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_softmax_forward(const KernelHandle* handle, uint32_t mode, uint32_t axis,
                                const float* alpha, const TensorDesc* input, const float* inData,
                                const float* beta, const TensorDesc* output, float* outData,
                                void* workspace) {
  if (axis > 1 || mode > 1) return KL_STATUS_NOT_SUPPORTED;
  if (!handle || !input || !output) return KL_STATUS_BAD_PARAM;
  // Stands before the check, so a type that kl_softmax_check accepts but this code does not
  // compute gets its own status.
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (kl_softmax_check(mode, axis, input, output) != KL_STATUS_SUCCESS || !descConsistent(input) ||
      !descConsistent(output))
    return KL_STATUS_BAD_PARAM;
  const int32_t T = handle->threadCount;
  if (T < 1 || (T > 1 && !handle->pool)) return KL_STATUS_BAD_PARAM;
  // Returns before the division by the image count and before the pointers are tested, so empty
  // tensors may have null data.
  if (input->count == 0) return KL_STATUS_SUCCESS;
  // Only mode 1 writes an intermediate result, so only it needs a workspace.
  if (!alpha || !beta || !inData || !outData || (mode == 1 && !workspace))
    return KL_STATUS_BAD_PARAM;
  const float a = *alpha, b = *beta;
  float* ws = static_cast<float*>(workspace);
  const uint32_t images = dim4(input, 3);

  if (axis == 1) {
    const size_t plane = (size_t)dim4(input, 0) * dim4(input, 1);
    const size_t channels = dim4(input, 2);
    const float* src = inData;
    // The shifted values go to the workspace, which leaves the caller's input unchanged.
    // channelPass waits for its tasks, so the second pass reads finished data.
    if (mode == 1) {
      channelPass(handle->pool, (uint32_t)T,
                  ChannelTask{inData, ws, images, channels, plane, 0, 0, a, b}, channelSubMaxTask);
      src = ws;
    }
    channelPass(handle->pool, (uint32_t)T,
                ChannelTask{src, outData, images, channels, plane, 0, 0, a, b}, channelExpTask);
    return KL_STATUS_SUCCESS;
  }

  // Values per image, all of which form one softmax group.
  const uint32_t L = input->count / images;
  if ((uint64_t)L > INT32_MAX || images > INT32_MAX) return KL_STATUS_BAD_PARAM;
  const float* src = inData;
  ChunkTask tasks[KL_MAX_THREADS];
  if (mode == 1) {
    if (T == 1) {
      matSubRowMax(0, (int)images, (int)L, (int)L, inData, ws);
    } else {
      for (uint32_t r = 0; r < images; ++r) {
        const float* x = inData + (size_t)r * L;
        // Each thread finds the maximum of its own chunk; the loop below joins them, as the
        // subtraction needs the maximum of the entire row.
        rowRound(handle->pool, (uint32_t)T, L, x, nullptr, 0.0f, tasks, maxTask);
        float m = -FLT_MAX;
        // With fewer values than threads some chunks are empty. Their result is no value of the
        // row: a 0 left from rowRound would beat a row of negative numbers.
        for (int32_t k = 0; k < T; ++k)
          if (tasks[k].n != 0 && tasks[k].result > m) m = tasks[k].result;
        rowRound(handle->pool, (uint32_t)T, L, x, ws + (size_t)r * L, m, tasks, subTask);
      }
    }
    src = ws;
  }
  // The chunked path below applies neither alpha nor beta, so it is taken only when they are 1 and
  // 0 within a small tolerance. Other values go to matSoftmaxRows on the calling thread, even with
  // a pool.
  const bool plain = std::fabs((double)a - 1.0) < 1e-5 && std::fabs((double)b) < 1e-5;
  if (T == 1 || !plain) {
    matSoftmaxRows(0, (int)images, (int)L, (int)L, a, src, b, outData);
    return KL_STATUS_SUCCESS;
  }
  for (uint32_t r = 0; r < images; ++r) {
    const float* x = src + (size_t)r * L;
    float* y = outData + (size_t)r * L;
    rowRound(handle->pool, (uint32_t)T, L, x, y, 0.0f, tasks, expSumTask);
    // No thread may scale before the sum of the whole row is known, hence two rounds per row. With
    // chunk sums 3 and 5 the total is 8, and an exponential of 2 becomes 0.25.
    float total = 0.0f;
    for (int32_t k = 0; k < T; ++k) total += tasks[k].result;
    rowRound(handle->pool, (uint32_t)T, L, x, y, total, tasks, scaleTask);
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
