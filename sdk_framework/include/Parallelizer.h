// A fixed pool of at most 16 workers that run the tasks of one job, each task named by its
// index. Tasks of a job with n tasks are handed out as n - 1, n - 2, ..., 0.
#ifndef IMGBASE_PARALLELIZER_H
#define IMGBASE_PARALLELIZER_H

#include <pthread.h>

namespace imgbase {

struct Parallelizer;

struct ParallelizerJob {
  void (*func)(int index, void* arg);
  void* arg;
  bool valid;
};

struct ParallelizerWorkerArg {
  Parallelizer* thiz;
  int id;
};

struct Parallelizer {
  static const int kMaxThreads = 16;

  int startResults[kMaxThreads];
  pthread_t handles[kMaxThreads];
  int pending;
  pthread_cond_t doneCond;
  pthread_mutex_t doneMutex;
  int threads;
  pthread_cond_t workCond;
  pthread_mutex_t workMutex;
  int workCount;
  bool quit;
  ParallelizerJob job;
  ParallelizerWorkerArg workerArgs[kMaxThreads];
};

// Starts a pool of min(threads, 16) workers; null for a count below 1 or when no worker
// could be started.
Parallelizer* parallelizerStart(int threads);
// Stops the workers, joins the ones that started, and frees the pool. Null is ignored.
void parallelizerStop(Parallelizer* pool);
// Runs tasks 0..count-1 of func and returns when all have finished. Without a pool the
// tasks run on the calling thread in the same order. Calls on one pool must not overlap.
void parallelizerRun(Parallelizer* pool, void (*func)(int index, void* arg), void* arg, int count);

void* parallelizerWorker(void* record);

}  // namespace imgbase

#endif
