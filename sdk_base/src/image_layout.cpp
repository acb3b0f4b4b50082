#include "image_layout.h"

#include <android/log.h>
#include <ov/checked.h>

#include <cstring>

namespace ovsdk::img {

const char* const kTableHeaderPath = "sdk_common/include/cv_common_image_funcs_reg.h";

int bytes_per_pixel(int fmt) {
  switch (fmt) {
    case CV_PIX_FMT_GRAY8:
    case CV_PIX_FMT_YUV420P:
    case CV_PIX_FMT_NV12:
    case CV_PIX_FMT_NV21:
      return 1;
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
      return 0;
  }
}

bool is_nv(int fmt) { return fmt == CV_PIX_FMT_NV12 || fmt == CV_PIX_FMT_NV21; }
bool is_yuv420(int fmt) { return is_nv(fmt) || fmt == CV_PIX_FMT_YUV420P; }

int check_record(const cv_image_t* img) {
  if (img == nullptr || img->data == nullptr) return CV_ERR_INVALID_ARG;
  const int fmt = static_cast<int>(img->pixel_format);
  if (bytes_per_pixel(fmt) == 0) return CV_ERR_PIXEL_FORMAT;
  if (img->width < 1 || img->height < 1) return CV_ERR_INVALID_ARG;
  if (is_yuv420(fmt) && ((img->width | img->height) & 1) != 0) return CV_ERR_UNSUPPORTED;
  const int64_t row_bytes = static_cast<int64_t>(img->width) * bytes_per_pixel(fmt);
  if (img->stride < row_bytes) return CV_ERR_INVALID_ARG;
  if (fmt == CV_PIX_FMT_YUV420P && img->stride != img->width) return CV_ERR_INVALID_ARG;
  int64_t bytes = 0;
  if (!ov_size_mul(img->stride, img->height, &bytes)) return CV_ERR_INVALID_ARG;
  if (is_yuv420(fmt)) bytes = bytes / 2 * 3;
  if (!ov_size_fits_i32(bytes)) return CV_ERR_INVALID_ARG;
  return CV_OK;
}

uint8_t* row(const cv_image_t* img, int y) {
  return img->data + static_cast<size_t>(y) * static_cast<size_t>(img->stride);
}

ImageView view(void* data, int width, int height, int stride, uint32_t channels) {
  return imageViewMake(data, width, height, stride, channels);
}

ImageView whole_view(const cv_image_t* img) {
  const int fmt = static_cast<int>(img->pixel_format);
  if (is_yuv420(fmt)) return view(img->data, img->width, img->height * 3 / 2, img->stride, 1);
  const uint32_t channels =
      fmt == CV_PIX_FMT_GRAY16 ? 1u : static_cast<uint32_t>(bytes_per_pixel(fmt));
  return view(img->data, img->width, img->height, img->stride, channels);
}

ImageView luma_view(const cv_image_t* img) {
  return view(img->data, img->width, img->height, img->stride, 1);
}

ImageView nv_chroma_view(const cv_image_t* img) {
  return view(img->data + luma_bytes(img), img->width / 2, img->height / 2, img->stride, 2);
}

ImageView u_view(const cv_image_t* img) {
  const int cw = img->width / 2;
  return view(img->data + luma_bytes(img), cw, img->height / 2, cw, 1);
}

ImageView v_view(const cv_image_t* img) {
  const int cw = img->width / 2, ch = img->height / 2;
  return view(img->data + luma_bytes(img) + static_cast<size_t>(cw) * ch, cw, ch, cw, 1);
}

namespace {

// Bytes from a checked record's first byte to the end of its last row's pixels.
uint64_t extent(const cv_image_t* img) {
  const int fmt = static_cast<int>(img->pixel_format);
  const uint64_t row_bytes = static_cast<uint64_t>(img->width) * bytes_per_pixel(fmt);
  uint64_t rows = static_cast<uint64_t>(img->height);
  if (fmt == CV_PIX_FMT_YUV420P) return row_bytes * rows / 2 * 3;  // stride == width
  if (is_nv(fmt)) rows += rows / 2;
  return static_cast<uint64_t>(img->stride) * (rows - 1) + row_bytes;
}

}  // namespace

bool records_overlap(const cv_image_t* a, const cv_image_t* b) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a->data);
  const uintptr_t pb = reinterpret_cast<uintptr_t>(b->data);
  return pa < pb ? pb - pa < extent(a) : pa - pb < extent(b);
}

bool same_layout(const cv_image_t* a, const cv_image_t* b) {
  return a->data == b->data && a->stride == b->stride && a->width == b->width &&
         a->height == b->height;
}

void copy_image(const cv_image_t* src, cv_image_t* dst) {
  if (same_layout(src, dst)) return;  // an image copied onto itself is already there
  const int fmt = static_cast<int>(src->pixel_format);
  const size_t row_bytes = static_cast<size_t>(src->width) * bytes_per_pixel(fmt);
  int rows = src->height;
  if (is_nv(fmt)) rows += src->height / 2;  // chroma rows share the stride
  if (src->stride == dst->stride && static_cast<size_t>(src->stride) == row_bytes) {
    size_t bytes = row_bytes * static_cast<size_t>(src->height);
    if (is_yuv420(fmt)) bytes = bytes / 2 * 3;
    std::memcpy(dst->data, src->data, bytes);
    return;
  }
  for (int y = 0; y < rows; ++y) std::memcpy(row(dst, y), row(src, y), row_bytes);
}

void log_failure(int line, const char* expr) {
  __android_log_print(ANDROID_LOG_INFO, "imagefw_android", "WARNING [%s:%d]: Assert failed: %s\n",
                      kTableHeaderPath, line, expr);
}

}  // namespace ovsdk::img
