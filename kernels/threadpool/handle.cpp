// Kernel handle and worker pool. Workers are started once per handle and sleep on their own
// condition between runs; a run wakes every worker, each empties its own task list, and the
// driver waits on the pool condition until the last one reports done.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kl/handle.h"

struct KernelTaskNode {
  KernelTaskFunction function;
  void* argument;
  KernelTaskNode* next;
};

// Three words: 12 bytes on the 32-bit target.
static_assert(sizeof(KernelTaskNode) == 3 * sizeof(void*), "task node layout");

namespace {

enum : int32_t { kStateGo = 0, kStateIdle = 1, kStateQuit = 2 };

}  // namespace

struct KernelThreadPool {
  int32_t threadCount;
  KernelTaskNode* tasks[KL_MAX_THREADS];
  int32_t nextThread;
  pthread_t threads[KL_MAX_THREADS];
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t pending;
  pthread_mutex_t threadMutex[KL_MAX_THREADS];
  pthread_cond_t threadCond[KL_MAX_THREADS];
  int32_t state[KL_MAX_THREADS];
};

namespace {

struct StartRecord {
  int32_t index;
  KernelThreadPool* pool;
};

// A threading primitive that fails once the pool runs leaves it in a state no caller can
// recover from (a lost wake-up would hang the driver forever): stop the process, and let the
// parent see a failure rather than a clean exit.
[[noreturn]] void fatal(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

inline void check(int rc, const char* text) {
  if (rc != 0) fatal(text);
}

void freeList(KernelTaskNode* node) {
  while (node) {
    KernelTaskNode* next = node->next;
    delete node;
    node = next;
  }
}

void* threadPoolWorker(void* arg) {
  auto* start = static_cast<StartRecord*>(arg);
  const int32_t i = start->index;
  KernelThreadPool* pool = start->pool;
  delete start;

  for (;;) {
    check(pthread_mutex_lock(&pool->threadMutex[i]), "ERROR: sl_mtx lock failed.");
    while (pool->state[i] != kStateGo) {
      if (pool->state[i] == kStateQuit) {
        check(pthread_mutex_unlock(&pool->threadMutex[i]), "ERROR: sl_mtx unlock failed.");
        return nullptr;
      }
      check(pthread_cond_wait(&pool->threadCond[i], &pool->threadMutex[i]),
            "ERROR: sl_cv wait failed.");
    }
    check(pthread_mutex_unlock(&pool->threadMutex[i]), "ERROR: sl_mtx unlock failed.");

    KernelTaskNode* node = pool->tasks[i];
    pool->tasks[i] = nullptr;
    while (node) {
      KernelTaskNode* next = node->next;
      node->function(node->argument, static_cast<uint32_t>(i));
      delete node;
      node = next;
    }

    // Back to idle before reporting done: once pending reaches 0 the driver may start the
    // next run, and that run's go must not be overwritten. Written under the worker's own
    // mutex, where every other access to the state happens.
    check(pthread_mutex_lock(&pool->threadMutex[i]), "ERROR: sl_mtx lock failed.");
    pool->state[i] = kStateIdle;
    check(pthread_mutex_unlock(&pool->threadMutex[i]), "ERROR: sl_mtx unlock failed.");

    check(pthread_mutex_lock(&pool->mutex), "ERROR: pt_mtx lock failed.");
    if (--pool->pending == 0)
      check(pthread_cond_signal(&pool->cond), "ERROR: pt_cv signal failed.");
    check(pthread_mutex_unlock(&pool->mutex), "ERROR: pt_mtx unlock failed.");
  }
}

// Stops and joins workers 0 .. started-1 and releases everything the pool holds. Used by
// destroy and by a create that failed part way.
void teardown(KernelThreadPool* pool, int32_t started, int32_t syncInitialised,
              bool poolSyncInitialised) {
  for (int32_t i = 0; i < started; ++i) {
    check(pthread_mutex_lock(&pool->threadMutex[i]), "ERROR: sl_mtxs lock failed.");
    pool->state[i] = kStateQuit;
    check(pthread_cond_signal(&pool->threadCond[i]), "ERROR: sl_cv signal failed.");
    check(pthread_mutex_unlock(&pool->threadMutex[i]), "ERROR: sl_mtxs unlock failed.");
  }
  for (int32_t i = 0; i < started; ++i)
    check(pthread_join(pool->threads[i], nullptr), "ERROR: pthread_join failed.");
  if (poolSyncInitialised) {
    check(pthread_mutex_destroy(&pool->mutex), "ERROR: pt_mtx destroy failed.");
    check(pthread_cond_destroy(&pool->cond), "ERROR: pt_cv destroy failed.");
  }
  for (int32_t i = 0; i < syncInitialised; ++i) {
    check(pthread_mutex_destroy(&pool->threadMutex[i]), "ERROR: sl_mtxs destroy failed.");
    check(pthread_cond_destroy(&pool->threadCond[i]), "ERROR: sl_cvs destroy failed.");
    freeList(pool->tasks[i]);
    pool->tasks[i] = nullptr;
  }
  delete pool;
}

// Creation failures are reported to the caller (status 11) after undoing what was started;
// the message still names the failing step.
KernelStatus createFailed(const char* text, KernelThreadPool* pool, int32_t started,
                          int32_t syncInitialised, bool poolSync) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  if (pool) teardown(pool, started, syncInitialised, poolSync);
  return KL_STATUS_ALLOC_FAILED;
}

}  // namespace

