// Convolution operator: ConvDesc, shape rule and check, and the algorithm-id entry points,
// which read the descriptors into a ConvProblem and leave selection, sizing, preparation and
// the forward to the convolution kernels' contract.
// Scalar checks and routing: vectorising the record copies through the stack costs more than
// it saves on every forward.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include <new>
#include <vector>

#include "conv/conv_contract.h"
#include "kl/ops_conv.h"
#include "kl/ops_eltwise.h"
#include "kl/rectifier_forms.h"
#include "op_util.h"
#include "ov/compiler.h"

using namespace kl::detail;

namespace {

bool rank4(const TensorDesc* d) { return d->rank == 4; }

// Dilated kernel extent, in 64 bits.
int64_t dilatedExtent(uint32_t k, uint32_t dilation) {
  return k == 0 ? 0 : (int64_t)(k - 1) * dilation + 1;
}

bool fitsI32(uint64_t v) { return v <= (uint64_t)INT32_MAX; }

// a / s for a >= 0, s > 0: in 32 bits when a fits (a 64-bit division is a library call on
// 32-bit ARM, paid on every forward).
int64_t steps(int64_t a, uint32_t s) {
  return a <= (int64_t)UINT32_MAX ? (int64_t)((uint32_t)a / s) : a / s;
}

// The problem record of (input, filter, desc) whose fields fit 32-bit signed integers, with the
// output extents given.
__attribute__((always_inline)) inline void setProblem(const TensorDesc* in,
                                                      const TensorDesc* filter, const ConvDesc* d,
                                                      int32_t outH, int32_t outW, ConvProblem* p) {
  p->N = (int32_t)in->dims[3];
  p->C = (int32_t)in->dims[2];
  p->H = (int32_t)in->dims[1];
  p->W = (int32_t)in->dims[0];
  p->Cout = (int32_t)filter->dims[3];
  p->outH = outH;
  p->outW = outW;
  p->Cin = (int32_t)filter->dims[2];
  p->kh = (int32_t)filter->dims[1];
  p->kw = (int32_t)filter->dims[0];
  p->pad_h = (int32_t)d->pad_h;
  p->pad_w = (int32_t)d->pad_w;
  p->stride_h = (int32_t)d->stride_h;
  p->stride_w = (int32_t)d->stride_w;
  p->dil_h = (int32_t)d->dilation_h;
  p->dil_w = (int32_t)d->dilation_w;
  p->G = (int32_t)d->group;
  p->mode = (d->dilation_h > 1 || d->dilation_w > 1) ? KL_CONV_MODE_DILATED : KL_CONV_MODE_PLAIN;
  p->dataType = in->dataType;
}

// The problem of (input, filter, desc) with the output by the shape rule; false when a field
// does not fit the contract's 32-bit signed fields. The contract validates the shape itself.
bool makeProblem(const TensorDesc* in, const TensorDesc* filter, const ConvDesc* d,
                 ConvProblem* p) {
  if (!rank4(in) || !rank4(filter)) return false;
  const uint32_t vals[] = {in->dims[0],     in->dims[1],     in->dims[2],     in->dims[3],
                           filter->dims[0], filter->dims[1], filter->dims[2], filter->dims[3],
                           d->pad_w,        d->pad_h,        d->stride_w,     d->stride_h,
                           d->dilation_w,   d->dilation_h,   d->group};
  uint32_t any = 0;  // every value fits when their union does
  for (uint32_t v : vals) any |= v;
  if (!fitsI32(any)) return false;
  if (d->stride_w == 0 || d->stride_h == 0 || d->dilation_w == 0 || d->dilation_h == 0)
    return false;
  const int64_t ekw = dilatedExtent(filter->dims[0], d->dilation_w);
  const int64_t ekh = dilatedExtent(filter->dims[1], d->dilation_h);
  const int64_t pw = (int64_t)in->dims[0] + 2 * (int64_t)d->pad_w;
  const int64_t ph = (int64_t)in->dims[1] + 2 * (int64_t)d->pad_h;
  if (pw < ekw || ph < ekh) return false;
  setProblem(in, filter, d, (int32_t)(steps(ph - ekh, d->stride_h) + 1),
             (int32_t)(steps(pw - ekw, d->stride_w) + 1), p);
  return true;
}

// Weight sizes and layouts do not depend on the input size, but the kernels' eligibility is
// asked with one: a one-image input comfortably larger than the dilated kernel stands in.
bool makeWeightProblem(const TensorDesc* filter, const ConvDesc* d, ConvProblem* p) {
  if (!rank4(filter) || d->group == 0 || !fitsI32((uint64_t)filter->dims[2] * d->group))
    return false;
  const uint64_t ekw = (uint64_t)dilatedExtent(filter->dims[0], d->dilation_w);
  const uint64_t ekh = (uint64_t)dilatedExtent(filter->dims[1], d->dilation_h);
  const uint64_t side = 4 * (ekw > ekh ? ekw : ekh) + 16;
  if (side > 4096) return false;
  TensorDesc in{};
  in.rank = 4;
  in.dims[0] = in.dims[1] = (uint32_t)side;
  in.dims[2] = filter->dims[2] * d->group;
  in.dims[3] = 1;
  in.dataType = KL_DATA_FLOAT32;
  if (!makeProblem(&in, filter, d, p)) return false;
  p->mode = (int32_t)d->mode;
  return true;
}

// A rank-4 descriptor whose strides are dense and whose count is the product of its extents,
// without overflow (descConsistent for rank 4, in straight-line 32-bit steps).
__attribute__((always_inline)) inline bool dense4(const TensorDesc* d) {
  uint32_t s2, s3, n;
  return d->strides[0] == 1 && d->strides[1] == d->dims[0] &&
         !__builtin_mul_overflow(d->dims[0], d->dims[1], &s2) && d->strides[2] == s2 &&
         !__builtin_mul_overflow(s2, d->dims[2], &s3) && d->strides[3] == s3 &&
         !__builtin_mul_overflow(s3, d->dims[3], &n) && d->count == n;
}

// o == (padded - extent) / s + 1 with padded >= extent, o >= 1 and s >= 1, by multiplying
// back rather than dividing.
bool outExtentIs(uint64_t padded, uint64_t extent, uint32_t s, uint32_t o) {
  if (padded < extent || o == 0) return false;
  const uint64_t d = padded - extent, lo = (uint64_t)(o - 1) * s;
  return lo <= d && d - lo < s;
}

// The forward's problem for float input, or false for everything that kl_conv_check, the shape
// rule against the output descriptor, descConsistent on the three descriptors and the
// contract's shape validation refuse (all of them with the same status, so their union is
// tested here in one pass, in the cheapest order). Element counts of input, output and filter
// must stay below 2^29 (their byte sizes fit a signed 32-bit size): the dense strides give
// the per-image products and the counts the whole ones, and every extent is at least 1.
bool forwardProblem(const TensorDesc* in, const TensorDesc* filter, const TensorDesc* out,
                    const ConvDesc* d, ConvProblem* p) {
  constexpr uint32_t kLimit = INT32_MAX / 4;
  if (d->mode > KL_CONV_MODE_DILATED ||
      (d->mode == KL_CONV_MODE_PLAIN && (d->dilation_w != 1 || d->dilation_h != 1)))
    return false;
  if (filter->dataType != in->dataType || out->dataType != in->dataType) return false;
  if (in->rank != 4 || filter->rank != 4 || out->rank != 4) return false;
  if (!dense4(in) || !dense4(filter) || !dense4(out)) return false;
  if (in->strides[3] == 0 || in->strides[3] > kLimit || in->count > kLimit || filter->count == 0 ||
      filter->count > kLimit || out->strides[3] == 0 || out->strides[3] > kLimit ||
      out->count > kLimit)
    return false;
  // Pads in [0, INT32_MAX], steps and groups in [1, INT32_MAX]: v | (v - 1) has the top bit
  // set exactly when v is 0 or above INT32_MAX.
  const uint32_t sw = d->stride_w, sh = d->stride_h, dw = d->dilation_w, dh = d->dilation_h,
                 g = d->group;
  if ((d->pad_w | d->pad_h | sw | (sw - 1) | sh | (sh - 1) | dw | (dw - 1) | dh | (dh - 1) | g |
       (g - 1)) > (uint32_t)INT32_MAX)
    return false;
  if (out->dims[3] != in->dims[3] || out->dims[2] != filter->dims[3]) return false;
  // The rest reads the record (the same bits as the descriptors' fields), written here, so
  // that the values above are not kept aside for it (code generation only).
  setProblem(in, filter, d, (int32_t)out->dims[1], (int32_t)out->dims[0], p);
  OV_OPAQUE_MEMORY(p);
  const uint32_t G = (uint32_t)p->G, Cout = (uint32_t)p->Cout;
  if ((uint64_t)G * (uint32_t)p->Cin != (uint32_t)p->C) return false;
  if (G > 1 && Cout % G != 0) return false;
  const uint64_t ekw = (uint64_t)((uint32_t)p->kw - 1) * (uint32_t)p->dil_w + 1;
  const uint64_t ekh = (uint64_t)((uint32_t)p->kh - 1) * (uint32_t)p->dil_h + 1;
  return outExtentIs((uint32_t)p->W + 2 * (uint64_t)(uint32_t)p->pad_w, ekw, (uint32_t)p->stride_w,
                     (uint32_t)p->outW) &&
         outExtentIs((uint32_t)p->H + 2 * (uint64_t)(uint32_t)p->pad_h, ekh, (uint32_t)p->stride_h,
                     (uint32_t)p->outH);
}

// The forward without a bias: zeros, allocated once the size query has validated the shape
// (out of line, so that the common forward keeps a small frame).
__attribute__((noinline)) KernelStatus forwardZeroBias(const KernelHandle* handle,
                                                       const ConvProblem* p,
                                                       ConvAlgorithm algorithm, const float* inData,
                                                       const float* rawWeights, void* workspace,
                                                       const void* prepared, float* outData) {
  int32_t algo = algorithm;
  int64_t need = 0;
  const KernelStatus ws = convAlgoWorkspaceSize(handle->threadCount, p, &algo, &need);
  if (ws != KL_STATUS_SUCCESS) return ws;
  std::vector<float> zeros(p->Cout, 0.0f);
  return convAlgoForward(handle, p, algorithm, inData, rawWeights, zeros.data(), workspace, need,
                         static_cast<const float*>(prepared), outData);
}

bool depthwiseFilter(const TensorDesc* filter, const ConvDesc* d) {
  return filter->dims[2] == 1 && d->group != 0 && filter->dims[3] / d->group == 1;
}

// Which ids a preparation mode offers: 0 only im2col and the depthwise direct form, 1 every
// id, 2 every id but F(6x6,3x3).
bool modeOffers(const ConvDesc* d, const TensorDesc* filter, ConvAlgorithm algo) {
  if (d->mode > KL_CONV_MODE_DILATED) return false;
  if (d->mode == KL_CONV_MODE_DILATED && algo == KL_CONV_ALGO_WINOGRAD63) return false;
  if (d->mode == KL_CONV_MODE_UNPREPARED)
    return algo == KL_CONV_ALGO_IM2COL ||
           (algo == KL_CONV_ALGO_DIRECT && depthwiseFilter(filter, d));
  return true;
}

}  // namespace

