// The fully connected operator with a rectifier in its bias step. A unit of its own: a second
// caller beside kl_fc_forward's would change how the compiler lays out that forward.
#include "kl/ops_eltwise.h"
#include "kl/ops_fc.h"
#include "kl/rectifier_forms.h"
#include "kl/vecmat_kernels.h"

extern "C" {

KernelStatus kl_fc_relu_forward(const KernelHandle* handle, const TensorDesc* input,
                                const float* inData, const TensorDesc* weight,
                                const float* packedWeights, const float* biasData,
                                const KernelHandle* reluHandle, uint32_t reluMode,
                                const TensorDesc* slopeDesc, const float* slope,
                                const TensorDesc* output, float* outData, void* workspace) {
  const float one = 1.0f, zero = 0.0f;
  // The rectifier kernel on one thread takes its vector form on every element exactly when the
  // count is a multiple of 4: only then is the rectified bias step its bytes.
  const bool fused = output && biasData && reluHandle && reluHandle->threadCount == 1 &&
                     (reluMode == KL_RELU_PLAIN || (reluMode == KL_RELU_LEAKY && slope)) &&
                     output->count % 4 == 0;
  if (!fused) {
    const KernelStatus s =
        kl_fc_forward(handle, &one, input, inData, weight, nullptr, packedWeights, biasData, &zero,
                      output, outData, workspace);
    if (s != KL_STATUS_SUCCESS) return s;
    return kl_relu_forward(reluHandle, reluMode, output, outData, slopeDesc, slope, output,
                           outData);
  }
  // The product without the bias (every check of the forward), then the bias step rectified.
  const KernelStatus s = kl_fc_forward(handle, &one, input, inData, weight, nullptr, packedWeights,
                                       nullptr, &zero, output, outData, workspace);
  if (s != KL_STATUS_SUCCESS) return s;
  const int outN = (int)output->dims[0];
  if (input->dims[1] == 0 || outN == 0) return KL_STATUS_SUCCESS;
  matAddRowVectorRectified((int)input->dims[1], outN, outN, one, biasData, 1.0f, outData,
                           reluMode == KL_RELU_LEAKY ? KL_STORE_LEAKY : KL_STORE_RELU,
                           reluMode == KL_RELU_LEAKY ? slope[0] : 0.0f);
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
