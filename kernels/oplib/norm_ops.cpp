// BN, BatchNorm, LRN and Normalize.
#include "kl/norm_ops.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kl/bn_kernels.h"
#include "kl/norm_kernels.h"
#include "op_util.h"

using namespace kl::detail;

// Validates tensor records for four normalisations, reports the scratch memory they need and hands
// raw float pointers to the kernels that do the arithmetic. A caller creates and sets a
// descriptor, asks for the workspace size where the operator has one, allocates it and calls
// forward. Forward repeats the shape tests but cannot see how large the buffers are, so they must
// have been sized for the same descriptor, tensors and, for BN, thread count. Descriptors are only
// read during a run, and an empty tensor succeeds without its data pointers being looked at.
struct BNDesc {
  float eps;
  uint32_t use_global_stats;
  uint32_t value;
  uint8_t flag;
};

struct BatchNormDesc {
  float eps;
  float moving_average_fraction;
  // Nonzero makes forward read the caller's mean, variance and scale factor; with 0 those three
  // data pointers may be null.
  uint8_t use_global_stats;
};

struct LRNDesc {
  // Window length: channels when norm_region is 0, where any value above 0 will do, and the side
  // of the window in the plane when it is 1, where it must be odd.
  uint32_t local_size;
  float alpha;
  float beta;
  float k;
  // 0 normalises across channels, 1 within a channel; kl_lrn_check refuses anything above. The
  // choice also decides how large the scale buffer is and whether a workspace is needed.
  uint32_t norm_region;
};

struct NormalizeDesc {
  float scale;
};

