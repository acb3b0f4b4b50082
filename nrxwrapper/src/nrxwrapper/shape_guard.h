// Size limits for everything the engine shapes from outside input: counts and byte sizes are
// computed in 64 bits, no single tensor, weight array or scratch buffer may exceed 1 GiB, and
// no net may hold more than 512 MiB in blocks and workspace together, nor a model's parameters
// while it is built (weights, packed weights and the scratch of the convolution timing).
#ifndef NRXWRAPPER_SHAPE_GUARD_H
#define NRXWRAPPER_SHAPE_GUARD_H

#include <cstdint>
#include <initializer_list>

namespace hpc::nrxwrapper {

constexpr uint64_t kMaxTensorBytes = uint64_t(1) << 30;
// What one net may hold in blocks and workspace together, and a model's parameters while it is
// built: a phone's face-unlock service must be refused an oversized input long before the
// system's out-of-memory killer ends it.
constexpr uint64_t kMaxNetBytes = uint64_t(512) << 20;
// Lowering the tensor limit to b lowers the net bound to 256 b (at most kMaxNetBytes): room
// for a long chain of tensors at the lowered size and the kernels' scratch.
constexpr uint64_t kNetBytesPerTensorLimit = 256;

// The limits in force for tensors and weights, and for scratch requests: kMaxTensorBytes
// unless lowered. Only the fuzz targets lower them, so that legal but huge shapes do not stop
// them on memory or time; they are never raised above kMaxTensorBytes.
uint64_t tensorByteLimit();
uint64_t scratchByteLimit();
uint64_t netByteLimit();
// Also sets the net bound (kNetBytesPerTensorLimit times the tensor limit, capped).
void setTensorByteLimit(uint64_t bytes);
void setScratchByteLimit(uint64_t bytes);
// The net bound alone (capped at kMaxNetBytes), after the tensor limit: for tests of the bound
// with tensors that fit one by one.
void setNetByteLimit(uint64_t bytes);

// Product of the extents, or -1 when it (times elementBytes) would exceed tensorByteLimit() or a
// value is negative.
int64_t guardedCount(std::initializer_list<int64_t> extents, uint32_t elementBytes = 4);

// As guardedCount, but throws the engine's error (nrx error code 7) instead of returning -1.
uint32_t requireCount(std::initializer_list<int64_t> extents, uint32_t elementBytes = 4);

// Throws the engine's error (7) when a scratch request exceeds scratchByteLimit().
void requireScratchBytes(uint64_t bytes);

}  // namespace hpc::nrxwrapper

#endif
