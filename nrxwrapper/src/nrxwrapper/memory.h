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

// Writes what the memory bound allows and what was asked for to standard error, then throws
// the allocation error for `bytes`.
[[noreturn]] void throwOverBound(uint64_t limit, uint64_t asked, uint64_t bytes);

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

  // Frees the data through the deleter; the deleter stays. Memory of the aligned allocator is
  // given back to the open budget (see MemoryBudget).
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

  // Bytes that blocks hold from the aligned allocator in the whole process now, and the most
  // they held since the last resetPeakBytes: what the memory bounds are checked against.
  static uint64_t liveBytes();
  static uint64_t peakBytes();
  static void resetPeakBytes();

  void* data = nullptr;
  MemoryDeleter deleter = &alignedFreeDeleter;
  uint32_t bytes = 0;
};

// A bound on what blocks may hold together. While a budget is open on a thread, every block
// that grows on that thread counts its growth against it, and growth past the bound is refused
// (the engine's allocation error, nothing freed or allocated); a block that is reset gives its
// bytes back. Budgets nest; the innermost one counts.
class MemoryBudget {
 public:
  MemoryBudget(uint64_t held, uint64_t limit);
  ~MemoryBudget();
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Throws before a block of `from` bytes grows to `to` when the bound would be passed.
  static void charge(uint64_t from, uint64_t to);
  // Gives back what a block held when it is reset.
  static void release(uint64_t bytes);
  // Throws when blocks of `bytes` more, made together, would pass the bound; charges nothing.
  // For a set of blocks that is refused as a whole before the first of them is made.
  static void require(uint64_t bytes);
  uint64_t held() const { return held_; }

  // Growth inside a scratch scope counts against the innermost budget and is given back when
  // the scope ends: for temporary blocks, which must be freed before it ends (declare them
  // after it).
  class Scratch {
   public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

   private:
    MemoryBudget* budget_;
    uint64_t held_;
  };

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
