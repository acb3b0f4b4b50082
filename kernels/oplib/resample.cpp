// Interp and NNUpsample.
#include "kl/resample.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kl/resample_kernels.h"
#include "op_util.h"

using namespace kl::detail;

// Provides two image resizers: a bilinear one set up through a descriptor, and a nearest-neighbour
// one set up by a scale argument. The interp descriptor is created without a usable mode, filled
// by the set call, and then drives the output shape. The interp forward takes its extents from the
// tensor records instead and hands the planes to one kernel call. The upsample forward walks the
// batch and either copies a block whole, calls the plane kernel directly, or splits the channels
// into tasks for the handle's thread pool.
struct InterpDesc {
  uint32_t zoom;
  uint32_t shrink;
  uint32_t width;
  uint32_t height;
  // The set call refuses non-zero padding, so both pad fields stay 0 and interpExtent does not
  // read them.
  uint32_t pad_begin;
  uint32_t pad_end;
  // 0 takes width and height as given, 1 enlarges by zoom, 2 reduces by shrink, and UINT32_MAX
  // means not set.
  uint32_t mode;
};

namespace {

// Resampled extent of one axis, or UINT64_MAX for a mode that has none.
uint64_t interpExtent(const InterpDesc* d, uint64_t in, uint32_t explicitSize) {
  // The default result exceeds UINT32_MAX, so the caller's range test turns an unset mode into an
  // error.
  switch (d->mode) {
    case 0:
      return explicitSize;
    case 1:
      // Each of the in - 1 gaps gains zoom - 1 samples: in = 5 and zoom = 2 give 5 + 4 * 1 = 9. An
      // empty axis is handled apart because in - 1 would wrap. The set call guarantees zoom >= 1,
      // and for 32-bit inputs the sum then stays within 64 bits.
      return in == 0 ? 0 : in + (in - 1) * (uint64_t(d->zoom) - 1);
    case 2:
      // Keeps the first sample and then every shrink-th one: in = 9 and shrink = 2 give 8 / 2 + 1
      // = 5, undoing the zoom example above.
      return in == 0 ? 0 : (in - 1) / d->shrink + 1;
    default:
      return UINT64_MAX;
  }
}

// One contiguous run of channels within a single batch entry. in and out point at the first plane
// of the run, so tasks with disjoint runs write disjoint memory.
struct UpsampleTask {
  uint32_t hIn, wIn, hOut, wOut;
  const float* in;
  float* out;
  uint32_t s;
  float alpha, beta;
  uint32_t channels;
  bool copy;
};

void upsamplePlanes(const UpsampleTask& t) {
  nnUpsamplePlanes(t.in, t.hIn, t.wIn, t.out, t.hOut, t.wOut, t.s, t.alpha, t.beta, t.channels,
                   t.copy);
}

// Adapts upsamplePlanes to the pool's callback form. The task is only borrowed, so it has to
// outlive the run.
void upsampleTask(void* arg, uint32_t) { upsamplePlanes(*static_cast<UpsampleTask*>(arg)); }

}  // namespace

