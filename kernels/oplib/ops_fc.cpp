// Fully connected operator over the packed-weight row kernels, and GetSum.
#include "kl/fc_kernels.h"
#include "kl/ops_fc.h"
#include "kl/vecmat_kernels.h"
#include "op_util.h"
#include "ov/checked.h"

using namespace kl::detail;

namespace {

// Rounds a non-negative size up to a multiple of 4: 5 becomes 8, and 8 stays 8.
int64_t round4(int64_t v) { return (v + 3) / 4 * 4; }

// Extents the int32 kernels can take: every size they compute stays below 2^31.
bool fcExtentsFit(int64_t outN, int64_t inN) {
  // The first limit keeps four times either extent within int32. The second does the same for the
  // packed matrix, with both sides rounded up to 4 and 4 bytes per element: 1000 x 512 gives
  // 2048000 and passes, while 32768 x 16384 gives exactly 2^31 and is refused.
  if (outN > INT32_MAX / 4 || inN > INT32_MAX / 4) return false;
  int64_t packed;
  return ov_size_mul3(round4(outN), round4(inN), 4, &packed) && ov_size_fits_i32(packed);
}

// The threaded kernel keeps its task records in the workspace: the size counts them at their
// own size (36 bytes on the 32-bit target), so it is asked from the kernel once the extents
// are known to fit.
uint32_t fcWorkspaceBytes(void* pool, int64_t outN, int64_t inN, int32_t T) {
  // The casts hold only after fcExtentsFit has accepted both extents, so callers must test that
  // first.
  return fcWorkspaceSize(pool, T, (int32_t)outN, (int32_t)inN);
}

}  // namespace

