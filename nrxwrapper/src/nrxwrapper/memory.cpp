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
  // Free first, so a block never holds two buffers at once; contents are not kept.
  if (data) alignedFree(data);
  data = nullptr;
  bytes = 0;
  void* p = nullptr;
  if (!alignedAlloc(&p, n) || !p) throwAllocationFailed(n);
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
