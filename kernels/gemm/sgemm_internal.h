/* Building blocks of the matrix product: blocked drivers, packers, the 4x8 micro-kernel, the
 * quadrant multiplies, clearing and write-back, and the small-M kernels. Only the entry points
 * of kl/sgemm.h are meant for callers; this header is for the product's own files and tests.
 *
 * Workspace of one blocked product (floats): A panels 0 and 1 at 0 and 40000, B panels 0 and 1
 * at 80000 and 120000, accumulator slots 0..3 at 160000 + 40000 * s. A panel holds row (or
 * column) blocks of 40, each a run of ceil(kc/40) sub-block slots of 1600 floats. */
#ifndef KL_SGEMM_INTERNAL_H
#define KL_SGEMM_INTERNAL_H

#include "kl/sgemm.h"

namespace kl {

constexpr int kSgemmSub = 40;             // sub-block extent
constexpr int kSgemmSlotFloats = 1600;    // one 6400-byte sub-block slot
constexpr int kSgemmHalf = 200;           // panel / quadrant extent
constexpr int kSgemmPanelFloats = 40000;  // one 160000-byte panel or quadrant slot
constexpr int kSgemmMacro = 400;          // macro block extent
constexpr int kSgemmKBlock = 200;         // k extent of one panel

// Packed depth of a k extent: rounded up to a multiple of 4, at least 8.
inline int sgemmPackedDepth(int k) {
  int kp = (k + 3) & ~3;
  return kp < 8 ? 8 : kp;
}

}  // namespace kl

extern "C" {

/* Blocked drivers: A is M x K row-major (N*) or stored K x M (T*); B is K x N row-major (*N) or
 * stored N x K (*T). workspace: SGEMM_WORKSPACE_BYTES. */
void sgemmBlockedNN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc);
void sgemmBlockedNT(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc);
void sgemmBlockedTN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc);
void sgemmBlockedTT(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                    int ldb, void* workspace, float beta, float* C, int ldc);

/* Panel packers, one per source form: rows (cols) 1..200 by kc 1..200 into one panel. */
void sgemmPackAPanel(const float* src, int lda, float* dst, int rows, int kc);
void sgemmPackAtPanel(const float* src, int lda, float* dst, int rows, int kc);
void sgemmPackBPanel(const float* src, int ldb, float* dst, int kc, int cols);
void sgemmPackBtPanel(const float* src, int ldb, float* dst, int kc, int cols);

/* Adds packed A (rows x K) times packed B (K x cols) into the tiles of one C sub-block slot.
 * rows a positive multiple of 4, cols a positive multiple of 8, K a multiple of 4, >= 8. */
void sgemmKernel4x8(const float* A, const float* B, float* C, int rows, int cols, int K);

/* Quadrant of rows x cols (each 1..200) at depth k (1..200): panels A and B into quadrant C. */
void sgemmQuadrantPartial(int rows, int cols, int k, const float* A, const float* B, float* C);
/* The same for the first K block of a macro block: every tile starts from +0 instead of the
 * slot's contents, so the slots need no clearing; tile values that are never written back
 * (rows past the last group of 4, the right half of a last strip of at most 4 columns) are
 * left undefined. */
void sgemmQuadrantFirst(int rows, int cols, int k, const float* A, const float* B, float* C);
/* The last K block of a macro block: the tiles start from slot C (or from +0 when fromZero, a
 * product of one K block), take this block's products and go straight to Cout as
 * sgemmStoreQuadrant would write them; slot C is not written. */
void sgemmQuadrantLast(int rows, int cols, int k, const float* A, const float* B, const float* C,
                       bool fromZero, float* Cout, int ldc, float alpha, float beta);
void sgemmQuadrantPartialCols(int cols, int k, const float* A, const float* B, float* C);
void sgemmQuadrantPartialRows(int rows, int k, const float* A, const float* B, float* C);
void sgemmQuadrantPartialFullK(int rows, int cols, const float* A, const float* B, float* C);
/* Macro block of rows 201..400 x cols 1..400; panels and slots at their fixed offsets. */
void sgemmMacroPartialRows(int rows, int cols, int k, const float* A, const float* B, float* C);

/* Copies `rows` (>= 1) runs of 8 floats, ld floats apart in src, to consecutive runs of dst: the
 * rows of a full strip of a row-major B sub-block. */
void sgemmCopyStripRows(const float* src, int ld, float* dst, int rows);

/* Clear the sub-block slots of a quadrant; counts are multiples of 40. */
void sgemmZeroQuadrant(float* C, int rows, int cols);
void sgemmZeroQuadrantCols(float* C, int cols);
void sgemmZeroQuadrantRows(float* C, int rows);

/* Write-back: Cout = alpha * acc (beta == 0, Cout not read) or alpha * acc + beta * Cout. */
void sgemmStoreSubBlock(const float* Cacc, int rows, int cols, float* Cout, int ldc, float alpha,
                        float beta);
void sgemmStoreQuadrant(const float* Cacc, int rows, int cols, float* Cout, int ldc, float alpha,
                        float beta);
void sgemmStoreMacro(const float* Cacc, int rows, int cols, float* Cout, int ldc, float alpha,
                     float beta);

/* Products with few rows, little depth or few columns (NEON builds; sgemmDirectSuits says
 * which): A packed into the workspace, B read in place, each 4 x 8 tile of C summed in
 * registers from its first k to its write-back. The values are the blocked path's, bit for
 * bit. */
bool sgemmDirectSuits(int M, int N, int K);
void sgemmDirectNN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                   int ldb, void* workspace, float beta, float* C, int ldc);

/* Small-M path: C = alpha * A * B^T + beta * C for M rows of A, with buf holding at least
 * (K/4 + 1) * groupStride floats; groupStride is 16. */
void sgemmSmallM(int M, int N, int K, float alpha, int lda, const float* A, int groupStride,
                 float* buf, int ldb, const float* B, float beta, int ldc, float* C);
/* The same values without a packing buffer: the kernels read the rows of A in place. */
void sgemmSmallMUnpacked(int M, int N, int K, float alpha, int lda, const float* A, int ldb,
                         const float* B, float beta, int ldc, float* C);

}  // extern "C"

#endif /* KL_SGEMM_INTERNAL_H */
