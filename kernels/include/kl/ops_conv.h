/* Convolution and deconvolution operators. ConvDesc setters take height before width.
 * Tensors are rank 4, extents innermost first: input (w, h, c, n); convolution filter
 * (kw, kh, c / group, out_c); deconvolution filter (kw, kh, out_c, in_c). */
#ifndef KL_OPS_CONV_H
#define KL_OPS_CONV_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ConvDesc {
  uint32_t rank;
  uint32_t pad_w, pad_h;
  uint32_t stride_w, stride_h;
  uint32_t scale_w, scale_h;
  uint32_t dilation_w, dilation_h;
  uint32_t group;
  uint32_t mode; /* a KL_CONV_MODE_ value */
} ConvDesc;

/* Weight-preparation modes of a ConvDesc: no prepared weights (only id 2 and the depthwise form
 * of id 3), a plain convolution (ids 3, 6, 7, 8 prepared) or a dilated one (ids 3, 6, 7). */
enum { KL_CONV_MODE_UNPREPARED = 0, KL_CONV_MODE_PLAIN = 1, KL_CONV_MODE_DILATED = 2 };

#ifdef __cplusplus
static_assert(sizeof(ConvDesc) == 44, "ConvDesc is eleven words");
#endif

/* Algorithm ids: 2 im2col + GEMM, 3 direct (packed kernels when depthwise), 6 Winograd
 * F(2x2,3x3), 7 F(4x4,3x3) / F(4x4,5x5), 8 F(6x6,3x3). */
typedef int32_t ConvAlgorithm;
enum {
  KL_CONV_ALGO_IM2COL = 2,
  KL_CONV_ALGO_DIRECT = 3,
  KL_CONV_ALGO_WINOGRAD23 = 6,
  KL_CONV_ALGO_WINOGRAD4X = 7,
  KL_CONV_ALGO_WINOGRAD63 = 8
};

KernelStatus kl_conv_desc_create(ConvDesc** out);
KernelStatus kl_conv_desc_destroy(ConvDesc* desc);
KernelStatus kl_conv_desc_set_2d(ConvDesc* desc, uint32_t pad_h, uint32_t pad_w, uint32_t stride_h,
                                 uint32_t stride_w, uint32_t group, uint32_t mode);
KernelStatus kl_conv_desc_set_2d_dilated(ConvDesc* desc, uint32_t pad_h, uint32_t pad_w,
                                         uint32_t stride_h, uint32_t stride_w, uint32_t dilation_h,
                                         uint32_t dilation_w, uint32_t group, uint32_t mode);
/* 7 also for a zero stride or dilation and for a padded input smaller than the dilated
 * kernel. */
KernelStatus kl_conv_output_shape(const ConvDesc* desc, const TensorDesc* input,
                                  const TensorDesc* filter, uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_conv_check(const ConvDesc* desc, const TensorDesc* input, const TensorDesc* filter,
                           const TensorDesc* output);
/* 1 when the id does not apply to the shape, the dilation or the data type. */
KernelStatus kl_conv_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                    const TensorDesc* filter, const TensorDesc* output,
                                    const ConvDesc* desc, const ConvAlgorithm* algorithm,
                                    uint32_t* bytes);
KernelStatus kl_conv_weight_size(const KernelHandle* handle, const ConvDesc* desc,
                                 const TensorDesc* filter, ConvAlgorithm algorithm,
                                 uint32_t* bytes);
/* scratch is not read: no preparation needs temporary memory. */
KernelStatus kl_conv_pack_weights(const KernelHandle* handle, const ConvDesc* desc,
                                  const TensorDesc* filter, ConvAlgorithm algorithm,
                                  const float* raw, void* scratch, void* prepared);
/* 2 for input other than float32; 1 when the id reaches no kernel for this shape (nothing is
 * written). biasData may be null (no bias). The workspace is the query's size for this id. */
KernelStatus kl_conv_forward(const KernelHandle* handle, const TensorDesc* input,
                             const float* inData, const TensorDesc* filter, const float* rawWeights,
                             const TensorDesc* bias, const float* biasData, const ConvDesc* desc,
                             ConvAlgorithm algorithm, void* workspace, const void* prepared,
                             const TensorDesc* output, float* outData);

/* A forward prepared once for one shape, for a caller that runs it many times (the engine's
 * layer, which prepares at set-up and after every reshape). The plan belongs to its caller. */
typedef struct ConvPlan ConvPlan;
/* 7 for a null out, 11 when memory runs out; else 0 and an empty plan in *out. */
KernelStatus kl_conv_plan_create(ConvPlan** out);
/* 7 for null, else 0. */
KernelStatus kl_conv_plan_destroy(ConvPlan* plan);
/* Every check of kl_conv_forward that reads no data pointer, with its statuses in its order;
 * on 0 the plan holds the route and workspace for these descriptors, else it is empty. The
 * workspace is the size query's for this id. */
KernelStatus kl_conv_plan_prepare(ConvPlan* plan, const KernelHandle* handle,
                                  const TensorDesc* input, const TensorDesc* filter,
                                  const ConvDesc* desc, ConvAlgorithm algorithm,
                                  const TensorDesc* output);
/* kl_conv_forward with the prepared handle, filter, descriptor and id: 9 when the plan is empty
 * or input or output differ from the prepared ones in type, rank, extents or count (nothing is
 * written: kl_conv_forward decides); else its checks of the data pointers (7) and its run, with
 * the same result bytes. */
KernelStatus kl_conv_plan_forward(const ConvPlan* plan, const TensorDesc* input,
                                  const float* inData, const float* rawWeights,
                                  const float* biasData, void* workspace, const void* prepared,
                                  const TensorDesc* output, float* outData);
/* kl_conv_plan_forward, then kl_relu_forward(reluHandle, reluMode, output, outData, slopeDesc,
 * slope, output, outData) in place: the rectifier in the convolution's stores when reluHandle
 * runs one thread, the mode is KL_RELU_PLAIN or KL_RELU_LEAKY (slope[0]), the output count is
 * a multiple of 4 and the plan holds these descriptors, with the two calls' result bit for bit;
 * else the two calls, with the first failing status. */
KernelStatus kl_conv_plan_relu_forward(const ConvPlan* plan, const TensorDesc* input,
                                       const float* inData, const float* rawWeights,
                                       const float* biasData, void* workspace, const void* prepared,
                                       const KernelHandle* reluHandle, uint32_t reluMode,
                                       const TensorDesc* slopeDesc, const float* slope,
                                       const TensorDesc* output, float* outData);

KernelStatus kl_deconv_check(const ConvDesc* desc, const TensorDesc* input,
                             const TensorDesc* filter, const TensorDesc* output);
KernelStatus kl_deconv_output_shape(const ConvDesc* desc, const TensorDesc* input,
                                    const TensorDesc* filter, uint32_t* out_rank,
                                    uint32_t* out_dims);
KernelStatus kl_deconv_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                      const TensorDesc* filter, const TensorDesc* output,
                                      const ConvDesc* desc, int32_t hint, uint32_t* kind,
                                      uint32_t* bytes);
/* Kernel taps are placed dilation apart, as the shape rule counts them. */
KernelStatus kl_deconv_forward(const KernelHandle* handle, const float* alpha,
                               const TensorDesc* input, const float* inData,
                               const TensorDesc* filter, const float* weights,
                               const TensorDesc* bias, const float* biasData, const ConvDesc* desc,
                               int32_t hint, uint32_t workspaceBytes, void* workspace,
                               const float* beta, const TensorDesc* output, float* outData);

#ifdef __cplusplus
}
#endif

#endif /* KL_OPS_CONV_H */
