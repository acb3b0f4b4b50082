#include "CImageRef.h"

#include <cstdlib>

namespace imgbase {

uint8_t* allocImageBuffer(uint32_t size) {
  if (size > UINT32_MAX - 16u) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 16u));
  if (block == nullptr) return nullptr;
  // First multiple of 16 strictly above the block start; the distance (1..16) sits below it.
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t aligned = (start + 16u) & ~static_cast<uintptr_t>(15u);
  uint8_t* p = block + (aligned - start);
  p[-1] = static_cast<uint8_t>(aligned - start);
  return p;
}

void freeImageBuffer(uint8_t* p) {
  if (p == nullptr) return;
  std::free(p - p[-1]);
}

}  // namespace imgbase
