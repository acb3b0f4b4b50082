#include "Parallelizer.h"

#include "CImageRef.h"

#include <cstdlib>
#include <new>

namespace imgbase {

void* parallelizerWorker(void* record) {
  ParallelizerWorkerArg* a = static_cast<ParallelizerWorkerArg*>(record);
  Parallelizer* thiz = a->thiz;
  IMGFW_ASSERT(a->id < thiz->threads, "id < thiz->threads");
  for (;;) {
    pthread_mutex_lock(&thiz->workMutex);
    while (thiz->workCount == 0 && !thiz->quit)
      pthread_cond_wait(&thiz->workCond, &thiz->workMutex);
    if (thiz->quit) {
      pthread_mutex_unlock(&thiz->workMutex);
      return nullptr;
    }
    const int index = --thiz->workCount;
    // The job is read under the same lock that published it.
    const ParallelizerJob job = thiz->job;
    pthread_mutex_unlock(&thiz->workMutex);
    IMGFW_ASSERT(job.valid, "thiz->job.valid");
    if (job.func != nullptr) job.func(index, job.arg);
    pthread_mutex_lock(&thiz->doneMutex);
    if (--thiz->pending == 0) pthread_cond_signal(&thiz->doneCond);
    pthread_mutex_unlock(&thiz->doneMutex);
  }
}

Parallelizer* parallelizerStart(int threads) {
  if (threads < 1) return nullptr;
  Parallelizer* p = new (std::nothrow) Parallelizer;
  if (p == nullptr) return nullptr;
  p->threads = threads < Parallelizer::kMaxThreads ? threads : Parallelizer::kMaxThreads;
  p->job = ParallelizerJob{nullptr, nullptr, false};
  p->quit = false;
  p->pending = 0;
  pthread_mutex_init(&p->doneMutex, nullptr);
  pthread_mutex_init(&p->workMutex, nullptr);
  pthread_cond_init(&p->workCond, nullptr);
  pthread_cond_init(&p->doneCond, nullptr);
  p->workCount = 0;
  int started = 0;
  for (int i = 0; i < Parallelizer::kMaxThreads; ++i) p->startResults[i] = -1;
  for (int i = 0; i < p->threads; ++i) {
    p->workerArgs[i] = ParallelizerWorkerArg{p, i};
    p->startResults[i] =
        pthread_create(&p->handles[i], nullptr, parallelizerWorker, &p->workerArgs[i]);
    if (p->startResults[i] == 0) ++started;
  }
  if (started == 0) {
    parallelizerStop(p);
    return nullptr;
  }
  return p;
}

void parallelizerStop(Parallelizer* p) {
  if (p == nullptr) return;
  pthread_mutex_lock(&p->workMutex);
  p->quit = true;
  pthread_cond_broadcast(&p->workCond);
  pthread_mutex_unlock(&p->workMutex);
  for (int i = 0; i < p->threads; ++i)
    if (p->startResults[i] == 0) pthread_join(p->handles[i], nullptr);
  pthread_mutex_destroy(&p->doneMutex);
  pthread_mutex_destroy(&p->workMutex);
  pthread_cond_destroy(&p->workCond);
  pthread_cond_destroy(&p->doneCond);
  delete p;
}

void parallelizerRun(Parallelizer* p, void (*func)(int, void*), void* arg, int count) {
  if (func == nullptr || count < 1) return;
  if (p == nullptr) {
    for (int i = count - 1; i >= 0; --i) func(i, arg);
    return;
  }
  pthread_mutex_lock(&p->doneMutex);
  p->pending = count;
  pthread_mutex_unlock(&p->doneMutex);
  pthread_mutex_lock(&p->workMutex);
  p->job = ParallelizerJob{func, arg, true};
  p->workCount = count;
  pthread_cond_broadcast(&p->workCond);
  pthread_mutex_unlock(&p->workMutex);
  pthread_mutex_lock(&p->doneMutex);
  while (p->pending > 0) pthread_cond_wait(&p->doneCond, &p->doneMutex);
  pthread_mutex_unlock(&p->doneMutex);
  pthread_mutex_lock(&p->workMutex);
  p->job.valid = false;
  pthread_mutex_unlock(&p->workMutex);
}

}  // namespace imgbase