namespace {

// Rank 4 is part of the test, so callers may read dims[0] to dims[3] directly once it has passed.
bool sameExtents4(const TensorDesc* a, const TensorDesc* b) {
  return a->rank == 4 && b->rank == 4 && a->dims[0] == b->dims[0] && a->dims[1] == b->dims[1] &&
         a->dims[2] == b->dims[2] && a->dims[3] == b->dims[3];
}

// Forwards address planes through the extents: both records must be dense rank-4 float
// tensors of equal extents.
bool planesFit(const TensorDesc* in, const TensorDesc* out) {
  return descConsistent(in) && descConsistent(out) && sameExtents4(in, out) &&
         out->dataType == KL_DATA_FLOAT32;
}

// Guards the extents before they are handed on as int: a value above INT32_MAX would turn
// negative.
bool fitsInt(uint32_t v) { return v <= uint32_t(INT32_MAX); }

// Leaves the output untouched when the size does not fit 32 bits, and returns a status the caller
// can pass straight on.
KernelStatus storeBytes(uint64_t v, uint32_t* out) {
  if (v > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *out = uint32_t(v);
  return KL_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// ---- BN ----

KernelStatus kl_bn_desc_create(BNDesc** out) { return createDesc(out, BNDesc{}); }
KernelStatus kl_bn_desc_destroy(BNDesc* desc) { return destroyDesc(desc); }

// A descriptor starts out zeroed, so until this call BN works from batch statistics with an eps of
// 0.
KernelStatus kl_bn_desc_set(BNDesc* desc, float eps, uint32_t value, uint32_t use_global_stats,
                            uint8_t flag) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->eps = eps;
  desc->value = value;
  desc->use_global_stats = use_global_stats;
  desc->flag = flag;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bn_check(const BNDesc* desc, const TensorDesc* input, const TensorDesc* scale,
                         const TensorDesc* shift, const TensorDesc* output) {
  if (!desc || !input || !scale || !shift || !output) return KL_STATUS_BAD_PARAM;
  const DataTypeCode t = input->dataType;
  // The types have to agree with each other, but no particular type is asked for; forward is what
  // limits the computation to float32.
  if (scale->dataType != t || shift->dataType != t || output->dataType != t)
    return KL_STATUS_BAD_PARAM;
  if (!sameExtents4(input, output)) return KL_STATUS_BAD_PARAM;
  // Scale and shift are judged by element count, one per channel, so their rank does not matter.
  // dims[2] is the channel extent only because the line above has required rank 4.
  if (scale->count != input->dims[2] || shift->count != input->dims[2]) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bn_workspace_size(const KernelHandle* handle, const BNDesc* /*desc*/,
                                  const TensorDesc* input, const TensorDesc* scale,
                                  const TensorDesc* shift, const TensorDesc* output,
                                  uint32_t* statBytes, uint32_t* bytes) {
  // The descriptor takes no part in the size and is not tested, so the figure covers given and
  // batch statistics alike.
  if (!handle || !input || !scale || !shift || !output || !statBytes || !bytes)
    return KL_STATUS_BAD_PARAM;
  // The statistics are two arrays with one element per channel: 64 float32 channels take 2 * 64 *
  // 4 = 512 bytes. With fewer than two threads this is the whole workspace.
  const uint64_t c = dim4(input, 2), e = kl_data_type_size(input->dataType);
  const uint64_t stats = 2 * c * e;
  // The task records of a threaded run follow the statistics; their size is the record's own.
  const uint64_t tasks =
      handle->threadCount >= 2 ? uint64_t(handle->threadCount) * sizeof(BnTaskRecord) : 0;
  // The total already includes the statistics, so a caller allocates bytes and must not add
  // statBytes to it.
  if (stats + tasks > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *statBytes = uint32_t(stats);
  *bytes = uint32_t(stats + tasks);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bn_forward(KernelHandle* handle, const BNDesc* desc, const TensorDesc* inDesc,
                           const void* inData, const TensorDesc* scaleDesc, const void* scaleData,
                           const TensorDesc* shiftDesc, const void* shiftData,
                           const TensorDesc* outDesc, void* outData, const void* stats,
                           void* workspace) {
  if (!handle || !desc || !inDesc || !scaleDesc || !shiftDesc || !outDesc)
    return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The check's status is used as a truth value, which relies on KL_STATUS_SUCCESS being zero.
  if (kl_bn_check(desc, inDesc, scaleDesc, shiftDesc, outDesc) || !planesFit(inDesc, outDesc))
    return KL_STATUS_BAD_PARAM;
  const uint32_t W = inDesc->dims[0], H = inDesc->dims[1], C = inDesc->dims[2], N = inDesc->dims[3];
  // Comes before the kernels are called because they receive the extents as int.
  if (!fitsInt(W) || !fitsInt(H) || !fitsInt(C) || !fitsInt(N)) return KL_STATUS_BAD_PARAM;
  // Stands before the pointer test so that an empty batch may come with null buffers.
  if (inDesc->count == 0) return KL_STATUS_SUCCESS;
  // Either setting on its own selects the caller's statistics, and only then does stats have to be
  // present.
  const bool given = desc->use_global_stats != 0 || desc->flag != 0;
  if (!inData || !scaleData || !shiftData || !outData || !workspace || (given && !stats))
    return KL_STATUS_BAD_PARAM;
  const float* x = static_cast<const float*>(inData);
  const float* sc = static_cast<const float*>(scaleData);
  const float* sh = static_cast<const float*>(shiftData);
  float* y = static_cast<float*>(outData);
  float* ws = static_cast<float*>(workspace);
  // The caller's statistics are split the way the workspace is: C floats, followed by another C
  // floats from gm + C.
  const float* gm = static_cast<const float*>(stats);
  const int T = handle->threadCount;
  // A handle that asks for several threads but has no pool falls through to the single-threaded
  // kernels, which do not use the task records.
  if (T >= 2 && handle->pool) {
    // The records begin right after the two statistics arrays, matching the layout sized by
    // kl_bn_workspace_size: for 64 channels, 128 floats or 512 bytes in. The widening to size_t
    // keeps 2 * C from wrapping in 32 bits.
    auto* records = reinterpret_cast<BnTaskRecord*>(ws + 2 * size_t(C));
    if (given)
      bnGlobalStatsKernelMt(handle->pool, T, int(N), int(C), int(H), int(W), desc->eps, x, sc, sh,
                            y, gm, gm + C, ws, records);
    else
      bnBatchStatsKernelMt(handle->pool, T, int(N), int(C), int(H), int(W), desc->eps, x, sc, sh, y,
                           ws, ws + C, records);
  } else if (given) {
    bnGlobalStatsKernel(int(N), int(C), int(H), int(W), desc->eps, x, sc, sh, y, gm, gm + C, ws);
  } else {
    bnBatchStatsKernel(int(N), int(C), int(H), int(W), desc->eps, x, sc, sh, y, ws, ws + C);
  }
  return KL_STATUS_SUCCESS;
}

// ---- BatchNorm ----

KernelStatus kl_batch_norm_desc_create(BatchNormDesc** out) {
  // Starts with the caller's statistics selected, so a descriptor that was never set makes forward
  // require mean, variance and scale factor data.
  return createDesc(out, BatchNormDesc{1e-5f, 0.999f, 1});
}
KernelStatus kl_batch_norm_desc_destroy(BatchNormDesc* desc) { return destroyDesc(desc); }

// The new values are assigned by position, so the order in the braces has to follow the order of
// the struct's fields.
KernelStatus kl_batch_norm_desc_set(BatchNormDesc* desc, float eps, float moving_average_fraction,
                                    uint8_t use_global_stats) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = {eps, moving_average_fraction, use_global_stats};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_batch_norm_check(const BatchNormDesc* desc, const TensorDesc* input,
                                 const TensorDesc* mean, const TensorDesc* variance,
                                 const TensorDesc* scaleFactor, const TensorDesc* output) {
  if (!desc || !input || !mean || !variance || !scaleFactor || !output) return KL_STATUS_BAD_PARAM;
  const DataTypeCode t = input->dataType;
  // float64 is a valid record here, yet forward answers KL_STATUS_NOT_SUPPORTED for it.
  if (t != KL_DATA_FLOAT64 && t != KL_DATA_FLOAT32) return KL_STATUS_BAD_PARAM;
  if (mean->dataType != t || variance->dataType != t || scaleFactor->dataType != t ||
      output->dataType != t)
    return KL_STATUS_BAD_PARAM;
  if (!sameExtents4(input, output)) return KL_STATUS_BAD_PARAM;
  // Stricter than BN, which goes by element count: these records must be plain vectors, C entries
  // long for mean and variance and a single entry for the scale factor.
  if (mean->rank != 1 || variance->rank != 1 || scaleFactor->rank != 1) return KL_STATUS_BAD_PARAM;
  if (mean->dims[0] != input->dims[2] || variance->dims[0] != input->dims[2] ||
      scaleFactor->dims[0] != 1)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_batch_norm_workspace_size(const KernelHandle* handle, const BatchNormDesc* /*d*/,
                                          const TensorDesc* input, const TensorDesc* mean,
                                          const TensorDesc* variance,
                                          const TensorDesc* /*scaleFactor*/,
                                          const TensorDesc* output, uint32_t* bytes) {
  if (!handle || !input || !mean || !variance || !output || !bytes) return KL_STATUS_BAD_PARAM;
  const uint64_t e = kl_data_type_size(input->dataType);
  const uint64_t w = dim4(input, 0), h = dim4(input, 1), c = dim4(input, 2), n = dim4(input, 3);
  // Needed before the arithmetic below, whose 64-bit bound rests on the element count fitting 32
  // bits.
  if (!countFits(w, h, c, n)) return KL_STATUS_BAD_PARAM;
  // e * c * (n + 2 + 3*n*h*w): the count fits 32 bits, so inner fits 64; the product is
  // tested by division.
  const uint64_t inner = n + 2 + 3 * n * h * w, ec = e * c;
  // Dividing avoids forming a product that might wrap. With no channels ec is 0, the division is
  // skipped and the size is 0. For w = h = 2, c = 3, n = 1 in float32, inner is 1 + 2 + 12 = 15
  // and ec is 12, so 180 bytes are reported.
  if (ec != 0 && inner > UINT32_MAX / ec) return KL_STATUS_BAD_PARAM;
  const uint64_t b = ec * inner;
  *bytes = uint32_t(b);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_batch_norm_forward(KernelHandle* /*handle*/, const BatchNormDesc* desc,
                                   const float* alpha, const TensorDesc* inDesc, const void* inData,
                                   const TensorDesc* meanDesc, const void* meanData,
                                   const TensorDesc* varDesc, const void* varData,
                                   const TensorDesc* scaleFactorDesc, const void* scaleFactorData,
                                   const float* beta, const TensorDesc* outDesc, void* outData,
                                   void* workspace) {
  // All the records are required in both modes, because the check reads their types and extents;
  // whether the statistics' data is needed is decided further down.
  if (!desc || !alpha || !beta || !inDesc || !meanDesc || !varDesc || !scaleFactorDesc || !outDesc)
    return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (kl_batch_norm_check(desc, inDesc, meanDesc, varDesc, scaleFactorDesc, outDesc) ||
      !planesFit(inDesc, outDesc))
    return KL_STATUS_BAD_PARAM;
  const size_t W = inDesc->dims[0], H = inDesc->dims[1], C = inDesc->dims[2], N = inDesc->dims[3];
  if (inDesc->count == 0) return KL_STATUS_SUCCESS;
  // The statistics' data is demanded only when the descriptor selects it.
  if (!inData || !outData || !workspace ||
      (desc->use_global_stats && (!meanData || !varData || !scaleFactorData)))
    return KL_STATUS_BAD_PARAM;
  // The scale factor is read only in the mode that has tested its pointer; otherwise 0.0f is
  // passed, as dereferencing scaleFactorData could then hit null.
  batchNormPlanes(W, H, C, N, static_cast<const float*>(inData), desc->use_global_stats,
                  static_cast<const float*>(meanData), static_cast<const float*>(varData),
                  desc->use_global_stats ? static_cast<const float*>(scaleFactorData)[0] : 0.0f,
                  desc->eps, *alpha, *beta, static_cast<float*>(outData),
                  static_cast<float*>(workspace));
  return KL_STATUS_SUCCESS;
}

// ---- LRN ----

KernelStatus kl_lrn_desc_create(LRNDesc** out) {
  // The values go by field position: a window of 5, alpha 1, beta 0.75, k 1, across channels.
  return createDesc(out, LRNDesc{5, 1.0f, 0.75f, 1.0f, 0});
}
KernelStatus kl_lrn_desc_destroy(LRNDesc* desc) { return destroyDesc(desc); }

// The parameters start with norm_region while the struct ends with it, so the braces below reorder
// them. Most are of a type that converts to its neighbour's, so a mix-up is easy to overlook.
KernelStatus kl_lrn_desc_set(LRNDesc* desc, uint32_t norm_region, uint32_t local_size, float alpha,
                             float beta, float k) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = {local_size, alpha, beta, k, norm_region};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_lrn_check(const LRNDesc* desc, const TensorDesc* input, const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_BAD_PARAM;
  // The window length is not judged here but in kl_lrn_forward, so a descriptor that passes can
  // still be refused there.
  if (desc->norm_region > 1 || input->dataType != output->dataType) return KL_STATUS_BAD_PARAM;
  if (!sameExtents4(input, output)) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_lrn_workspace_size(const KernelHandle* handle, const LRNDesc* desc,
                                   const TensorDesc* input, const TensorDesc* /*output*/,
                                   uint32_t* scaleBytes, uint32_t* bytes) {
  if (!handle || !desc || !input || !scaleBytes || !bytes) return KL_STATUS_BAD_PARAM;
  const uint64_t e = kl_data_type_size(input->dataType), count = input->count;
  const uint64_t w = dim4(input, 0), h = dim4(input, 1), c = dim4(input, 2);
  // Sizes are gathered in locals, so the caller's outputs stay unchanged when any step is refused.
  // b stays 0 for the within-channel mode, which uses the scale buffer alone.
  uint32_t s = 0, b = 0;
  if (desc->norm_region == 0) {
    // A nonzero status means the size did not fit, and it is returned as it is.
    if (KernelStatus st = storeBytes(e * count, &s)) return st;
    // (c + local_size - 1) planes of w x h, all factors below 2^32.
    const uint64_t planes = c + desc->local_size > 0 ? c + desc->local_size - 1 : 0;
    // The plane size is bounded first, and the plane count is then tested by division, with a
    // guard for empty planes. After that planes * wh is known to fit 32 bits and cannot wrap.
    const uint64_t wh = w * h;
    if (wh > UINT32_MAX || (wh != 0 && planes > UINT32_MAX / wh)) return KL_STATUS_BAD_PARAM;
    const uint64_t buf = planes * wh;
    // For w = h = 4, c = 8, n = 2 and a window of 5 in float32: 12 planes of 16 make 192, the
    // count is 256, so the workspace is 4 * 448 = 1792 bytes and the scale buffer 1024.
    if (KernelStatus st = storeBytes(e * (count + buf), &b)) return st;
  } else {
    // The within-channel mode keeps all its scratch data in the scale buffer, which is therefore
    // seven times the tensor's own size: 256 floats need 7168 bytes.
    if (KernelStatus st = storeBytes(7 * e * count, &s)) return st;
  }
  *scaleBytes = s;
  *bytes = b;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_lrn_forward(KernelHandle* /*handle*/, const LRNDesc* desc, const float* alpha,
                            const TensorDesc* inDesc, const void* inData, const float* beta,
                            const TensorDesc* outDesc, void* outData, void* scaleBuffer,
                            void* workspace) {
  if (!desc || !alpha || !beta || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  // The type and mode are judged before the check so that each gets its own status: a type other
  // than float32 gives KL_STATUS_NOT_COMPUTED across channels and KL_STATUS_NOT_SUPPORTED within a
  // channel.
  if (desc->norm_region == 0 && inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (desc->norm_region != 0 && (desc->norm_region != 1 || inDesc->dataType != KL_DATA_FLOAT32))
    return KL_STATUS_NOT_SUPPORTED;
  if (kl_lrn_check(desc, inDesc, outDesc) || !planesFit(inDesc, outDesc))
    return KL_STATUS_BAD_PARAM;
  // A window of 0 channels has no normalisation; within a channel the padded average window
  // keeps the plane's size only when it is odd.
  if (desc->local_size == 0 || (desc->norm_region == 1 && desc->local_size % 2 == 0))
    return KL_STATUS_BAD_PARAM;
  const size_t W = inDesc->dims[0], H = inDesc->dims[1], C = inDesc->dims[2], N = inDesc->dims[3];
  const size_t count = inDesc->count;
  if (count == 0) return KL_STATUS_SUCCESS;
  // The workspace is required only across channels; within a channel its reported size is 0, so a
  // null pointer is accepted.
  if (!inData || !outData || !scaleBuffer || (desc->norm_region == 0 && !workspace))
    return KL_STATUS_BAD_PARAM;
  const float* x = static_cast<const float*>(inData);
  float* out = static_cast<float*>(outData);
  float* scale = static_cast<float*>(scaleBuffer);
  const uint32_t L = desc->local_size;

  if (desc->norm_region == 0) {
    if (!countFits(W, H, uint64_t(C) + L, 1)) return KL_STATUS_BAD_PARAM;  // channel buffer
    // Two pairs share the names alpha and beta: the descriptor's belong to the normalisation, the
    // dereferenced ones are arguments of this call. All are floats, so swapping them would compile
    // without complaint.
    lrnAcrossChannels(W, H, C, N, x, L, desc->alpha, desc->beta, desc->k, *alpha, *beta, out, scale,
                      static_cast<float*>(workspace));
    return KL_STATUS_SUCCESS;
  }

  // Within a channel, over four areas of the scale buffer.
  if (!fitsInt(uint32_t(W)) || !fitsInt(uint32_t(H)) || N * C > size_t(INT32_MAX))
    return KL_STATUS_BAD_PARAM;
  // The descriptor's k is not passed on, so it has no effect within a channel.
  lrnWithinChannel(W, H, C, N, x, L, desc->alpha, desc->beta, *alpha, *beta, out, scale);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_lrn_across_channels(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c,
                                    uint32_t n, const float* alpha, const void* input,
                                    uint32_t local_size, float lrn_alpha, float lrn_beta, float k,
                                    const float* beta, void* output, void* scaleBuffer,
                                    void* workspace) {
  // The same kernel as norm_region 0 of kl_lrn_forward, reached without records. The caller's
  // buffers therefore need the sizes that kl_lrn_workspace_size reports for that mode.
  if (dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  // No descriptor to check, but the sizes still decide every index.
  if (!countFits(w, h, c, n) || local_size == 0 || uint64_t(c) + local_size > UINT32_MAX ||
      !countFits(w, h, uint64_t(c) + local_size, 1))
    return KL_STATUS_BAD_PARAM;
  // Comes after the size tests and before the pointer tests, so an empty tensor may have null
  // buffers but still needs a valid window.
  if (uint64_t(w) * h * c * n == 0) return KL_STATUS_SUCCESS;
  if (!alpha || !beta || !input || !output || !scaleBuffer || !workspace)
    return KL_STATUS_BAD_PARAM;
  lrnAcrossChannels(w, h, c, n, static_cast<const float*>(input), local_size, lrn_alpha, lrn_beta,
                    k, *alpha, *beta, static_cast<float*>(output), static_cast<float*>(scaleBuffer),
                    static_cast<float*>(workspace));
  return KL_STATUS_SUCCESS;
}

// ---- Normalize ----

KernelStatus kl_normalize_desc_create(NormalizeDesc** out) {
  return createDesc(out, NormalizeDesc{1.0f});
}
KernelStatus kl_normalize_desc_destroy(NormalizeDesc* desc) { return destroyDesc(desc); }

KernelStatus kl_normalize_desc_set(NormalizeDesc* desc, float scale) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->scale = scale;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_normalize_output_shape(const NormalizeDesc* desc, const TensorDesc* input,
                                       uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = input->rank;
  // The shape is unchanged and either output may be null, but out_dims, when given, needs room for
  // four extents.
  if (out_dims)
    for (int i = 0; i < 4; ++i) out_dims[i] = input->dims[i];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_normalize_forward_check(const KernelHandle* handle, const NormalizeDesc* desc,
                                        const TensorDesc* input, const TensorDesc* output) {
  // Looks for null only; the records' contents are tested in kl_normalize_forward.
  if (!handle || !desc || !input || !output) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_normalize_forward(KernelHandle* /*handle*/, const NormalizeDesc* desc,
                                  const TensorDesc* inDesc, const void* inData,
                                  const TensorDesc* outDesc, void* outData) {
  if (!desc || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  // Rows are the images of the input; the output must hold as many values.
  if (!descConsistent(inDesc) || !descConsistent(outDesc) || outDesc->count != inDesc->count ||
      outDesc->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  const size_t n = dim4(inDesc, 3);
  // Also keeps the division below from running with n = 0.
  if (inDesc->count == 0 || n == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  // Everything inside one image forms a single row: dims {4, 4, 3, 2} hold 96 values, so
  // normalizeRows gets 2 rows of 48.
  const size_t len = inDesc->count / n;
  normalizeRows(n, len, desc->scale, static_cast<const float*>(inData),
                static_cast<float*>(outData));
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
