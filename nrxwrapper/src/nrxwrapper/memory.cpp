#include "nrxwrapper/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hpc::nrxwrapper {

const char* getVersion() { return "6.7.1.Jun  8 2018.19:01:30"; }

void fatalError(const char* file, int line) {
  std::fprintf(stderr, "NRXWrapper err: [%s :%s +%d]\n", getVersion(), file, line);
  std::fflush(stderr);
  std::exit(255);
}

void throwAllocationFailed(uint64_t bytes) {
  char text[256];
  std::snprintf(text, sizeof text, "[%s] Allocate memory failed. bytes: %llu\n", getVersion(),
                static_cast<unsigned long long>(bytes));
  throw std::runtime_error(text);
}

void throwNrxError(int32_t status) {
  char text[256];
  std::snprintf(text, sizeof text, "[%s] nrx error code: %d\n", getVersion(), status);
  throw std::runtime_error(text);
}

void alignedFreeDeleter(void* p) { alignedFree(p); }

namespace {
thread_local MemoryBudget* t_budget = nullptr;
}  // namespace

MemoryBudget::MemoryBudget(uint64_t held, uint64_t limit)
    : outer_(t_budget), held_(held), limit_(limit) {
  t_budget = this;
}

MemoryBudget::~MemoryBudget() { t_budget = outer_; }

void MemoryBudget::charge(uint64_t from, uint64_t to) {
  MemoryBudget* b = t_budget;
  if (!b || to <= from) return;
  const uint64_t held = (b->held_ > from ? b->held_ - from : 0) + to;
  if (held > b->limit_) {
    std::fprintf(stderr,
                 "[%s] a net may hold %llu bytes of blocks and workspace; %llu are asked for.\n",
                 getVersion(), static_cast<unsigned long long>(b->limit_),
                 static_cast<unsigned long long>(held));
    throwAllocationFailed(to);
  }
  b->held_ = held;
}

MemoryBlock::~MemoryBlock() {
  if (data && deleter) deleter(data);
}

void MemoryBlock::reset() {
  if (data && deleter) deleter(data);
  data = nullptr;
  bytes = 0;
}

void MemoryBlock::copyFrom(const void* source, uint32_t n) {
  if (n) std::memcpy(data, source, n);
}

void MemoryBlock::copyTo(void* destination, uint32_t n) const {
  if (n) std::memcpy(destination, data, n);
}

void MemoryBlock::allocate(uint32_t n) {
  if (bytes >= n) return;
  // Caller memory has a deleter of its own and cannot be regrown here.
  if (deleter != &alignedFreeDeleter) fatalError(__FILE__, __LINE__);
  MemoryBudget::charge(bytes, n);
  // Free first, so a block never holds two buffers at once; contents are not kept.
  if (data) alignedFree(data);
  data = nullptr;
  bytes = 0;
  void* p = nullptr;
  if (!alignedAlloc(&p, n) || !p) throwAllocationFailed(n);
  // Defined contents: a top that its layer leaves unwritten reads zeros, not old heap bytes.
  std::memset(p, 0, n);
  data = p;
  bytes = n;
}

void MemoryBlock::zero() {
  if (data && bytes) std::memset(data, 0, bytes);
}

void MemoryBlock::zeroBytes(uint32_t n) {
  if (data && n) std::memset(data, 0, n);
}

void MemoryBlock::wrap(void* newData, uint32_t newBytes, MemoryDeleter newDeleter) {
  if (data && deleter) deleter(data);
  data = newData;
  bytes = newBytes;
  deleter = newDeleter;
}

}  // namespace hpc::nrxwrapper
