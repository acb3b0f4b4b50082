// Warps an image so that given points land on given positions, as well as a similarity
// transform fitted by least squares allows.
#ifndef OV_CV_COMMON_UTILS_WARP_H
#define OV_CV_COMMON_UTILS_WARP_H

#include <ovfaceunlock.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the whole of dst (GRAY8, BGR888 or RGBA8888, packed rows) from src. mode: 0 zero
 * border, 1 grey constant border, 2 replicated edge. A GRAY8 dst needs a GRAY8 src; other
 * sources are converted to dst's format first. -1 for bad arguments, else the code of the
 * allocation or conversion, 0 on success. */
cv_result cv_common_utils_warp_by_points(const cv_image_t* src, const cv_pointf_t* src_points,
                                         int count, const cv_pointf_t* dst_points, cv_image_t* dst,
                                         int mode);

#ifdef __cplusplus
}
#endif

#endif
