// Image operations on cv_image_t records: checks, the trivial cases, then the table entry of
// the format. Used by the exports and by the algorithm code for its own image preparation.
#ifndef OV_CV_COMMON_IMAGE_UTILITIES_H
#define OV_CV_COMMON_IMAGE_UTILITIES_H

#include <ovfaceunlock.h>

#ifdef __cplusplus
extern "C" {
#endif

cv_result cv_common_color_convert(const cv_image_t* src, cv_image_t* dst);
cv_result cv_common_color_convert_gray16(const cv_image_t* src, cv_image_t* dst);
/* resize_type 0 selects the first interpolation family, any other value the second. */
cv_result cv_common_image_resize(const cv_image_t* src, cv_image_t* dst, int resize_type);
/* Turns clockwise by 0, 90, 180 or 270 degrees. */
cv_result cv_common_image_rotate(const cv_image_t* src, cv_image_t* dst, unsigned int degree);
cv_result cv_common_image_crop(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);
/* Mirrors left to right in place. */
cv_result cv_common_image_flip(cv_image_t* image);

#ifdef __cplusplus
}
#endif

#endif
