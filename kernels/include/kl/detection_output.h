/* DetectionOutput: decodes box regressions against prior boxes, keeps per class the confident
 * priors, suppresses overlaps greedily and writes rows of (image, class, score, xmin, ymin,
 * xmax, ymax). */
#ifndef KL_DETECTION_OUTPUT_H
#define KL_DETECTION_OUTPUT_H

#include <stdint.h>

#include "kl/handle.h"
#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Turns box regressions, class confidences and prior boxes into a list of detections, with the
   thresholds and limits held in an opaque descriptor. The caller creates the descriptor, sets it,
   checks the four tensor descriptions against it and then runs the forward. The output descriptor
   is both an argument and a result: the forward stores the number of detections in it, so read it
   after the call, and remember that a reused descriptor still carries the previous count. */
typedef struct DetectionOutputDesc DetectionOutputDesc;

KernelStatus kl_detection_output_desc_create(DetectionOutputDesc** out);
KernelStatus kl_detection_output_desc_destroy(DetectionOutputDesc* desc);
KernelStatus kl_detection_output_desc_set(DetectionOutputDesc* desc, int32_t num_classes,
                                          int32_t background_label_id, float nms_threshold,
                                          int32_t top_k, int32_t keep_top_k,
                                          float confidence_threshold);
/* Hands back the six values in the order the set function takes them, each through its own
   pointer; the descriptor is left unchanged. */
KernelStatus kl_detection_output_desc_get(const DetectionOutputDesc* desc, int32_t* num_classes,
                                          int32_t* background_label_id, float* nms_threshold,
                                          int32_t* top_k, int32_t* keep_top_k,
                                          float* confidence_threshold);
/* The source comes first, the reverse of memcpy. dst is a plain pointer, not an out handle, so it
   must already have been created and still needs its own destroy. */
KernelStatus kl_detection_output_desc_copy(const DetectionOutputDesc* src,
                                           DetectionOutputDesc* dst);
/* Looks at descriptions only and takes no data pointers, so it can run before the buffers are
   filled. */
KernelStatus kl_detection_output_check(const DetectionOutputDesc* desc, const TensorDesc* location,
                                       const TensorDesc* confidence, const TensorDesc* prior,
                                       const TensorDesc* output);
KernelStatus kl_detection_output_forward_check(const KernelHandle* handle,
                                               const DetectionOutputDesc* desc,
                                               const TensorDesc* location,
                                               const TensorDesc* confidence,
                                               const TensorDesc* prior, const TensorDesc* output);
/* Writes the detection count into output_desc->dims[2] and at most dims[1] rows. */
KernelStatus kl_detection_output_forward(KernelHandle* handle, const DetectionOutputDesc* desc,
                                         const TensorDesc* location_desc, const void* location_data,
                                         const TensorDesc* confidence_desc,
                                         const void* confidence_data, const TensorDesc* prior_desc,
                                         const void* prior_data, TensorDesc* output_desc,
                                         void* output_data);

#ifdef __cplusplus
}
#endif

#endif /* KL_DETECTION_OUTPUT_H */
