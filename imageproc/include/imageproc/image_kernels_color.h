/* Colour-conversion entry points and kernels.
 *
 * Entry points take ImageView records, check them and run one kernel; kernels take plain
 * scalars (height, width, row stride, data per image), check nothing and return nothing.
 * Float kernels take strides in 4-byte elements; their entries take byte strides. */
#ifndef IMAGEPROC_IMAGE_KERNELS_COLOR_H
#define IMAGEPROC_IMAGE_KERNELS_COLOR_H

#include <stdint.h>

#include <imageproc/image_kernels.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Entry points: packed conversions (src, dst) ---- */
#define OV_IMAGE_ENTRY2(name) ImageKernelStatus name(const ImageView* src, const ImageView* dst)
OV_IMAGE_ENTRY2(imageConvertGrayTo3Channels);
OV_IMAGE_ENTRY2(imageConvertGrayTo4Channels);
OV_IMAGE_ENTRY2(imageConvertBGRToGray);
OV_IMAGE_ENTRY2(imageConvertBGRAToGray);
OV_IMAGE_ENTRY2(imageConvertGrayTo3ChannelsF32);
OV_IMAGE_ENTRY2(imageConvertBGRToGrayF32);
OV_IMAGE_ENTRY2(imageConvert3To4Channels);
OV_IMAGE_ENTRY2(imageConvert4To3Channels);
OV_IMAGE_ENTRY2(imageSwapRB3Channels);
OV_IMAGE_ENTRY2(imageConvert3To4ChannelsSwapRB);
OV_IMAGE_ENTRY2(imageConvert4To3ChannelsSwapRB);
OV_IMAGE_ENTRY2(imageSwapRB4Channels);
OV_IMAGE_ENTRY2(imageConvertRGB565ToGray);
OV_IMAGE_ENTRY2(imageConvertRGB565ToBGR);
OV_IMAGE_ENTRY2(imageConvertBGRToABGR);
OV_IMAGE_ENTRY2(imageConvertABGRToGray);
OV_IMAGE_ENTRY2(imageConvertGrayToABGR);
OV_IMAGE_ENTRY2(imageConvertABGRToGrayF32);
OV_IMAGE_ENTRY2(imageConvertGrayToABGRF32);

/* ---- Entry points: semi-planar (one whole NV12/NV21 buffer view, 3h/2 rows) ---- */
OV_IMAGE_ENTRY2(imageConvertBGRToNV21);
OV_IMAGE_ENTRY2(imageConvertBGRAToNV21);
OV_IMAGE_ENTRY2(imageConvertRGBToNV21);
OV_IMAGE_ENTRY2(imageConvertRGBAToNV21);
OV_IMAGE_ENTRY2(imageConvertRGBToNV12);
OV_IMAGE_ENTRY2(imageConvertRGBAToNV12);
OV_IMAGE_ENTRY2(imageConvertBGRToNV12);
OV_IMAGE_ENTRY2(imageConvertBGRAToNV12);
OV_IMAGE_ENTRY2(imageConvertNV21ToBGR);
OV_IMAGE_ENTRY2(imageConvertNV21ToBGRA);
OV_IMAGE_ENTRY2(imageConvertNV21ToRGB);
OV_IMAGE_ENTRY2(imageConvertNV21ToRGBA);
OV_IMAGE_ENTRY2(imageConvertNV12ToRGB);
OV_IMAGE_ENTRY2(imageConvertNV12ToRGBA);
OV_IMAGE_ENTRY2(imageConvertNV12ToBGR);
OV_IMAGE_ENTRY2(imageConvertNV12ToBGRA);
/* Luma and chroma of an NV21 image as two views of equal width and stride. */
ImageKernelStatus imageConvertNV21PlanesToBGR(const ImageView* luma, const ImageView* chroma,
                                              const ImageView* dst);
ImageKernelStatus imageConvertBGRToNV21Planes(const ImageView* src, const ImageView* luma,
                                              const ImageView* chroma);

/* ---- Entry points: planar YUV 4:2:0 (one whole buffer view, 3h/2 rows) ---- */
OV_IMAGE_ENTRY2(imageConvertBGRToYUV420P);
OV_IMAGE_ENTRY2(imageConvertBGRAToYUV420P);
OV_IMAGE_ENTRY2(imageConvertRGBToYUV420P);
OV_IMAGE_ENTRY2(imageConvertRGBAToYUV420P);
OV_IMAGE_ENTRY2(imageConvertYUV420PToBGR);
OV_IMAGE_ENTRY2(imageConvertYUV420PToBGRA);
OV_IMAGE_ENTRY2(imageConvertYUV420PToRGB);
OV_IMAGE_ENTRY2(imageConvertYUV420PToRGBA);
#undef OV_IMAGE_ENTRY2

/* ---- Kernels: (height, width, src stride, src, dst stride, dst) ---- */
#define OV_COLOR_KERNEL(name, S, D)                                                              \
  void name(int32_t height, int32_t width, int32_t src_stride, const S* src, int32_t dst_stride, \
            D* dst)
