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
/* The same with the grey constant border (mode 1). */
cv_result cv_common_utils_warp_by_points_fixed(const cv_image_t* src, const cv_pointf_t* src_points,
                                               int count, const cv_pointf_t* dst_points,
                                               cv_image_t* dst);

/* Width and height of the aligned face crop. */
#define CV_ALIGNED_FACE_WIDTH 178
#define CV_ALIGNED_FACE_HEIGHT 218

/* Cuts the aligned face: both eyes and the mouth centre of a 21- or 106-point face land on a
 * fixed three-point template of a new 178 x 218 image (GRAY8 for a grey source, RGBA8888 for
 * an RGBA source, BGR888 for every other). -1 for null arguments, another point count (the
 * output pointer is then untouched) or a mode outside 0 to 2; else the code of the allocation,
 * conversion or warp. Release *out whenever it is non-null, whatever the code. */
cv_result cv_common_utils_crop_aligned_face(const cv_image_t* src, const cv_pointf_t* points,
                                            int count, cv_image_t** out);
cv_result cv_common_utils_crop_aligned_face_mode(const cv_image_t* src, const cv_pointf_t* points,
                                                 int count, cv_image_t** out, int mode);

#ifdef __cplusplus
}
#endif

#endif
