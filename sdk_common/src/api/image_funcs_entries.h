// The entries of the image-function tables (registered by init_image_funcs).
#ifndef OV_IMAGE_FUNCS_ENTRIES_H
#define OV_IMAGE_FUNCS_ENTRIES_H

#include <ovfaceunlock.h>

#include <cstdint>

namespace ovsdk::img {

// Conversion entries.
int convert_bgr_to_rgb565(const cv_image_t* src, cv_image_t* dst);
int convert_gray_to_yuv(const cv_image_t* src, cv_image_t* dst);
template <int kBytes>
int convert_rgb_order_to_gray(const cv_image_t* src, cv_image_t* dst);
int convert_yuv_to_gray(const cv_image_t* src, cv_image_t* dst);
int convert_nv_to_i420(const cv_image_t* src, cv_image_t* dst);
int convert_i420_to_nv(const cv_image_t* src, cv_image_t* dst);
int convert_nv_swap(const cv_image_t* src, cv_image_t* dst);
int convert_gray_to_3(const cv_image_t* src, cv_image_t* dst);
int convert_gray_to_4(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_gray(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_rgb(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_bgra(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_abgr(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_rgba(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_nv12(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_nv21(const cv_image_t* src, cv_image_t* dst);
int convert_bgr_to_i420(const cv_image_t* src, cv_image_t* dst);
int convert_rgb_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_rgb_to_rgba(const cv_image_t* src, cv_image_t* dst);
int convert_rgb_to_bgra(const cv_image_t* src, cv_image_t* dst);
int convert_rgb_to_nv12(const cv_image_t* src, cv_image_t* dst);
int convert_rgb_to_nv21(const cv_image_t* src, cv_image_t* dst);
int convert_rgb_to_i420(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_gray(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_rgb(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_rgba(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_nv12(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_nv21(const cv_image_t* src, cv_image_t* dst);
int convert_bgra_to_i420(const cv_image_t* src, cv_image_t* dst);
int convert_rgba_to_rgb(const cv_image_t* src, cv_image_t* dst);
int convert_rgba_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_rgba_to_bgra(const cv_image_t* src, cv_image_t* dst);
int convert_rgba_to_nv12(const cv_image_t* src, cv_image_t* dst);
int convert_rgba_to_nv21(const cv_image_t* src, cv_image_t* dst);
int convert_rgba_to_i420(const cv_image_t* src, cv_image_t* dst);
int convert_nv12_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_nv12_to_rgb(const cv_image_t* src, cv_image_t* dst);
int convert_nv12_to_bgra(const cv_image_t* src, cv_image_t* dst);
int convert_nv12_to_rgba(const cv_image_t* src, cv_image_t* dst);
int convert_nv21_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_nv21_to_rgb(const cv_image_t* src, cv_image_t* dst);
int convert_nv21_to_bgra(const cv_image_t* src, cv_image_t* dst);
int convert_nv21_to_rgba(const cv_image_t* src, cv_image_t* dst);
int convert_i420_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_i420_to_rgb(const cv_image_t* src, cv_image_t* dst);
int convert_i420_to_bgra(const cv_image_t* src, cv_image_t* dst);
int convert_i420_to_rgba(const cv_image_t* src, cv_image_t* dst);
int convert_rgb565_to_bgr(const cv_image_t* src, cv_image_t* dst);
int convert_rgb565_to_gray(const cv_image_t* src, cv_image_t* dst);
int convert_abgr_to_gray(const cv_image_t* src, cv_image_t* dst);

// Packs a BGR888 image into an RGB565 image of the same size.
void pack_bgr_to_565(const cv_image_t* bgr, cv_image_t* dst);

// Resize entries (type selects the interpolation family: 0 or 1).
template <int kType>
int resize_plane(const cv_image_t* src, cv_image_t* dst);
template <int kType>
int resize_3ch(const cv_image_t* src, cv_image_t* dst);
template <int kType>
int resize_4ch(const cv_image_t* src, cv_image_t* dst);
template <int kType>
int resize_nv(const cv_image_t* src, cv_image_t* dst);
template <int kType>
int resize_i420(const cv_image_t* src, cv_image_t* dst);
template <int kType>
int resize_rgb565(const cv_image_t* src, cv_image_t* dst);
int resize_gray16(const cv_image_t* src, cv_image_t* dst);

// Rotate entries.
int rotate_gray(const cv_image_t* src, cv_image_t* dst, uint32_t degree);
int rotate_3ch(const cv_image_t* src, cv_image_t* dst, uint32_t degree);
int rotate_4ch(const cv_image_t* src, cv_image_t* dst, uint32_t degree);
int rotate_nv12(const cv_image_t* src, cv_image_t* dst, uint32_t degree);
int rotate_nv21(const cv_image_t* src, cv_image_t* dst, uint32_t degree);
int rotate_i420(const cv_image_t* src, cv_image_t* dst, uint32_t degree);
int rotate_16bit(const cv_image_t* src, cv_image_t* dst, uint32_t degree);

// Crop entries.
int crop_plane(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);
int crop_3ch(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);
int crop_4ch(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);
int crop_nv(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);
int crop_i420(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);
int crop_16bit(const cv_image_t* src, const cv_rect_t* rect, cv_image_t* dst);

// Flip entries (left-right mirror in place).
template <int kBytes>
int flip_packed(cv_image_t* image);
int flip_nv(cv_image_t* image);
int flip_i420(cv_image_t* image);

}  // namespace ovsdk::img

#endif
