// Helpers shared by the operator files of this folder (not part of the public interface).
#ifndef KL_OPLIB_OP_UTIL_H
#define KL_OPLIB_OP_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "kl/tensor.h"

namespace kl::detail {

// True when a descriptor describes what its setters would write: rank 1 .. 6, count the
// product of the extents, dense strides. Forwards index data through dims and strides, so a
// record that disagrees with itself could send them outside the caller's buffer.
inline bool descConsistent(const TensorDesc* d) {
  if (!d || d->rank < 1 || d->rank > KL_MAX_RANK) return false;
  // 32-bit products, refused at the first that overflows (64-bit ones are long sequences on
  // 32-bit ARM, and every forward checks its descriptors).
  uint32_t count = 1;
  for (uint32_t i = 0; i < d->rank; ++i) {
    if (d->strides[i] != count || __builtin_mul_overflow(count, d->dims[i], &count)) return false;
  }
  return count == d->count;
}

inline bool isFloatType(DataTypeCode t) {
  return t == KL_DATA_FLOAT64 || t == KL_DATA_FLOAT32 || t == KL_DATA_FLOAT16;
}

// The four innermost extents (1 beyond the rank).
inline uint32_t dim4(const TensorDesc* d, uint32_t i) { return i < d->rank ? d->dims[i] : 1u; }

// True when four extents describe at most UINT32_MAX elements, the most a descriptor holds.
inline bool countFits(uint64_t w, uint64_t h, uint64_t c, uint64_t n) {
  uint64_t p = w;
  return !__builtin_mul_overflow(p, h, &p) && !__builtin_mul_overflow(p, c, &p) &&
         !__builtin_mul_overflow(p, n, &p) && p <= UINT32_MAX;
}

// y = alpha * x + beta * y over n floats; beta 0 writes alpha * x without reading y. The
// product is rounded before the add (the build never fuses).
inline void axpby(size_t n, float alpha, const float* x, float beta, float* y) {
  if (beta == 0.0f) {
    for (size_t i = 0; i < n; ++i) y[i] = alpha * x[i];
  } else {
    for (size_t i = 0; i < n; ++i) y[i] = alpha * x[i] + beta * y[i];
  }
}

// Blocks whose blend is the identity are plain byte copies.
inline bool isPlainCopy(float alpha, float beta) { return alpha == 1.0f && beta == 0.0f; }

// Same rank and the same extent on every axis.
inline bool sameExtents(const TensorDesc* a, const TensorDesc* b) {
  if (a->rank != b->rank || a->rank > KL_MAX_RANK) return false;
  for (uint32_t i = 0; i < a->rank; ++i)
    if (a->dims[i] != b->dims[i]) return false;
  return true;
}

// The body of every kl_*_desc_create: a new record equal to init, or KL_STATUS_ALLOC_FAILED;
// nullStatus is what a null out pointer gives.
template <typename Desc>
KernelStatus createDesc(Desc** out, const Desc& init,
                        KernelStatus nullStatus = KL_STATUS_BAD_PARAM) {
  if (!out) return nullStatus;
  auto* d = new (std::nothrow) Desc(init);
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *out = d;
  return KL_STATUS_SUCCESS;
}

// The body of every kl_*_desc_destroy; nullStatus is what a null record gives.
template <typename Desc>
KernelStatus destroyDesc(Desc* desc, KernelStatus nullStatus = KL_STATUS_BAD_PARAM) {
  if (!desc) return nullStatus;
  delete desc;
  return KL_STATUS_SUCCESS;
}

}  // namespace kl::detail

#endif  // KL_OPLIB_OP_UTIL_H
