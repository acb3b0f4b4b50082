// Dual-pixel split: every pixel of the input is two 16-bit sub-pixel samples; the first goes
// to even_image, the second to odd_image, each saturated to 255.
#include <ovfaceunlock.h>
#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

namespace {

void split_row_scalar(const uint16_t* src, uint8_t* even, uint8_t* odd, int x0, int width) {
  for (int x = x0; x < width; ++x) {
    const uint16_t a = src[2 * x];
    const uint16_t b = src[2 * x + 1];
    even[x] = static_cast<uint8_t>(a < 255 ? a : 255);
    odd[x] = static_cast<uint8_t>(b < 255 ? b : 255);
  }
}

bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

bool overlap(const void* a, size_t na, const void* b, size_t nb) {
  const auto pa = reinterpret_cast<uintptr_t>(a);
  const auto pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + nb && pb < pa + na;
}

void split_row(const uint16_t* src, uint8_t* even, uint8_t* odd, int width) {
  const size_t w = static_cast<size_t>(width);
  const bool simd = width >= 16 && aligned16(src) && aligned16(even) && aligned16(odd) &&
                    !overlap(src, 4 * w, even, w) && !overlap(src, 4 * w, odd, w) &&
                    !overlap(even, w, odd, w);
  int x = 0;
  if (simd) {
    const uint16x8_t limit = vdupq_n_u16(255);
    for (; x + 16 <= width; x += 16) {
      const uint16x8x2_t lo = vld2q_u16(src + 2 * x);       // pixels x .. x+7
      const uint16x8x2_t hi = vld2q_u16(src + 2 * x + 16);  // pixels x+8 .. x+15
      const uint8x16_t e = vcombine_u8(vmovn_u16(vminq_u16(lo.val[0], limit)),
                                       vmovn_u16(vminq_u16(hi.val[0], limit)));
      const uint8x16_t o = vcombine_u8(vmovn_u16(vminq_u16(lo.val[1], limit)),
                                       vmovn_u16(vminq_u16(hi.val[1], limit)));
      vst1q_u8(even + x, e);
      vst1q_u8(odd + x, o);
    }
  }
  split_row_scalar(src, even, odd, x, width);
}

// An output must hold height rows of width bytes at its stride, within the size limit of every
// image record (so a row's offset never wraps on a 32-bit target). Its own width and height are
// checked only when the caller filled them in (a positive value).
bool output_fits(const cv_image_t* img, int width, int height) {
  if (img->stride < width) return false;
  if (static_cast<int64_t>(img->stride) * height > INT32_MAX) return false;
  if (img->width > 0 && img->width < width) return false;
  if (img->height > 0 && img->height < height) return false;
  return true;
}

}  // namespace

extern "C" int cv_face_2pd_image_separate(const uint16_t* dual_pd_image, int width, int height,
                                          cv_image_t* odd_image, cv_image_t* even_image) {
  if (dual_pd_image == nullptr || odd_image == nullptr || even_image == nullptr ||
      odd_image->data == nullptr || even_image->data == nullptr) {
    return CV_ERR_INVALID_ARG;
  }
  if (odd_image->pixel_format != even_image->pixel_format) return CV_ERR_PIXEL_FORMAT;
  if (odd_image->pixel_format != CV_PIX_FMT_GRAY8) return CV_ERR_PIXEL_FORMAT;
  if (height < 1 || width < 1) return CV_OK;
  // The input is height rows of 4 x width bytes, under the same limit.
  if (static_cast<int64_t>(width) * height > INT32_MAX / 4 ||
      !output_fits(odd_image, width, height) || !output_fits(even_image, width, height)) {
    return CV_ERR_INVALID_ARG;
  }

  const size_t in_row = 2 * static_cast<size_t>(width);  // samples per input row
  for (int y = 0; y < height; ++y) {
    const uint16_t* src = dual_pd_image + static_cast<size_t>(y) * in_row;
    uint8_t* even =
        even_image->data + static_cast<size_t>(y) * static_cast<size_t>(even_image->stride);
    uint8_t* odd =
        odd_image->data + static_cast<size_t>(y) * static_cast<size_t>(odd_image->stride);
    split_row(src, even, odd, width);
  }
  return CV_OK;
}