// The operator's prepared forward: the contract's plan for the descriptors it was made with,
// whose extents it answers for.
struct ConvPlan {
  ConvRoutePlan route;
  bool ready;
  uint32_t inCount, outCount;
};

namespace {

// The input and output are the planned ones: float, rank 4, the same extents and counts.
__attribute__((always_inline)) inline bool planHolds(const ConvPlan* plan, const TensorDesc* in,
                                                     const TensorDesc* out) {
  const ConvProblem& p = plan->route.p;
  const uint32_t diff = (in->dataType ^ (uint32_t)KL_DATA_FLOAT32) | (in->rank ^ 4u) |
                        (in->dims[0] ^ (uint32_t)p.W) | (in->dims[1] ^ (uint32_t)p.H) |
                        (in->dims[2] ^ (uint32_t)p.C) | (in->dims[3] ^ (uint32_t)p.N) |
                        (in->count ^ plan->inCount) | (out->dataType ^ (uint32_t)KL_DATA_FLOAT32) |
                        (out->rank ^ 4u) | (out->dims[0] ^ (uint32_t)p.outW) |
                        (out->dims[1] ^ (uint32_t)p.outH) | (out->dims[2] ^ (uint32_t)p.Cout) |
                        (out->dims[3] ^ (uint32_t)p.N) | (out->count ^ plan->outCount);
  return diff == 0;
}

// The prepared forward without a bias: zeros (out of line, as for kl_conv_forward).
__attribute__((noinline)) KernelStatus planZeroBias(const ConvPlan* plan, const float* inData,
                                                    const float* rawWeights, void* workspace,
                                                    const void* prepared, float* outData,
                                                    const KlStoreRectifier* rect = nullptr) {
  std::vector<float> zeros(plan->route.p.Cout, 0.0f);
  if (rect)
    return convAlgoRunPlanRectified(&plan->route, inData, rawWeights, zeros.data(), workspace,
                                    static_cast<const float*>(prepared), rect, outData);
  return convAlgoRunPlan(&plan->route, inData, rawWeights, zeros.data(), workspace,
                         static_cast<const float*>(prepared), outData);
}

}  // namespace

