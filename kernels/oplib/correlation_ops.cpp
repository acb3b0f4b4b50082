// Correlation, Correlation1d and Correlation2d: descriptors, shape rules, checks and the
// forwards that drive the correlation kernels image by image.
#include "kl/correlation_ops.h"

#include <cstdlib>

#include "kl/correlation_kernels.h"
#include "op_util.h"

using namespace kl::detail;

// Turns descriptors and tensor shapes into calls of the correlation kernels. For Correlation and
// Correlation1d a descriptor is created, set, and then combined with the input into a
// CorrelationShape, on which the output shape, the workspace size and the forward all rely, so the
// three agree. The caller asks for the workspace size, allocates it and passes it to the forward,
// which works out the need again before running the images in turn. Correlation2d has no
// descriptor here, just a shape rule and a check.
struct CorrelationDesc {
  uint32_t pad;
  uint32_t kernel_size;
  uint32_t stride_1;
  uint32_t stride_2;
  uint32_t max_displacement;
  uint32_t type;
};

// create and set fill this by position, so a reordered field has to be changed there too.
// single_direction is the one signed field; the check accepts -1, 0 and 1.
struct Correlation1dDesc {
  uint32_t pad;
  uint32_t kernel_size;
  uint32_t stride_1;
  uint32_t stride_2;
  uint32_t max_displacement;
  uint32_t pad_shift;
  int32_t single_direction;
  uint8_t mvn;
  uint32_t type;
};

