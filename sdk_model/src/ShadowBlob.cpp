#include "ShadowBlob.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include <ov/checked.h>

namespace protector {
namespace {

void no_delete(float*) {}

// n * c * h * w of the first four entries, refused when a dimension is negative or the product
// leaves the int32 range.
int32_t CountOf(const std::vector<int>& shape) {
  if (shape.size() < 4) throw std::invalid_argument("ShadowBlob shape needs four dimensions");
  ov::CheckedSize n(shape[0]);
  n.mul(shape[1]).mul(shape[2]).mul(shape[3]);
  if (!n.fits_i32()) throw std::length_error("ShadowBlob shape out of range");
  return static_cast<int32_t>(n.value());
}

std::shared_ptr<float> Allocate(int32_t count) {
  // Array new of 0 elements still gives a valid, freeable pointer.
  return std::shared_ptr<float>(new float[static_cast<size_t>(count)],
                                std::default_delete<float[]>());
}

}  // namespace

ShadowBlob::ShadowBlob(float* data_, const std::vector<int>& shape_, BLOB_RESHAPE_MODE mode_,
                       bool copy_data_)
    : data(data_),
      shape(shape_),
      count(CountOf(shape_)),
      mode(mode_),
      holder(data_, no_delete),
      copy_data(copy_data_) {}

ShadowBlob::ShadowBlob(float* data_, int n, int c, int h, int w, BLOB_RESHAPE_MODE mode_,
                       bool copy_data_)
    : ShadowBlob(data_, std::vector<int>{n, c, h, w}, mode_, copy_data_) {}

ShadowBlob::ShadowBlob(const std::vector<int>& shape_, BLOB_RESHAPE_MODE mode_, bool copy_data_)
    : data(nullptr), shape(shape_), mode(mode_), copy_data(copy_data_) {
  try {
    count = CountOf(shape_);
  } catch (const std::length_error&) {
    throw std::bad_alloc();  // a count no array can hold
  }
  holder = Allocate(count);
  data = holder.get();
}

ShadowBlob ShadowBlob::DeepCopy(const ShadowBlob& src) {
  ShadowBlob out(src);
  if (src.copy_data) {
    out.holder = Allocate(src.count);
    out.data = out.holder.get();
    if (src.count > 0) std::memcpy(out.data, src.data, sizeof(float) * src.count);
  }
  return out;
}

}  // namespace protector