extern "C" {

KernelStatus threadPoolCreate(KernelThreadPool** out, int32_t n) {
  if (!out || n < 1 || n > KL_MAX_THREADS) return KL_STATUS_BAD_PARAM;
  auto* pool = new (std::nothrow) KernelThreadPool;
  if (!pool) return createFailed("ERROR: smtl_init allocation failed.", nullptr, 0, 0, false);
  pool->threadCount = n;
  for (int32_t i = 0; i < n; ++i) pool->tasks[i] = nullptr;
  pool->nextThread = 0;
  pool->pending = 0;
  if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
    delete pool;
    return createFailed("ERROR: pt_mtx init failed.", nullptr, 0, 0, false);
  }
  if (pthread_cond_init(&pool->cond, nullptr) != 0) {
    pthread_mutex_destroy(&pool->mutex);
    delete pool;
    return createFailed("ERROR: pt_cv init failed.", nullptr, 0, 0, false);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (pthread_mutex_init(&pool->threadMutex[i], nullptr) != 0)
      return createFailed("ERROR: sl_mtxs init failed.", pool, i, i, true);
    if (pthread_cond_init(&pool->threadCond[i], nullptr) != 0) {
      pthread_mutex_destroy(&pool->threadMutex[i]);
      return createFailed("ERROR: sl_cvs init failed.", pool, i, i, true);
    }
    pool->state[i] = kStateIdle;
    auto* start = new (std::nothrow) StartRecord{i, pool};
    if (!start) return createFailed("ERROR: stp allocation failed.", pool, i, i + 1, true);
    if (pthread_create(&pool->threads[i], nullptr, threadPoolWorker, start) != 0) {
      delete start;
      return createFailed("ERROR: pthread_create failed.", pool, i, i + 1, true);
    }
  }
  *out = pool;
  return KL_STATUS_SUCCESS;
}

KernelStatus threadPoolDestroy(KernelThreadPool* pool) {
  if (!pool) return KL_STATUS_BAD_PARAM;
  teardown(pool, pool->threadCount, pool->threadCount, true);
  return KL_STATUS_SUCCESS;
}

int32_t threadPoolSize(const KernelThreadPool* pool) { return pool->threadCount; }

KernelTaskNode* add_task(KernelThreadPool* pool, KernelTaskFunction function, void* argument) {
  auto* node = new (std::nothrow) KernelTaskNode;
  if (!node) fatal("ERROR: add_task allocation failed.");
  const int32_t t = pool->nextThread;
  node->function = function;
  node->argument = argument;
  node->next = pool->tasks[t];
  pool->tasks[t] = node;
  pool->nextThread = (t + 1 == pool->threadCount) ? 0 : t + 1;
  return node;
}

void threadPoolRun(KernelThreadPool* pool) {
  const int32_t n = pool->threadCount;
  pool->pending = n;
  for (int32_t i = 0; i < n; ++i) {
    check(pthread_mutex_lock(&pool->threadMutex[i]), "ERROR: sl_mtxs lock failed.");
    pool->state[i] = kStateGo;
    check(pthread_cond_signal(&pool->threadCond[i]), "ERROR: sl_cvs signal failed.");
    check(pthread_mutex_unlock(&pool->threadMutex[i]), "ERROR: sl_mtxs unlock failed.");
  }
}

void threadPoolWait(KernelThreadPool* pool) {
  pthread_mutex_lock(&pool->mutex);
  while (pool->pending > 0) pthread_cond_wait(&pool->cond, &pool->mutex);
  pool->nextThread = 0;
  pthread_mutex_unlock(&pool->mutex);
}

KernelStatus kl_handle_create(KernelHandle** out, int32_t threads) {
  // The pool has room for 128 workers; a larger count is refused rather than overrunning it.
  if (!out || threads < 1 || threads > KL_MAX_THREADS) return KL_STATUS_BAD_PARAM;
  auto* handle = new (std::nothrow) KernelHandle;
  if (!handle) return KL_STATUS_ALLOC_FAILED;
  handle->threadCount = threads;
  handle->pool = nullptr;
  if (threads > 1) {
    KernelStatus st = threadPoolCreate(&handle->pool, threads);
    if (st != KL_STATUS_SUCCESS) {
      delete handle;
      return st;
    }
  }
  *out = handle;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_handle_destroy(KernelHandle* handle) {
  if (!handle) return KL_STATUS_BAD_PARAM;
  if (handle->pool) threadPoolDestroy(handle->pool);
  delete handle;
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
