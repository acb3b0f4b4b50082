// Helpers shared by the layer types: operator status to exception, tensor descriptors built
// on the spot from current dims, axis mapping, token blocks and owned operator descriptors.
#ifndef NRXWRAPPER_LAYER_HELPERS_H
#define NRXWRAPPER_LAYER_HELPERS_H

#include <cstdint>
#include <string>

#include "kl/tensor.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/shape_guard.h"
#include "nrxwrapper/tensor.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

// A 4-D descriptor (innermost first); throws the engine's error on a refused shape.
TensorDesc makeDesc4d(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c, uint32_t n);
TensorDesc makeDesc2d(DataTypeCode dataType, uint32_t w, uint32_t h);
TensorDesc makeDesc1d(DataTypeCode dataType, uint32_t n);
// A 4-D descriptor from a tensor's dims 0..3 and data type.
TensorDesc desc4dOf(const Tensor& t);

// Description axis (0 = n, 1 = c, 2 = h, 3 = w; negative counts from the end, -1 = w) to the
// engine's innermost-first dim (3 - axis). Throws the engine's error (7) outside -4..3.
uint32_t engineAxis(int32_t descriptionAxis);

// The nested block under key, or an empty tree when there is none.
TokenTree tokenBlock(const TokenTree& tree, const char* key);

// The engine's error (7) unless cond holds: for refusals of outside input in calculate/init.
inline void require(bool cond) {
  if (!cond) throwNrxError(KL_STATUS_BAD_PARAM);
}

// Owns an operator descriptor made by a kl_*_desc_create call and frees it with the matching
// destroy call. A failed creation throws the engine's error.
template <typename T, KernelStatus (*Create)(T**), KernelStatus (*Destroy)(T*)>
class KernelDescriptor {
 public:
  KernelDescriptor() { checkStatus(Create(&desc_)); }
  ~KernelDescriptor() {
    if (desc_) Destroy(desc_);
  }
  KernelDescriptor(const KernelDescriptor&) = delete;
  KernelDescriptor& operator=(const KernelDescriptor&) = delete;
  T* get() const { return desc_; }
  operator T*() const { return desc_; }

 private:
  T* desc_ = nullptr;
};

}  // namespace hpc::nrxwrapper

#endif
