// Engine memory: grow-only 64-byte aligned blocks, the version text and the engine's two kinds
// of hard failure.
#ifndef NRXWRAPPER_MEMORY_H
#define NRXWRAPPER_MEMORY_H

#include <cstdint>

#include "kl/tensor.h"

namespace hpc::nrxwrapper {

// "6.7.1.Jun  8 2018.19:01:30"
const char* getVersion();

// Programming errors of the core: writes "NRXWrapper err: [<version> :<file> +<line>]" to
// standard error and ends the process with status 255.
[[noreturn]] void fatalError(const char* file, int line);

// Throws std::runtime_error "[<version>] Allocate memory failed. bytes: <n>\n".
[[noreturn]] void throwAllocationFailed(uint64_t bytes);

// Throws std::runtime_error "[<version>] nrx error code: <status>\n".
[[noreturn]] void throwNrxError(int32_t status);

// Turns a non-zero operator status into the engine's exception.
inline void checkStatus(KernelStatus status) {
  if (status != KL_STATUS_SUCCESS) throwNrxError(static_cast<int32_t>(status));
}

// Releases a block's data.
using MemoryDeleter = void (*)(void*);

// The default deleter: the operator library's aligned free.
void alignedFreeDeleter(void* p);

class MemoryBlock {
 public:
  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Frees the data through the deleter; the deleter stays.
  void reset();
  void copyFrom(const void* source, uint32_t bytes);
  void copyTo(void* destination, uint32_t bytes) const;
  // Grows to at least n bytes (never shrinks, never copies; a grown block holds zeros). Growing
  // a block that wraps caller memory is a programming error; running out of memory throws and
  // leaves the block empty.
  void allocate(uint32_t n);
  void zero();
  void zeroBytes(uint32_t n);
  // Releases the old data, then adopts caller memory.
  void wrap(void* data, uint32_t bytes, MemoryDeleter deleter);

  void* data = nullptr;
  MemoryDeleter deleter = &alignedFreeDeleter;
  uint32_t bytes = 0;
};

// A bound on what blocks may hold together. While a budget is open on a thread, every block
// that grows on that thread counts its growth against it, and growth past the bound is refused
// (the engine's allocation error, nothing freed or allocated). Budgets nest; the innermost
// one counts.
class MemoryBudget {
 public:
  MemoryBudget(uint64_t held, uint64_t limit);
  ~MemoryBudget();
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Throws before a block of `from` bytes grows to `to` when the bound would be passed.
  static void charge(uint64_t from, uint64_t to);

 private:
  MemoryBudget* outer_;
  uint64_t held_;
  uint64_t limit_;
};

// Natural layout: three words on the 32-bit target.
static_assert(sizeof(void*) != 4 || sizeof(MemoryBlock) == 12, "MemoryBlock is 12 bytes");
static_assert(sizeof(void*) != 8 || sizeof(MemoryBlock) == 24, "MemoryBlock is 24 bytes");

}  // namespace hpc::nrxwrapper

#endif
