// Operators with parameter records, shape rules and checks only: the layers that use them
// compute in their own code or refuse to run.
#include <new>

#include "kl/shape_only_ops.h"
#include "op_util.h"

using namespace kl::detail;

// Checks tensor descriptors for a set of operators and reports their output shapes, without
// touching tensor data. The shape functions all return the input's own rank and dimensions through
// keepShape, while the checks compare types and dimensions, mostly through sameTypeAndShape.
// Operators with a parameter record have create, set and destroy functions around it, and their
// shape and check functions refuse a null record. The other operators take descriptors or plain
// values alone. Each call is independent: no state is shared beyond the record the caller passes
// in.
struct MovingAvgDesc {
  float decay;
};

struct PointsCurveDesc {
  uint32_t points;
};

namespace {

// Only rank 4 tensors match; two equal shapes of a lower rank are refused. Strides and layout are
// not compared.
bool sameShape(const TensorDesc* a, const TensorDesc* b) {
  return a->rank == 4 && b->rank == 4 && a->dims[0] == b->dims[0] && a->dims[1] == b->dims[1] &&
         a->dims[2] == b->dims[2] && a->dims[3] == b->dims[3];
}

// Every shape rule here keeps the input's shape.
KernelStatus keepShape(const TensorDesc* input, uint32_t* out_rank, uint32_t* out_dims) {
  // Both outputs are optional, so a caller may ask for the rank alone. The input must already have
  // been checked for null.
  if (out_rank) *out_rank = input->rank;
  if (!out_dims) return KL_STATUS_SUCCESS;
  // Four entries are written whatever the rank, so out_dims needs room for four even when the
  // input has fewer dimensions.
  for (uint32_t i = 0; i < 4; ++i) out_dims[i] = input->dims[i];
  return KL_STATUS_SUCCESS;
}

KernelStatus sameTypeAndShape(const TensorDesc* input, const TensorDesc* output) {
  if (!input || !output) return KL_STATUS_BAD_PARAM;
  // Testing the input for a float type is enough: the output must have the same type.
  if (!isFloatType(input->dataType) || input->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  return sameShape(input, output) ? KL_STATUS_SUCCESS : KL_STATUS_BAD_PARAM;
}

}  // namespace

extern "C" {

KernelStatus kl_moving_avg_desc_create(MovingAvgDesc** out) {
  return kl::detail::createDesc(out, MovingAvgDesc{0.0f});
}

KernelStatus kl_moving_avg_desc_destroy(MovingAvgDesc* desc) {
  return kl::detail::destroyDesc(desc);
}

KernelStatus kl_moving_avg_desc_set(MovingAvgDesc* desc, float decay) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->decay = decay;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_moving_avg_output_shape(const MovingAvgDesc* desc, const TensorDesc* input,
                                        uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input) return KL_STATUS_BAD_PARAM;
  return keepShape(input, out_rank, out_dims);
}

KernelStatus kl_moving_avg_check(const MovingAvgDesc* desc, const TensorDesc* input,
                                 const TensorDesc* output) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  return sameTypeAndShape(input, output);
}

KernelStatus kl_points_curve_desc_create(PointsCurveDesc** out) {
  // A new record starts at 16 points, so without a set call the check expects a curve whose
  // dims[0] is 16.
  return kl::detail::createDesc(out, PointsCurveDesc{16});
}

KernelStatus kl_points_curve_desc_destroy(PointsCurveDesc* desc) {
  return kl::detail::destroyDesc(desc);
}

KernelStatus kl_points_curve_desc_set(PointsCurveDesc* desc, uint32_t points) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->points = points;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_points_curve_output_shape(const PointsCurveDesc* desc, const TensorDesc* input,
                                          uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input) return KL_STATUS_BAD_PARAM;
  return keepShape(input, out_rank, out_dims);
}

KernelStatus kl_points_curve_check(const PointsCurveDesc* desc, const TensorDesc* input,
                                   const TensorDesc* curve, const TensorDesc* output) {
  // The input and output are left to sameTypeAndShape, which rejects null; it has to run before
  // input->dataType is read below.
  if (!desc || !curve) return KL_STATUS_BAD_PARAM;
  // The status serves as the condition, which relies on KL_STATUS_SUCCESS being zero.
  if (KernelStatus st = sameTypeAndShape(input, output)) return st;
  if (curve->dataType != input->dataType) return KL_STATUS_BAD_PARAM;
  // The curve holds one column of points per input channel: with 16 points and input->dims[2] of
  // 3, its first two dimensions must be 16 and 3.
  if (curve->dims[0] != desc->points || curve->dims[1] != input->dims[2])
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_clip_output_shape(const TensorDesc* input, uint32_t* out_rank, uint32_t* out_dims) {
  if (!input) return KL_STATUS_BAD_PARAM;
  return keepShape(input, out_rank, out_dims);
}

KernelStatus kl_clip_check(const TensorDesc* input, const TensorDesc* output) {
  return sameTypeAndShape(input, output);
}

KernelStatus kl_eltwise_affine_transform_output_shape(const TensorDesc* input, uint32_t* out_rank,
                                                      uint32_t* out_dims) {
  if (!input) return KL_STATUS_BAD_PARAM;
  return keepShape(input, out_rank, out_dims);
}

KernelStatus kl_eltwise_affine_transform_check(const TensorDesc* coefficients,
                                               const TensorDesc* input, const TensorDesc* output) {
  if (!coefficients || !input || !output) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(coefficients->dataType) || input->dataType != coefficients->dataType ||
      output->dataType != coefficients->dataType)
    return KL_STATUS_BAD_PARAM;
  if (!sameShape(input, output) || coefficients->rank != 4) return KL_STATUS_BAD_PARAM;
  if (coefficients->dims[0] != input->dims[0] || coefficients->dims[1] != input->dims[1] ||
      coefficients->dims[3] != input->dims[3])
    return KL_STATUS_BAD_PARAM;
  // Widened to 64 bits before multiplying. With c = 3 the coefficients need dims[2] = 12; with c =
  // 65536 a 32-bit product would wrap to 65536 and accept a far too small tensor.
  const uint64_t c = input->dims[2];
  if (coefficients->dims[2] != c * (c + 1)) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_dropout_check(float ratio, const TensorDesc* input, const TensorDesc* output) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  // Both 0 and 1 are accepted.
  if (!(ratio >= 0.0f && ratio <= 1.0f)) return KL_STATUS_BAD_PARAM;
  if (!input || !output) return KL_STATUS_BAD_PARAM;
  // Unlike sameTypeAndShape, this accepts any data type and ranks other than 4, as long as both
  // sides agree.
  if (input->dataType != output->dataType || input->rank != output->rank ||
      input->count != output->count)
    return KL_STATUS_BAD_PARAM;
  // The cap keeps the loop inside dims if a descriptor carries a rank above KL_MAX_RANK.
  const uint32_t n = input->rank < KL_MAX_RANK ? input->rank : KL_MAX_RANK;
  for (uint32_t i = 0; i < n; ++i)
    if (input->dims[i] != output->dims[i]) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
