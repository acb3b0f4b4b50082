/* Crop, Gaussian blur, resize, rotation and Laplacian entry points and kernels.
 *
 * Entry points check their views and return an ImageKernelStatus; kernels take plain sizes,
 * strides and pointers, return nothing and trust their arguments. Beyond the documented
 * checks, every entry refuses (7) what would make its kernel step outside the views:
 * negative or (where an image must have pixels) zero sizes, row strides shorter than a row,
 * views whose stride x height does not fit in 32 bits, and work tables that would not. */
#ifndef IMAGEPROC_IMAGE_KERNELS_GEOMETRY_H
#define IMAGEPROC_IMAGE_KERNELS_GEOMETRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ImageView;

/* ---- entry points ---------------------------------------------------------------------- */

/* corner: {x, y} of the region's top-left element; the region is D.h rows by D.w elements.
 * gain 1 copies; any other gain scales each byte. */
int32_t imageCropPlane(const struct ImageView* src, const int32_t* corner, uint32_t gain,
                       struct ImageView* dst);
int32_t imageCropNvChroma(const struct ImageView* src, const int32_t* corner, uint32_t gain,
                          struct ImageView* dst);
int32_t imageCrop3Channels(const struct ImageView* src, const int32_t* corner, uint32_t gain,
                           struct ImageView* dst);
int32_t imageCrop4Channels(const struct ImageView* src, const int32_t* corner, uint32_t gain,
                           struct ImageView* dst);

/* size < 1 with sigma > 0 takes the default size (7, float: 9). */
int32_t imageGaussianBlur(const struct ImageView* src, struct ImageView* dst, int32_t size,
                          float sigma);
int32_t imageGaussianBlurF32(const struct ImageView* src, struct ImageView* dst, int32_t size,
                             float sigma);

int32_t imageResizePlaneNearest(const struct ImageView* src, struct ImageView* dst);
int32_t imageResizePlane(const struct ImageView* src, struct ImageView* dst);
int32_t imageResizeNvChroma(const struct ImageView* src, struct ImageView* dst);
int32_t imageResize3Channels(const struct ImageView* src, struct ImageView* dst);
int32_t imageResize4Channels(const struct ImageView* src, struct ImageView* dst);
int32_t imageResizePlaneType1(const struct ImageView* src, struct ImageView* dst);
int32_t imageResizeNvChromaType1(const struct ImageView* src, struct ImageView* dst);
int32_t imageResize3ChannelsType1(const struct ImageView* src, struct ImageView* dst);
int32_t imageResize4ChannelsType1(const struct ImageView* src, struct ImageView* dst);
/* Whole NV12/NV21 buffers (w x 3h/2 one-channel views): luma, then the chroma pairs. */
int32_t imageResizeNV(const struct ImageView* src, struct ImageView* dst);

/* Clockwise by 90, 180 or 270 degrees (matched within 1e-9). */
int32_t imageRotateF32(const struct ImageView* src, struct ImageView* dst, float angle);
int32_t imageRotateGray(const struct ImageView* src, struct ImageView* dst, float angle);
int32_t imageRotate3Channels(const struct ImageView* src, struct ImageView* dst, float angle);
int32_t imageRotate4Channels(const struct ImageView* src, struct ImageView* dst, float angle);
int32_t imageRotateNV12(const struct ImageView* src, struct ImageView* dst, float angle);
int32_t imageRotateNV21(const struct ImageView* src, struct ImageView* dst, float angle);
int32_t imageRotateYUV420P(const struct ImageView* src, struct ImageView* dst, float angle);

/* aperture 1 (edge neighbours) or 3 (all eight); other apertures give 1. */
int32_t imageLaplacian(const struct ImageView* src, struct ImageView* dst, int32_t aperture);

/* ---- kernels --------------------------------------------------------------------------- */

/* Crop: (top, left, source stride, source, height, width, destination stride, destination,
 * scale). Left and width count pixels of 1, 2, 3 or 4 bytes. */
void cropPlane(int32_t top, int32_t left, int32_t src_stride, const uint8_t* src, int32_t height,
               int32_t width, int32_t dst_stride, uint8_t* dst, float scale);
void cropNvChroma(int32_t top, int32_t left, int32_t src_stride, const uint8_t* src, int32_t height,
                  int32_t width, int32_t dst_stride, uint8_t* dst, float scale);
void crop3Channels(int32_t top, int32_t left, int32_t src_stride, const uint8_t* src,
                   int32_t height, int32_t width, int32_t dst_stride, uint8_t* dst, float scale);
void crop4Channels(int32_t top, int32_t left, int32_t src_stride, const uint8_t* src,
                   int32_t height, int32_t width, int32_t dst_stride, uint8_t* dst, float scale);

/* Gaussian coefficients: fills out[0..size) (summing to 1) and returns out. */
float* gaussianKernel(float* out, double sigma, int32_t size);
/* Blur drivers: (height, width, source stride, source, size, sigma, destination stride,
 * destination). 8-bit strides in bytes, float strides in elements. The image must be larger
 * than size / 2 in both directions. */
void gaussianBlurPlane(int32_t height, int32_t width, int32_t src_stride, const uint8_t* src,
                       int32_t size, float sigma, int32_t dst_stride, uint8_t* dst);
