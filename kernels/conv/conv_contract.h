/* Algorithm-id contract of the convolution kernels: eligibility and workspace, prepared-weight
 * size, weight preparation and the forward over groups and images, for the ids the kernels
 * offer. The operator library's convolution entry points read their descriptors into a
 * ConvProblem and call these.
 *
 * Ids: 2 im2col + GEMM (any shape, raw weights; on a one-thread handle a float depthwise shape
 * of kernel up to 7x7 that the packed kernels below do not serve runs the direct depthwise
 * kernel instead, with the same bytes and its own smaller workspace); 3 direct 1x1/3x3/5x5 at
 * stride 1 or 2, or, when every group has one input and one output channel, the four-channel packed
 * depthwise kernels (3x3 at stride 1 or 2, unpadded 1x1 at stride 1); 6, 7, 8 Winograd and the
 * dilated path of ids 3, 6, 7 (conv_winograd_contract.h). Every other id answers 1 (not supported).
 * A depthwise shape that the packed kernels do not serve is not supported under id 3 either: it
 * never reaches kernels whose weights were not prepared for it. */
#ifndef KL_CONV_CONTRACT_H
#define KL_CONV_CONTRACT_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/ops_conv.h" /* the algorithm ids and preparation modes */
#include "kl/tensor.h"

typedef struct ConvProblem {
  int32_t N, C, H, W;       /* input: images, channels of all groups, height, width */
  int32_t Cout, outH, outW; /* output: channels of all groups, height, width */
  int32_t Cin;              /* input channels per group (the filter's third extent) */
  int32_t kh, kw;
  int32_t pad_h, pad_w, stride_h, stride_w, dil_h, dil_w;
  int32_t G;         /* groups */
  int32_t mode;      /* KL_CONV_MODE_PLAIN (undilated) or KL_CONV_MODE_DILATED */
  uint32_t dataType; /* DataTypeCode of the input */
} ConvProblem;

/* 7 for a null argument or a shape that is not a valid convolution (sizes below 1, negative
 * pads, groups that do not divide the channels, padded input smaller than the dilated kernel,
 * an output extent other than the shape rule, element counts past 32 bits). 1 when the id does
 * not apply or its workspace would pass 32 bits. Else 0 with *bytes (rounded up to 64 except
 * for the packed depthwise kernels) and, for id 2, 2 written back into *algo. */
KernelStatus convAlgoWorkspaceSize(int32_t threads, const ConvProblem* p, int32_t* algo,
                                   int64_t* bytes);
/* Bytes of prepared weights for all groups: 0 for id 2. Statuses as above; 7 for a mode other
 * than 1 or 2 on the direct path. */
KernelStatus convAlgoWeightSize(const ConvProblem* p, int32_t algo, int64_t* bytes);
/* Prepares raw (Cout x Cin x kh x kw) weights into packed, of convAlgoWeightSize bytes. */
KernelStatus convAlgoPackWeights(const ConvProblem* p, int32_t algo, const float* raw,
                                 float* packed);
/* Runs the convolution of every group of every image. 2 for input that is not float; 1 when
 * the id does not apply to the shape (no kernel runs, the output is untouched); 7 for null
 * pointers the path needs, or a workspace smaller than the query's answer for this handle. */
KernelStatus convAlgoForward(const KernelHandle* handle, const ConvProblem* p, int32_t algo,
                             const float* in, const float* raw, const float* bias, void* workspace,
                             int64_t workspaceBytes, const float* packed, float* out);
/* convAlgoForward with a workspace of convAlgoWorkspaceSize's answer for the handle's thread
 * count: that query's refusals first, then the forward's. The caller has validated the shape
 * (every rule of the 7 above holds for p): it is not validated again. */
KernelStatus convAlgoForwardQueried(const KernelHandle* handle, const ConvProblem* p, int32_t algo,
                                    const float* in, const float* raw, const float* bias,
                                    void* workspace, const float* packed, float* out);

/* A queried forward decided once for one shape: what convAlgoForwardQueried decides before it
 * reads a data pointer (route, kernel, workspace), kept for convAlgoRunPlan. Filled only by
 * convAlgoPlanForward; route 0 is no plan. */
typedef struct ConvRoutePlan {
  ConvProblem p;
  const KernelHandle* handle;
  int32_t route;
  int32_t winograd;
  int64_t workspaceBytes;
} ConvRoutePlan;

/* convAlgoForwardQueried's refusals that read no data pointer, with its statuses in its order;
 * on success the plan. The caller has validated the shape as for convAlgoForwardQueried. On a
 * refusal the plan is left with route 0. */
KernelStatus convAlgoPlanForward(const KernelHandle* handle, const ConvProblem* p, int32_t algo,
                                 ConvRoutePlan* plan);
/* The rest of convAlgoForwardQueried for a plan: 7 for a null pointer the route needs (or a
 * plan with route 0), else the run, with the same result bytes. */
KernelStatus convAlgoRunPlan(const ConvRoutePlan* plan, const float* in, const float* raw,
                             const float* bias, void* workspace, const float* packed, float* out);

/* convAlgoRunPlan whose output takes the store rectifier rect (kl/rectifier_forms.h) in its
 * vector form on every element: the im2col and the one-thread unpadded 1x1 routes apply it in
 * their stores, the others (Winograd, the other direct forms) in a pass over the output after
 * the run. A route that takes it in its output stage later needs no change here. */
struct KlStoreRectifier;
KernelStatus convAlgoRunPlanRectified(const ConvRoutePlan* plan, const float* in, const float* raw,
                                      const float* bias, void* workspace, const float* packed,
                                      const struct KlStoreRectifier* rect, float* out);

#endif /* KL_CONV_CONTRACT_H */