extern "C" {

KernelStatus kl_fc_check(const TensorDesc* input, const TensorDesc* weight,
                         const TensorDesc* output) {
  if (!input || !weight || !output) return KL_STATUS_BAD_PARAM;
  if (weight->dataType != input->dataType || output->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  if (input->rank != 2 || weight->rank != 2 || output->rank != 2) return KL_STATUS_BAD_PARAM;
  // Dims[0] is the row length and dims[1] the number of rows. The weight has inputs in dims[0] and
  // outputs in dims[1], so a 512 to 1000 layer has weight dims 512, 1000 and output dims 1000,
  // batch.
  if (input->dims[1] != output->dims[1] || input->dims[0] != weight->dims[0] ||
      weight->dims[1] != output->dims[0])
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// The result depends on the handle's pool and thread count, so the forward needs a workspace that
// was sized with the same handle settings.
KernelStatus kl_fc_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                  const TensorDesc* weight, const TensorDesc* output,
                                  uint32_t* bytes) {
  if (!handle || !input || !weight || !output || !bytes) return KL_STATUS_BAD_PARAM;
  if (weight->rank != 2 || !fcExtentsFit(weight->dims[1], weight->dims[0]) ||
      handle->threadCount > KL_MAX_THREADS)
    return KL_STATUS_BAD_PARAM;
  *bytes = fcWorkspaceBytes(handle->pool, weight->dims[1], weight->dims[0], handle->threadCount);
  return KL_STATUS_SUCCESS;
}

// First of three steps: the caller allocates this many bytes, kl_fc_pack_weights fills them, and
// kl_fc_forward reads them. All three take outputs from dims[1] and inputs from dims[0]; swapping
// them in one place would break the packed layout.
KernelStatus kl_fc_weight_size(const KernelHandle* /*handle*/, const TensorDesc* weight,
                               uint32_t* bytes) {
  if (!weight || !bytes) return KL_STATUS_BAD_PARAM;
  // The packed size is an int32 in the kernel: N x K is checked in 64 bits first.
  if (weight->rank != 2 || !fcExtentsFit(weight->dims[1], weight->dims[0]))
    return KL_STATUS_BAD_PARAM;
  *bytes = (uint32_t)fcPackedWeightSize((int32_t)weight->dims[1], (int32_t)weight->dims[0]);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_fc_pack_weights(const KernelHandle* /*handle*/, const TensorDesc* weight,
                                const float* raw, float* packed) {
  if (!weight || !raw || !packed) return KL_STATUS_BAD_PARAM;
  if (weight->rank != 2 || !fcExtentsFit(weight->dims[1], weight->dims[0]))
    return KL_STATUS_BAD_PARAM;
  fcPackWeights((int32_t)weight->dims[1], (int32_t)weight->dims[0], raw, packed);
  return KL_STATUS_SUCCESS;
}

// Computes alpha * (product + bias) + beta * output for each batch row. The raw weights are
// ignored, so the packed ones must be supplied.
KernelStatus kl_fc_forward(const KernelHandle* handle, const float* alpha, const TensorDesc* input,
                           const float* inData, const TensorDesc* weight,
                           const float* /*rawWeights*/, const float* packedWeights,
                           const float* biasData, const float* beta, const TensorDesc* output,
                           float* outData, void* workspace) {
  if (!handle || !input || !weight || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (kl_fc_check(input, weight, output) != KL_STATUS_SUCCESS || !descConsistent(input) ||
      !descConsistent(output) || !fcExtentsFit(weight->dims[1], weight->dims[0]))
    return KL_STATUS_BAD_PARAM;
  const int32_t T = handle->threadCount;
  // A handle without a thread computes nothing, and that is not a success.
  if (T < 1 || (T > 1 && !handle->pool)) return KL_STATUS_BAD_PARAM;
  const uint32_t batch = input->dims[1];
  // Narrowing is covered by fcExtentsFit above, because kl_fc_check has tied these two extents to
  // the weight's dims.
  const int32_t outN = (int32_t)output->dims[0], inN = (int32_t)input->dims[0];
  if (batch == 0 || outN == 0) return KL_STATUS_SUCCESS;
  if (!alpha || !beta || !inData || !packedWeights || !outData || !workspace)
    return KL_STATUS_BAD_PARAM;
  const float a = *alpha, b = *beta;
  // Rows run one after another, found through the descriptors' strides, and share the one
  // workspace. Threads are used inside a row, so a batch of one still gains from them.
  for (uint32_t r = 0; r < batch; ++r) {
    const float* x = inData + (size_t)r * input->strides[1];
    float* y = outData + (size_t)r * output->strides[1];
    if (T == 1)
      fcKernel(outN, inN, a, packedWeights, x, b, y, workspace);
    else
      fcKernelMt(handle->pool, T, outN, inN, a, packedWeights, x, b, y, workspace);
  }
  // Runs after the kernels have applied beta to the output, so the factor on it is 1.0 here;
  // passing beta again would scale the old values twice. Alpha covers the bias too.
  if (biasData) matAddRowVector(0, (int)batch, outN, outN, a, biasData, 1.0f, outData);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_get_sum_forward(const KernelHandle* /*handle*/, const float* scale,
                                const TensorDesc* input, const float* inData, const float* beta,
                                const TensorDesc* /*output*/, float* outData) {
  if (!input) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  // Only the first two dims are used and the kernel counts in int, hence the limits. The output
  // descriptor is not read, so the caller must size the output buffer itself.
  if (!scale || !beta || !descConsistent(input) || input->rank < 2 || input->dims[0] > INT32_MAX ||
      input->dims[1] > INT32_MAX)
    return KL_STATUS_BAD_PARAM;
  const int rows = (int)input->dims[1], cols = (int)input->dims[0];
  // No rows means no work, and null data is accepted. Zero columns do not end the call here: the
  // kernel still runs, and both data pointers are required.
  if (rows == 0) return KL_STATUS_SUCCESS;
  if (!inData || !outData) return KL_STATUS_BAD_PARAM;
  getSumKernel(0, rows, cols, *scale, inData, *beta, outData);
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
