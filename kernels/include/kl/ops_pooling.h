/* Pooling and PoolingSpecific operators: window reductions of each channel plane of a
 * (w, h, c, n) float32 tensor. Descriptor setters take height before width. */
#ifndef KL_OPS_POOLING_H
#define KL_OPS_POOLING_H

#include <stddef.h>
#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KL_POOL_MAX = 0, KL_POOL_AVE = 2 };

typedef struct PoolingDesc {
  uint32_t rank;
  uint32_t window_w, window_h;
  uint32_t pad_w, pad_h;
  uint32_t stride_w, stride_h;
  uint32_t pool;
  uint8_t ceil_mode;
} PoolingDesc;

KernelStatus kl_pooling_desc_create(PoolingDesc** out);
KernelStatus kl_pooling_desc_destroy(PoolingDesc* desc);
KernelStatus kl_pooling_desc_set_2d(PoolingDesc* desc, uint32_t pool, uint32_t window_h,
                                    uint32_t window_w, uint32_t pad_h, uint32_t pad_w,
                                    uint32_t stride_h, uint32_t stride_w, uint8_t ceil_mode);
KernelStatus kl_pooling_desc_get_2d(const PoolingDesc* desc, uint32_t* pool, uint32_t* window_h,
                                    uint32_t* window_w, uint32_t* pad_h, uint32_t* pad_w,
                                    uint32_t* stride_h, uint32_t* stride_w, uint8_t* ceil_mode);
/* 7 also for a zero stride and for a window larger than the padded input (no output). */
KernelStatus kl_pooling_output_shape(const PoolingDesc* desc, const TensorDesc* input,
                                     uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_pooling_check(const PoolingDesc* desc, const TensorDesc* input,
                              const TensorDesc* output);
KernelStatus kl_pooling_max_workspace_size(const KernelHandle* handle, const PoolingDesc* desc,
                                           const TensorDesc* input, const TensorDesc* output,
                                           uint32_t* bytes);
KernelStatus kl_pooling_workspace_size(const KernelHandle* handle, const PoolingDesc* desc,
                                       const TensorDesc* input, const TensorDesc* output,
                                       uint32_t* bytes);
KernelStatus kl_pooling_index_size(const KernelHandle* handle, const PoolingDesc* desc,
                                   const TensorDesc* input, const TensorDesc* output,
                                   uint32_t* bytes);
/* Forwards: 1 for data other than float32, 7 for null pointers or descriptors that do not
 * describe a pooling of this input into this output. */
KernelStatus kl_pooling_max_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                    const TensorDesc* inDesc, const float* inData,
                                    const TensorDesc* outDesc, float* outData, void* workspace);
KernelStatus kl_pooling_max_index_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                          const TensorDesc* inDesc, const float* inData,
                                          const TensorDesc* outDesc, float* outData,
                                          uint32_t* index);
KernelStatus kl_pooling_ave_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                    const TensorDesc* inDesc, const float* inData,
                                    const TensorDesc* outDesc, float* outData);
/* alpha and beta are not read. A method without a kernel (1, or average asked of the average
 * forward with another method) gives 1 and writes nothing. */
KernelStatus kl_pooling_forward(const KernelHandle* handle, const PoolingDesc* desc,
                                const float* alpha, const TensorDesc* inDesc, const float* inData,
                                const float* beta, const TensorDesc* outDesc, float* outData,
                                void* workspace);

enum { KL_POOL_SPECIFIC_MAX = 0, KL_POOL_SPECIFIC_AVE = 1 };

typedef struct PoolingSpecificDesc {
  uint32_t rank;
  uint32_t window_w, window_h;
  uint32_t pad_w, pad_h;
  uint32_t stride_w, stride_h;
  uint32_t bins_w, bins_h;
  uint32_t method;
} PoolingSpecificDesc;

#ifdef __cplusplus
static_assert(offsetof(PoolingDesc, ceil_mode) == 32 && sizeof(PoolingDesc) == 36,
              "PoolingDesc: eight words and a byte");
static_assert(sizeof(PoolingSpecificDesc) == 40, "PoolingSpecificDesc is ten words");
#endif

KernelStatus kl_pooling_specific_desc_create(PoolingSpecificDesc** out);
KernelStatus kl_pooling_specific_desc_destroy(PoolingSpecificDesc* desc);
/* inputDims: the input's width then height. 7 (nothing stored) for a null pointer or a bin
 * count of 0. */
KernelStatus kl_pooling_specific_desc_set(PoolingSpecificDesc* desc, const uint32_t* inputDims,
                                          uint32_t method, uint32_t bins_w, uint32_t bins_h);
KernelStatus kl_pooling_specific_output_shape(const PoolingSpecificDesc* desc,
                                              const TensorDesc* input, uint32_t* out_rank,
                                              uint32_t* out_dims);
KernelStatus kl_pooling_specific_check(const PoolingSpecificDesc* desc, const TensorDesc* input,
                                       const TensorDesc* output);
KernelStatus kl_pooling_specific_workspace_size(const KernelHandle* handle,
                                                const PoolingSpecificDesc* desc,
                                                const TensorDesc* input, const TensorDesc* output,
                                                uint32_t* bytes);
KernelStatus kl_pooling_specific_forward(const KernelHandle* handle,
                                         const PoolingSpecificDesc* desc, const TensorDesc* inDesc,
                                         const float* inData, const TensorDesc* outDesc,
                                         float* outData, void* workspace);

#ifdef __cplusplus
}
#endif

#endif /* KL_OPS_POOLING_H */
