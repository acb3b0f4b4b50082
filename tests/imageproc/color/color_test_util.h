// Shared helpers of the colour-conversion tests: image buffers that end at a guard page, the
// table of shapes that covers every vector tail, and views over them.
#ifndef OV_TESTS_IMAGEPROC_COLOR_UTIL_H
#define OV_TESTS_IMAGEPROC_COLOR_UTIL_H

#include <imageproc/image_kernels.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ov_test.h"

namespace ov::test {

// rows x stride bytes of which the last row holds only last_row bytes, so the buffer ends
// right after the last byte a kernel may touch. Starts as 0xA5 (or random with fill()).
struct Image {
  int32_t rows = 0, stride = 0, last_row = 0;
  std::unique_ptr<GuardedBuffer> buf;

  Image(int32_t rows_, int32_t stride_, int32_t last_row_)
      : rows(rows_), stride(stride_), last_row(last_row_) {
    buf = std::make_unique<GuardedBuffer>(size());
  }
  size_t size() const { return rows <= 0 ? 0 : static_cast<size_t>(rows - 1) * stride + last_row; }
  uint8_t* data() { return buf->data(); }
  uint8_t* row(int32_t r) { return data() + static_cast<size_t>(r) * stride; }
  void fill(Rng& rng) { rng.fill_bytes(data(), size()); }
  std::vector<uint8_t> copy() const {
    return std::vector<uint8_t>(buf->data(), buf->data() + size());
  }
  // View with the given element count per row and row count (defaults: the image's rows).
  ImageView view(int32_t width, uint32_t channels, int32_t height = -1) {
    return imageViewMake(data(), width, height < 0 ? rows : height, stride, channels);
  }
};

// Widths 1..33 cover the 8- and 16-pixel vector steps and every tail; heights cover odd and
// even row counts; pads give strides longer than a row. qemu is slow: fewer shapes on ARM.
struct Shape {
  int32_t w, h, pad;
};
inline std::vector<Shape> shapes(bool even_only = false) {
  std::vector<Shape> out;
#if defined(__arm__)
  const int32_t heights[] = {1, 2, 3, 4};
#else
  const int32_t heights[] = {1, 2, 3, 4, 5, 6};
#endif
  for (int32_t w = 1; w <= 33; ++w) {
    if (even_only && (w % 2)) continue;
    for (int32_t h : heights) {
      if (even_only && (h % 2)) continue;
      for (int32_t pad : {0, 5}) out.push_back({w, h, pad});
    }
  }
  return out;
}

inline std::string describe(const Shape& s) {
  return "w=" + std::to_string(s.w) + " h=" + std::to_string(s.h) + " pad=" + std::to_string(s.pad);
}

}  // namespace ov::test

#endif
