// Pooling and PoolingSpecific operators over the pooling kernels.
#include <cmath>
#include <new>

#include "kl/ops_pooling.h"
#include "kl/pooling_kernels.h"
#include "op_util.h"

using namespace kl::detail;

namespace {

// Output extent of one direction, -1 when there is none: a zero step, or a window larger than
// the padded input (the unsigned extent would wrap).
int64_t pooledExtent(uint32_t in, uint32_t k, uint32_t p, uint32_t s, bool roundUp) {
  // A zero window or step is refused before any arithmetic, since s is the divisor below.
  if (s == 0 || k == 0) return -1;
  // Computed in signed 64 bits, so a window larger than the padded input shows up as a negative
  // span instead of wrapping. Input 4, window 7, padding 1 gives 4 + 2 - 7 = -1 and is refused.
  const int64_t span = (int64_t)in + 2 * (int64_t)p - (int64_t)k;
  if (span < 0) return -1;
  const float q = (float)span / (float)s;
  // Counts the whole steps in the span plus the first window. Input 8, window 3, step 2, no
  // padding: the span is 5 and the quotient 2.5, so rounding down gives 3 and rounding up gives 4.
  // With padding, rounding up can add a window that starts beyond the data. Input 7, window 2,
  // padding 1, step 2: the span 7 gives 3.5, rounded up to 4, plus 1 is 5, but the fifth window
  // would start at 8, which is not below 7 + 1, so 4 remain.
  int64_t out = (int64_t)(roundUp ? std::ceil(q) : std::floor(q)) + 1;
  // The last window must start inside the input or its left padding.
  if (p != 0 && (out - 1) * (int64_t)s >= (int64_t)in + p) --out;
  // Callers cast the result to uint32_t after testing only for a negative value, so whatever does
  // not fit a positive int32_t has to become -1 here.
  return out >= 1 && out <= INT32_MAX ? out : -1;
}

// Shape rule shared by both kinds of pooling descriptor. rank counts the pooled directions, so the
// input must have two more dimensions: dims[0] is the width, dims[1] the height, and the rest pass
// through unchanged.
KernelStatus shapeRule(uint32_t rank, const TensorDesc* input, uint32_t kw, uint32_t kh,
                       uint32_t pw, uint32_t ph, uint32_t sw, uint32_t sh, bool roundUp,
                       uint32_t* out_rank, uint32_t* out_dims) {
  if (!input || input->rank != rank + 2) return KL_STATUS_BAD_PARAM;
  const int64_t ow = pooledExtent(input->dims[0], kw, pw, sw, roundUp);
  const int64_t oh = pooledExtent(input->dims[1], kh, ph, sh, roundUp);
  // Both extents are tested before anything is written, so a refused shape leaves the caller's
  // outputs untouched.
  if (ow < 0 || oh < 0) return KL_STATUS_BAD_PARAM;
  // Either output may be null. With out_dims null the caller gets just the rank, though the
  // geometry has been validated all the same; otherwise out_dims needs room for input->rank
  // entries.
  if (out_rank) *out_rank = input->rank;
  if (!out_dims) return KL_STATUS_SUCCESS;
  out_dims[0] = (uint32_t)ow;
  out_dims[1] = (uint32_t)oh;
  for (uint32_t i = 2; i < input->rank; ++i) out_dims[i] = input->dims[i];
  return KL_STATUS_SUCCESS;
}

// True when two descriptors agree in type, rank, channels and images. Width and height are left
// out on purpose, as pooling changes them. A null descriptor gives false, so callers need no null
// test of their own.
bool sameTypeRankPlanes(const TensorDesc* in, const TensorDesc* out) {
  return in && out && out->dataType == in->dataType && out->rank == in->rank &&
         dim4(out, 2) == dim4(in, 2) && dim4(out, 3) == dim4(in, 3);
}

// Geometry handed to the int kernels: consistent rank-4 descriptors whose planes match, and
// window positions (out - 1) * stride + window that stay far inside int.
struct Geom {
  // The order is the reverse of TensorDesc::dims, where the width comes first: n is dims[3], C
  // dims[2], H dims[1] and W dims[0]. Output, window, stride and padding also put the height
  // first, the order in which the kernels take them.
  int n, C, H, W, outH, outW, kh, kw, sh, sw, ph, pw;
};

// Validates the descriptors and fills g for the kernels. Parameters come width first and are
// stored height first, so a change must keep each pair matched. On false, g is left as it was.
bool geometry(const TensorDesc* in, const TensorDesc* out, uint32_t kw, uint32_t kh, uint32_t pw,
              uint32_t ph, uint32_t sw, uint32_t sh, Geom* g) {
  if (!descConsistent(in) || !descConsistent(out) || in->rank != 4 || !sameTypeRankPlanes(in, out))
    return false;
  // The extents of the output are not tested for zero here; the forwards return early on an empty
  // output after this call.
  if (kw == 0 || kh == 0 || sw == 0 || sh == 0) return false;
  // A quarter of the int range leaves room for sums: a window start and a window extent, each at
  // most 536870911, add up to less than half of INT32_MAX.
  const int64_t lim = INT32_MAX / 4;
  const uint64_t vals[] = {in->dims[0], in->dims[1], in->dims[2], in->dims[3], kw, kh, pw, ph};
  for (uint64_t v : vals)
    if (v > (uint64_t)lim) return false;
  // The last window starts at (out - 1) * stride. The product is formed in 64 bits, because in int
  // it could overflow before being compared.
  if (((int64_t)out->dims[0] - 1) * (int64_t)sw > lim ||
      ((int64_t)out->dims[1] - 1) * (int64_t)sh > lim)
    return false;
  *g = Geom{(int)in->dims[3],  (int)in->dims[2],  (int)in->dims[1], (int)in->dims[0],
            (int)out->dims[1], (int)out->dims[0], (int)kh,          (int)kw,
            (int)sh,           (int)sw,           (int)ph,          (int)pw};
  return true;
}

// Common body of the three float forwards. kind selects the kernel: 0 is max, 1 is max with the
// index of the chosen value, anything else is average. Each has a single-threaded form and one
// that runs on the handle's pool.
KernelStatus poolingForward(const KernelHandle* handle, const PoolingDesc* desc,
                            const TensorDesc* inDesc, const float* inData,
                            const TensorDesc* outDesc, float* outData, void* workspace,
                            uint32_t* index, int kind) {
  if (!handle || !desc || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  // Tested ahead of the geometry, so a caller with another data type learns that it is unsupported
  // even when its shapes are wrong too.
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  Geom g{};
  if (!geometry(inDesc, outDesc, desc->window_w, desc->window_h, desc->pad_w, desc->pad_h,
                desc->stride_w, desc->stride_h, &g))
    return KL_STATUS_BAD_PARAM;
  const int T = handle->threadCount;
  // The pool is needed only above one thread; a single-threaded handle may have none.
  if (T < 1 || (T > 1 && !handle->pool)) return KL_STATUS_BAD_PARAM;
  // Comes before the data pointers are tested, so an empty output succeeds with null buffers.
  if (outDesc->count == 0) return KL_STATUS_SUCCESS;
  // Only kind 1 writes indices, so only there is a missing index buffer an error.
  if (!inData || !outData || (kind == 1 && !index)) return KL_STATUS_BAD_PARAM;
  // The public interface counts in uint32_t while the kernels write int32_t. Both are 4 bytes,
  // which kl_pooling_index_size relies on.
  int32_t* idx = reinterpret_cast<int32_t*>(index);
  switch (kind) {
    // The workspace goes to the single-threaded max kernel alone; the threaded one has no
    // parameter for it.
    case 0:
      if (T == 1)
        maxPoolKernel(g.n, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw, g.ph, g.pw,
                      inData, workspace, outData);
      else
        maxPoolKernelMt(handle->pool, T, g.n, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw,
                        g.ph, g.pw, inData, outData);
      break;
    case 1:
      if (T == 1)
        maxPoolIndexKernel(g.n, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw, g.ph, g.pw,
                           inData, idx, outData);
      else
        maxPoolIndexKernelMt(handle->pool, T, g.n, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh,
                             g.sw, g.ph, g.pw, inData, idx, outData);
      break;
    default:
      if (T == 1)
        avePoolKernel(g.n, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw, g.ph, g.pw,
                      inData, outData);
      else
        avePoolKernelMt(handle->pool, T, g.n, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw,
                        g.ph, g.pw, inData, outData);
      break;
  }
  return KL_STATUS_SUCCESS;
}

// Division rounded up. The sum is taken in 64 bits because a + b - 1 can exceed 32 bits. For 10
// and 4 it is 13 / 4 = 3. b must not be 0.
uint32_t ceilDiv(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a + b - 1) / b); }

}  // namespace

