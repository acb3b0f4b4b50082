/*
 * Holds the process-wide byte limits and checks shapes and scratch requests against them. A shape
 * goes through guardedCount(), which multiplies with overflow checks and reports failure as -1;
 * requireCount() turns that into the engine's error. The setters cap what they store, so a limit
 * can be lowered but not lifted above its constant.
 */
#include "nrxwrapper/shape_guard.h"

#include <atomic>

#include "ov/checked.h"
#include "nrxwrapper/memory.h"

namespace hpc::nrxwrapper {

namespace {
// Relaxed access is enough because each limit is read as a single number and guards no other data.
std::atomic<uint64_t> g_tensorByteLimit{kMaxTensorBytes};
std::atomic<uint64_t> g_scratchByteLimit{kMaxTensorBytes};
std::atomic<uint64_t> g_netByteLimit{kMaxNetBytes};

uint64_t capped(uint64_t bytes) { return bytes < kMaxTensorBytes ? bytes : kMaxTensorBytes; }
}  // namespace

uint64_t tensorByteLimit() { return g_tensorByteLimit.load(std::memory_order_relaxed); }
uint64_t scratchByteLimit() { return g_scratchByteLimit.load(std::memory_order_relaxed); }
uint64_t netByteLimit() { return g_netByteLimit.load(std::memory_order_relaxed); }

void setTensorByteLimit(uint64_t bytes) {
  const uint64_t tensor = capped(bytes);
  g_tensorByteLimit.store(tensor, std::memory_order_relaxed);
  // Dividing first avoids overflow in the product. A tensor limit of 1 MiB gives a net bound of
  // 256 MiB; from 2 MiB up it is 512 MiB.
  const uint64_t net = tensor > kMaxNetBytes / kNetBytesPerTensorLimit
                           ? kMaxNetBytes
                           : tensor * kNetBytesPerTensorLimit;
  g_netByteLimit.store(net, std::memory_order_relaxed);
}

void setScratchByteLimit(uint64_t bytes) {
  g_scratchByteLimit.store(capped(bytes), std::memory_order_relaxed);
}

void setNetByteLimit(uint64_t bytes) {
  g_netByteLimit.store(bytes < kMaxNetBytes ? bytes : kMaxNetBytes, std::memory_order_relaxed);
}

int64_t guardedCount(std::initializer_list<int64_t> extents, uint32_t elementBytes) {
  ov::CheckedSize count(1);
  for (int64_t e : extents) count.mul(e);
  if (!count.ok()) return -1;
  ov::CheckedSize bytes(count.value());
  bytes.mul(elementBytes);
  if (!bytes.ok() || static_cast<uint64_t>(bytes.value()) > tensorByteLimit()) return -1;
  return count.value();
}

uint32_t requireCount(std::initializer_list<int64_t> extents, uint32_t elementBytes) {
  const int64_t n = guardedCount(extents, elementBytes);
  if (n < 0) throwNrxError(KL_STATUS_BAD_PARAM);
  // With an element size of at least 1 the count is at most 2^30, so the cast loses nothing.
  return static_cast<uint32_t>(n);
}

void requireScratchBytes(uint64_t bytes) {
  if (bytes > scratchByteLimit()) throwNrxError(KL_STATUS_BAD_PARAM);
}

}  // namespace hpc::nrxwrapper
