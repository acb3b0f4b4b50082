// Image operations on cv_image_t records.
#include <cv_common_image_utilities.h>

#include <cmath>
#include <cstring>

#include "cv_common_image_funcs_reg.h"
#include "image_layout.h"

using ovsdk::image_func_manager;
using ovsdk::ImageFuncManager;
namespace img = ovsdk::img;

namespace {

// The line that each table lookup's failure log gives (the logged path is the table header's):
// fixed here, so that editing this file never changes a logged text.
namespace line {
constexpr int kConvertSource = 79;
constexpr int kConvertPair = 84;
constexpr int kResizeFormat = 107;
constexpr int kRotateFormat = 133;
constexpr int kCropFormat = 156;
constexpr int kFlipFormat = 169;
}  // namespace line

// Both records must describe images the tables can work on; the first failing code wins.
// The operations read the source while they write the destination, so the two may share no
// byte; only where in_place is true may they be one and the same image.
int check_pair(const cv_image_t* src, const cv_image_t* dst, bool in_place = false) {
  // The overlap test runs only after both records have passed their own check. With in_place true,
  // a destination that is exactly the source is accepted, while one that covers just part of it is
  // still refused.
  int rc = img::check_record(src);
  if (rc == CV_OK) rc = img::check_record(dst);
  if (rc == CV_OK && img::records_overlap(src, dst) && !(in_place && img::same_layout(src, dst)))
    rc = CV_ERR_INVALID_ARG;
  return rc;
}

// A same-format copy and the red/blue swaps give the right result with the destination equal
// to the source; every other conversion needs separate buffers.
bool converts_in_place(int from, int to) {
  // The lambda matches both directions, so one line covers BGR888 to RGB888 and back. A pair may
  // be added only if its function reads each pixel completely before overwriting it; the NV12 and
  // NV21 swap is not listed and so needs separate buffers.
  auto pair = [&](int a, int b) { return (from == a && to == b) || (from == b && to == a); };
  return from == to || pair(CV_PIX_FMT_BGR888, CV_PIX_FMT_RGB888) ||
         pair(CV_PIX_FMT_BGRA8888, CV_PIX_FMT_RGBA8888);
}

}  // namespace

// Works in two passes: the first finds the largest value m, the second writes sqrt(v) * 255 /
// sqrt(m). With m = 400 the factor is 255 / 20 = 12.75, so v = 100 gives 127.5, stored as 127, and
// v = 400 gives 255. The scale depends on each image's own maximum, so equal input values in two
// images can come out different.
extern "C" cv_result cv_common_color_convert_gray16(const cv_image_t* src, cv_image_t* dst) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) {
    return CV_ERR_INVALID_ARG;
  }
  if (src->width != dst->width || src->height != dst->height) return CV_ERR_INVALID_ARG;
  if (src->pixel_format != CV_PIX_FMT_GRAY16 || dst->pixel_format != CV_PIX_FMT_GRAY8) {
    return CV_ERR_INVALID_ARG;
  }
  const int rc = check_pair(src, dst);
  if (rc != CV_OK) return rc;

  const int w = src->width, h = src->height;
  // Only the w visible pixels of each row count, so padding at the row ends cannot raise the
  // maximum.
  unsigned m = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = img::row(src, y);
    for (int x = 0; x < w; ++x) {
      const unsigned v = img::load_u16(s, x);
      m = v > m ? v : m;
    }
  }
  // An all-zero image would make the factor below infinite, and zero times infinity is not a
  // number, which has no defined conversion to an integer. Only w bytes per row are cleared,
  // leaving any padding as it was.
  if (m == 0) {
    for (int y = 0; y < h; ++y) std::memset(img::row(dst, y), 0, static_cast<size_t>(w));
    return CV_OK;
  }
  // The square root spreads the dark end; the largest value maps to 255.
  const float k = static_cast<float>(255.0 / std::sqrt(static_cast<double>(m)));
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = img::row(src, y);
    uint8_t* d = img::row(dst, y);
    for (int x = 0; x < w; ++x) {
      // The conversion to unsigned cuts off the fraction instead of rounding.
      const float v = static_cast<float>(std::sqrt(static_cast<double>(img::load_u16(s, x))) * k);
      d[x] = static_cast<uint8_t>(static_cast<unsigned>(v));
    }
  }
  return CV_OK;
}

extern "C" cv_result cv_common_color_convert(const cv_image_t* src, cv_image_t* dst) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) {
    return CV_ERR_INVALID_ARG;
  }
  if (src->width != dst->width || src->height != dst->height) return CV_ERR_INVALID_ARG;
  const int rc = check_pair(src, dst, converts_in_place(src->pixel_format, dst->pixel_format));
  if (rc != CV_OK) return rc;
  // The conversion table has no entry from a format to itself, so equal formats must be handled
  // before the lookup. Rotation by 0 degrees relies on this branch.
  if (src->pixel_format == dst->pixel_format) {
    img::copy_image(src, dst);
    return CV_OK;
  }
  // GRAY16 is not a source in the table, so this is its only conversion; GRAY16 to any other
  // format fails in the lookup below.
  if (src->pixel_format == CV_PIX_FMT_GRAY16 && dst->pixel_format == CV_PIX_FMT_GRAY8) {
    return cv_common_color_convert_gray16(src, dst);
  }
  const ImageFuncManager& manager = image_func_manager();
  auto iter1 = manager.image_convert_funcs.find(src->pixel_format);
  // The two lookups return the same code but log different lines, which tells the cases apart.
  // GRAY16 to BGR888 stops here because the source has no row, while ABGR8888 to NV12 finds its
  // source and stops at the pair.
  if (iter1 == manager.image_convert_funcs.end()) {
    img::log_failure(line::kConvertSource, "iter1 != manager.image_convert_funcs.end()");
    return CV_ERR_PIXEL_FORMAT;
  }
  auto p_func = iter1->second.find(dst->pixel_format);
  if (!(p_func != iter1->second.end() && p_func->second)) {
    img::log_failure(line::kConvertPair, "p_func != iter1->second.end() && p_func->second");
    return CV_ERR_PIXEL_FORMAT;
  }
  return p_func->second(src, dst);
}

