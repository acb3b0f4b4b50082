/* Operator library: the kernel handle and its worker pool.
 *
 * A handle carries the thread count the library may use and, for a count above 1, a pool of
 * exactly that many worker threads, each with its own task list. One thread drives a pool at a
 * time: it posts tasks with add_task while the workers are idle, starts them with
 * threadPoolRun and blocks in threadPoolWait until every worker has finished. */
#ifndef KL_HANDLE_H
#define KL_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KL_MAX_THREADS 128

typedef struct KernelThreadPool KernelThreadPool;
typedef struct KernelTaskNode KernelTaskNode;

/* A task receives its argument and the index (0 .. size-1) of the worker that runs it. */
typedef void (*KernelTaskFunction)(void* argument, uint32_t threadIndex);

typedef struct KernelHandle {
  int32_t threadCount;    /* 1 .. KL_MAX_THREADS */
  KernelThreadPool* pool; /* null when threadCount is 1 */
} KernelHandle;

#ifdef __cplusplus
/* Kernels read the count as the first word and the pool pointer right after it. */
static_assert(offsetof(KernelHandle, pool) == (sizeof(void*) > 4 ? 8 : 4) &&
                  sizeof(KernelHandle) == 2 * sizeof(void*),
              "KernelHandle layout");
#endif

/* 7 for a null out or a count outside 1 .. 128; 11 when the handle or its pool cannot be
 * created (nothing is left behind); else 0 and the handle in *out. */
KernelStatus kl_handle_create(KernelHandle** out, int32_t threads);
/* 7 for null; stops and joins the workers, frees the handle; 0. */
KernelStatus kl_handle_destroy(KernelHandle* handle);

/* Starts n workers (1 .. 128). 7 for a null out or a bad count, 11 when memory or a thread
 * cannot be had (workers already started are stopped); else 0 and the pool in *out. */
KernelStatus threadPoolCreate(KernelThreadPool** out, int32_t n);
/* Tells every worker to quit, joins them in index order, frees unrun tasks and the pool.
 * 7 for null, else 0. */
KernelStatus threadPoolDestroy(KernelThreadPool* pool);
/* Number of workers. */
int32_t threadPoolSize(const KernelThreadPool* pool);
/* Pushes a task on the front of the list of the next worker in round-robin order (worker 0
 * after creation and after every wait), so the k-th task posted between two waits runs on
 * worker k mod n, and a worker runs its tasks last-posted first. The argument is not copied:
 * it must stay valid until threadPoolWait returns. Takes no lock: post only while idle. */
KernelTaskNode* add_task(KernelThreadPool* pool, KernelTaskFunction function, void* argument);
/* Wakes every worker to run its list; returns at once. */
void threadPoolRun(KernelThreadPool* pool);
/* Blocks until every worker has finished the current run; resets posting to worker 0. */
void threadPoolWait(KernelThreadPool* pool);

/* Chunk k of W work units split over n contiguous chunks: the first W mod n chunks get one
 * unit more than the others. */
static inline void kl_chunk_range(uint32_t work, uint32_t n, uint32_t k, uint32_t* begin,
                                  uint32_t* end) {
  uint32_t q = work / n, r = work % n;
  uint32_t b = k * q + (k < r ? k : r);
  *begin = b;
  *end = b + q + (k < r ? 1u : 0u);
}

#ifdef __cplusplus
}
#endif

#endif /* KL_HANDLE_H */
