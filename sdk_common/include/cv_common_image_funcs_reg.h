// The image-function tables: for every pixel format (and, for conversion, every pair of
// formats) the routine that adapts cv_image_t records to the image kernels. Filled once while
// the library loads by ovsdk::init_image_funcs, only read afterwards.
#ifndef OV_CV_COMMON_IMAGE_FUNCS_REG_H
#define OV_CV_COMMON_IMAGE_FUNCS_REG_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <functional>
#include <map>

namespace ovsdk {

// Every entry returns CV_OK, or the code of the condition that stopped it (after logging it as
// a failed assertion); a failed entry may leave a partial result in the destination.
using ImageResizeFunc = std::function<int(const cv_image_t* src, cv_image_t* dst)>;
using ImageConvertFunc = std::function<int(const cv_image_t* src, cv_image_t* dst)>;
using ImageRotateFunc = std::function<int(const cv_image_t* src, cv_image_t* dst, uint32_t degree)>;
using ImageCropFunc =
    std::function<int(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst)>;
using ImageFlipFunc = std::function<int(cv_image_t* image)>;

struct ImageFuncManager {
  std::map<cv_pixel_format, ImageResizeFunc> image_resize_funcs;
  std::map<cv_pixel_format, ImageResizeFunc> image_resize_type1_funcs;
  std::map<cv_pixel_format, ImageRotateFunc> image_rotate_funcs;
  std::map<cv_pixel_format, ImageCropFunc> image_crop_funcs;
  std::map<cv_pixel_format, ImageFlipFunc> image_flip_funcs;
  std::map<cv_pixel_format, std::map<cv_pixel_format, ImageConvertFunc>> image_convert_funcs;

  ImageFuncManager() = default;
  ImageFuncManager(const ImageFuncManager&) = delete;
  ImageFuncManager& operator=(const ImageFuncManager&) = delete;
  // Empties the tables in reverse member order.
  ~ImageFuncManager();
};

// The one table of the process (created on first use).
ImageFuncManager& image_func_manager();

// Registers every entry; run by a static initialiser of the library (idempotent).
void init_image_funcs();

}  // namespace ovsdk

#endif
