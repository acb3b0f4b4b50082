// Entry points of the colour conversions: check the views in a fixed order, then run one
// kernel. A refused call writes nothing. Besides the format checks, every view must have
// non-negative sizes, a non-null data pointer and a byte extent (stride x rows) that fits a
// 32-bit int, and every kernel must find the rows it touches inside its views.
#include <imageproc/image_kernels_color.h>

#include <cstdint>

namespace {

using Kernel8 = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);
using KernelF = void (*)(int32_t, int32_t, int32_t, const float*, int32_t, float*);

constexpr ImageKernelStatus kOk = IMAGE_KERNEL_OK;
constexpr ImageKernelStatus kNull = IMAGE_KERNEL_NULL_POINTER;
constexpr ImageKernelStatus kBad = IMAGE_KERNEL_BAD_ARGUMENT;
constexpr ImageKernelStatus kEmpty = IMAGE_KERNEL_EMPTY_VIEW;

inline bool negative(const ImageView* v) {
  return v->width < 0 || v->height < 0 || v->row_stride < 0;
}
// Stride x rows must fit a 32-bit int, so no row offset inside a kernel can overflow.
inline bool tooLarge(const ImageView* v) {
  return static_cast<int64_t>(v->row_stride) * v->height > INT32_MAX;
}
// The row stride cannot hold width elements of px bytes (computed without overflow).
inline bool shortRow(int64_t stride, int32_t width, int64_t px) {
  return stride < static_cast<int64_t>(width) * px;
}
// Rows of a whole 4:2:0 buffer that a kernel touches for an image of h rows: h luma rows and
// ceil(h / 2) chroma rows.
inline int64_t yuvRows(int32_t h) {
  return static_cast<int64_t>(h) + (static_cast<int64_t>(h) + 1) / 2;
}

inline uint8_t* bytes(const ImageView* v) { return static_cast<uint8_t*>(v->data); }

// Steps shared by every two-view entry: null view, empty view, null data, negative or huge.
inline ImageKernelStatus common2(const ImageView* s, const ImageView* d) {
  if (d == nullptr || s == nullptr) return kBad;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (negative(s) || negative(d) || tooLarge(s) || tooLarge(d)) return kBad;
  return kOk;
}

ImageKernelStatus packed(const ImageView* s, const ImageView* d, int pin, int pout, Kernel8 k) {
  ImageKernelStatus st = common2(s, d);
  if (st != kOk) return st;
  if (shortRow(s->row_stride, s->width, pin) || shortRow(d->row_stride, d->width, pout) ||
      s->width != d->width)
    return kBad;
  if (s->height != d->height) return kBad;
  k(s->height, s->width, s->row_stride, bytes(s), d->row_stride, bytes(d));
  return kOk;
}

// Float views: byte strides, compared and passed in 4-byte elements.
ImageKernelStatus packedF32(const ImageView* s, const ImageView* d, int cin, int cout, KernelF k) {
  ImageKernelStatus st = common2(s, d);
  if (st != kOk) return st;
  const int32_t ss = s->row_stride / 4, ds = d->row_stride / 4;
  if (shortRow(ss, s->width, cin) || shortRow(ds, d->width, cout) || s->width != d->width)
    return kBad;
  if (s->height != d->height) return kBad;
  k(s->height, s->width, ss, static_cast<const float*>(s->data), ds, static_cast<float*>(d->data));
  return kOk;
}

// Packed -> NV: D is the whole buffer (3h/2 rows).
ImageKernelStatus toNV(const ImageView* s, const ImageView* d, int px, Kernel8 k) {
  ImageKernelStatus st = common2(s, d);
  if (st != kOk) return st;
  if (d->width > d->row_stride || shortRow(s->row_stride, s->width, px) || s->width != d->width)
    return kBad;
  if (d->height % 3 == 1) return kBad;
  // An odd width has chroma rows one byte longer than the view's rows.
  if (s->width % 2 != 0) return kBad;
  if (d->height < yuvRows(s->height)) return kBad;
  k(s->height, s->width, s->row_stride, bytes(s), d->row_stride, bytes(d));
  return kOk;
}

// NV -> packed: S is the whole buffer; the kernel gets the destination's height.
ImageKernelStatus fromNV(const ImageView* s, const ImageView* d, int px, Kernel8 k) {
  ImageKernelStatus st = common2(s, d);
  if (st != kOk) return st;
  if (s->width > s->row_stride) return kBad;
  if (shortRow(d->row_stride, d->width, px) || s->width != d->width) return kBad;
  if (s->height % 3 == 1) return kBad;
  if (s->width % 2 != 0) return kBad;  // see toNV
  if (s->height < yuvRows(d->height)) return kBad;
  k(d->height, s->width, s->row_stride, bytes(s), d->row_stride, bytes(d));
  return kOk;
}