namespace {

// Tests that a later cast to int keeps the value; it converts nothing itself. 3000000000 fails, as
// it would become -1294967296.
bool asInt(uint32_t v) { return v <= uint32_t(INT32_MAX); }

// The kernels' shape for a descriptor and an input; invalid when a word does not fit an int
// or the kernels could not run it (zero kernel or stride, an empty output...).
CorrelationShape shape2d(const CorrelationDesc* d, const TensorDesc* in) {
  // Value-initialised, so its valid member reads as false and callers can treat an oversized word
  // like any other unusable shape.
  CorrelationShape bad{};
  if (!asInt(d->pad) || !asInt(d->kernel_size) || !asInt(d->stride_1) || !asInt(d->stride_2) ||
      !asInt(d->max_displacement) || !asInt(dim4(in, 0)) || !asInt(dim4(in, 1)) ||
      !asInt(dim4(in, 2)))
    return bad;
  return correlationShape(int(dim4(in, 0)), int(dim4(in, 1)), int(dim4(in, 2)), int(d->kernel_size),
                          int(d->pad), int(d->max_displacement), int(d->stride_1),
                          int(d->stride_2));
}

// Works as shape2d does, with pad_shift and single_direction added. mvn and type play no part in
// the shape. single_direction is already signed and needs no range test here.
CorrelationShape shape1d(const Correlation1dDesc* d, const TensorDesc* in) {
  CorrelationShape bad{};
  if (!asInt(d->pad) || !asInt(d->kernel_size) || !asInt(d->stride_1) || !asInt(d->stride_2) ||
      !asInt(d->max_displacement) || !asInt(d->pad_shift) || !asInt(dim4(in, 0)) ||
      !asInt(dim4(in, 1)) || !asInt(dim4(in, 2)))
    return bad;
  return correlation1dShape(int(dim4(in, 0)), int(dim4(in, 1)), int(dim4(in, 2)),
                            int(d->kernel_size), int(d->pad), int(d->max_displacement),
                            d->single_direction, int(d->stride_1), int(d->stride_2),
                            int(d->pad_shift));
}

KernelStatus writeShape(const CorrelationShape& s, const TensorDesc* in, uint32_t* out_dims) {
  // valid is tested first, because the extents of an invalid shape mean nothing. On failure
  // out_dims is not written.
  if (!s.valid || !countFits(uint32_t(s.outW), uint32_t(s.outH), uint32_t(s.channels), dim4(in, 3)))
    return KL_STATUS_BAD_PARAM;
  out_dims[0] = uint32_t(s.outW);
  out_dims[1] = uint32_t(s.outH);
  out_dims[2] = uint32_t(s.channels);
  out_dims[3] = dim4(in, 3);
  return KL_STATUS_SUCCESS;
}

// Forward preconditions shared by both operators: dense rank-4 float records and an output of
// exactly the shape rule's extents.
KernelStatus forwardFits(const CorrelationShape& s, const TensorDesc* in, const TensorDesc* out) {
  if (!descConsistent(in) || !descConsistent(out) || in->rank != 4 || out->rank != 4 ||
      out->dataType != KL_DATA_FLOAT32 || !s.valid)
    return KL_STATUS_BAD_PARAM;
  // The kernels get bare pointers and the step between images is computed from s, so the output
  // has to match exactly; a larger one is refused too.
  if (out->dims[0] != uint32_t(s.outW) || out->dims[1] != uint32_t(s.outH) ||
      out->dims[2] != uint32_t(s.channels) || out->dims[3] != in->dims[3])
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// The defaults describe a 1-wide kernel with no padding, unit strides, a displacement of 1 and
// type 0. The caller owns the descriptor and frees it with kl_correlation_desc_destroy.
KernelStatus kl_correlation_desc_create(CorrelationDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<CorrelationDesc*>(std::malloc(sizeof(CorrelationDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *d = {0, 1, 1, 1, 1, 0};
  *out = d;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation_desc_destroy(CorrelationDesc* desc) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

// Replaces all the fields without checking them. Unusable values surface later, when the shape is
// computed or the forward runs.
KernelStatus kl_correlation_desc_set(CorrelationDesc* desc, uint32_t pad, uint32_t kernel_size,
                                     uint32_t stride_1, uint32_t stride_2,
                                     uint32_t max_displacement, uint32_t type) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = {pad, kernel_size, stride_1, stride_2, max_displacement, type};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation_output_shape(const CorrelationDesc* desc, const TensorDesc* input,
                                         uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input || input->rank != 4) return KL_STATUS_BAD_PARAM;
  // The rank is stored before the shape is worked out, so it may be written even though the call
  // then fails.
  if (out_rank) *out_rank = 4;
  if (!out_dims) return KL_STATUS_SUCCESS;
  return writeShape(shape2d(desc, input), input, out_dims);
}

KernelStatus kl_correlation_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                           const TensorDesc* output, const CorrelationDesc* desc,
                                           uint32_t* bytes) {
  if (!handle || !input || !output || !desc || !bytes) return KL_STATUS_BAD_PARAM;
  // Sizes are given for 32-bit float input only, and other types get a status of their own. The
  // output descriptor is merely tested for null.
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  // Has to come before the size call: a valid shape proves that the words cast to int below fit.
  const CorrelationShape s = shape2d(desc, input);
  if (!s.valid) return KL_STATUS_BAD_PARAM;
  const uint32_t b = correlationWorkspaceSize(
      int(dim4(input, 0)), int(dim4(input, 1)), int(dim4(input, 2)), int(desc->kernel_size),
      int(desc->pad), int(desc->max_displacement), int(desc->stride_1), int(desc->stride_2));
  // A size of 0 is taken as failure, and *bytes then keeps its old value.
  if (b == 0) return KL_STATUS_BAD_PARAM;
  *bytes = b;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation_forward(KernelHandle* handle, const float* alpha,
                                    const TensorDesc* inDesc, const void* in1Data,
                                    const void* in2Data, const CorrelationDesc* desc,
                                    uint32_t workspaceBytes, void* workspace, const float* beta,
                                    const TensorDesc* outDesc, void* outData) {
  if (!handle || !alpha || !beta || !inDesc || !desc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // A comparison type the kernels do not know would leave the output unwritten.
  if (desc->type > 1) return KL_STATUS_NOT_SUPPORTED;
  const CorrelationShape s = shape2d(desc, inDesc);
  if (KernelStatus st = forwardFits(s, inDesc, outDesc)) return st;
  // The need is computed afresh instead of relying on the caller's figure; a larger workspace is
  // accepted.
  uint32_t need = 0;
  if (kl_correlation_workspace_size(handle, inDesc, outDesc, desc, &need) || workspaceBytes < need)
    return KL_STATUS_BAD_PARAM;
  // Tested even when the image count is 0, so null data is refused for an empty batch as well.
  if (!in1Data || !in2Data || !outData || !workspace) return KL_STATUS_BAD_PARAM;
  const int W = int(inDesc->dims[0]), H = int(inDesc->dims[1]), C = int(inDesc->dims[2]);
  // Steps count floats, not bytes. The first factor is widened so that the product is formed in
  // size_t: a 64x48 input with 256 channels steps by 786432.
  const size_t inStep = size_t(W) * H * C, outStep = size_t(s.outW) * s.outH * s.channels;
  // The images run one after another and reuse the same workspace, so it needs room for a single
  // image. Running them in parallel would need a workspace for each.
  for (uint32_t n = 0; n < inDesc->dims[3]; ++n)
    correlationKernel(int(desc->pad), int(desc->max_displacement), int(desc->kernel_size),
                      int(desc->stride_1), int(desc->stride_2), W, H, C, *alpha,
                      static_cast<const float*>(in1Data) + n * inStep,
                      static_cast<const float*>(in2Data) + n * inStep, *beta,
                      static_cast<float*>(outData) + n * outStep, workspace, int(desc->type));
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation1d_desc_create(Correlation1dDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<Correlation1dDesc*>(std::malloc(sizeof(Correlation1dDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  // kernel_size and mvn have no default; 0 keeps them defined (an even size fails the check).
  *d = {0, 0, 1, 1, 1, 0, 0, 0, 0};
  *out = d;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation1d_desc_destroy(Correlation1dDesc* desc) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

// The parameters have single_direction before pad_shift while the struct has them the other way
// round, so the initialiser swaps them. The values are not checked here.
KernelStatus kl_correlation1d_desc_set(Correlation1dDesc* desc, uint32_t pad, uint32_t kernel_size,
                                       uint32_t stride_1, uint32_t stride_2,
                                       uint32_t max_displacement, int32_t single_direction,
                                       uint32_t pad_shift, uint8_t mvn, uint32_t type) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = {pad,       kernel_size,      stride_1, stride_2, max_displacement,
           pad_shift, single_direction, mvn,      type};
  return KL_STATUS_SUCCESS;
}

// With a null out_dims just the rank is reported, and the call succeeds without testing whether
// the descriptor suits the input.
KernelStatus kl_correlation1d_output_shape(const Correlation1dDesc* desc, const TensorDesc* input,
                                           uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input || input->rank != 4) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  if (!out_dims) return KL_STATUS_SUCCESS;
  return writeShape(shape1d(desc, input), input, out_dims);
}

// Tests the descriptor and the broad fit of the tensors. The output's width and height need only
// be nonzero here; forwardFits compares them with the shape rule when the forward runs.
KernelStatus kl_correlation1d_check(const Correlation1dDesc* desc, const TensorDesc* input,
                                    const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_BAD_PARAM;
  if (desc->type > 1) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || input->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || output->rank != 4 || input->dims[3] != output->dims[3])
    return KL_STATUS_BAD_PARAM;
  // The kernel size must be odd so that it has a centre: 3 passes and 4 does not. An untouched
  // default of 0 counts as even and is caught as well.
  if (desc->stride_1 == 0 || desc->stride_2 == 0 || desc->kernel_size % 2 == 0 ||
      desc->max_displacement == 0)
    return KL_STATUS_BAD_PARAM;
  if (output->dims[0] == 0 || output->dims[1] == 0) return KL_STATUS_BAD_PARAM;
  if (desc->single_direction < -1 || desc->single_direction > 1) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation1d_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                             const TensorDesc* output,
                                             const Correlation1dDesc* desc, uint32_t* bytes) {
  if (!handle || !input || !output || !desc || !bytes) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (!shape1d(desc, input).valid) return KL_STATUS_BAD_PARAM;
  // The handle's thread count goes into the size, and the forward asks again with its own handle,
  // so query with the handle that will run the operator. pad_shift is range-checked through
  // shape1d but not passed on.
  const uint32_t b = correlation1dWorkspaceSize(
      handle->threadCount, int(dim4(input, 0)), int(dim4(input, 1)), int(dim4(input, 2)),
      int(desc->kernel_size), int(desc->pad), int(desc->max_displacement), desc->single_direction,
      int(desc->stride_1), int(desc->stride_2));
  if (b == 0) return KL_STATUS_BAD_PARAM;
  *bytes = b;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation1d_forward(KernelHandle* handle, const float* alpha,
                                      const TensorDesc* inDesc, const void* in1Data,
                                      const void* in2Data, const Correlation1dDesc* desc,
                                      uint32_t workspaceBytes, void* workspace, const float* beta,
                                      const TensorDesc* outDesc, void* outData) {
  if (!handle || !alpha || !beta || !inDesc || !desc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // Comes before the check, which would report the same unknown type as a bad parameter.
  if (desc->type > 1) return KL_STATUS_NOT_SUPPORTED;
  if (KernelStatus st = kl_correlation1d_check(desc, inDesc, outDesc)) return st;
  const CorrelationShape s = shape1d(desc, inDesc);
  // The check above has not compared the output with the shape rule, so this step is what ties its
  // extents to what the kernel writes.
  if (KernelStatus st = forwardFits(s, inDesc, outDesc)) return st;
  uint32_t need = 0;
  if (kl_correlation1d_workspace_size(handle, inDesc, outDesc, desc, &need) ||
      workspaceBytes < need)
    return KL_STATUS_BAD_PARAM;
  if (!in1Data || !in2Data || !outData || !workspace) return KL_STATUS_BAD_PARAM;
  const int W = int(inDesc->dims[0]), H = int(inDesc->dims[1]), C = int(inDesc->dims[2]);
  const size_t inStep = size_t(W) * H * C, outStep = size_t(s.outW) * s.outH * s.channels;
  // Images run in turn and share the workspace; the pool and thread count are handed down, so any
  // threading happens inside the kernel call.
  for (uint32_t n = 0; n < inDesc->dims[3]; ++n)
    correlation1dKernel(handle->pool, handle->threadCount, desc->mvn, int(desc->pad),
                        int(desc->max_displacement), int(desc->kernel_size), int(desc->stride_1),
                        int(desc->stride_2), desc->single_direction, int(desc->pad_shift), W, H, C,
                        *alpha, static_cast<const float*>(in1Data) + n * inStep,
                        static_cast<const float*>(in2Data) + n * inStep, *beta,
                        static_cast<float*>(outData) + n * outStep, workspace, int(desc->type));
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation2d_output_shape(const TensorDesc* input, const TensorDesc* filter,
                                           uint32_t* out_rank, uint32_t* out_dims) {
  if (!input || !filter || input->rank != 4 || filter->rank != 4) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  // out_dims is required here, unlike in the two shape queries above, and the rank may already
  // have been written when its absence is reported.
  if (!out_dims) return KL_STATUS_BAD_PARAM;
  const uint32_t ci = input->dims[2], cf = filter->dims[2];
  // Each zero test stands before the remainder it guards. The filter's channel dimension is input
  // channels times output channels, so ci = 3 and cf = 12 give 4 output channels.
  if (filter->dims[3] == 0 || input->dims[3] % filter->dims[3] != 0 || ci == 0 || cf % ci != 0)
    return KL_STATUS_BAD_PARAM;
  // A filter larger than the input has no valid position.
  if (filter->dims[0] > input->dims[0] || filter->dims[1] > input->dims[1])
    return KL_STATUS_BAD_PARAM;
  // Counts the positions where the filter lies wholly inside the input: width 10 and filter 3 give
  // 8. Should the + 1 wrap at the largest extent, the unsigned subtraction of a nonzero filter
  // extent wraps back to the right value.
  out_dims[0] = input->dims[0] + 1 - filter->dims[0];
  out_dims[1] = input->dims[1] + 1 - filter->dims[1];
  out_dims[2] = cf / ci;
  out_dims[3] = input->dims[3];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_correlation2d_check(const TensorDesc* input, const TensorDesc* filter,
                                    const TensorDesc* output) {
  if (!input || !filter || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != output->dataType || input->rank != output->rank ||
      dim4(input, 3) != dim4(output, 3))
    return KL_STATUS_BAD_PARAM;
  // The shape rule is restated as sums and products in 64 bits, so nothing wraps and no
  // subtraction can go below zero. For input 10, filter 3 and output 8 the width test reads 8 + 3
  // = 10 + 1. A filter larger than the input by two or more fails for any output extent.
  if (uint64_t(dim4(filter, 2)) != uint64_t(dim4(input, 2)) * dim4(output, 2) ||
      uint64_t(dim4(output, 1)) + dim4(filter, 1) != uint64_t(dim4(input, 1)) + 1 ||
      uint64_t(dim4(output, 0)) + dim4(filter, 0) != uint64_t(dim4(input, 0)) + 1)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
