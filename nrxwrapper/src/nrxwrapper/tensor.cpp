/*
 * Keeps a tensor's descriptor and its memory block in step. The reshape methods check the new
 * shape against the size limit, write the descriptor and then grow the block through grow(). A
 * tensor without a block carries only a shape. The sharedMemory flag decides who deletes the
 * block, so the methods that replace the block update the flag with it.
 */
#include "nrxwrapper/tensor.h"

#include <cstdint>
#include <cstring>

#include "nrxwrapper/shape_guard.h"

namespace hpc::nrxwrapper {

namespace {

TensorDesc emptyDesc() {
  TensorDesc d;
  std::memset(&d, 0, sizeof d);
  d.dataType = KL_DATA_FLOAT32;
  return d;
}

// Refuses a shape above the size limit before the descriptor changes.
void guardShape(DataTypeCode type, std::initializer_list<int64_t> extents) {
  uint32_t size = kl_data_type_size(type);
  // A type of size 0 is counted as one byte per element, so the limit still bounds the element
  // count.
  requireCount(extents, size ? size : 1);
}

}  // namespace

Tensor::Tensor() : desc(emptyDesc()) {}

Tensor::Tensor(bool shared) : desc(emptyDesc()), sharedMemory(shared) {
  if (!shared) memory = new MemoryBlock();
}

Tensor::~Tensor() {
  if (!sharedMemory) delete memory;
}

void Tensor::grow() {
  if (!memory) return;
  // Checked again because setDesc() stores a descriptor unchecked, and allocate() may follow it
  // directly.
  if (desc.bytes > tensorByteLimit()) throwNrxError(KL_STATUS_BAD_PARAM);
  memory->allocate(desc.bytes);
}

void Tensor::reshape1D(uint32_t n) {
  guardShape(desc.dataType, {n});
  kl_tensor_desc_set_1d(desc.dataType, n, &desc);
  grow();
}

void Tensor::reshape2D(uint32_t w, uint32_t h) {
  guardShape(desc.dataType, {w, h});
  kl_tensor_desc_set_2d(desc.dataType, w, h, &desc);
  grow();
}

void Tensor::reshape3D(uint32_t w, uint32_t h, uint32_t c) {
  guardShape(desc.dataType, {w, h, c});
  kl_tensor_desc_set_3d(desc.dataType, w, h, c, &desc);
  grow();
}

void Tensor::reshape(uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  guardShape(desc.dataType, {w, h, c, n});
  kl_tensor_desc_set_4d(desc.dataType, w, h, c, n, &desc);
  grow();
}

void Tensor::reshapeDims(const uint32_t dims[4]) { reshape(dims[0], dims[1], dims[2], dims[3]); }

void Tensor::reshapeLike(const Tensor& other) {
  // Tested before the copy, so a refusal leaves the old descriptor in place.
  if (other.desc.bytes > tensorByteLimit()) throwNrxError(KL_STATUS_BAD_PARAM);
  if (&other != this) desc = other.desc;
  grow();
}

void Tensor::allocate() { grow(); }

void Tensor::setDesc(const TensorDesc& d) {
  if (&d != &desc) desc = d;
}

// Needs an attached block; the length comes from the descriptor, so the shape must be set first.
void Tensor::copyFrom(const void* source) { memory->copyFrom(source, desc.bytes); }

void Tensor::copyTo(void* destination) const { memory->copyTo(destination, desc.bytes); }

void Tensor::shareMemory(MemoryBlock* block, bool shared) {
  // Attaching the tensor's own block to itself (an in-place alias) leaves it as it is.
  if (block == memory) return;
  if (!sharedMemory && memory) delete memory;
  memory = block;
  sharedMemory = shared;
}

void Tensor::setData(void* data, uint32_t bytes, MemoryDeleter deleter) {
  if (reinterpret_cast<uintptr_t>(data) % 64 != 0) fatalError(__FILE__, __LINE__);
  // A borrowed block belongs to someone else, so it is left untouched and a new, owned block takes
  // the caller's memory. An owned block is wrapped in place.
  if (sharedMemory) {
    MemoryBlock* block = new MemoryBlock();
    block->wrap(data, bytes, deleter);
    memory = block;
    sharedMemory = false;
    return;
  }
  if (!memory) memory = new MemoryBlock();
  memory->wrap(data, bytes, deleter);
}

}  // namespace hpc::nrxwrapper