ImageKernelStatus toPlanar(const ImageView* s, const ImageView* d, int px, Kernel8 k) {
  ImageKernelStatus st = common2(s, d);
  if (st != kOk) return st;
  if (shortRow(s->row_stride, s->width, px) || d->width > d->row_stride) return kBad;
  if (s->height % 2 != 0 || s->width % 2 != 0 || s->width != d->width) return kBad;
  if (s->height != 2 * (d->height / 3)) return kBad;
  k(s->height, s->width, s->row_stride, bytes(s), d->row_stride, bytes(d));
  return kOk;
}

ImageKernelStatus fromPlanar(const ImageView* s, const ImageView* d, int px, Kernel8 k) {
  ImageKernelStatus st = common2(s, d);
  if (st != kOk) return st;
  if (s->width > s->row_stride) return kBad;
  if (shortRow(d->row_stride, d->width, px)) return kBad;
  if (d->width % 2 != 0) return kBad;
  if (d->height % 2 != 0 || s->width != d->width) return kBad;
  if (d->height != 2 * (s->height / 3)) return kBad;
  k(d->height, s->width, s->row_stride, bytes(s), d->row_stride, bytes(d));
  return kOk;
}

}  // namespace

extern "C" {

#define OV_ENTRY(name, check, a, b, kernel)                        \
  ImageKernelStatus name(const ImageView* s, const ImageView* d) { \
    return check(s, d, a, b, kernel);                              \
  }
OV_ENTRY(imageConvertGrayTo3Channels, packed, 1, 3, grayTo3Channels)
OV_ENTRY(imageConvertGrayTo4Channels, packed, 1, 4, grayTo4Channels)
OV_ENTRY(imageConvertBGRToGray, packed, 3, 1, bgrToGray)
OV_ENTRY(imageConvertBGRAToGray, packed, 4, 1, bgraToGray)
OV_ENTRY(imageConvertGrayTo3ChannelsF32, packedF32, 1, 3, grayTo3ChannelsF32)
OV_ENTRY(imageConvertBGRToGrayF32, packedF32, 3, 1, bgrToGrayF32)
OV_ENTRY(imageConvert3To4Channels, packed, 3, 4, channels3To4)
OV_ENTRY(imageConvert4To3Channels, packed, 4, 3, channels4To3)
OV_ENTRY(imageSwapRB3Channels, packed, 3, 3, swapRB3Channels)
OV_ENTRY(imageConvert3To4ChannelsSwapRB, packed, 3, 4, channels3To4SwapRB)
OV_ENTRY(imageConvert4To3ChannelsSwapRB, packed, 4, 3, channels4To3SwapRB)
OV_ENTRY(imageSwapRB4Channels, packed, 4, 4, swapRB4Channels)
OV_ENTRY(imageConvertRGB565ToGray, packed, 2, 1, rgb565ToGray)
OV_ENTRY(imageConvertRGB565ToBGR, packed, 2, 3, rgb565ToBGR)
OV_ENTRY(imageConvertBGRToABGR, packed, 3, 4, bgrToABGR)
OV_ENTRY(imageConvertABGRToGray, packed, 4, 1, abgrToGray)
OV_ENTRY(imageConvertGrayToABGR, packed, 1, 4, grayToABGR)
OV_ENTRY(imageConvertABGRToGrayF32, packedF32, 4, 1, abgrToGrayF32)
OV_ENTRY(imageConvertGrayToABGRF32, packedF32, 1, 4, grayToABGRF32)
#undef OV_ENTRY

#define OV_ENTRY(name, check, px, kernel) \
  ImageKernelStatus name(const ImageView* s, const ImageView* d) { return check(s, d, px, kernel); }
OV_ENTRY(imageConvertBGRToNV21, toNV, 3, bgrToNV21)
OV_ENTRY(imageConvertBGRAToNV21, toNV, 4, bgraToNV21)
OV_ENTRY(imageConvertRGBToNV21, toNV, 3, rgbToNV21)
OV_ENTRY(imageConvertRGBAToNV21, toNV, 4, rgbaToNV21)
OV_ENTRY(imageConvertRGBToNV12, toNV, 3, rgbToNV12)
OV_ENTRY(imageConvertRGBAToNV12, toNV, 4, rgbaToNV12)
OV_ENTRY(imageConvertBGRToNV12, toNV, 3, bgrToNV12)
OV_ENTRY(imageConvertBGRAToNV12, toNV, 4, bgraToNV12)
OV_ENTRY(imageConvertNV21ToBGR, fromNV, 3, nv21ToBGR)
OV_ENTRY(imageConvertNV21ToBGRA, fromNV, 4, nv21ToBGRA)
OV_ENTRY(imageConvertNV21ToRGB, fromNV, 3, nv21ToRGB)
OV_ENTRY(imageConvertNV21ToRGBA, fromNV, 4, nv21ToRGBA)
OV_ENTRY(imageConvertNV12ToRGB, fromNV, 3, nv12ToRGB)
OV_ENTRY(imageConvertNV12ToRGBA, fromNV, 4, nv12ToRGBA)
OV_ENTRY(imageConvertNV12ToBGR, fromNV, 3, nv12ToBGR)
OV_ENTRY(imageConvertNV12ToBGRA, fromNV, 4, nv12ToBGRA)
OV_ENTRY(imageConvertBGRToYUV420P, toPlanar, 3, bgrToYUV420P)
OV_ENTRY(imageConvertBGRAToYUV420P, toPlanar, 4, bgraToYUV420P)
OV_ENTRY(imageConvertRGBToYUV420P, toPlanar, 3, rgbToYUV420P)
OV_ENTRY(imageConvertRGBAToYUV420P, toPlanar, 4, rgbaToYUV420P)
OV_ENTRY(imageConvertYUV420PToBGR, fromPlanar, 3, yuv420pToBGR)
OV_ENTRY(imageConvertYUV420PToBGRA, fromPlanar, 4, yuv420pToBGRA)
OV_ENTRY(imageConvertYUV420PToRGB, fromPlanar, 3, yuv420pToRGB)
OV_ENTRY(imageConvertYUV420PToRGBA, fromPlanar, 4, yuv420pToRGBA)
#undef OV_ENTRY

ImageKernelStatus imageConvertNV21PlanesToBGR(const ImageView* l, const ImageView* c,
                                              const ImageView* d) {
  if (d == nullptr || l == nullptr || c == nullptr) return kBad;
  if (l->dims == 0 || c->dims == 0 || d->dims == 0) return kEmpty;
  if (l->data == nullptr || c->data == nullptr || d->data == nullptr) return kNull;
  if (negative(l) || negative(c) || negative(d) || tooLarge(l) || tooLarge(c) || tooLarge(d))
    return kBad;
  if (l->width != c->width || l->row_stride != c->row_stride) return kBad;
  if (l->height % 2 != 0 || l->width % 2 != 0) return kBad;
  if (l->height != d->height || l->width != d->width) return kBad;
  // The kernel reads w luma bytes per row, h/2 chroma rows and writes 3w bytes per row.
  if (l->width > l->row_stride || c->height < l->height / 2 || shortRow(d->row_stride, d->width, 3))
    return kBad;
  nv21PlanesToBGR(d->height, d->width, l->row_stride, bytes(l), bytes(c), d->row_stride, bytes(d));
  return kOk;
}

ImageKernelStatus imageConvertBGRToNV21Planes(const ImageView* s, const ImageView* l,
                                              const ImageView* c) {
  if (l == nullptr || c == nullptr || s == nullptr) return kBad;
  if (s->dims == 0 || l->dims == 0 || c->dims == 0) return kEmpty;
  if (s->data == nullptr || l->data == nullptr || c->data == nullptr) return kNull;
  if (negative(s) || negative(l) || negative(c) || tooLarge(s) || tooLarge(l) || tooLarge(c))
    return kBad;
  if (l->width != c->width || l->row_stride != c->row_stride) return kBad;
  // The planes must hold what the kernel writes: h luma rows of w bytes and ceil(h/2) chroma
  // rows of 2 * ceil(w/2) bytes; the source must hold h rows of 3w bytes.
  const int64_t chromaBytes = 2 * ((static_cast<int64_t>(s->width) + 1) / 2);
  if (shortRow(s->row_stride, s->width, 3) || l->width < s->width || c->width < chromaBytes ||
      l->width > l->row_stride || l->height < s->height ||
      c->height < (static_cast<int64_t>(s->height) + 1) / 2)
    return kBad;
  bgrToNV21Planes(s->height, s->width, s->row_stride, bytes(s), l->row_stride, bytes(l), bytes(c));
  return kOk;
}

}  // extern "C"
