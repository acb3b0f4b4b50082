/* Operators for which the library gives only parameter records, shape rules and checks:
 * MovingAvg, PointsCurve, Clip, EltwiseAffineTransform and DropOut. All keep the input's
 * shape. */
#ifndef KL_SHAPE_ONLY_OPS_H
#define KL_SHAPE_ONLY_OPS_H

#include <stdint.h>

#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares calls that work on tensor descriptors and parameters only: no signature takes tensor
   data or a kernel handle, so nothing here can compute an output. Two operators keep their
   parameter in an opaque record that is created, set, passed to the shape and check calls, and
   destroyed; the others take everything as direct arguments. */
typedef struct MovingAvgDesc MovingAvgDesc;
KernelStatus kl_moving_avg_desc_create(MovingAvgDesc** out);
KernelStatus kl_moving_avg_desc_destroy(MovingAvgDesc* desc);
KernelStatus kl_moving_avg_desc_set(MovingAvgDesc* desc, float decay);
KernelStatus kl_moving_avg_output_shape(const MovingAvgDesc* desc, const TensorDesc* input,
                                        uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_moving_avg_check(const MovingAvgDesc* desc, const TensorDesc* input,
                                 const TensorDesc* output);

/* Same life cycle as MovingAvgDesc, with an integer point count as its parameter. */
typedef struct PointsCurveDesc PointsCurveDesc;
KernelStatus kl_points_curve_desc_create(PointsCurveDesc** out);
KernelStatus kl_points_curve_desc_destroy(PointsCurveDesc* desc);
KernelStatus kl_points_curve_desc_set(PointsCurveDesc* desc, uint32_t points);
KernelStatus kl_points_curve_output_shape(const PointsCurveDesc* desc, const TensorDesc* input,
                                          uint32_t* out_rank, uint32_t* out_dims);
/* The curve is a tensor of its own, passed between input and output. */
KernelStatus kl_points_curve_check(const PointsCurveDesc* desc, const TensorDesc* input,
                                   const TensorDesc* curve, const TensorDesc* output);

KernelStatus kl_clip_output_shape(const TensorDesc* input, uint32_t* out_rank, uint32_t* out_dims);
KernelStatus kl_clip_check(const TensorDesc* input, const TensorDesc* output);

KernelStatus kl_eltwise_affine_transform_output_shape(const TensorDesc* input, uint32_t* out_rank,
                                                      uint32_t* out_dims);
/* The coefficients come before the input here, whereas the curve above follows it. */
KernelStatus kl_eltwise_affine_transform_check(const TensorDesc* coefficients,
                                               const TensorDesc* input, const TensorDesc* output);

/* The ratio is passed by value, so no record is needed. */
KernelStatus kl_dropout_check(float ratio, const TensorDesc* input, const TensorDesc* output);

#ifdef __cplusplus
}
#endif

#endif /* KL_SHAPE_ONLY_OPS_H */