void gaussianBlur3Channels(int32_t height, int32_t width, int32_t src_stride, const uint8_t* src,
                           int32_t size, float sigma, int32_t dst_stride, uint8_t* dst);
void gaussianBlur4Channels(int32_t height, int32_t width, int32_t src_stride, const uint8_t* src,
                           int32_t size, float sigma, int32_t dst_stride, uint8_t* dst);
void gaussianBlurPlaneF32(int32_t height, int32_t width, int32_t src_stride, const float* src,
                          int32_t size, float sigma, int32_t dst_stride, float* dst);
void gaussianBlur3ChannelsF32(int32_t height, int32_t width, int32_t src_stride, const float* src,
                              int32_t size, float sigma, int32_t dst_stride, float* dst);
void gaussianBlur4ChannelsF32(int32_t height, int32_t width, int32_t src_stride, const float* src,
                              int32_t size, float sigma, int32_t dst_stride, float* dst);

/* One contribution of a source index to a destination index of an area resize. */
typedef struct AreaResizeEntry {
  int32_t dst_offset; /* destination index x cn */
  int32_t src_offset; /* source index x cn */
  float weight;
} AreaResizeEntry;
/* Fills the weight table of one axis and returns the entry count (0 when dst_size < 1).
 * Room for src_size + 2 x dst_size entries suffices. cn (1..4) scales the offsets. */
int32_t computeAreaResizeTable(int32_t src_size, int32_t dst_size, AreaResizeEntry* table,
                               double scale, int32_t cn);

/* Resize kernels: source (height, width, stride, data), destination (height, width, stride,
 * data). Sizes at least 1, strides at least width x cn. */
void resizeBilinearPlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                         int32_t dw, int32_t ds, uint8_t* dst);
void resizeBilinearNvChroma(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                            int32_t dw, int32_t ds, uint8_t* dst);
void resizeBilinear3Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                             int32_t dw, int32_t ds, uint8_t* dst);
void resizeBilinear4Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                             int32_t dw, int32_t ds, uint8_t* dst);
void resizeNearestPlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                        int32_t dw, int32_t ds, uint8_t* dst);
void resizeAreaPlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                     int32_t ds, uint8_t* dst);
void resizeAreaNvChroma(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                        int32_t dw, int32_t ds, uint8_t* dst);
void resizeArea3Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                         int32_t dw, int32_t ds, uint8_t* dst);
void resizeArea4Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                         int32_t dw, int32_t ds, uint8_t* dst);

/* Exact 1/2 and 1/4 reductions: destination (data, width, height, stride), source (data,
 * width, height, stride), cn. Return 1 after working, 0 (nothing written) when the sizes are
 * not exactly half or quarter. */
int32_t downscaleHalf(uint8_t* dst, int32_t dw, int32_t dh, int32_t ds, const uint8_t* src,
                      int32_t sw, int32_t sh, int32_t ss, int32_t cn);
int32_t downscaleQuarter(uint8_t* dst, int32_t dw, int32_t dh, int32_t ds, const uint8_t* src,
                         int32_t sw, int32_t sh, int32_t ss, int32_t cn);

/* Bilinear tables (11-bit fixed point): column index (dw x cn), column weights (2 per
 * sample), row index (dh), row weights (2 per row); *border_start in: dw, out: first column
 * taken from the last source column. */
void buildBilinearTables(int32_t* xofs, int16_t* xweights, int32_t* yofs, int16_t* yweights,
                         int32_t* border_start, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                         int32_t cn);
/* Row loop over prepared tables; returns 0 (nothing written) when its work rows cannot be
 * allocated, 1 otherwise. */
int32_t resizeWithTables(const uint8_t* src, uint8_t* dst, const int32_t* xofs,
                         const int16_t* xweights, const int32_t* yofs, const int16_t* yweights,
                         int32_t border_start, int32_t sw, int32_t sh, int32_t ss, int32_t dw,
                         int32_t dh, int32_t ds, int32_t cn);

/* Rotation clockwise: source (height, width, stride, data), destination (height, width,
 * stride, data), angle 90/180/270; other angles write nothing. */
void rotatePlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                 int32_t ds, uint8_t* dst, int32_t angle);
void rotate3Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                     int32_t ds, uint8_t* dst, int32_t angle);
void rotate4Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                     int32_t ds, uint8_t* dst, int32_t angle);
/* Strides in 32-bit words. */
void rotate32BitPixels(int32_t sh, int32_t sw, int32_t ss, const uint32_t* src, int32_t dh,
                       int32_t dw, int32_t ds, uint32_t* dst, int32_t angle);
/* Whole 4:2:0 buffers; heights are the buffers' row counts (3/2 of the luma height).
 * planar 0: NV12/NV21, otherwise YUV420P. */
void rotateYuv420(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                  int32_t ds, uint8_t* dst, int32_t angle, int32_t planar);

/* Laplacian of one 8-bit plane; width and height at least 2. */
void laplacianPlane(int32_t height, int32_t width, int32_t src_stride, int32_t dst_stride,
                    const uint8_t* src, uint8_t* dst, int32_t aperture);

#ifdef __cplusplus
}
#endif

#endif
