// Synthetic frames for algorithm tests: a scene (a colour per pixel) rendered into GRAY8,
// BGR888, NV21, NV12 or YUV420P with an optional row padding.
//
//   Image img = Render(Square(Flat(20), 8, 8, 16, 16, Bgr::grey(230)), CV_PIX_FMT_NV21, 32, 32, 4);
//   cv_image_t rec = img.record();   // points into img.bytes
//
// Encoding (an approximation for making inputs, not the library's conversion weights): grey is
// the rounded 0.299 R + 0.587 G + 0.114 B; YUV 4:2:0 takes Y from that, and U, V from the
// full-range BT.601 formula of the top-left pixel of each 2 x 2 block. A grey scene therefore
// gives exactly its grey values in every format, and chroma 128.
// Layout: packed and NV formats keep `padding` extra bytes per row, on the chroma rows too;
// YUV420P has no padding (its stride is its width).
#ifndef OV_TEST_KIT_IMAGES_H
#define OV_TEST_KIT_IMAGES_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ov::kit {

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
  static Bgr grey(uint8_t v) { return {v, v, v}; }
};
inline bool operator==(const Bgr& a, const Bgr& b) {
  return a.b == b.b && a.g == b.g && a.r == b.r;
}

using Scene = std::function<Bgr(int x, int y)>;

Scene Flat(Bgr c);
inline Scene Flat(uint8_t v) { return Flat(Bgr::grey(v)); }
// A dark frame: every pixel `level` (default 8).
Scene Dark(uint8_t level = 8);
// `inside` over the square (or rectangle) [left, left + w) x [top, top + h), the scene elsewhere.
Scene Square(Scene outside, int left, int top, int w, int h, Bgr inside);
// Horizontal grey ramp: from at column 0 to to at column width - 1 (rounded).
Scene GradientX(int width, uint8_t from, uint8_t to);
// Vertical grey ramp over height rows.
Scene GradientY(int height, uint8_t from, uint8_t to);
// (x * fx + y * fy + offset) mod 256 per channel: distinct values everywhere.
Scene Ramp(int fx = 1, int fy = 7, int offset = 0);

uint8_t GreyOf(Bgr c);

struct Image {
  cv_pixel_format format = CV_PIX_FMT_GRAY8;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row (luma row for the 4:2:0 formats)
  std::vector<uint8_t> bytes;

  cv_image_t record();  // data points into bytes; reserved words 0
  uint8_t* row(int y) { return bytes.data() + size_t(y) * size_t(stride); }  // packed or luma
  // Interleaved chroma row (NV12, NV21) of chroma row y (0 to height / 2 - 1).
  uint8_t* chromaRow(int y) { return row(height + y); }
};

// Renders the scene. Returns an empty image (no bytes) for a format it does not make or an
// odd size of a 4:2:0 format.
Image Render(const Scene& scene, cv_pixel_format format, int width, int height, int padding = 0);

}  // namespace ov::kit

#endif
