// A named blob: a shape descriptor of the operator library and a (possibly shared) block.
#ifndef NRXWRAPPER_TENSOR_H
#define NRXWRAPPER_TENSOR_H

#include <cstdint>
#include <string>

#include "kl/tensor.h"
#include "nrxwrapper/memory.h"

namespace hpc::nrxwrapper {

class Tensor {
 public:
  // No block, shared, data type 101.
  Tensor();
  // With shared false the tensor creates and owns an empty block.
  explicit Tensor(bool shared);
  ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  // Each reshape sets the descriptor (keeping the data type) and grows the block, if any.
  // A shape above the engine's size limit throws the engine's error (code 7) and leaves the
  // tensor as it was.
  void reshape1D(uint32_t n);
  void reshape2D(uint32_t w, uint32_t h);
  void reshape3D(uint32_t w, uint32_t h, uint32_t c);
  void reshape(uint32_t w, uint32_t h, uint32_t c, uint32_t n);
  void reshapeDims(const uint32_t dims[4]);
  // Copies the other descriptor whole (data type included).
  void reshapeLike(const Tensor& other);
  // Grows the block to the descriptor's byte size.
  void allocate();
  // Copies a descriptor; memory untouched.
  void setDesc(const TensorDesc& d);
  void copyFrom(const void* source);
  void copyTo(void* destination) const;
  // Frees an owned block, then points at the given one.
  void shareMemory(MemoryBlock* block, bool shared);
  // Uses caller memory (64-byte aligned, else a programming error) as the tensor's data.
  void setData(void* data, uint32_t bytes, MemoryDeleter deleter);

  // The block's data, or null without a block or for an empty tensor: a block keeps what an
  // earlier, larger shape gave it, and an empty tensor must read the same on a fresh net as on
  // one that ran before.
  void* data() const { return memory && desc.bytes != 0 ? memory->data : nullptr; }
  float* floatData() const { return static_cast<float*>(data()); }
  // Dims 0..3 (w, h, c, n).
  uint32_t w() const { return desc.dims[0]; }
  uint32_t h() const { return desc.dims[1]; }
  uint32_t c() const { return desc.dims[2]; }
  uint32_t n() const { return desc.dims[3]; }

  MemoryBlock* memory = nullptr;
  TensorDesc desc;
  std::string name;
  bool sharedMemory = true;
  bool shapeChanged = false;

 private:
  void grow();
};

}  // namespace hpc::nrxwrapper

#endif
