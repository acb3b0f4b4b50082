// Typed image references of the image framework: where the pixels are, how large the image
// is, how far apart its rows lie, and whether the reference owns its buffer.
#ifndef IMGBASE_CIMAGEREF_H
#define IMGBASE_CIMAGEREF_H

#include <ov/assert.h>

#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Framework checks: logged with the printed expression text, then the process ends. They
// guard internal invariants only.
#define IMGFW_ASSERT(cond, text)                           \
  do {                                                     \
    if (!(cond)) ov_assert_fail(__FILE__, __LINE__, text); \
  } while (0)

namespace imgbase {

struct Pixel_BGR_888 {
  uint8_t b, g, r;
};
struct Pixel_RGB_888 {
  uint8_t r, g, b;
};
struct Pixel_BGRA_8888 {
  uint8_t b, g, r, a;
};
struct Pixel_RGBA_8888 {
  uint8_t r, g, b, a;
};
static_assert(sizeof(Pixel_BGR_888) == 3 && sizeof(Pixel_RGB_888) == 3, "3-byte pixels");
static_assert(sizeof(Pixel_BGRA_8888) == 4 && sizeof(Pixel_RGBA_8888) == 4, "4-byte pixels");

// 16-byte aligned heap buffers; the byte just below the returned address holds its distance
// (1 to 16) from the heap block's start. Null when the heap fails or size + 16 would wrap.
uint8_t* allocImageBuffer(uint32_t size);
void freeImageBuffer(uint8_t* p);

template <typename T>
class CImageRef {
 public:
  CImageRef(T* data, int32_t w, int32_t h, int32_t t = 0)
      : data(data),
        width_(w),
        height_(h),
        stride(0),
        bytes_per_pixel(static_cast<int32_t>(sizeof(T))),
        owned(false) {
    if (t == 0) {
      // Packed rows; a width whose row does not fit 32 bits leaves the stride at 0.
      int64_t packed = static_cast<int64_t>(bytes_per_pixel) * w;
      stride = (packed >= INT32_MIN && packed <= INT32_MAX) ? static_cast<int32_t>(packed) : 0;
    } else {
      int64_t mag = t < 0 ? -static_cast<int64_t>(t) : t;
      IMGFW_ASSERT(mag >= static_cast<int64_t>(bytes_per_pixel) * w, "t >= bytes_per_pixel * _w");
      stride = t;
    }
  }
  virtual ~CImageRef() {}  // does not free an owned buffer: owners call Release

  // Slot 0: copy the pixels of a same-size image, row by row.
  virtual void CopyFrom(const CImageRef& srcImg) {
    IMGFW_ASSERT(srcImg.Width() == Width(), "srcImg.Width()==Width()");
    IMGFW_ASSERT(srcImg.Height() == Height(), "srcImg.Height()==Height()");
    if (srcImg.data == data || height_ < 1 || width_ < 1) return;
    // Only the image area of each row: a source with a smaller stride is never over-read.
    const size_t row = static_cast<size_t>(width_) * bytes_per_pixel;
    for (int32_t y = 0; y < height_; ++y) std::memcpy(Row(y), srcImg.Row(y), row);
  }
  // Slot 1: give an empty reference a buffer of its own.
  virtual bool Allocate() {
    if (data != nullptr) return false;
    // A stride that cannot hold a row (negative, or a packed row too long for 32 bits) gets
    // no buffer: rows written through it would overlap or overrun.
    if (stride < 0 || height_ < 0 || width_ < 0 ||
        static_cast<int64_t>(bytes_per_pixel) * width_ > stride)
      return false;
    int64_t bytes = static_cast<int64_t>(stride) * height_;
    if (bytes > static_cast<int64_t>(UINT32_MAX)) return false;
    uint8_t* r = allocImageBuffer(static_cast<uint32_t>(bytes));
    if (r == nullptr) return false;
    IMGFW_ASSERT((reinterpret_cast<uintptr_t>(r) & 0xFUL) == 0, "((unsigned long)r & 0xFUL) == 0");
    data = reinterpret_cast<T*>(r);
    owned = true;
    return true;
  }
  // Slot 2: free an owned buffer and empty the reference; the geometry stays.
  virtual void Release() {
    if (data != nullptr && owned) freeImageBuffer(reinterpret_cast<uint8_t*>(data));
    owned = false;
    data = nullptr;
  }
  virtual int Query() const { return 1; }
  virtual void Touch() {}

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride; }
  int32_t BytesPerPixel() const { return bytes_per_pixel; }
  bool IsNull() const { return data == nullptr; }
  bool IsOwned() const { return owned; }
  T* Data() const { return data; }

  T* Row(int32_t r) const {
    IMGFW_ASSERT(r < height_ && r >= 0, "r < height && r>=0");
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(data) +
                                static_cast<std::ptrdiff_t>(r) * stride);
  }

  // Copies columns left..right-1 and rows top..bottom-1 into the top-left corner of dstImg.
  void CopyRegionTo(CImageRef& dstImg, int32_t left, int32_t top, int32_t right,
                    int32_t bottom) const {
    IMGFW_ASSERT(!dstImg.IsNull(), "!dstImg.IsNull()");
    IMGFW_ASSERT(!this->IsNull(), "!this->IsNull()");
    IMGFW_ASSERT(bottom - top <= dstImg.Height(), "bottom - top <= dstImg.Height()");
    IMGFW_ASSERT(right - left <= dstImg.Width(), "right - left <= dstImg.Width()");
    // The rectangle must lie inside this image: a box outside it would be read out of bounds.
    IMGFW_ASSERT(left >= 0 && top >= 0 && left <= right && top <= bottom && right <= width_ &&
                     bottom <= height_,
                 "0 <= left <= right <= width && 0 <= top <= bottom <= height");
    const size_t n = static_cast<size_t>(right - left) * bytes_per_pixel;
    for (int32_t y = top; y < bottom; ++y) {
      std::memcpy(
          dstImg.Row(y - top),
          reinterpret_cast<const uint8_t*>(Row(y)) + static_cast<size_t>(left) * bytes_per_pixel,
          n);
    }
  }

 protected:
  T* data;
  int32_t width_;
  int32_t height_;
  int32_t stride;
  int32_t bytes_per_pixel;
  bool owned;
};

template <typename T>
class CRGBImageRef : public CImageRef<T> {
 public:
  using CImageRef<T>::CImageRef;
};

template <typename T>
class CRGBAImageRef : public CImageRef<T> {
 public:
  using CImageRef<T>::CImageRef;
};

}  // namespace imgbase

#endif
