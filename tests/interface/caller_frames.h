// Caller frames for the exports that take one: records every export must refuse before it
// reads a byte (each over a one-row buffer that ends at a guard page, so a read of any of them
// faults), and copies of a packed frame with padded rows, which must give the packed frame's
// result bit for bit.
#ifndef OV_TESTS_INTERFACE_CALLER_FRAMES_H
#define OV_TESTS_INTERFACE_CALLER_FRAMES_H

#include <ovfaceunlock.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ov_test.h"

namespace frames_test {

inline int BytesPerPixel(int format) {
  switch (format) {
    case CV_PIX_FMT_GRAY16:
    case CV_PIX_FMT_RGB565:
      return 2;
    case CV_PIX_FMT_BGR888:
    case CV_PIX_FMT_RGB888:
      return 3;
    case CV_PIX_FMT_BGRA8888:
    case CV_PIX_FMT_RGBA8888:
    case CV_PIX_FMT_ABGR8888:
      return 4;
    default:
      return 1;
  }
}

inline bool IsNv(int format) { return format == CV_PIX_FMT_NV21 || format == CV_PIX_FMT_NV12; }

struct CallerFrame {
  std::string what;
  cv_image_t record{};
  int code = CV_OK;  // what the exports' record check gives: CV_OK for a padded copy
  std::shared_ptr<std::vector<uint8_t>> bytes;
  std::shared_ptr<ov::test::GuardedBuffer> guard;
};

// A packed (or NV) frame with `padding` more bytes after every row, chroma rows included; the
// pad bytes vary, so a reader that takes the rows as packed sees them.
inline CallerFrame Padded(const cv_image_t& packed, int padding) {
  const int row = packed.width * BytesPerPixel(packed.pixel_format);
  const int rows = packed.height + (IsNv(packed.pixel_format) ? packed.height / 2 : 0);
  const int stride = row + padding;
  CallerFrame f;
  f.what = "padded by " + std::to_string(padding);
  f.bytes = std::make_shared<std::vector<uint8_t>>(size_t(stride) * size_t(rows));
  for (size_t i = 0; i < f.bytes->size(); ++i) (*f.bytes)[i] = uint8_t(0x5A + i * 37);
  for (int y = 0; y < rows; ++y)
    std::memcpy(f.bytes->data() + size_t(y) * size_t(stride),
                packed.data + size_t(y) * size_t(packed.stride), size_t(row));
  f.record = packed;
  f.record.data = f.bytes->data();
  f.record.stride = stride;
  return f;
}

// Records of a width x height frame of this format that the check refuses, with its code.
inline std::vector<CallerFrame> Refused(cv_pixel_format format, int width, int height) {
  const int row = width * BytesPerPixel(format);
  struct Shape {
    const char* what;
    int format, width, height, stride, code;
  };
  std::vector<Shape> shapes = {
      {"stride 0", format, width, height, 0, CV_ERR_INVALID_ARG},
      {"stride below the row", format, width, height, row - 1, CV_ERR_INVALID_ARG},
      {"negative stride", format, width, height, -row, CV_ERR_INVALID_ARG},
      // Rows spanning more than any record may (height >= 2).
      {"huge stride", format, width, height, 1288467660, CV_ERR_INVALID_ARG},
      {"height 0", format, width, 0, row, CV_ERR_INVALID_ARG},
      {"width 0", format, 0, height, row, CV_ERR_INVALID_ARG},
      {"negative width", format, -width, height, row, CV_ERR_INVALID_ARG},
      {"negative height", format, width, -height, row, CV_ERR_INVALID_ARG},
      {"INT_MIN width", format, INT_MIN, height, row, CV_ERR_INVALID_ARG},
      {"INT_MIN height", format, width, INT_MIN, row, CV_ERR_INVALID_ARG},
      // Even, so that the 4:2:0 formats refuse it for its row too.
      {"width near INT_MAX", format, INT_MAX - 1, height, row, CV_ERR_INVALID_ARG},
      {"format 11", 11, width, height, row, CV_ERR_PIXEL_FORMAT},
      {"format -1", -1, width, height, row, CV_ERR_PIXEL_FORMAT},
  };
  if (IsNv(format) || format == CV_PIX_FMT_YUV420P)
    shapes.push_back({"odd width", format, width - 1, height, row, CV_ERR_UNSUPPORTED});
  std::vector<CallerFrame> out;
  auto guard = std::make_shared<ov::test::GuardedBuffer>(size_t(row));
  for (const Shape& s : shapes) {
    CallerFrame f;
    f.what = s.what;
    f.code = s.code;
    f.guard = guard;
    f.record.data = guard->data();
    f.record.pixel_format = static_cast<cv_pixel_format>(s.format);
    f.record.width = s.width;
    f.record.height = s.height;
    f.record.stride = s.stride;
    out.push_back(f);
  }
  return out;
}

// The table of one export for one packed frame: the refused records of its format and size,
// then two padded copies of it.
inline std::vector<CallerFrame> Table(const cv_image_t& packed) {
  std::vector<CallerFrame> t = Refused(packed.pixel_format, packed.width, packed.height);
  t.push_back(Padded(packed, 1));
  t.push_back(Padded(packed, 61));
  return t;
}

}  // namespace frames_test

#endif
