// Shared half of the C interface: image records that every subsystem makes and frees.
#ifndef OV_CV_COMMON_H
#define OV_CV_COMMON_H

#include <ovfaceunlock.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes a zero-filled image of the format's packed layout. The out argument is written only
 * on success. -8 odd YUV 4:2:0 size, -1 bad size or null out, -6 bad format, -3 no memory. */
cv_result cv_image_allocate(int width, int height, cv_pixel_format pixel_format,
                            cv_image_t** image);
/* Frees the buffer, then the record; null is ignored. */
void cv_image_release(cv_image_t* image);

#ifdef __cplusplus
}
#endif

#endif
