// Block-level routines on their fixed workspace positions: panels packed at their offsets, a
// macro block multiplied into its quadrant slots and written back from them.
#include "gemm/sgemm_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sgemm_ref.h"

namespace {

using namespace sgemm_test;

int round40(int v) { return (v + 39) / 40 * 40; }

struct Block {
  int rows, cols, k;
};

// Packs A (rows x k) and B (k x cols) into the panels, clears the slots that the block uses,
// multiplies with `multiply` and writes back with sgemmStoreMacro; returns the workspace.
template <class Multiply>
std::vector<float> runBlock(Block b, uint32_t seed, Multiply multiply) {
  ov::test::Rng rng(seed);
  Matrix A(b.rows, b.k, b.k + 1, rng, kNaN);
  Matrix B(b.k, b.cols, b.cols + 2, rng, kNaN);
  std::vector<float> ws(SGEMM_WORKSPACE_BYTES / sizeof(float), kNaN);
  float* a0 = ws.data();
  float* b0 = a0 + 2 * kl::kSgemmPanelFloats;
  float* s0 = a0 + 4 * kl::kSgemmPanelFloats;
  const int halvesR = b.rows > 200 ? 2 : 1, halvesC = b.cols > 200 ? 2 : 1;
  const int rq[2] = {b.rows < 200 ? b.rows : 200, b.rows - 200};
  const int cq[2] = {b.cols < 200 ? b.cols : 200, b.cols - 200};
  for (int h = 0; h < halvesR; ++h)
    sgemmPackAPanel(&A.at(200 * h, 0), A.ld, a0 + h * kl::kSgemmPanelFloats, rq[h], b.k);
  for (int j = 0; j < halvesC; ++j)
    sgemmPackBPanel(&B.at(0, 200 * j), B.ld, b0 + j * kl::kSgemmPanelFloats, b.k, cq[j]);
  for (int h = 0; h < halvesR; ++h)
    for (int j = 0; j < halvesC; ++j)
      sgemmZeroQuadrant(s0 + (h * halvesC + j) * kl::kSgemmPanelFloats, round40(rq[h]),
                        round40(cq[j]));
  multiply(a0, b0, s0);
  std::vector<float> C(static_cast<size_t>(b.rows) * (b.cols + 3), kGapMark);
  sgemmStoreMacro(s0, b.rows, b.cols, C.data(), b.cols + 3, 1.0f, 0.0f);
  for (int i = 0; i < b.rows; ++i)
    for (int j = 0; j < b.cols; ++j) {
      const float want = naiveSum(A.data(), A.ld, false, B.data(), B.ld, false, i, j, b.k);
      const float got = C[static_cast<size_t>(i) * (b.cols + 3) + j];
      if (bitsOf(got) != bitsOf(want)) {
        ADD_FAILURE() << b.rows << "x" << b.cols << "x" << b.k << ": (" << i << "," << j
                      << ") = " << got << ", expected " << want;
        return ws;
      }
    }
  return ws;
}

// Rows 201..400: with at most 200 columns the lower half accumulates in slot 1 and slot 2 is
// never touched; wider blocks use all four slots.
TEST(SgemmBlocks, MacroPartialRowsSlots) {
  const Block blocks[] = {{300, 150, 77}, {201, 1, 3}, {300, 350, 200}, {400, 400, 41}};
  int n = 0;
  for (const Block& b : blocks) {
    std::vector<float> ws = runBlock(b, 50 + n++, [&](float* a, float* bp, float* s) {
      sgemmMacroPartialRows(b.rows, b.cols, b.k, a, bp, s);
    });
    if (b.cols <= 200) {
      const float* slot2 = ws.data() + 6 * kl::kSgemmPanelFloats;
      EXPECT_TRUE(std::isnan(slot2[0]) && std::isnan(slot2[kl::kSgemmPanelFloats - 1]))
          << b.rows << "x" << b.cols;
    }
  }
}

// A quadrant at the full depth of 200 (five k sub-blocks) with partial rows and columns.
TEST(SgemmBlocks, QuadrantFullDepth) {
  const Block blocks[] = {{130, 70, 200}, {200, 200, 200}, {1, 9, 200}};
  int n = 0;
  for (const Block& b : blocks)
    runBlock(b, 90 + n++, [&](float* a, float* bp, float* s) {
      sgemmQuadrantPartialFullK(b.rows, b.cols, a, bp, s);
    });
}

// The micro-kernel on hand-built packed operands: A in groups of 4 rows of 4 x 4 blocks, B in
// strips of 8 columns, C in 4 x 8 tiles; it adds onto what the tiles hold, in ascending k,
// also for depths beyond one 40-k sub-block.
TEST(SgemmBlocks, MicroKernelFormats) {
  const int rows = 8, cols = 16;
  for (int K : {8, 12, 40, 48, 100}) {
    ov::test::Rng rng(K);
    std::vector<float> a = rng.floats(static_cast<size_t>(rows) * K);  // a(i, k) = a[i * K + k]
    std::vector<float> b = rng.floats(static_cast<size_t>(K) * cols);  // b(k, j) = b[k * cols + j]
    std::vector<float> ap(static_cast<size_t>(rows) * K), bp(static_cast<size_t>(K) * cols);
    for (int g = 0; g < rows / 4; ++g)
      for (int q = 0; q < K / 4; ++q)
        for (int r = 0; r < 4; ++r)
          for (int t = 0; t < 4; ++t)
            ap[g * K * 4 + q * 16 + r * 4 + t] = a[(4 * g + r) * K + 4 * q + t];
    for (int st = 0; st < cols / 8; ++st)
      for (int k = 0; k < K; ++k)
        for (int c = 0; c < 8; ++c) bp[st * K * 8 + k * 8 + c] = b[k * cols + 8 * st + c];
    std::vector<float> tiles = rng.floats(static_cast<size_t>(rows) * cols);
    const std::vector<float> start = tiles;
    sgemmKernel4x8(ap.data(), bp.data(), tiles.data(), rows, cols, K);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        const size_t at = ((i / 4) * (cols / 8) + j / 8) * 32 + (i % 4) * 8 + j % 8;
        float want = start[at];
        for (int k = 0; k < K; ++k) {
          const float p = a[i * K + k] * b[k * cols + j];
          want = want + p;
        }
        ASSERT_EQ(bitsOf(tiles[at]), bitsOf(want)) << "K=" << K << " (" << i << "," << j << ")";
      }
  }
}

}  // namespace
