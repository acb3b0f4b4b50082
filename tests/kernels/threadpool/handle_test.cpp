// Kernel handle and worker pool.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kl/handle.h"

namespace {

// Drives the kernel handle and its worker pool through count limits, work splitting, task order,
// repeated rounds and failing thread starts. A round posts tasks, releases them with threadPoolRun
// and collects them with threadPoolWait; tasks receive only a pointer, so their arguments must
// stay in place until the wait returns. The worker index passed to each task shows where it ran.
// Thread starts pass through the wrapper near the end, which keeps the count of running workers
// that the last test checks.
TEST(KernelHandle, RefusesBadCounts) {
  KernelHandle* h = nullptr;
  // 129 is the first count above the accepted range; 128 is created successfully in the next test.
  for (int32_t n : {0, -3, 129, 1000, INT32_MIN})
    EXPECT_EQ(kl_handle_create(&h, n), KL_STATUS_BAD_PARAM) << n;
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(kl_handle_create(nullptr, 2), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_handle_destroy(nullptr), KL_STATUS_BAD_PARAM);
  KernelThreadPool* p = nullptr;
  for (int32_t n : {0, -1, 129}) EXPECT_EQ(threadPoolCreate(&p, n), KL_STATUS_BAD_PARAM) << n;
  EXPECT_EQ(threadPoolCreate(nullptr, 2), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(threadPoolDestroy(nullptr), KL_STATUS_BAD_PARAM);
}

TEST(KernelHandle, CountsAndPools) {
  for (int32_t n : {1, 2, 3, 128}) {
    KernelHandle* h = nullptr;
    ASSERT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS) << n;
    EXPECT_EQ(h->threadCount, n);
    // A handle for one thread has no pool, so callers must test for null and do the work
    // themselves, as runChunks does.
    if (n == 1) {
      EXPECT_EQ(h->pool, nullptr);
    } else {
      ASSERT_NE(h->pool, nullptr);
      EXPECT_EQ(threadPoolSize(h->pool), n);
    }
    EXPECT_EQ(kl_handle_destroy(h), KL_STATUS_SUCCESS);
  }
}

TEST(KernelThreadPool, ChunkSplit) {
  struct Case {
    uint32_t work, n;
    std::vector<uint32_t> sizes;
  };
  const Case cases[] = {
      {10, 3, {4, 3, 3}}, {2, 3, {1, 1, 0}},    {0, 2, {0, 0}},
      {7, 1, {7}},        {8, 4, {2, 2, 2, 2}}, {130, 128, std::vector<uint32_t>(128, 1)},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> want = c.sizes;
    // 130 units on 128 workers leave a remainder of 2, which goes one each to the first two
    // chunks.
    if (c.work == 130) want[0] = want[1] = 2;
    uint32_t prevEnd = 0;
    for (uint32_t k = 0; k < c.n; ++k) {
      uint32_t b, e;
      kl_chunk_range(c.work, c.n, k, &b, &e);
      // Each chunk must start where the previous one ended. Together with the final check against
      // c.work this rules out gaps and overlaps, also when trailing chunks are empty, as with 2
      // units on 3 workers.
      EXPECT_EQ(b, prevEnd) << c.work << "/" << c.n << " chunk " << k;
      EXPECT_EQ(e - b, want[k]) << c.work << "/" << c.n << " chunk " << k;
      prevEnd = e;
    }
    EXPECT_EQ(prevEnd, c.work);
  }
}

// Each worker appends to its own list, so the lists need no lock.
struct OrderLog {
  std::vector<std::vector<int>> byWorker;
};
struct OrderArg {
  OrderLog* log;
  int id;
};
void logOrder(void* a, uint32_t worker) {
  auto* arg = static_cast<OrderArg*>(a);
  arg->log->byWorker[worker].push_back(arg->id);
}

TEST(KernelThreadPool, RoundRobinPostingRunsLastPostedFirst) {
  KernelThreadPool* pool = nullptr;
  ASSERT_EQ(threadPoolCreate(&pool, 2), KL_STATUS_SUCCESS);
  OrderLog log{std::vector<std::vector<int>>(2)};
  std::vector<OrderArg> args;
  // The vector is filled before any address is posted, since growing it could move the elements.
  for (int i = 0; i < 5; ++i) args.push_back({&log, i});
  for (auto& a : args) ASSERT_NE(add_task(pool, logOrder, &a), nullptr);
  threadPoolRun(pool);
  threadPoolWait(pool);
  // Posting alternates between the workers, so tasks 0, 2, 4 go to worker 0 and 1, 3 to worker 1.
  // Each worker then takes its newest task first.
  EXPECT_EQ(log.byWorker[0], (std::vector<int>{4, 2, 0}));
  EXPECT_EQ(log.byWorker[1], (std::vector<int>{3, 1}));

  // Three tasks leave the cursor at worker 1; the wait puts it back to worker 0.
  log.byWorker.assign(2, {});
  for (int i = 0; i < 3; ++i) add_task(pool, logOrder, &args[i]);
  threadPoolRun(pool);
  threadPoolWait(pool);
  // Clearing the lists is possible here because the wait has returned and no task is writing to
  // them.
  log.byWorker.assign(2, {});
  add_task(pool, logOrder, &args[4]);
  threadPoolRun(pool);
  threadPoolWait(pool);
  EXPECT_EQ(log.byWorker[0], (std::vector<int>{4}));
  EXPECT_TRUE(log.byWorker[1].empty());
  EXPECT_EQ(threadPoolDestroy(pool), KL_STATUS_SUCCESS);
}

// The pattern of the threaded forwards: one contiguous chunk per worker, chunk k on worker k.
struct ChunkArg {
  const float* in;
  float* out;
  uint32_t begin, end, chunk;
  uint32_t ranOn;
};
// An element depends on its index i and the input, not on the chunk bounds, so any split must give
// identical floats. For i = 2 it is (in[2] * 0.5 + in[3]) * 0.5 + in[4]. Chunks write disjoint
// parts of out, so no lock is needed.
void chunkTask(void* a, uint32_t worker) {
  auto* arg = static_cast<ChunkArg*>(a);
  arg->ranOn = worker;
  for (uint32_t i = arg->begin; i < arg->end; ++i) {
    float acc = 0.0f;
    for (uint32_t j = 0; j <= i % 17; ++j) acc = acc * 0.5f + arg->in[(i + j) % 1000];
    arg->out[i] = acc;
  }
}

std::vector<float> runChunks(KernelHandle* h, const std::vector<float>& in, uint32_t work,
                             int rounds) {
  std::vector<float> out(work, -1.0f);
  if (!h->pool) {
    ChunkArg a{in.data(), out.data(), 0, work, 0, 0};
    chunkTask(&a, 0);
    return out;
  }
  const uint32_t n = static_cast<uint32_t>(threadPoolSize(h->pool));
  // Sized once and reused by every round, so the posted addresses stay valid.
  std::vector<ChunkArg> args(n);
  for (int r = 0; r < rounds; ++r) {
    for (uint32_t k = 0; k < n; ++k) {
      // UINT32_MAX is no worker index, so a task that did not run fails the ranOn check.
      args[k] = {in.data(), out.data(), 0, 0, k, UINT32_MAX};
      kl_chunk_range(work, n, k, &args[k].begin, &args[k].end);
      // Posting exactly one task per worker puts chunk k on worker k, provided the previous wait
      // has set the cursor back to worker 0.
      add_task(h->pool, chunkTask, &args[k]);
    }
    threadPoolRun(h->pool);
    threadPoolWait(h->pool);
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(args[k].ranOn, k);
  }
  return out;
}

TEST(KernelThreadPool, ThreadCountsGiveTheResultsOfOne) {
  std::vector<float> in(1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 37) * 0.25f - 3.0f;
  // 127, 128 and 129 lie around the largest worker count: one idle worker, one unit each, and one
  // worker with two.
  const uint32_t works[] = {0, 1, 3, 127, 128, 129, 1000};
  KernelHandle* one = nullptr;
  ASSERT_EQ(kl_handle_create(&one, 1), KL_STATUS_SUCCESS);
  for (int32_t n : {2, 4, 128}) {
    KernelHandle* h = nullptr;
    ASSERT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS);
    for (uint32_t w : works)
      EXPECT_EQ(runChunks(h, in, w, n == 128 ? 3 : 20), runChunks(one, in, w, 1))
          << n << " threads, " << w << " units";
    EXPECT_EQ(kl_handle_destroy(h), KL_STATUS_SUCCESS);
  }
  kl_handle_destroy(one);
}

