/*
 * Allocates, adopts and frees memory blocks and keeps two separate accounts of them: process-wide
 * atomic counters of live and peak bytes, and a per-thread chain of budgets that can refuse growth
 * by exception. The counters follow only memory whose deleter is the aligned free, so the deleter
 * decides both how a block is released and whether it is counted. allocate ties the accounts
 * together: it charges the budget first, then swaps the buffer and updates the counters.
 */
#include "nrxwrapper/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hpc::nrxwrapper {

const char* getVersion() { return "6.7.1.Jun  8 2018.19:01:30"; }

// Ends the process with status 255, so no caller can recover; the throwing functions below can be
// caught.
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

void throwOverBound(uint64_t limit, uint64_t asked, uint64_t bytes) {
  std::fprintf(
      stderr, "[%s] a net may hold %llu bytes of blocks and workspace; %llu are asked for.\n",
      getVersion(), static_cast<unsigned long long>(limit), static_cast<unsigned long long>(asked));
  throwAllocationFailed(bytes);
}

void throwNrxError(int32_t status) {
  char text[256];
  std::snprintf(text, sizeof text, "[%s] nrx error code: %d\n", getVersion(), status);
  throw std::runtime_error(text);
}

void alignedFreeDeleter(void* p) { alignedFree(p); }

namespace {
// The innermost budget of this thread, null when none is active; charges made on other threads do
// not reach it.
thread_local MemoryBudget* t_budget = nullptr;
std::atomic<uint64_t> g_liveBytes{0};
std::atomic<uint64_t> g_peakBytes{0};

void countAllocated(uint64_t n) {
  // fetch_add returns the total before the addition, so n is added once more.
  const uint64_t live = g_liveBytes.fetch_add(n, std::memory_order_relaxed) + n;
  uint64_t peak = g_peakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

// Data about to be released through `deleter`: counted when it came from the aligned allocator.
void countReleased(const void* data, MemoryDeleter deleter, uint64_t n) {
  if (data && deleter == &alignedFreeDeleter) g_liveBytes.fetch_sub(n, std::memory_order_relaxed);
}
}  // namespace

uint64_t MemoryBlock::liveBytes() { return g_liveBytes.load(std::memory_order_relaxed); }
uint64_t MemoryBlock::peakBytes() { return g_peakBytes.load(std::memory_order_relaxed); }
void MemoryBlock::resetPeakBytes() { g_peakBytes.store(liveBytes(), std::memory_order_relaxed); }

// Budgets nest through outer_, so they must be destroyed in reverse order and on the thread that
// made them.
MemoryBudget::MemoryBudget(uint64_t held, uint64_t limit)
    : outer_(t_budget), held_(held), limit_(limit) {
  t_budget = this;
}

MemoryBudget::~MemoryBudget() { t_budget = outer_; }

void MemoryBudget::charge(uint64_t from, uint64_t to) {
  MemoryBudget* b = t_budget;
  if (!b || to <= from) return;
  // Replaces the block's old size by its new one: with 100 held, growth from 40 to 60 gives 60 +
  // 60 = 120. The total is stored only after the limit test, so a refused charge changes nothing.
  const uint64_t held = (b->held_ > from ? b->held_ - from : 0) + to;
  if (held > b->limit_) throwOverBound(b->limit_, held, to);
  b->held_ = held;
}

void MemoryBudget::release(uint64_t bytes) {
  MemoryBudget* b = t_budget;
  if (b) b->held_ = b->held_ > bytes ? b->held_ - bytes : 0;
}

// Tests whether the bytes would fit, without charging them.
void MemoryBudget::require(uint64_t bytes) {
  const MemoryBudget* b = t_budget;
  if (!b) return;
  // Compared without a sum that could wrap: sizes from outside input may be near 2^64.
  if (b->held_ > b->limit_ || bytes > b->limit_ - b->held_) {
    const uint64_t asked = bytes > UINT64_MAX - b->held_ ? UINT64_MAX : b->held_ + bytes;
    throwOverBound(b->limit_, asked, bytes);
  }
}

// Remembers the held total and puts it back on destruction, so charges made in between do not
// last. The budget must outlive this object.
MemoryBudget::Scratch::Scratch() : budget_(t_budget), held_(budget_ ? budget_->held_ : 0) {}

MemoryBudget::Scratch::~Scratch() {
  if (budget_) budget_->held_ = held_;
}

MemoryBlock::~MemoryBlock() {
  countReleased(data, deleter, bytes);
  if (data && deleter) deleter(data);
}

void MemoryBlock::reset() {
  if (data && deleter == &alignedFreeDeleter) MemoryBudget::release(bytes);
  countReleased(data, deleter, bytes);
  if (data && deleter) deleter(data);
  // The deleter is kept, so a block with the aligned free can be allocated again after a reset.
  data = nullptr;
  bytes = 0;
}

void MemoryBlock::copyFrom(const void* source, uint32_t n) {
  // The caller must have made the block at least n bytes long; the test avoids passing null
  // pointers to memcpy for an empty copy.
  if (n) std::memcpy(data, source, n);
}

void MemoryBlock::copyTo(void* destination, uint32_t n) const {
  if (n) std::memcpy(destination, data, n);
}

void MemoryBlock::allocate(uint32_t n) {
  // Blocks only grow: a request that already fits keeps the buffer, its contents and its recorded
  // size.
  if (bytes >= n) return;
  // Caller memory has a deleter of its own and cannot be regrown here.
  if (deleter != &alignedFreeDeleter) fatalError(__FILE__, __LINE__);
  // Charged before the old buffer goes, so a refusal leaves the block intact.
  MemoryBudget::charge(bytes, n);
  // Free first, so a block never holds two buffers at once; contents are not kept.
  countReleased(data, deleter, bytes);
  if (data) alignedFree(data);
  // Emptied before the new allocation, so that a throw below leaves no dangling pointer for the
  // destructor to free again.
  data = nullptr;
  bytes = 0;
  void* p = nullptr;
  if (!alignedAlloc(&p, n) || !p) throwAllocationFailed(n);
  countAllocated(n);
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
  countReleased(data, deleter, bytes);
  // The old buffer is released before the new one is taken over, so newData must not point into
  // memory that this deleter frees.
  if (data && deleter) deleter(data);
  // Adopted memory that the aligned free will release counts from here on.
  if (newData && newDeleter == &alignedFreeDeleter) countAllocated(newBytes);
  data = newData;
  bytes = newBytes;
  deleter = newDeleter;
}

}  // namespace hpc::nrxwrapper
