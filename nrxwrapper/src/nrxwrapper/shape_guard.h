// Size limits for everything the engine shapes from outside input: counts and byte sizes are
// computed in 64 bits and no single tensor, weight array or scratch buffer may exceed 1 GiB.
#ifndef NRXWRAPPER_SHAPE_GUARD_H
#define NRXWRAPPER_SHAPE_GUARD_H

#include <cstdint>
#include <initializer_list>

namespace hpc::nrxwrapper {

constexpr uint64_t kMaxTensorBytes = uint64_t(1) << 30;

// The limits in force for tensors and weights, and for scratch requests: kMaxTensorBytes
// unless lowered. Only the fuzz targets lower them, so that legal but huge shapes do not stop
// them on memory or time; they are never raised above kMaxTensorBytes.
uint64_t tensorByteLimit();
uint64_t scratchByteLimit();
void setTensorByteLimit(uint64_t bytes);
void setScratchByteLimit(uint64_t bytes);

// Product of the extents, or -1 when it (times elementBytes) would exceed tensorByteLimit() or a
// value is negative.
int64_t guardedCount(std::initializer_list<int64_t> extents, uint32_t elementBytes = 4);

// As guardedCount, but throws the engine's error (nrx error code 7) instead of returning -1.
uint32_t requireCount(std::initializer_list<int64_t> extents, uint32_t elementBytes = 4);

// Throws the engine's error (7) when a scratch request exceeds scratchByteLimit().
void requireScratchBytes(uint64_t bytes);

}  // namespace hpc::nrxwrapper

#endif
