// Work buffers of the geometry kernels. The kernels return nothing, yet one whose work buffer
// cannot be allocated has written nothing, and its entry point must not report that as done.
// Such a kernel takes each buffer it cannot do without through workAlloc, which marks this
// thread when the heap refuses; the entry point clears the mark before the kernel and reads it
// after. Tables of a faster path that has a fallback are still taken with plain malloc.
#ifndef IMAGEPROC_GEOMETRY_WORK_BUFFER_H
#define IMAGEPROC_GEOMETRY_WORK_BUFFER_H

#include <cstddef>
#include <cstdlib>

namespace ov_imageproc {

extern thread_local bool workBufferMissing;

inline void* workAlloc(size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) workBufferMissing = true;
  return p;
}

}  // namespace ov_imageproc

#endif
