#include <cv_common.h>
#include <ov/checked.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "image_layout.h"

using ovsdk::img::bytes_per_pixel;
using ovsdk::img::is_yuv420;

extern "C" cv_result cv_image_allocate(int width, int height, cv_pixel_format pixel_format,
                                       cv_image_t** image) {
  const int fmt = static_cast<int>(pixel_format);
  // The even-size rule of the 4:2:0 formats comes before every other test.
  if (is_yuv420(fmt) && ((width & 1) != 0 || (height & 1) != 0)) return CV_ERR_UNSUPPORTED;
  if (width < 1 || height < 1 || image == nullptr) return CV_ERR_INVALID_ARG;
  if (static_cast<unsigned>(fmt) > CV_PIX_FMT_ABGR8888) return CV_ERR_PIXEL_FORMAT;

  const int64_t stride = static_cast<int64_t>(width) * bytes_per_pixel(fmt);
  int64_t bytes = 0;
  if (!ov_size_mul(stride, height, &bytes)) return CV_ERR_INVALID_ARG;
  if (is_yuv420(fmt)) bytes = bytes / 2 * 3;
  // Every extent of the record is a 32-bit int: a larger image cannot be described.
  if (!ov_size_fits_i32(stride) || !ov_size_fits_i32(bytes)) return CV_ERR_INVALID_ARG;

  auto* rec = static_cast<cv_image_t*>(std::calloc(1, sizeof(cv_image_t)));
  if (rec == nullptr) return CV_ERR_OUT_OF_MEMORY;
  auto* data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (data == nullptr) {
    std::free(rec);
    return CV_ERR_OUT_OF_MEMORY;
  }
  rec->data = data;
  rec->pixel_format = pixel_format;
  rec->width = width;
  rec->height = height;
  rec->stride = static_cast<int>(stride);
  *image = rec;
  return CV_OK;
}

extern "C" void cv_image_release(cv_image_t* image) {
  if (image == nullptr) return;
  std::free(image->data);
  std::free(image);
}