// The increment is unsynchronised, so a counter may be given to one task only.
void countTask(void* a, uint32_t) { ++*static_cast<int*>(a); }

TEST(KernelThreadPool, DestroyFreesTasksThatNeverRan) {
  KernelThreadPool* pool = nullptr;
  ASSERT_EQ(threadPoolCreate(&pool, 3), KL_STATUS_SUCCESS);
  // Four tasks on three workers, so one worker holds two unrun tasks when the pool is destroyed.
  int counts[4] = {0, 0, 0, 0};
  for (int& c : counts) add_task(pool, countTask, &c);
  // Destroyed without a run: the workers quit and the four nodes are released (the leak
  // checker of the sanitizer leg sees it otherwise).
  EXPECT_EQ(threadPoolDestroy(pool), KL_STATUS_SUCCESS);
  for (int c : counts) EXPECT_EQ(c, 0);
}

}  // namespace

// The test executable is linked with --wrap=pthread_create: thread starts go through here,
// which can make the start after a given number fail and counts the workers still running.
namespace {
// A positive value counts down with each start and then stays at 0, where every further start is
// refused. With 5, five threads start and the sixth gets EAGAIN.
std::atomic<int> gStartsBeforeFailure{-1};  // -1: never fail
std::atomic<int> gRunning{0};

// Allocated on the heap because the new thread may read it after the wrapper has returned. The
// thread frees it, or the wrapper does if the start fails.
struct Start {
  void* (*routine)(void*);
  void* argument;
};

void* countedStart(void* p) {
  const Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  void* r = s.routine(s.argument);
  gRunning.fetch_sub(1);
  return r;
}
}  // namespace

