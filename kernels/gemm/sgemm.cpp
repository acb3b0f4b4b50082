// Entry points of the matrix product: path selection and argument order only.
#include <ov/neon.h>

#include <cstdint>
#include <cstdlib>

#include "sgemm_internal.h"

extern "C" {

uint32_t sgemmWorkspaceSize(int threadCount, int, int, int) {
  // Counts above what 32 bits can express saturate rather than wrap to a small size.
  if (threadCount < 1) return SGEMM_WORKSPACE_BYTES;
  const uint64_t bytes = static_cast<uint64_t>(SGEMM_WORKSPACE_BYTES) * threadCount;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

uint32_t sgemmTransBWorkspaceSize(int threadCount, int M, int N, int K) {
  return sgemmWorkspaceSize(threadCount, M, N, K);
}

void sgemm(int, int M, int N, int K, float alpha, int lda, const float* A, int ldb, const float* B,
           void* workspace, float beta, int ldc, float* C) {
#if !OV_X86_PATHS
  // Few rows, columns or k: B read in place, no panels (the same values). Its strides travel
  // in bytes.
  if (sgemmDirectSuits(M, N, K) && ldb <= INT32_MAX / 4 && ldc <= INT32_MAX / 4) {
    sgemmDirectNN(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
    return;
  }
#endif
  sgemmBlockedNN(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
}

void sgemmTransB(int, int M, int N, int K, float alpha, int lda, const float* A, int ldb,
                 const float* B, void* workspace, float beta, int ldc, float* C) {
  if (static_cast<unsigned>(M) > 8u) {
    sgemmBlockedNT(M, N, K, alpha, A, lda, B, ldb, workspace, beta, C, ldc);
    return;
  }
  if (N < 0 || K < 0) return;  // negative sizes are not products
  // (K/4 + 1) groups of 64 bytes; sized in 64 bits so a huge K cannot wrap the request.
  const uint64_t bytes = (static_cast<uint64_t>(K) / 4 + 1) * 64;
  void* buf = bytes <= SIZE_MAX ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
  if (buf == nullptr) {
    // No status to report a failure with: compute the same values reading A in place.
    sgemmSmallMUnpacked(M, N, K, alpha, lda, A, ldb, B, beta, ldc, C);
    return;
  }
  sgemmSmallM(M, N, K, alpha, lda, A, 16, static_cast<float*>(buf), ldb, B, beta, ldc, C);
  std::free(buf);
}

}  // extern "C"
