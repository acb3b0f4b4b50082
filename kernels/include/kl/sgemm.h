/* Single-precision matrix product of the kernel library.
 *
 * Row-major float32 matrices with leading dimensions in elements. Every element of C is
 *   acc = sum over k = 0..K-1 in ascending k of A(i,k) * B(k,j)  (each product rounded, then added)
 *   C   = alpha * acc                     when beta == 0 (C is not read)
 *   C   = (alpha * acc) + (beta * C)      otherwise
 * on the blocked path; sgemmTransB with M <= 8 sums in the small-M order instead.
 *
 * The product runs on the calling thread, allocates nothing on the blocked path and keeps no
 * state. Concurrent calls need their own workspace (one slice of SGEMM_WORKSPACE_BYTES each)
 * and their own C. The leading threadCount argument only matters to the size queries. */
#ifndef KL_SGEMM_H
#define KL_SGEMM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of workspace one running product needs. */
#define SGEMM_WORKSPACE_BYTES 1280000u

/* SGEMM_WORKSPACE_BYTES * threadCount for threadCount >= 1, else SGEMM_WORKSPACE_BYTES. */
uint32_t sgemmWorkspaceSize(int threadCount, int M, int N, int K);
uint32_t sgemmTransBWorkspaceSize(int threadCount, int M, int N, int K);

/* C = alpha * A * B + beta * C; A is M x K (lda >= K), B is K x N (ldb >= N), C is M x N
 * (ldc >= N). workspace: SGEMM_WORKSPACE_BYTES, float aligned, not overlapping A, B or C. */
void sgemm(int threadCount, int M, int N, int K, float alpha, int lda, const float* A, int ldb,
           const float* B, void* workspace, float beta, int ldc, float* C);

/* C = alpha * A * B^T + beta * C; B is stored N x K (ldb >= K). M <= 8 takes the small-M path,
 * which does not touch the workspace. */
void sgemmTransB(int threadCount, int M, int N, int K, float alpha, int lda, const float* A,
                 int ldb, const float* B, void* workspace, float beta, int ldc, float* C);

#ifdef __cplusplus
}
#endif

#endif /* KL_SGEMM_H */