// With --wrap the linker sends calls of pthread_create to the __wrap_ name and resolves the
// __real_ name to the library function. C linkage keeps both names unmangled so that they match.
extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern "C" int __wrap_pthread_create(pthread_t* t, const pthread_attr_t* attr,
                                     void* (*routine)(void*), void* argument) {
  if (gStartsBeforeFailure.load() == 0) return EAGAIN;
  if (gStartsBeforeFailure.load() > 0) gStartsBeforeFailure.fetch_sub(1);
  auto* s = new Start{routine, argument};
  // Counted before the thread exists; a worker that finished at once could otherwise take the
  // count below zero.
  gRunning.fetch_add(1);
  const int rc = __real_pthread_create(t, attr, countedStart, s);
  // countedStart did not run, so its two duties, lowering the count and freeing the record, fall
  // to this side.
  if (rc != 0) {
    gRunning.fetch_sub(1);
    delete s;
  }
  return rc;
}

// A pool that cannot start all its workers reports 11 after stopping the ones it started.
TEST(KernelHandle, WorkersThatCannotStartGiveStatus11) {
  // From the very first start failing (0) to only the last of the 128 failing (127).
  for (int started : {0, 1, 5, 127}) {
    gStartsBeforeFailure = started;
    KernelHandle* h = nullptr;
    ::testing::internal::CaptureStderr();
    const KernelStatus st = kl_handle_create(&h, 128);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Starts are allowed again before the checks, so the pool created below can get its workers.
    gStartsBeforeFailure = -1;
    EXPECT_EQ(st, KL_STATUS_ALLOC_FAILED) << started;
    EXPECT_EQ(h, nullptr) << started;
    // Holds only if the started workers have left their routine by the time kl_handle_create
    // returns.
    EXPECT_EQ(gRunning.load(), 0) << "workers left running after " << started;
    EXPECT_NE(err.find("ERROR: pthread_create failed."), std::string::npos) << err;
  }
  // Nothing is left behind that stops the next pool from working.
  KernelThreadPool* pool = nullptr;
  ASSERT_EQ(threadPoolCreate(&pool, 4), KL_STATUS_SUCCESS);
  int count = 0;
  add_task(pool, countTask, &count);
  threadPoolRun(pool);
  threadPoolWait(pool);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(threadPoolDestroy(pool), KL_STATUS_SUCCESS);
  EXPECT_EQ(gRunning.load(), 0);
}