extern "C" {

KernelStatus kl_interp_desc_create(InterpDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<InterpDesc*>(std::malloc(sizeof(InterpDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  // Nothing is set yet: no mode matches until the set call.
  std::memset(d, 0, sizeof(*d));
  // The zero fill alone would leave mode 0, which is a valid mode and would report a width and
  // height of 0.
  d->mode = UINT32_MAX;
  *out = d;
  return KL_STATUS_SUCCESS;
}

// The descriptor comes from malloc, so it is released with free, for which null is a no-op.
KernelStatus kl_interp_desc_destroy(InterpDesc* desc) {
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

// Only the parameters used by the chosen mode are tested, so zoom may be 0 in mode 2, for example.
// A refused call leaves the descriptor as it was. The fields are assigned in declaration order,
// which differs from the parameter order.
KernelStatus kl_interp_desc_set(InterpDesc* desc, uint32_t mode, uint32_t zoom, uint32_t shrink,
                                uint32_t width, uint32_t height, int32_t pad_begin,
                                int32_t pad_end) {
  if (!desc || pad_begin != 0 || pad_end != 0) return KL_STATUS_BAD_PARAM;
  if ((mode == 1 && zoom == 0) || (mode == 2 && shrink == 0) ||
      (mode == 0 && (width == 0 || height == 0)) || mode > 2)
    return KL_STATUS_BAD_PARAM;
  *desc = {zoom, shrink, width, height, 0, 0, mode};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_interp_output_shape(const InterpDesc* desc, const TensorDesc* input,
                                    uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  *out_rank = 4;
  const uint64_t w = interpExtent(desc, dim4(input, 0), desc->width);
  const uint64_t h = interpExtent(desc, dim4(input, 1), desc->height);
  // Tested before the narrowing casts below. On this failure out_rank has already been written,
  // but out_dims has not.
  if (w > UINT32_MAX || h > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  if (!countFits(w, h, dim4(input, 2), dim4(input, 3))) return KL_STATUS_BAD_PARAM;
  out_dims[0] = uint32_t(w);
  out_dims[1] = uint32_t(h);
  out_dims[2] = dim4(input, 2);
  out_dims[3] = dim4(input, 3);
  return KL_STATUS_SUCCESS;
}

// Channels, batch and type must agree, while the output width and height are left free. The input
// needs at least one pixel, as there is otherwise nothing to interpolate from.
KernelStatus kl_interp_check(const TensorDesc* input, const TensorDesc* output) {
  if (!input || !output) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  if (input->dims[0] == 0 || input->dims[1] == 0) return KL_STATUS_BAD_PARAM;
  if (input->dims[2] != output->dims[2] || input->dims[3] != output->dims[3])
    return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || input->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_interp_workspace_size(const KernelHandle* handle, const InterpDesc* desc,
                                      const TensorDesc* input, const TensorDesc* output,
                                      uint32_t* bytes) {
  if (!handle || !desc || !input || !output || !bytes) return KL_STATUS_BAD_PARAM;
  // The scratch depends only on the output width. Other types report 0, and the forward refuses
  // them.
  const uint64_t b =
      input->dataType == KL_DATA_FLOAT32 ? interpBilinearWorkspaceBytes(dim4(output, 0)) : 0;
  if (b > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *bytes = uint32_t(b);
  return KL_STATUS_SUCCESS;
}

// desc is only tested for null here: the resize ratio follows from the two records, so the caller
// has to size the output by the shape rule.
KernelStatus kl_interp_forward(KernelHandle* /*handle*/, const InterpDesc* desc,
                               const TensorDesc* inDesc, const void* inData,
                               uint32_t /*workspaceBytes*/, void* workspace,
                               const TensorDesc* outDesc, void* outData) {
  if (!desc || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // Planes are addressed through the extents of both records.
  if (KernelStatus st = kl_interp_check(inDesc, outDesc)) return st;
  if (!descConsistent(inDesc) || !descConsistent(outDesc)) return KL_STATUS_BAD_PARAM;
  const uint32_t wIn = inDesc->dims[0], hIn = inDesc->dims[1];
  const uint32_t wOut = outDesc->dims[0], hOut = outDesc->dims[1];
  // Channels and batch are both just counts of independent planes, so they are merged into one.
  const size_t planes = size_t(inDesc->dims[2]) * inDesc->dims[3];
  if (wIn > INT32_MAX || hIn > INT32_MAX) return KL_STATUS_BAD_PARAM;  // column tables are int32
  if (outDesc->count == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData || !workspace) return KL_STATUS_BAD_PARAM;
  interpBilinearPlanes(static_cast<const float*>(inData), wIn, hIn, static_cast<float*>(outData),
                       wOut, hOut, planes, workspace);
  return KL_STATUS_SUCCESS;
}

// out_rank is optional but out_dims is required, and the rank is stored before out_dims is tested.
KernelStatus kl_nn_upsample_output_shape(const TensorDesc* input, uint32_t scale,
                                         uint32_t* out_rank, uint32_t* out_dims) {
  if (!input || input->rank != 4) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  if (!out_dims) return KL_STATUS_BAD_PARAM;
  // Widened before multiplying: 100000 * 50000 is already past 32 bits and would wrap.
  const uint64_t w = uint64_t(input->dims[0]) * scale, h = uint64_t(input->dims[1]) * scale;
  if (!countFits(w, h, input->dims[2], input->dims[3])) return KL_STATUS_BAD_PARAM;
  out_dims[0] = uint32_t(w);
  out_dims[1] = uint32_t(h);
  out_dims[2] = input->dims[2];
  out_dims[3] = input->dims[3];
  return KL_STATUS_SUCCESS;
}

// The relation between the input and output sizes is not tested here because no scale is passed.
// The forward does that itself.
KernelStatus kl_nn_upsample_check(const TensorDesc* input, const TensorDesc* output) {
  if (!input || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != output->dataType || input->rank != output->rank ||
      dim4(input, 2) != dim4(output, 2) || dim4(input, 3) != dim4(output, 3))
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_nn_upsample_forward_check(const KernelHandle* handle, const TensorDesc* input,
                                          const TensorDesc* output) {
  if (!handle || !input || !output) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_nn_upsample_forward(KernelHandle* handle, const float* alpha,
                                    const TensorDesc* inDesc, const void* inData, uint32_t scale,
                                    const float* beta, const TensorDesc* outDesc, void* outData) {
  if (!handle || !alpha || !beta || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The s x s blocks are written at rows y*s of width W_out: the output must be at least the
  // enlarged input, or the blocks would run past it.
  if (KernelStatus st = kl_nn_upsample_check(inDesc, outDesc)) return st;
  if (inDesc->rank != 4 || !descConsistent(inDesc) || !descConsistent(outDesc))
    return KL_STATUS_BAD_PARAM;
  const uint32_t wIn = inDesc->dims[0], hIn = inDesc->dims[1], C = inDesc->dims[2],
                 N = inDesc->dims[3];
  const uint32_t wOut = outDesc->dims[0], hOut = outDesc->dims[1];
  // A larger output is accepted. With a 3 x 2 input and scale 2 the output must be at least 6 x 4.
  if (uint64_t(wIn) * scale > wOut || uint64_t(hIn) * scale > hOut) return KL_STATUS_BAD_PARAM;
  // A NaN alpha or beta fails these comparisons and so takes the general path.
  const bool copy = std::fabs(double(*alpha) - 1.0) <= 1e-5 && std::fabs(double(*beta)) <= 1e-5;
  if (copy && scale < 1) return KL_STATUS_SUCCESS;
  if (inDesc->count == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  const float* in = static_cast<const float*>(inData);
  float* out = static_cast<float*>(outData);
  const size_t inBlock = size_t(C) * hIn * wIn, outBlock = size_t(C) * hOut * wOut;
  // Without a pool, or with a single thread, the work stays on the calling thread.
  const uint32_t T = handle->threadCount > 1 && handle->pool ? uint32_t(handle->threadCount) : 1;
  for (uint32_t n = 0; n < N; ++n) {
    const float* ib = in + n * inBlock;
    float* ob = out + n * outBlock;
    if (copy && scale == 1) {
      // Same extents in both (the check above), so the batch block is one copy.
      if (wIn == wOut && hIn == hOut) {
        std::memcpy(ob, ib, sizeof(float) * inBlock);
        continue;
      }
    }
    UpsampleTask base{hIn, wIn, hOut, wOut, ib, ob, scale, *alpha, *beta, C, copy};
    if (T == 1) {
      upsamplePlanes(base);
      continue;
    }
    // The tasks live on this stack frame and the pool receives pointers to them, so the wait below
    // must finish before the iteration ends. The array also limits T to KL_MAX_THREADS.
    UpsampleTask tasks[KL_MAX_THREADS];
    for (uint32_t t = 0; t < T; ++t) {
      uint32_t b = 0, e = 0;
      kl_chunk_range(C, T, t, &b, &e);
      tasks[t] = base;
      // Input and output advance by the same number of planes but by different plane sizes. For b
      // = 3, a 5 x 4 input and a 10 x 8 output, the offsets are 60 and 240 floats.
      tasks[t].in = ib + size_t(b) * hIn * wIn;
      tasks[t].out = ob + size_t(b) * hOut * wOut;
      // With fewer channels than threads, some tasks get no channels.
      tasks[t].channels = e - b;
      add_task(handle->pool, upsampleTask, &tasks[t]);
    }
    threadPoolRun(handle->pool);
    threadPoolWait(handle->pool);
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