extern "C" {

KernelStatus kl_pooling_desc_create(PoolingDesc** out) {
  return kl::detail::createDesc(out, PoolingDesc{});
}

KernelStatus kl_pooling_desc_destroy(PoolingDesc* desc) {
  return kl::detail::destroyDesc(desc, KL_STATUS_SUCCESS);
}

// Replaces the whole descriptor. The arguments come height first but the fields are filled width
// first, so the initializer swaps each pair. Values are stored unchecked; zero windows and steps
// are refused later by kl_pooling_check, the shape rule and the forwards.
KernelStatus kl_pooling_desc_set_2d(PoolingDesc* desc, uint32_t pool, uint32_t window_h,
                                    uint32_t window_w, uint32_t pad_h, uint32_t pad_w,
                                    uint32_t stride_h, uint32_t stride_w, uint8_t ceil_mode) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = PoolingDesc{2, window_w, window_h, pad_w, pad_h, stride_w, stride_h, pool, ceil_mode};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_pooling_desc_get_2d(const PoolingDesc* desc, uint32_t* pool, uint32_t* window_h,
                                    uint32_t* window_w, uint32_t* pad_h, uint32_t* pad_w,
                                    uint32_t* stride_h, uint32_t* stride_w, uint8_t* ceil_mode) {
  // Rank 2 is what kl_pooling_desc_set_2d stores; another rank means the 2D fields do not describe
  // this descriptor.
  if (!desc || desc->rank != 2) return KL_STATUS_BAD_PARAM;
  // Each output pointer is optional, so a caller can ask for single values.
  if (pool) *pool = desc->pool;
  if (window_h) *window_h = desc->window_h;
  if (window_w) *window_w = desc->window_w;
  if (pad_h) *pad_h = desc->pad_h;
  if (pad_w) *pad_w = desc->pad_w;
  if (stride_h) *stride_h = desc->stride_h;
  if (stride_w) *stride_w = desc->stride_w;
  if (ceil_mode) *ceil_mode = desc->ceil_mode;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_pooling_output_shape(const PoolingDesc* desc, const TensorDesc* input,
                                     uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  // ceil_mode counts as set for any nonzero value. It decides whether a partly filled last window
  // gets an output of its own.
  return shapeRule(desc->rank, input, desc->window_w, desc->window_h, desc->pad_w, desc->pad_h,
                   desc->stride_w, desc->stride_h, desc->ceil_mode != 0, out_rank, out_dims);
}

KernelStatus kl_pooling_check(const PoolingDesc* desc, const TensorDesc* input,
                              const TensorDesc* output) {
  // Also catches a null input or output, which sameTypeRankPlanes reports as a mismatch.
  if (!desc || !sameTypeRankPlanes(input, output)) return KL_STATUS_BAD_PARAM;
  if (desc->pool > 2 || desc->window_w == 0 || desc->window_h == 0 || desc->stride_w == 0 ||
      desc->stride_h == 0)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Reports the bytes the max kernel wants as workspace. The answer is 0 unless the data is float
// and the window is 2x2 or 3x3 with a step of 2 both ways; only then is the kernel's own size
// function asked.
KernelStatus kl_pooling_max_workspace_size(const KernelHandle* handle, const PoolingDesc* desc,
                                           const TensorDesc* input, const TensorDesc* output,
                                           uint32_t* bytes) {
  if (!handle || !desc || !input || !output || !bytes) return KL_STATUS_BAD_PARAM;
  *bytes = 0;
  const bool fastShape = desc->window_w == desc->window_h &&
                         (desc->window_w == 2 || desc->window_w == 3) && desc->stride_w == 2 &&
                         desc->stride_h == 2;
  // Leaves before the rank test, so other shapes and types succeed with 0 bytes whatever their
  // rank.
  if (input->dataType != KL_DATA_FLOAT32 || !fastShape) return KL_STATUS_SUCCESS;
  if (input->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  // These are the values narrowed to int in the call below. The channel count is absent because it
  // is not passed on, and the window is already known to be 2 or 3.
  const uint64_t vals[] = {input->dims[0],  input->dims[1], input->dims[3], output->dims[0],
                           output->dims[1], desc->pad_w,    desc->pad_h};
  for (uint64_t v : vals)
    if (v > (uint64_t)INT32_MAX) return KL_STATUS_BAD_PARAM;
  int supported = 0, size = 0;
  // Height comes before width in each pair. The steps are the literal 2 that fastShape has just
  // established.
  poolingKernelWorkspaceSize(handle->threadCount, (int)input->dims[1], (int)input->dims[0],
                             (int)output->dims[1], (int)output->dims[0], (int)desc->window_h,
                             (int)desc->window_w, 2, 2, (int)desc->pad_h, (int)desc->pad_w,
                             (int)input->dims[3], &supported, &size);
  // A negative size would turn into a huge unsigned byte count, so it is refused with the
  // unsupported case.
  if (!supported || size < 0) return KL_STATUS_NOT_SUPPORTED;
  *bytes = (uint32_t)size;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_pooling_workspace_size(const KernelHandle* handle, const PoolingDesc* desc,
                                       const TensorDesc* input, const TensorDesc* output,
                                       uint32_t* bytes) {
  if (!desc || !bytes) return KL_STATUS_BAD_PARAM;
  // Methods other than max need no workspace, and for them neither the handle nor the tensors are
  // looked at.
  if (desc->pool != KL_POOL_MAX) {
    *bytes = 0;
    return KL_STATUS_SUCCESS;
  }
  return kl_pooling_max_workspace_size(handle, desc, input, output, bytes);
}

KernelStatus kl_pooling_index_size(const KernelHandle* handle, const PoolingDesc* desc,
                                   const TensorDesc* /*input*/, const TensorDesc* output,
                                   uint32_t* bytes) {
  if (!handle || !desc || !output || !bytes) return KL_STATUS_BAD_PARAM;
  // One 4-byte index belongs to each output value, independent of the window. The product is
  // tested in 64 bits: 1073741823 values need 4294967292 bytes and fit, one value more does not.
  if ((uint64_t)output->count * 4 > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *bytes = output->count * 4;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_pooling_max_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                    const TensorDesc* inDesc, const float* inData,
                                    const TensorDesc* outDesc, float* outData, void* workspace) {
  // Kind 0 is chosen here and desc->pool is not consulted, unlike in kl_pooling_ave_forward.
  return poolingForward(handle, desc, inDesc, inData, outDesc, outData, workspace, nullptr, 0);
}

KernelStatus kl_pooling_max_index_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                          const TensorDesc* inDesc, const float* inData,
                                          const TensorDesc* outDesc, float* outData,
                                          uint32_t* index) {
  return poolingForward(handle, desc, inDesc, inData, outDesc, outData, nullptr, index, 1);
}

KernelStatus kl_pooling_ave_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                    const TensorDesc* inDesc, const float* inData,
                                    const TensorDesc* outDesc, float* outData) {
  // poolingForward tests desc as well, but the method is read before that call.
  if (!desc) return KL_STATUS_BAD_PARAM;
  // Another method computes nothing here, which must not read as a result.
  if (desc->pool != KL_POOL_AVE) return KL_STATUS_NOT_SUPPORTED;
  return poolingForward(handle, desc, inDesc, inData, outDesc, outData, nullptr, nullptr, 2);
}

// Dispatches on the stored method. Alpha and beta belong to the signature but have no effect:
// results are neither scaled nor added to the old output.
KernelStatus kl_pooling_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                const float* /*alpha*/, const TensorDesc* inDesc,
                                const float* inData, const float* /*beta*/,
                                const TensorDesc* outDesc, float* outData, void* workspace) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  if (desc->pool == KL_POOL_MAX)
    return kl_pooling_max_forward(handle, desc, inDesc, inData, outDesc, outData, workspace);
  if (desc->pool == KL_POOL_AVE)
    return kl_pooling_ave_forward(handle, desc, inDesc, inData, outDesc, outData);
  return KL_STATUS_NOT_SUPPORTED;  // method 1 passes the check but has no kernel
}

KernelStatus kl_pooling_specific_desc_create(PoolingSpecificDesc** out) {
  return kl::detail::createDesc(out, PoolingSpecificDesc{});
}

KernelStatus kl_pooling_specific_desc_destroy(PoolingSpecificDesc* desc) {
  return kl::detail::destroyDesc(desc, KL_STATUS_SUCCESS);
}

// Derives window, padding and step from the input extents and the wanted number of bins, so the
// descriptor fits the input size it was set for. inputDims holds the width, then the height.
KernelStatus kl_pooling_specific_desc_set(PoolingSpecificDesc* desc, const uint32_t* inputDims,
                                          uint32_t method, uint32_t bins_w, uint32_t bins_h) {
  // A bin count of 0 would divide by zero when the window is derived.
  if (!desc || !inputDims || bins_w == 0 || bins_h == 0) return KL_STATUS_BAD_PARAM;
  const uint32_t in_w = inputDims[0], in_h = inputDims[1];
  // Each bin takes the input extent divided by the bins, rounded up. An extent of 10 in 4 bins
  // gives windows of 3. An extent of 0 gives a window of 0, which the check and the shape rule
  // refuse.
  const uint32_t kw = ceilDiv(in_w, bins_w), kh = ceilDiv(in_h, bins_h);
  // Bins times window covers at least the input; the excess is split over both sides, rounded up.
  // For 10 in 4 bins it is (12 - 10 + 1) / 2 = 1. The step equals the window, so windows do not
  // overlap.
  const uint32_t pw = (uint32_t)(((uint64_t)bins_w * kw - in_w + 1) / 2);
  const uint32_t ph = (uint32_t)(((uint64_t)bins_h * kh - in_h + 1) / 2);
  *desc = PoolingSpecificDesc{2, kw, kh, pw, ph, kw, kh, bins_w, bins_h, method};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_pooling_specific_output_shape(const PoolingSpecificDesc* desc,
                                              const TensorDesc* input, uint32_t* out_rank,
                                              uint32_t* out_dims) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  // Rounding is always up here, which brings back the bin count. Extent 10 in 4 bins has window 3,
  // padding 1 and step 3: the span 9 gives 3 steps and so 4 outputs.
  return shapeRule(desc->rank, input, desc->window_w, desc->window_h, desc->pad_w, desc->pad_h,
                   desc->stride_w, desc->stride_h, true, out_rank, out_dims);
}

KernelStatus kl_pooling_specific_check(const PoolingSpecificDesc* desc, const TensorDesc* input,
                                       const TensorDesc* output) {
  if (!desc || !sameTypeRankPlanes(input, output)) return KL_STATUS_BAD_PARAM;
  // The comparison with the padding refuses bin counts too fine for the input. An extent of 5 in 4
  // bins gives window 2 and padding (8 - 5 + 1) / 2 = 2, so the first window would hold no input
  // at all.
  if (desc->method > 1 || desc->window_w == 0 || desc->window_h == 0 || desc->stride_w == 0 ||
      desc->stride_h == 0 || desc->bins_w == 0 || desc->bins_h == 0 ||
      desc->window_w <= desc->pad_w || desc->window_h <= desc->pad_h)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_pooling_specific_workspace_size(const KernelHandle* handle,
                                                const PoolingSpecificDesc* desc,
                                                const TensorDesc* /*input*/,
                                                const TensorDesc* output, uint32_t* bytes) {
  // The size is 0 for every configuration, in line with the forward, which ignores its workspace.
  if (!handle || !desc || !output || !bytes) return KL_STATUS_BAD_PARAM;
  *bytes = 0;
  return KL_STATUS_SUCCESS;
}

// Runs on the calling thread whatever the handle says. It repeats the full descriptor check, so
// callers need not have made it.
KernelStatus kl_pooling_specific_forward(const KernelHandle* /*handle*/,
                                         const PoolingSpecificDesc* desc, const TensorDesc* inDesc,
                                         const float* inData, const TensorDesc* outDesc,
                                         float* outData, void* /*workspace*/) {
  if (!desc || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // A window no wider than its padding could lie wholly in the padding.
  if (kl_pooling_specific_check(desc, inDesc, outDesc) != KL_STATUS_SUCCESS)
    return KL_STATUS_BAD_PARAM;
  Geom g{};
  if (!geometry(inDesc, outDesc, desc->window_w, desc->window_h, desc->pad_w, desc->pad_h,
                desc->stride_w, desc->stride_h, &g))
    return KL_STATUS_BAD_PARAM;
  // As in poolingForward, an empty output succeeds before the data pointers are looked at.
  if (outDesc->count == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  // The check above has limited the method to 0 or 1, so the else branch can only be the average.
  if (desc->method == KL_POOL_SPECIFIC_MAX)
    poolingSpecificMaxKernel(g.n, g.C, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw, g.ph,
                             g.pw, inData, outData);
  else
    poolingSpecificAveKernel(g.n, g.C, g.C, g.H, g.W, g.outH, g.outW, g.kh, g.kw, g.sh, g.sw, g.ph,
                             g.pw, inData, outData);
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
