// Framework resize (bilinear, nearest, area) and warps over typed image references.
#ifndef IMGBASE_IMAGERESIZE_H
#define IMGBASE_IMAGERESIZE_H

#include "CImageRef.h"

#include <cstdint>

namespace imgbase {

// Bilinear back ends over packed images (rows of w * cn elements without gaps), destination
// first. Sizes below 1, or sizes whose rows or planes do not fit 32 bits, write nothing.
void resizeBilinear8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn);
void resizeBilinear32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn);

// Area back ends over packed images, destination first.
void resizeArea8uC1(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
void resizeArea8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn);
void resizeArea32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn);

// Reference entry points. The bilinear and area ones read data, width and height only: both
// images must be packed. The nearest one goes through the row accessor and honours strides.
void resizeGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst);
void resizeBGR888(const CImageRef<Pixel_BGR_888>& src, CImageRef<Pixel_BGR_888>& dst);
void resizeNearestGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst);
void resizeAreaGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst);
void resizeAreaBGR888(const CImageRef<Pixel_BGR_888>& src, CImageRef<Pixel_BGR_888>& dst);

// Raw entry points with byte strides (0 = packed); strided images go through packed copies.
void resizeGray8Strided(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                        int srcStride, int dstStride);
void resizeAreaGray8Strided(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                            int srcStride, int dstStride);
void resizeFloatStrided(const float* src, int sw, int sh, float* dst, int dw, int dh, int srcStride,
                        int dstStride);
void resizeAreaFloatStrided(const float* src, int sw, int sh, float* dst, int dw, int dh,
                            int srcStride, int dstStride);

// Masked affine warp of four-byte pixels: matrix m0..m5 maps destination to source; mode 0 is
// nearest neighbour, any other value bilinear. Pixels outside the source or on a source pixel
// whose alpha byte is 0 stay 0.
void warpAffineMasked8888(const CImageRef<Pixel_RGBA_8888>& src, CImageRef<Pixel_RGBA_8888>& dst,
                          const float* m, int mode);
void warpAffineMasked8888(const CImageRef<Pixel_BGRA_8888>& src, CImageRef<Pixel_BGRA_8888>& dst,
                          const float* m, int mode);

// Border modes of the projective warps; any other value behaves like WARP_BORDER_ZERO.
typedef int WarpBorderMode;
constexpr WarpBorderMode WARP_BORDER_ZERO = 0;
constexpr WarpBorderMode WARP_BORDER_CONSTANT = 1;
constexpr WarpBorderMode WARP_BORDER_REPLICATE = 2;

// Projective warps: the 3x3 matrix (row-major, 9 floats) maps destination pixels to source
// positions. A null border selects 127 per channel (alpha 255).
void warpImageBGR888(const CRGBImageRef<Pixel_BGR_888>& src, CRGBImageRef<Pixel_BGR_888>& dst,
                     const float* matrix, const uint8_t* border);
void warpImageRGBA8888(const CRGBAImageRef<Pixel_RGBA_8888>& src,
                       CRGBAImageRef<Pixel_RGBA_8888>& dst, const float* matrix,
                       const uint8_t* border);
void warpImageGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                    const float* matrix, const uint8_t* border);
void warpImageBGR888Mode(const CRGBImageRef<Pixel_BGR_888>& src, CRGBImageRef<Pixel_BGR_888>& dst,
                         const float* matrix, WarpBorderMode mode, const uint8_t* border);
void warpImageRGBA8888Mode(const CRGBAImageRef<Pixel_RGBA_8888>& src,
                           CRGBAImageRef<Pixel_RGBA_8888>& dst, const float* matrix,
                           WarpBorderMode mode, const uint8_t* border);
void warpImageGray8Mode(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                        const float* matrix, WarpBorderMode mode, const uint8_t* border);

// One-channel warp by a 2x3 matrix (destination to source); bilinear when the flag is set,
// nearest otherwise. Uncovered pixels are 0.
void warpAffineBilinear(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                        const float* matrix, bool bilinear);

}  // namespace imgbase

#endif
