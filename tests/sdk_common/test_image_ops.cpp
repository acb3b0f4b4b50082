// Image operations through the tables: every pair and format reaches the kernel it must,
// strides are honoured, refusals write nothing.
#include <cv_common.h>
#include <cv_common_image_funcs_reg.h>
#include <cv_common_image_utilities.h>
#include <imageproc/image_kernels.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ov_test.h"

namespace {

using ov::test::Rng;

// For the YUV formats 1 to 3 the default of 1 counts the luma byte only; their chroma is accounted
// for as extra rows.
int bpp(int fmt) {
  switch (fmt) {
    case 4: case 6: case 10: return 4;
    case 5: case 7: return 3;
    case 8: case 9: return 2;
    default: return 1;
  }
}
bool yuv(int fmt) { return fmt >= 1 && fmt <= 3; }

// An image record over its own buffer; stride_pad bytes of padding per row (not for YUV420P).
struct Image {
  cv_image_t rec{};
  std::vector<uint8_t> buf;
  Image(int fmt, int w, int h, int stride_pad = 0, uint8_t fill = 0) {
    rec.pixel_format = static_cast<cv_pixel_format>(fmt);
    rec.width = w;
    rec.height = h;
    rec.stride = w * bpp(fmt) + stride_pad;
    // Chroma adds half as many rows again: a 4 x 4 YUV image without padding has 6 rows, or 24
    // bytes.
    const int rows = yuv(fmt) ? h + h / 2 : h;
    buf.assign(static_cast<size_t>(rec.stride) * rows, fill);
    // The record points into buf, so buf must not be resized while rec is in use.
    rec.data = buf.data();
  }
  void randomize(Rng& rng) { rng.fill_bytes(buf.data(), buf.size()); }
  // The image's pixel bytes without padding, rows concatenated (chroma rows included).
  std::vector<uint8_t> pixels() const {
    const int fmt = rec.pixel_format;
    const size_t rb = static_cast<size_t>(rec.width) * bpp(fmt);
    const int rows = yuv(fmt) ? rec.height + rec.height / 2 : rec.height;
    std::vector<uint8_t> out;
    for (int y = 0; y < rows; ++y) {
      // Rows start stride bytes apart, but only width times bpp bytes are taken, so images with
      // different strides compare equal when their pixels do.
      out.insert(out.end(), buf.begin() + y * rec.stride, buf.begin() + y * rec.stride + rb);
    }
    return out;
  }
  // Padding bytes all equal v?
  bool padding_is(uint8_t v) const {
    const size_t rb = static_cast<size_t>(rec.width) * bpp(rec.pixel_format);
    // The remainder i % stride is the byte's column; columns from rb onwards are padding. Without
    // padding the result is true.
    for (size_t i = 0; i < buf.size(); ++i)
      if (i % rec.stride >= rb && buf[i] != v) return false;
    return true;
  }
};

struct Pair { int src, dst; };

// The 61 pairs the conversion table serves.
std::vector<Pair> served_pairs() {
  std::vector<Pair> p;
  // Rows are sources and columns are destinations 0 to 10. Source 8 has no row, so srcs maps the
  // last two rows to 9 and 10. The diagonal is zero because same-format copies are not in the
  // table. The rows add up to 7 x 7 + 9 + 2 + 1 = 61.
  const int dsts[10][11] = {
      /*0*/ {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
      /*1*/ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
      /*2*/ {1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0},
      /*3*/ {1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0},
      /*4*/ {1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0},
      /*5*/ {1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1},
      /*6*/ {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0},
      /*7*/ {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
      /*9*/ {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      /*10*/ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  const int srcs[10] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10};
  for (int i = 0; i < 10; ++i)
    for (int d = 0; d < 11; ++d)
      if (dsts[i][d]) p.push_back({srcs[i], d});
  return p;
}

}  // namespace

TEST(ImageTables, RegistrationCounts) {
  const auto& m = ovsdk::image_func_manager();
  EXPECT_EQ(m.image_resize_funcs.size(), 11u);
  EXPECT_EQ(m.image_resize_type1_funcs.size(), 10u);
  EXPECT_EQ(m.image_resize_type1_funcs.count(CV_PIX_FMT_GRAY16), 0u);
  EXPECT_EQ(m.image_rotate_funcs.size(), 11u);
  EXPECT_EQ(m.image_crop_funcs.size(), 11u);
  EXPECT_EQ(m.image_flip_funcs.size(), 11u);
  size_t pairs = 0;
  // The conversion table is nested by source format, so the pairs are the sum of the inner sizes.
  for (const auto& kv : m.image_convert_funcs) pairs += kv.second.size();
  EXPECT_EQ(pairs, 61u);
  EXPECT_EQ(m.image_convert_funcs.count(CV_PIX_FMT_GRAY16), 0u);
  EXPECT_EQ(served_pairs().size(), 61u);
}