extern "C" cv_result cv_common_image_resize(const cv_image_t* src, cv_image_t* dst,
                                            int resize_type) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) {
    return CV_ERR_INVALID_ARG;
  }
  if (src->pixel_format != dst->pixel_format) return CV_ERR_PIXEL_FORMAT;
  const int rc = check_pair(src, dst);
  if (rc != CV_OK) return rc;
  // Equal sizes are copied before any table is consulted, so resize_type has no influence here and
  // GRAY16 works even with a nonzero type.
  if (src->width == dst->width && src->height == dst->height) {
    img::copy_image(src, dst);
    return CV_OK;
  }
  const ImageFuncManager& manager = image_func_manager();
  // Only 0 selects the first table; every other value, negative ones included, selects the type 1
  // table.
  const auto& funcs =
      resize_type == 0 ? manager.image_resize_funcs : manager.image_resize_type1_funcs;
  auto p_func = funcs.find(src->pixel_format);
  if (!(p_func != funcs.end() && p_func->second)) {
    img::log_failure(line::kResizeFormat, "p_func != funcs.end() && p_func->second");
    return CV_ERR_PIXEL_FORMAT;
  }
  return p_func->second(src, dst);
}

// Accepts only 0, 90, 180 and 270 degrees. Since degree is unsigned, a caller's -90 arrives as a
// huge number and is refused. A format mismatch is reported before a bad angle or size.
extern "C" cv_result cv_common_image_rotate(const cv_image_t* src, cv_image_t* dst,
                                            unsigned int degree) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) {
    return CV_ERR_INVALID_ARG;
  }
  if (src->pixel_format != dst->pixel_format) return CV_ERR_PIXEL_FORMAT;
  if (degree >= 360) return CV_ERR_INVALID_ARG;
  // A quarter turn swaps the sides: a 640x480 source needs a 480x640 destination.
  if (degree == 90 || degree == 270) {
    if (dst->width != src->height || dst->height != src->width) return CV_ERR_INVALID_ARG;
  } else if (degree == 0 || degree == 180) {
    if (dst->width != src->width || dst->height != src->height) return CV_ERR_INVALID_ARG;
  } else {
    return CV_ERR_INVALID_ARG;
  }
  const int rc = check_pair(src, dst);
  if (rc != CV_OK) return rc;
  // The formats are known to be equal here, so this call ends in a plain copy. Sharing a buffer
  // was already refused by check_pair, although the conversion alone would allow it.
  if (degree == 0) return cv_common_color_convert(src, dst);
  const ImageFuncManager& manager = image_func_manager();
  auto p_func = manager.image_rotate_funcs.find(src->pixel_format);
  if (!(p_func != manager.image_rotate_funcs.end() && p_func->second)) {
    img::log_failure(line::kRotateFormat,
                     "p_func != manager.image_rotate_funcs.end() && p_func->second");
    return CV_ERR_PIXEL_FORMAT;
  }
  return p_func->second(src, dst, degree);
}

extern "C" cv_result cv_common_image_crop(const cv_image_t* src, const cv_rect_t* rect,
                                          cv_image_t* dst) {
  if (src == nullptr || dst == nullptr || src->data == nullptr) return CV_ERR_INVALID_ARG;
  if (dst->data == nullptr || rect == nullptr) return CV_ERR_INVALID_ARG;
  if (src->pixel_format != dst->pixel_format) return CV_ERR_PIXEL_FORMAT;
  // The rectangle is half-open: left 10 and right 110 select columns 10 to 109, and right may
  // equal the image width. Once this test has passed, 0 <= left < right <= width holds, so the
  // subtractions below cannot overflow; the same goes for top and bottom.
  if (!(rect->left < rect->right) || !(rect->top < rect->bottom) || rect->left < 0 ||
      rect->top < 0 || rect->bottom > src->height || rect->right > src->width) {
    return CV_ERR_INVALID_ARG;
  }
  if (dst->height != rect->bottom - rect->top || dst->width != rect->right - rect->left) {
    return CV_ERR_INVALID_ARG;
  }
  const int rc = check_pair(src, dst);
  if (rc != CV_OK) return rc;
  const ImageFuncManager& manager = image_func_manager();
  auto p_func = manager.image_crop_funcs.find(src->pixel_format);
  if (!(p_func != manager.image_crop_funcs.end() && p_func->second)) {
    img::log_failure(line::kCropFormat,
                     "p_func != manager.image_crop_funcs.end() && p_func->second");
    return CV_ERR_PIXEL_FORMAT;
  }
  return p_func->second(src, rect, dst);
}

// Flips within the one buffer, so there is no second record whose size, format or overlap would
// need checking.
extern "C" cv_result cv_common_image_flip(cv_image_t* image) {
  if (image == nullptr) return CV_ERR_INVALID_ARG;
  const int rc = img::check_record(image);
  if (rc != CV_OK) return rc;
  const ImageFuncManager& manager = image_func_manager();
  auto p_func = manager.image_flip_funcs.find(image->pixel_format);
  if (!(p_func != manager.image_flip_funcs.end() && p_func->second)) {
    img::log_failure(line::kFlipFormat,
                     "p_func != manager.image_flip_funcs.end() && p_func->second");
    return CV_ERR_PIXEL_FORMAT;
  }
  return p_func->second(image);
}
