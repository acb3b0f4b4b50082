/* Single-layer recurrent operators over a batch of sequences: Sllstm (LSTM, gates i, f, o, g)
 * and Slgrnn (GRU, gates z, r, n). X is (1, D, N, T), Y (1, H, N, T); cont (N, T) restarts a
 * sequence where it is not above 0; static (D, N) is one further input per sequence. */
#ifndef KL_RECURRENT_H
#define KL_RECURRENT_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KL_RECURRENT_DECLARE(name)                                                                \
  KernelStatus kl_##name##_output_shape(uint32_t H, const TensorDesc* X, uint32_t* out_rank,      \
                                        uint32_t* out_dims);                                      \
  KernelStatus kl_##name##_check(uint32_t H, const TensorDesc* X, const TensorDesc* cont,         \
                                 const TensorDesc* static_input, const TensorDesc* Y,             \
                                 const TensorDesc* Wh, const TensorDesc* bias,                    \
                                 const TensorDesc* Wx, const TensorDesc* Ws);                     \
  KernelStatus kl_##name##_workspace_size(const KernelHandle* handle, const TensorDesc* X,        \
                                          const TensorDesc* cont, const TensorDesc* static_input, \
                                          const TensorDesc* Y, uint32_t* bytes);                  \
  KernelStatus kl_##name##_forward(                                                               \
      KernelHandle* handle, const TensorDesc* X_desc, const void* X_data,                         \
      const TensorDesc* cont_desc, const void* cont_data, const TensorDesc* static_desc,          \
      const void* static_data, const TensorDesc* Wh_desc, const void* Wh_data,                    \
      const TensorDesc* bias_desc, const void* bias_data, const TensorDesc* Wx_desc,              \
      const void* Wx_data, const TensorDesc* Ws_desc, const void* Ws_data,                        \
      const TensorDesc* Y_desc, void* Y_data, void* workspace);

KL_RECURRENT_DECLARE(sllstm)
KL_RECURRENT_DECLARE(slgrnn)

#undef KL_RECURRENT_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* KL_RECURRENT_H */