extern "C" {

KernelStatus kl_conv_desc_create(ConvDesc** out) {
  ConvDesc init{};
  init.dilation_w = init.dilation_h = 1;
  init.group = 1;
  init.scale_w = init.scale_h = 1;
  return kl::detail::createDesc(out, init);
}

KernelStatus kl_conv_desc_destroy(ConvDesc* desc) { return kl::detail::destroyDesc(desc); }

KernelStatus kl_conv_desc_set_2d(ConvDesc* desc, uint32_t pad_h, uint32_t pad_w, uint32_t stride_h,
                                 uint32_t stride_w, uint32_t group, uint32_t mode) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->rank = 2;
  desc->pad_h = pad_h;
  desc->pad_w = pad_w;
  desc->stride_h = stride_h;
  desc->stride_w = stride_w;
  desc->scale_h = desc->scale_w = 1;
  desc->group = group;
  desc->mode = mode;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_desc_set_2d_dilated(ConvDesc* desc, uint32_t pad_h, uint32_t pad_w,
                                         uint32_t stride_h, uint32_t stride_w, uint32_t dilation_h,
                                         uint32_t dilation_w, uint32_t group, uint32_t mode) {
  const KernelStatus st = kl_conv_desc_set_2d(desc, pad_h, pad_w, stride_h, stride_w, group, mode);
  if (st != KL_STATUS_SUCCESS) return st;
  desc->dilation_h = dilation_h;
  desc->dilation_w = dilation_w;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_output_shape(const ConvDesc* desc, const TensorDesc* input,
                                  const TensorDesc* filter, uint32_t* out_rank,
                                  uint32_t* out_dims) {
  if (!desc || !input || !filter) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || filter->rank != 4 || desc->rank + 2 != 4) return KL_STATUS_BAD_PARAM;
  if ((uint64_t)desc->group * filter->dims[2] != input->dims[2]) return KL_STATUS_BAD_PARAM;
  // A zero step would divide, and a kernel wider than the padded input has no output.
  if (desc->stride_w == 0 || desc->stride_h == 0 || desc->dilation_w == 0 || desc->dilation_h == 0)
    return KL_STATUS_BAD_PARAM;
  const int64_t pw = (int64_t)input->dims[0] + 2 * (int64_t)desc->pad_w;
  const int64_t ph = (int64_t)input->dims[1] + 2 * (int64_t)desc->pad_h;
  const int64_t ekw = dilatedExtent(filter->dims[0], desc->dilation_w);
  const int64_t ekh = dilatedExtent(filter->dims[1], desc->dilation_h);
  if (pw < ekw || ph < ekh) return KL_STATUS_BAD_PARAM;
  const uint64_t ow = (uint64_t)desc->scale_w * (uint64_t)((pw - ekw) / desc->stride_w) + 1;
  const uint64_t oh = (uint64_t)desc->scale_h * (uint64_t)((ph - ekh) / desc->stride_h) + 1;
  if (ow > UINT32_MAX || oh > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  if (!out_dims) return KL_STATUS_SUCCESS;
  out_dims[0] = (uint32_t)ow;
  out_dims[1] = (uint32_t)oh;
  out_dims[2] = filter->dims[3];
  out_dims[3] = input->dims[3];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_check(const ConvDesc* desc, const TensorDesc* input, const TensorDesc* filter,
                           const TensorDesc* output) {
  if (!desc || !input || !filter || !output) return KL_STATUS_BAD_PARAM;
  if (desc->mode > KL_CONV_MODE_DILATED) return KL_STATUS_BAD_PARAM;
  if (desc->mode == KL_CONV_MODE_PLAIN && (uint64_t)desc->dilation_w * desc->dilation_h != 1)
    return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || filter->dataType != input->dataType ||
      output->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  if (!rank4(input) || !rank4(filter) || !rank4(output)) return KL_STATUS_BAD_PARAM;
  if ((uint64_t)input->dims[0] + 2 * (uint64_t)desc->pad_w < filter->dims[0] ||
      (uint64_t)input->dims[1] + 2 * (uint64_t)desc->pad_h < filter->dims[1])
    return KL_STATUS_BAD_PARAM;
  if ((uint64_t)desc->group * filter->dims[2] != input->dims[2] ||
      output->dims[3] != input->dims[3] || output->dims[2] != filter->dims[3])
    return KL_STATUS_BAD_PARAM;
  if (desc->stride_w == 0 || desc->stride_h == 0 || desc->dilation_w == 0 ||
      desc->dilation_h == 0 || desc->group == 0)
    return KL_STATUS_BAD_PARAM;
  if (input->dims[2] % desc->group != 0 || filter->dims[3] % desc->group != 0)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                    const TensorDesc* filter, const TensorDesc* output,
                                    const ConvDesc* desc, const ConvAlgorithm* algorithm,
                                    uint32_t* bytes) {
  if (!handle || !input || !filter || !output || !desc || !algorithm || !bytes)
    return KL_STATUS_BAD_PARAM;
  ConvProblem p{};
  if (!makeProblem(input, filter, desc, &p)) return KL_STATUS_BAD_PARAM;
  int32_t algo = *algorithm;
  int64_t size = 0;
  const KernelStatus st = convAlgoWorkspaceSize(handle->threadCount, &p, &algo, &size);
  if (st != KL_STATUS_SUCCESS) return st;
  *bytes = (uint32_t)size;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_weight_size(const KernelHandle* /*handle*/, const ConvDesc* desc,
                                 const TensorDesc* filter, ConvAlgorithm algorithm,
                                 uint32_t* bytes) {
  if (!desc || !filter || !bytes) return KL_STATUS_BAD_PARAM;
  *bytes = 0;
  if (!modeOffers(desc, filter, algorithm)) return KL_STATUS_BAD_PARAM;
  ConvProblem p{};
  if (!makeWeightProblem(filter, desc, &p)) return KL_STATUS_BAD_PARAM;
  if (p.mode == KL_CONV_MODE_UNPREPARED) p.mode = KL_CONV_MODE_PLAIN;
  int64_t size = 0;
  const KernelStatus st = convAlgoWeightSize(&p, algorithm, &size);
  // An id that serves no kernel for this filter has no preparation either.
  if (st != KL_STATUS_SUCCESS) return KL_STATUS_BAD_PARAM;
  *bytes = (uint32_t)size;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_pack_weights(const KernelHandle* /*handle*/, const ConvDesc* desc,
                                  const TensorDesc* filter, ConvAlgorithm algorithm,
                                  const float* raw, void* /*scratch*/, void* prepared) {
  if (!desc || !filter) return KL_STATUS_BAD_PARAM;
  if (!modeOffers(desc, filter, algorithm)) return KL_STATUS_BAD_PARAM;
  if (algorithm == KL_CONV_ALGO_IM2COL) return KL_STATUS_SUCCESS;
  ConvProblem p{};
  if (!makeWeightProblem(filter, desc, &p)) return KL_STATUS_BAD_PARAM;
  if (p.mode == KL_CONV_MODE_UNPREPARED) p.mode = KL_CONV_MODE_PLAIN;
  const KernelStatus st = convAlgoPackWeights(&p, algorithm, raw, static_cast<float*>(prepared));
  return st == KL_STATUS_SUCCESS ? st : (KernelStatus)KL_STATUS_BAD_PARAM;
}

KernelStatus kl_conv_forward(const KernelHandle* handle, const TensorDesc* input,
                             const float* inData, const TensorDesc* filter, const float* rawWeights,
                             const TensorDesc* /*bias*/, const float* biasData,
                             const ConvDesc* desc, ConvAlgorithm algorithm, void* workspace,
                             const void* prepared, const TensorDesc* output, float* outData) {
  if (!handle || !input || !filter || !desc || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  // The check, the shape and the descriptors; the output buffer is the output descriptor's,
  // so it must hold what the shape rule writes.
  ConvProblem p;  // every field is set when forwardProblem succeeds
  if (!forwardProblem(input, filter, output, desc, &p)) return KL_STATUS_BAD_PARAM;
  // The workspace is the size query's answer for this handle.
  if (biasData)
    return convAlgoForwardQueried(handle, &p, algorithm, inData, rawWeights, biasData, workspace,
                                  static_cast<const float*>(prepared), outData);
  return forwardZeroBias(handle, &p, algorithm, inData, rawWeights, workspace, prepared, outData);
}

KernelStatus kl_conv_plan_create(ConvPlan** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  *out = new (std::nothrow) ConvPlan{};
  if (!*out) return KL_STATUS_ALLOC_FAILED;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_plan_destroy(ConvPlan* plan) {
  if (!plan) return KL_STATUS_BAD_PARAM;
  delete plan;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_plan_prepare(ConvPlan* plan, const KernelHandle* handle,
                                  const TensorDesc* input, const TensorDesc* filter,
                                  const ConvDesc* desc, ConvAlgorithm algorithm,
                                  const TensorDesc* output) {
  if (!plan) return KL_STATUS_BAD_PARAM;
  plan->ready = false;
  // kl_conv_forward's checks, in its order, up to the data pointers.
  if (!handle || !input || !filter || !desc || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  ConvProblem p;
  if (!forwardProblem(input, filter, output, desc, &p)) return KL_STATUS_BAD_PARAM;
  const KernelStatus st = convAlgoPlanForward(handle, &p, algorithm, &plan->route);
  if (st != KL_STATUS_SUCCESS) return st;
  plan->inCount = input->count;
  plan->outCount = output->count;
  plan->ready = true;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_conv_plan_forward(const ConvPlan* plan, const TensorDesc* input,
                                  const float* inData, const float* rawWeights,
                                  const float* biasData, void* workspace, const void* prepared,
                                  const TensorDesc* output, float* outData) {
  if (!plan || !input || !output || !plan->ready || !planHolds(plan, input, output))
    return KL_STATUS_SHAPE_MISMATCH;
  if (!biasData) return planZeroBias(plan, inData, rawWeights, workspace, prepared, outData);
  return convAlgoRunPlan(&plan->route, inData, rawWeights, biasData, workspace,
                         static_cast<const float*>(prepared), outData);
}

KernelStatus kl_conv_plan_relu_forward(const ConvPlan* plan, const TensorDesc* input,
                                       const float* inData, const float* rawWeights,
                                       const float* biasData, void* workspace, const void* prepared,
                                       const KernelHandle* reluHandle, uint32_t reluMode,
                                       const TensorDesc* slopeDesc, const float* slope,
                                       const TensorDesc* output, float* outData) {
  // The rectifier kernel on one thread takes its vector form on every element exactly when the
  // count is a multiple of 4 (its pieces of 2^30 are too): only then are the stores its bytes.
  const bool fused = plan && input && output && plan->ready && planHolds(plan, input, output) &&
                     reluHandle && reluHandle->threadCount == 1 &&
                     (reluMode == KL_RELU_PLAIN || (reluMode == KL_RELU_LEAKY && slope)) &&
                     output->count % 4 == 0 && descConsistent(output) && outData;
  if (!fused) {
    const KernelStatus s = kl_conv_plan_forward(plan, input, inData, rawWeights, biasData,
                                                workspace, prepared, output, outData);
    if (s != KL_STATUS_SUCCESS) return s;
    return kl_relu_forward(reluHandle, reluMode, output, outData, slopeDesc, slope, output,
                           outData);
  }
  const KlStoreRectifier rect{reluMode == KL_RELU_LEAKY ? KL_STORE_LEAKY : KL_STORE_RELU,
                              reluMode == KL_RELU_LEAKY ? slope[0] : 0.0f};
  if (!biasData) return planZeroBias(plan, inData, rawWeights, workspace, prepared, outData, &rect);
  return convAlgoRunPlanRectified(&plan->route, inData, rawWeights, biasData, workspace,
                                  static_cast<const float*>(prepared), &rect, outData);
}

}  // extern "C"
