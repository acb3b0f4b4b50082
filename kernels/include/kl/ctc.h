/* CTC decoding: per-frame class probabilities (class 0 blank) of several sequences turned
 * into label sequences, by greedy best path (mode 0), best path over thresholded runs
 * (mode 1) or prefix search over runs between confident blank frames (mode 2). */
#ifndef KL_CTC_H
#define KL_CTC_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

KernelStatus kl_ctc_check(const TensorDesc* markers, const TensorDesc* probabilities,
                          const TensorDesc* labels);
KernelStatus kl_ctc_forward_check(const KernelHandle* handle, const TensorDesc* markers,
                                  const TensorDesc* probabilities, const TensorDesc* labels);
/* frames_data and scores_data may be null. Returns 255 when a marked sequence length
 * disagrees with its run of continuation markers (decoding stops there). */
KernelStatus kl_ctc_forward(KernelHandle* handle, int32_t mode, float threshold,
                            const TensorDesc* markers_desc, const void* markers_data,
                            const TensorDesc* probabilities_desc, const void* probabilities_data,
                            const TensorDesc* labels_desc, void* labels_data, void* frames_data,
                            void* scores_data);

#ifdef __cplusplus
}
#endif

#endif /* KL_CTC_H */