OV_COLOR_KERNEL(grayTo3Channels, uint8_t, uint8_t);
OV_COLOR_KERNEL(grayTo4Channels, uint8_t, uint8_t);
OV_COLOR_KERNEL(bgrToGray, uint8_t, uint8_t);
OV_COLOR_KERNEL(bgraToGray, uint8_t, uint8_t);
OV_COLOR_KERNEL(channels3To4, uint8_t, uint8_t);
OV_COLOR_KERNEL(channels4To3, uint8_t, uint8_t);
OV_COLOR_KERNEL(swapRB3Channels, uint8_t, uint8_t);
OV_COLOR_KERNEL(channels3To4SwapRB, uint8_t, uint8_t);
OV_COLOR_KERNEL(channels4To3SwapRB, uint8_t, uint8_t);
OV_COLOR_KERNEL(swapRB4Channels, uint8_t, uint8_t);
OV_COLOR_KERNEL(grayTo3ChannelsF32, float, float); /* strides in elements */
OV_COLOR_KERNEL(bgrToGrayF32, float, float);       /* strides in elements */
/* RGB565 pixels: R*2048 + G*32 + B stored high byte first. */
OV_COLOR_KERNEL(rgb565ToBGR, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgb565ToGray, uint8_t, uint8_t);
/* ABGR pixels: alpha at the lowest address, then blue, green, red. */
OV_COLOR_KERNEL(bgrToABGR, uint8_t, uint8_t);
OV_COLOR_KERNEL(abgrToGray, uint8_t, uint8_t);
OV_COLOR_KERNEL(grayToABGR, uint8_t, uint8_t);
OV_COLOR_KERNEL(abgrToGrayF32, float, float); /* strides in elements */
OV_COLOR_KERNEL(grayToABGRF32, float, float); /* strides in elements */

/* Packed -> NV21/NV12 (full range); dst holds the luma rows then ceil(height/2) chroma rows
 * at the same stride. */
OV_COLOR_KERNEL(bgrToNV21, uint8_t, uint8_t);
OV_COLOR_KERNEL(bgraToNV21, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgbToNV21, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgbaToNV21, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgbToNV12, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgbaToNV12, uint8_t, uint8_t);
OV_COLOR_KERNEL(bgrToNV12, uint8_t, uint8_t);
OV_COLOR_KERNEL(bgraToNV12, uint8_t, uint8_t);
void bgrToNV21Planes(int32_t height, int32_t width, int32_t src_stride, const uint8_t* src,
                     int32_t dst_stride, uint8_t* luma, uint8_t* chroma);

/* NV21/NV12 -> packed (full range); height is the image height, src holds the luma rows then
 * the chroma rows at the same stride. */
OV_COLOR_KERNEL(nv21ToBGR, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv21ToBGRA, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv21ToRGB, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv21ToRGBA, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv12ToRGB, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv12ToRGBA, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv12ToBGR, uint8_t, uint8_t);
OV_COLOR_KERNEL(nv12ToBGRA, uint8_t, uint8_t);
void nv21PlanesToBGR(int32_t height, int32_t width, int32_t stride, const uint8_t* luma,
                     const uint8_t* chroma, int32_t dst_stride, uint8_t* dst);

/* Packed <-> YUV 4:2:0 planar (BT.601 video range, 20-bit fixed point); even sizes only. */
OV_COLOR_KERNEL(bgrToYUV420P, uint8_t, uint8_t);
OV_COLOR_KERNEL(bgraToYUV420P, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgbToYUV420P, uint8_t, uint8_t);
OV_COLOR_KERNEL(rgbaToYUV420P, uint8_t, uint8_t);
OV_COLOR_KERNEL(yuv420pToBGR, uint8_t, uint8_t);
OV_COLOR_KERNEL(yuv420pToBGRA, uint8_t, uint8_t);
OV_COLOR_KERNEL(yuv420pToRGB, uint8_t, uint8_t);
OV_COLOR_KERNEL(yuv420pToRGBA, uint8_t, uint8_t);
#undef OV_COLOR_KERNEL

/* Constants of the planar encoders, each repeated in four lanes. */
typedef struct RgbToYuvCoefficients {
  int32_t blue_pos; /* 0 (BGR order) or 2 (RGB order) */
  int32_t y_r[4], y_g[4], y_b[4];
  int32_t y_offset[4], c_offset[4], round[4];
} RgbToYuvCoefficients;

/* Constants of the planar 3-byte decoders, each repeated across the lanes. */
typedef struct YuvToRgbCoefficients {
  int32_t blue_pos;
  int32_t v_r[4], v_g[4], u_g[4], u_b[4], y_scale[4];
  int32_t y_floor[4], round[4], y_offset[4];
  int16_t c_offset[8];
} YuvToRgbCoefficients;

void packed3ToYUV420P(const RgbToYuvCoefficients* k, int32_t height, int32_t width,
                      const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t dst_stride);
void packed4ToYUV420P(const RgbToYuvCoefficients* k, int32_t height, int32_t width,
                      const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t dst_stride);
void yuv420pToPacked3(const YuvToRgbCoefficients* k, int32_t height, int32_t width,
                      const uint8_t* y_plane, const uint8_t* u_plane, const uint8_t* v_plane,
                      uint8_t* dst, int32_t src_stride, int32_t u_step, int32_t v_step,
                      int32_t dst_stride);

#ifdef __cplusplus
}
#endif

#endif
