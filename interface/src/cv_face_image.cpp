// The two image exports: format conversion and crop of caller records.
#include <cv_common_image_utilities.h>
#include <ovfaceunlock.h>

extern "C" cv_result cv_face_color_convert(const cv_image_t* src, cv_image_t* dst) {
  return cv_common_color_convert(src, dst);
}

extern "C" cv_result cv_face_image_crop(const cv_image_t* src, const cv_rect_t* rect,
                                        cv_image_t* dst) {
  return cv_common_image_crop(src, rect, dst);
}
