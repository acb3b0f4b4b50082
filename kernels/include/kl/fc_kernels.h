// Fully-connected row kernels: y = W * x for N outputs of K inputs, W packed beforehand into
// blocks of 32, 16, 8 and 4 outputs (Np = round4(N), Kp = round4(K) floats per block column).
#ifndef KL_FC_KERNELS_H
#define KL_FC_KERNELS_H

#include <cstdint>

#include "kl/handle.h"

// One task's share of a threaded row (36 bytes on the 32-bit target).
struct FcTaskRecord {
  int32_t realOutputs;   // outputs of the range that exist: min(blockOutputs, N - first)
  int32_t blockOutputs;  // width of the range, a multiple of 4
  int32_t Kp;
  const float* input;   // padded input (the row itself when K is a multiple of 4)
  float* block;         // output block, at the task's first output
  const float* packed;  // packed weights, at the task's first output
  float alpha;
  float beta;
  float* output;  // output row, at the task's first output
};
#if defined(__arm__)
static_assert(sizeof(FcTaskRecord) == 36, "FcTaskRecord layout");
#endif

int32_t fcPackedWeightSize(int32_t N, int32_t K);
void fcPackWeights(int32_t N, int32_t K, const float* weights, float* packed);
void fcBlockKernel(int32_t outputs, int32_t Kp, const float* x, const float* packed, float* acc);
// Workspace bytes for thread count T (the pool is not used); always includes the output block.
uint32_t fcWorkspaceSize(void* pool, int32_t T, int32_t N, int32_t K);
// alpha and beta are carried for the operator frame but do not enter the result.
void fcKernel(int32_t N, int32_t K, float alpha, const float* packed, const float* input,
              float beta, float* output, void* workspace);
// Threaded row: outputs split in blocks of 32 over T threads; threads left without outputs get
// no task. Identical to fcKernel.
void fcKernelMt(KernelThreadPool* pool, int32_t T, int32_t N, int32_t K, float alpha,
                const float* packed, const float* input, float beta, float* output,
                void* workspace);
void fcTask(void* record, uint32_t threadIndex);

#endif
