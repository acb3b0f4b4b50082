// Exported image functions on records whose buffers hold exactly what the records describe:
// colour conversion, crop and the dual-pixel split; and conversion and crop between two
// records over one buffer (the same pointer, or one at an offset into the other). A refusal
// must leave the destination (the whole shared buffer) as it was.
#include <ovfaceunlock.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.h"

namespace {

constexpr uint8_t kPoison = 0xA5;
constexpr int64_t kMaxBytes = 1 << 22;

int bpp(int fmt) {
  switch (fmt) {
    case CV_PIX_FMT_BGRA8888:
    case CV_PIX_FMT_RGBA8888:
    case CV_PIX_FMT_ABGR8888:
      return 4;
    case CV_PIX_FMT_BGR888:
    case CV_PIX_FMT_RGB888:
      return 3;
    case CV_PIX_FMT_GRAY16:
    case CV_PIX_FMT_RGB565:
      return 2;
    default:
      return 1;
  }
}

// Bytes a record describes: rows of stride bytes; the 4:2:0 formats add half as many chroma
// rows (planar: the chroma planes of a stride-wide image). 0 when it describes nothing.
int64_t record_bytes(const cv_image_t& r) {
  if (r.width < 1 || r.height < 1 || r.stride < 1) return 0;
  const int fmt = r.pixel_format;
  const int64_t luma = static_cast<int64_t>(r.stride) * r.height;
  if (fmt >= CV_PIX_FMT_YUV420P && fmt <= CV_PIX_FMT_NV21) return luma + luma / 2;
  return luma;
}

struct Image {
  cv_image_t rec{};
  std::vector<uint8_t> buf;
  // Size fields from the input: formats beyond 10 and bad sizes reach the checks.
  bool read(ov_fuzz::Cursor& in) {
    rec.pixel_format = static_cast<cv_pixel_format>(in.u8() % 12);
    rec.width = in.s8();
    rec.height = in.s8();
    const int pad = in.s8();
    rec.stride = rec.width * bpp(rec.pixel_format) + (pad == -128 ? 0 : pad);
    const int64_t n = record_bytes(rec);
    if (n > kMaxBytes) return false;
    buf.assign(static_cast<size_t>(n > 0 ? n : 1), kPoison);
    rec.data = buf.data();
    return true;
  }
  void fill(ov_fuzz::Cursor& in) {
    const std::string s = in.bytes(buf.size());
    std::copy(s.begin(), s.end(), buf.begin());
  }
  bool untouched() const {
    return std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == kPoison; });
  }
};

}  // namespace

namespace {

// Source and destination records over one buffer, the destination `offset` bytes after the
// source (before it when negative).
void run_aliased(ov_fuzz::Cursor& in) {
  Image src, dst;
  if (!src.read(in) || !dst.read(in)) return;
  const int64_t offset = static_cast<int64_t>(in.s8()) * (1 + in.u8() % 64);
  const bool crop = in.u8() & 1;
  cv_rect_t rect{};
  rect.left = in.s8();
  rect.top = in.s8();
  rect.right = in.s8();
  rect.bottom = in.s8();
  const int64_t src_at = offset < 0 ? -offset : 0, dst_at = offset > 0 ? offset : 0;
  const int64_t end = std::max<int64_t>(src_at + static_cast<int64_t>(src.buf.size()),
                                        dst_at + static_cast<int64_t>(dst.buf.size()));
  std::vector<uint8_t> buf(static_cast<size_t>(end));
  const std::string s = in.bytes(buf.size());
  std::copy(s.begin(), s.end(), buf.begin());
  src.rec.data = buf.data() + src_at;
  dst.rec.data = buf.data() + dst_at;
  const std::vector<uint8_t> before = buf;
  const int rc = crop ? cv_face_image_crop(&src.rec, &rect, &dst.rec)
                      : cv_face_color_convert(&src.rec, &dst.rec);
  if (rc != CV_OK && buf != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov_fuzz::Cursor in(data, size);
  const uint8_t op = in.u8() % 4;
  if (op == 3) {
    run_aliased(in);
    return 0;
  }
  if (op == 2) {
    const int width = in.s8();
    const int height = in.s8();
    Image odd, even;
    if (!odd.read(in) || !even.read(in)) return 0;
    // The split writes rows of stride bytes: as many as the record's height, or the call's
    // when the record leaves its width or height unset.
    for (Image* im : {&odd, &even}) {
      const int rows = im->rec.height > 0 ? im->rec.height : height;
      if (rows > 0 && im->rec.stride > 0) {
        im->buf.assign(static_cast<size_t>(im->rec.stride) * rows, kPoison);
        im->rec.data = im->buf.data();
      }
    }
    const size_t samples = width > 0 && height > 0 ? 2u * width * height : 1u;
    std::vector<uint16_t> src(samples);
    const std::string s = in.bytes(samples * 2);
    std::memcpy(src.data(), s.data(), s.size());
    const int rc = cv_face_2pd_image_separate(src.data(), width, height, &odd.rec, &even.rec);
    if (rc != CV_OK && (!odd.untouched() || !even.untouched())) __builtin_trap();
    return 0;
  }
  Image src, dst;
  if (!src.read(in)) return 0;
  cv_rect_t rect{};
  if (op == 1) {
    rect.left = in.s8();
    rect.top = in.s8();
    rect.right = in.s8();
    rect.bottom = in.s8();
  }
  if (!dst.read(in)) return 0;
  src.fill(in);
  const int rc = op == 0 ? cv_face_color_convert(&src.rec, &dst.rec)
                         : cv_face_image_crop(&src.rec, &rect, &dst.rec);
  if (rc != CV_OK && !dst.untouched()) __builtin_trap();
  return 0;
}
