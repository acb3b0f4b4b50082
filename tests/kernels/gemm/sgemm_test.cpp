// Products split over the worker pool, each task with its own workspace slice chosen by the
// worker index, give exactly the one-thread result. (Every slice keeps more than 8 rows, so a
// transposed-B slice stays on the blocked path and sums in the same order as the whole.)
#include <kl/handle.h>
#include <kl/sgemm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sgemm_ref.h"

namespace {

// Runs one product twice, first as a single call on the whole matrix, then cut by rows into T
// tasks on a pool, and compares the two C buffers byte for byte. kl_chunk_range gives each task
// its row range, and runTask turns that range into shifted A and C pointers while B is shared
// unshifted. The pool is handed a pointer to each Task, so the tasks, the workspace and C have to
// stay alive until threadPoolWait returns.
struct Task {
  bool transB;
  int rows0, rows, N, K;
  const float* A;
  int lda;
  const float* B;
  int ldb;
  unsigned char* workspace;  // T slices of SGEMM_WORKSPACE_BYTES
  float beta;
  float* C;
  int ldc;
};

void runTask(void* arg, uint32_t thread) {
  const Task& t = *static_cast<const Task*>(arg);
  // Tasks that run one after another on the same worker reuse the same bytes, so the buffer needs
  // one slice per worker and not one per task.
  void* slice = t.workspace + static_cast<size_t>(thread) * SGEMM_WORKSPACE_BYTES;
  const float* a = t.A + static_cast<ptrdiff_t>(t.rows0) * t.lda;
  float* c = t.C + static_cast<ptrdiff_t>(t.rows0) * t.ldc;
  if (t.transB)
    sgemmTransB(1, t.rows, t.N, t.K, 1.0f, t.lda, a, t.ldb, t.B, slice, t.beta, t.ldc, c);
  else
    sgemm(1, t.rows, t.N, t.K, 1.0f, t.lda, a, t.ldb, t.B, slice, t.beta, t.ldc, c);
}

TEST(SgemmThreads, RowSplitsMatchOneThread) {
  struct Case {
    bool transB;
    int M, N, K;
  };
#if defined(__arm__)
  const Case cases[] = {{false, 83, 45, 61}, {true, 30, 17, 29}};
  const int threadCounts[] = {3};
#else
  const Case cases[] = {{false, 457, 419, 233}, {true, 300, 97, 129}};
  const int threadCounts[] = {2, 3, 4, 7};
#endif
  for (const Case& cs : cases) {
    ov::test::Rng rng(cs.M * 7 + cs.K);
    std::vector<float> A = rng.floats(static_cast<size_t>(cs.M) * cs.K);
    std::vector<float> B = rng.floats(static_cast<size_t>(cs.K) * cs.N);
    // Beta is 1, so the old contents of C enter the result; both runs must start from this same
    // copy.
    std::vector<float> C0 = rng.floats(static_cast<size_t>(cs.M) * cs.N);
    // Transposed B is stored N x K with stride K, plain B is K x N with stride N. Both take K * N
    // floats.
    const int ldb = cs.transB ? cs.K : cs.N;
    std::vector<float> ref = C0;
    std::vector<unsigned char> ws1(sgemmWorkspaceSize(1, cs.M, cs.N, cs.K));
    if (cs.transB)
      sgemmTransB(1, cs.M, cs.N, cs.K, 1.0f, cs.K, A.data(), ldb, B.data(), ws1.data(), 1.0f, cs.N,
                  ref.data());
    else
      sgemm(1, cs.M, cs.N, cs.K, 1.0f, cs.K, A.data(), ldb, B.data(), ws1.data(), 1.0f, cs.N,
            ref.data());
    for (int T : threadCounts) {
      KernelThreadPool* pool = nullptr;
      ASSERT_EQ(threadPoolCreate(&pool, T), 0);
      std::vector<unsigned char> ws(sgemmWorkspaceSize(T, cs.M, cs.N, cs.K));
      std::vector<float> C = C0;
      // Sized once before the loop, so &tasks[t] stays valid while later entries are filled.
      std::vector<Task> tasks(T);
      for (int t = 0; t < T; ++t) {
        uint32_t b, e;
        kl_chunk_range(cs.M, T, t, &b, &e);
        tasks[t] = {cs.transB,
                    static_cast<int>(b),
                    static_cast<int>(e - b),
                    cs.N,
                    cs.K,
                    A.data(),
                    cs.K,
                    B.data(),
                    ldb,
                    ws.data(),
                    1.0f,
                    C.data(),
                    cs.N};
        add_task(pool, runTask, &tasks[t]);
      }
      threadPoolRun(pool);
      threadPoolWait(pool);
      EXPECT_EQ(threadPoolDestroy(pool), 0);
      EXPECT_TRUE(ov::test::BytesEqual(ref.data(), C.data(), C.size() * sizeof(float)))
          << "M=" << cs.M << " T=" << T;
    }
  }
}

}  // namespace
