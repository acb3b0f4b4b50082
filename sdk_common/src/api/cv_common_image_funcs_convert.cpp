// Colour-conversion entries of the image-function tables.
#include <CImageRef.h>
#include <MapReduce.h>
#include <ov/neon.h>

#include <type_traits>

#include <cstring>

#include "cv_common_image_funcs_reg.h"
#include "image_funcs_entries.h"
#include "image_layout.h"

namespace ovsdk::img {

namespace {

// The line that the size check of entry 1 logs (fixed: see OV_KERNEL_ENTRY).
constexpr int kSizeMismatchLine = 65;

using KernelEntry = ImageKernelStatus (*)(const ImageView*, const ImageView*);

// One call of a conversion kernel over the two whole images.
int kernel_convert(KernelEntry entry, const char* message, int line, const cv_image_t* src,
                   cv_image_t* dst) {
  // Each table entry made by the macro below ends here. The kernel reports its own refusal through
  // its status, so no sizes or formats are compared at this point, and every status other than
  // IMAGE_KERNEL_OK becomes the same CV_ERR_INVALID_ARG. The log line and text alone tell which
  // conversion failed.
  const ImageView s = whole_view(src);
  const ImageView d = whole_view(dst);
  if (entry(&s, &d) != IMAGE_KERNEL_OK) {
    log_failure(line, message);
    return CV_ERR_INVALID_ARG;
  }
  return CV_OK;
}

// RGB565 word of one BGR pixel, in the library's one RGB565 layout: R x 2048 + G x 32 + B,
// high byte first (the layout the RGB565 readers take).
inline void pack565(const uint8_t* bgr, uint8_t* out) {
  // Shifting right drops the low 3, 2 and 3 bits of red, green and blue, without rounding. For B
  // 200, G 100, R 50 the fields are 25, 25 and 6, the word is 6 x 2048 + 25 x 32 + 25 = 13113
  // (0x3339), and the bytes written are 0x33 and then 0x39.
  const unsigned word = ((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3);
  out[0] = static_cast<uint8_t>(word >> 8);
  out[1] = static_cast<uint8_t>(word & 0xff);
}

// Packs one row of width pixels, 16 at a time with NEON and the rest through pack565. Both paths
// have to give the same bytes, since where one takes over from the other depends only on the
// width; a change to the layout must be made in both.
void pack565_row(const uint8_t* bgr, uint8_t* out, int width) {
  int x = 0;
  // A block reads 48 bytes and writes 32, so the bound is on x + 16: testing x alone would let the
  // last block run past the end of the row.
  for (; x + 16 <= width; x += 16) {
    const uint8x16x3_t p = vld3q_u8(bgr + 3 * x);
    // high byte: RRRRRGGG, low byte: GGGBBBBB
    const uint8x16_t hi = vorrq_u8(vandq_u8(p.val[2], vdupq_n_u8(0xF8)), vshrq_n_u8(p.val[1], 5));
    // The mask 0x1C keeps green bits 2 to 4, which the shift by 3 moves to the top of the byte;
    // green's upper three bits are already in hi. With the pixel B 200, G 100, R 50, hi is 0x30 |
    // 3 = 0x33 and lo is 0x20 | 25 = 0x39, as pack565 gives.
    const uint8x16_t lo =
        vorrq_u8(vshlq_n_u8(vandq_u8(p.val[1], vdupq_n_u8(0x1C)), 3), vshrq_n_u8(p.val[0], 3));
    uint8x16x2_t o;
    o.val[0] = hi;
    o.val[1] = lo;
    // The interleaving store puts val[0] at the even addresses, so the high byte of each pixel
    // comes first. Exchanging the two vectors would swap the bytes of each vector-packed pixel but
    // not those of the tail.
    vst2q_u8(out + 2 * x, o);
  }
  // Takes the last width % 16 pixels: a width of 35 leaves 3 after two blocks, and a row narrower
  // than 16 is packed here entirely.
  for (; x < width; ++x) pack565(bgr + 3 * x, out + 2 * x);
}

}  // namespace

// The loops run over dst's size and bgr is read at the same positions, so bgr must be at least as
// large as dst. Callers ensure this: entry 1 compares the sizes first, and the RGB565 resize
// passes a scratch image allocated with dst's size.
void pack_bgr_to_565(const cv_image_t* bgr, cv_image_t* dst) {
  for (int y = 0; y < dst->height; ++y) pack565_row(row(bgr, y), row(dst, y), dst->width);
}

// Entry 1: BGR888 to RGB565.
int convert_bgr_to_rgb565(const cv_image_t* src, cv_image_t* dst) {
  // Must come before the packing, which takes its extent from dst and would read outside a smaller
  // src. Unlike the macro-made entries, no kernel stands behind this one to refuse unequal sizes.
  if (!(src->width == dst->width && src->height == dst->height)) {
    log_failure(kSizeMismatchLine,
                "image_src->width == image_dst->width && image_src->height == image_dst->height");
    return CV_ERR_INVALID_ARG;
  }
  pack_bgr_to_565(src, dst);
  return CV_OK;
}

namespace {
void copy_luma(const cv_image_t* src, cv_image_t* dst) {
  // The width is also the byte count, as a luma or grey sample is one byte. Copying row by row
  // lets the two images have different strides and leaves dst's row padding as it was. The extent
  // is dst's, so src must have at least as many rows and columns.
  const size_t w = static_cast<size_t>(dst->width);
  for (int y = 0; y < dst->height; ++y) std::memcpy(row(dst, y), row(src, y), w);
}
}  // namespace

// Entry 2: grey to any 4:2:0 format: the luma is the grey image, every chroma byte neutral.
int convert_gray_to_yuv(const cv_image_t* src, cv_image_t* dst) {
  copy_luma(src, dst);
  const size_t w = static_cast<size_t>(dst->width);
  if (is_nv(dst->pixel_format)) {
    // The interleaved chroma follows the luma as rows height, height + 1 and so on at the same
    // stride. Each holds width / 2 pairs, thus w bytes, and both bytes of a pair take the same
    // value, so NV12 and NV21 need no distinction.
    for (int y = 0; y < dst->height / 2; ++y) std::memset(row(dst, dst->height + y), 128, w);
  } else {
    // The two planar chroma planes lie one behind the other without row padding, so one call fills
    // both. At 640 x 480 that is 153600 bytes, two planes of 320 x 240.
    std::memset(dst->data + luma_bytes(dst), 128, w * static_cast<size_t>(dst->height) / 2);
  }
  return CV_OK;
}

// Entries 3 and 4: grey from RGB-ordered 3- and 4-byte pixels with the 14-bit weight table:
// (4899 R + 9617 G + 1868 B + 8192) >> 14.
template <int kBytes>
int convert_rgb_order_to_gray(const cv_image_t* src, cv_image_t* dst) {
  uint32_t t[768];
  // One section of 256 products per channel: blue at 0, green at 256, red at 512. The rounding
  // term 8192 is added once, inside the red section, so that three lookups and a shift complete a
  // pixel. The weights add up to 16384, hence white stays 255; R 50, G 100, B 200 sums to 1588442
  // and gives 96.
  for (uint32_t i = 0; i < 256; ++i) {
    t[i] = 1868 * i;
    t[256 + i] = 9617 * i;
    t[512 + i] = 4899 * i + 8192;
  }
  using Pixel = std::conditional_t<kBytes == 3, imgbase::Pixel_RGB_888, imgbase::Pixel_RGBA_8888>;
  using Ref =
      std::conditional_t<kBytes == 3, imgbase::CRGBImageRef<Pixel>, imgbase::CRGBAImageRef<Pixel>>;
  // One row at a time: over a whole image mapPixels may also map the row padding, which a
  // caller's record may use for pixels of a larger frame.
  for (int y = 0; y < src->height; ++y) {
    // Both references describe a single row, with height 1, so the mapping ends at the row's last
    // pixel. The pixel type, chosen from kBytes, sets the step from one pixel to the next.
    const Ref s(reinterpret_cast<Pixel*>(row(src, y)), src->width, 1, src->stride);
    imgbase::CImageRef<unsigned char> d(row(dst, y), dst->width, 1, dst->stride);
    imgbase::mapPixels(s, d, imgbase::GreyTableFunctor{t});
  }
  return CV_OK;
}

// Entry 5: 4:2:0 to grey: the luma rows.
int convert_yuv_to_gray(const cv_image_t* src, cv_image_t* dst) {
  // No look at the chroma is needed, so the planar and both interleaved layouts share this entry:
  // in each of them the luma rows come first.
  copy_luma(src, dst);
  return CV_OK;
}

// Entry 6: NV12/NV21 to YUV420P.
int convert_nv_to_i420(const cv_image_t* src, cv_image_t* dst) {
  copy_luma(src, dst);
  const int cw = dst->width / 2, ch = dst->height / 2;
  // The planar chroma has no row padding, so u and v simply run on from row to row, V starting cw
  // x ch bytes after U. The luma offset comes from luma_bytes, not from width x height.
  uint8_t* u = dst->data + luma_bytes(dst);
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  // NV21 stores V before U. Exchanging the pointers makes u address the V plane, so the loop below
  // serves both formats unchanged.
  if (src->pixel_format == CV_PIX_FMT_NV21) std::swap(u, v);  // first of each pair goes to u
  for (int y = 0; y < ch; ++y) {
    // Only the interleaved side has a stride, hence the row address is taken anew for each line
    // while u and v keep counting.
    const uint8_t* c = row(src, src->height + y);
    for (int x = 0; x < cw; ++x) {
      *u++ = c[2 * x];
      *v++ = c[2 * x + 1];
    }
  }
  return CV_OK;
}

// Entry 7: YUV420P to NV12/NV21.
int convert_i420_to_nv(const cv_image_t* src, cv_image_t* dst) {
  copy_luma(src, dst);
  const int cw = dst->width / 2, ch = dst->height / 2;
  // The plane start comes from src but cw and ch come from dst, so the images must have equal
  // sizes; otherwise v would not point at src's V plane.
  const uint8_t* u = src->data + luma_bytes(src);
  const uint8_t* v = u + static_cast<size_t>(cw) * ch;
  // The reverse of entry 6: for an NV21 destination, u now reads the V plane, whose samples have
  // to come first in each pair.
  if (dst->pixel_format == CV_PIX_FMT_NV21) std::swap(u, v);
  for (int y = 0; y < ch; ++y) {
    uint8_t* c = row(dst, dst->height + y);
    for (int x = 0; x < cw; ++x) {
      c[2 * x] = *u++;
      c[2 * x + 1] = *v++;
    }
  }
  return CV_OK;
}

// Entry 8: NV12 <-> NV21: the luma as it is, each chroma pair exchanged.
int convert_nv_swap(const cv_image_t* src, cv_image_t* dst) {
  // Exchanging the bytes of a pair is its own inverse, so the same code serves both directions and
  // never looks at the pixel formats.
  copy_luma(src, dst);
  const int pairs = dst->width / 2;
  for (int y = 0; y < dst->height / 2; ++y) {
    const uint8_t* s = row(src, src->height + y);
    uint8_t* d = row(dst, dst->height + y);
    int x = 0;
    // A step covers 16 pairs, or 32 bytes. The load separates first and second bytes into two
    // vectors, and storing them in exchanged order writes each pair reversed. With 20 pairs, one
    // step is taken and 4 pairs are left to the scalar loop.
    for (; x + 16 <= pairs; x += 16) {
      uint8x16x2_t p = vld2q_u8(s + 2 * x);
      const uint8x16_t t = p.val[0];
      p.val[0] = p.val[1];
      p.val[1] = t;
      vst2q_u8(d + 2 * x, p);
    }
    for (; x < pairs; ++x) {
      d[2 * x] = s[2 * x + 1];
      d[2 * x + 1] = s[2 * x];
    }
  }
  return CV_OK;
}

// One row per entry: its name, its kernel, the line that its failure log gives (fixed, so that
// editing this file never changes a logged text) and the failed condition's text.
#define OV_KERNEL_ENTRY(name, kernel, line, message)                    \
  int name(const cv_image_t* src, cv_image_t* dst) {                    \
    return kernel_convert(&kernel, "!\"" message "\"", line, src, dst); \
  }

// The macro wraps the message in !"..." so that the log shows it as a failed assertion. Several
// entries share a kernel because it depends only on the channel positions: adding a fourth channel
// is the same work for BGR and RGB, and exchanging red and blue undoes itself. Such entries differ
// only in name, line and text.
OV_KERNEL_ENTRY(convert_gray_to_3, imageConvertGrayTo3Channels, 183,
                "color convert fail from gray to bgr or rgb")
OV_KERNEL_ENTRY(convert_gray_to_4, imageConvertGrayTo4Channels, 185,
                "color convert fail from gray to bgra or rgba")
OV_KERNEL_ENTRY(convert_bgr_to_gray, imageConvertBGRToGray, 187,
                "color convert fail from bgr to gray")
OV_KERNEL_ENTRY(convert_bgr_to_rgb, imageSwapRB3Channels, 188, "color convert fail from bgr to rgb")
OV_KERNEL_ENTRY(convert_bgr_to_bgra, imageConvert3To4Channels, 189,
                "color convert fail from bgr to bgra")
OV_KERNEL_ENTRY(convert_bgr_to_abgr, imageConvertBGRToABGR, 191,
                "color convert fail from bgr to abgr")
OV_KERNEL_ENTRY(convert_bgr_to_rgba, imageConvert3To4ChannelsSwapRB, 192,
                "color convert fail from bgr to rgba")
OV_KERNEL_ENTRY(convert_bgr_to_nv12, imageConvertBGRToNV12, 194,
                "color convert fail from bgr to nv12")
OV_KERNEL_ENTRY(convert_bgr_to_nv21, imageConvertBGRToNV21, 195,
                "color convert fail from bgr to nv21")
OV_KERNEL_ENTRY(convert_bgr_to_i420, imageConvertBGRToYUV420P, 196,
                "color convert fail from bgr to yuv420")
OV_KERNEL_ENTRY(convert_rgb_to_bgr, imageSwapRB3Channels, 198, "color convert fail from rgb to bgr")
OV_KERNEL_ENTRY(convert_rgb_to_rgba, imageConvert3To4Channels, 199,
                "color convert fail from rgb to rgba")
OV_KERNEL_ENTRY(convert_rgb_to_bgra, imageConvert3To4ChannelsSwapRB, 201,
                "color convert fail from rgb to bgra")
OV_KERNEL_ENTRY(convert_rgb_to_nv12, imageConvertRGBToNV12, 203,
                "color convert fail from rgb to nv12")
OV_KERNEL_ENTRY(convert_rgb_to_nv21, imageConvertRGBToNV21, 204,
                "color convert fail from rgb to nv21")
OV_KERNEL_ENTRY(convert_rgb_to_i420, imageConvertRGBToYUV420P, 205,
                "color convert fail from rgb to yuv420p")
OV_KERNEL_ENTRY(convert_bgra_to_gray, imageConvertBGRAToGray, 207,
                "color convert fail from bgra to gray")
OV_KERNEL_ENTRY(convert_bgra_to_bgr, imageConvert4To3Channels, 209,
                "color convert fail from bgra to bgr")
OV_KERNEL_ENTRY(convert_bgra_to_rgb, imageConvert4To3ChannelsSwapRB, 211,
                "color convert fail from bgra to rgb")
OV_KERNEL_ENTRY(convert_bgra_to_rgba, imageSwapRB4Channels, 213,
                "color convert fail from bgra to rgba")
OV_KERNEL_ENTRY(convert_bgra_to_nv12, imageConvertBGRAToNV12, 214,
                "color convert fail from bgra to nv12")
OV_KERNEL_ENTRY(convert_bgra_to_nv21, imageConvertBGRAToNV21, 216,
                "color convert fail from bgra to nv21")
OV_KERNEL_ENTRY(convert_bgra_to_i420, imageConvertBGRAToYUV420P, 218,
                "color convert fail from bgra to yuv420")
OV_KERNEL_ENTRY(convert_rgba_to_rgb, imageConvert4To3Channels, 220,
                "color convert fail from rgba to rgb")
OV_KERNEL_ENTRY(convert_rgba_to_bgr, imageConvert4To3ChannelsSwapRB, 222,
                "color convert fail from rgba to bgr")
OV_KERNEL_ENTRY(convert_rgba_to_bgra, imageSwapRB4Channels, 224,
                "color convert fail from rgba to bgra")
OV_KERNEL_ENTRY(convert_rgba_to_nv12, imageConvertRGBAToNV12, 225,
                "color convert fail from rgba to nv12")
OV_KERNEL_ENTRY(convert_rgba_to_nv21, imageConvertRGBAToNV21, 227,
                "color convert fail from rgba to nv21")
OV_KERNEL_ENTRY(convert_rgba_to_i420, imageConvertRGBAToYUV420P, 229,
                "color convert fail from rgba to yuv420p")
OV_KERNEL_ENTRY(convert_nv12_to_bgr, imageConvertNV12ToBGR, 231,
                "color convert fail from nv12 to bgr")
OV_KERNEL_ENTRY(convert_nv12_to_rgb, imageConvertNV12ToRGB, 232,
                "color convert fail from nv12 to rgb")
OV_KERNEL_ENTRY(convert_nv12_to_bgra, imageConvertNV12ToBGRA, 233,
                "color convert fail from nv12 to bgra")
OV_KERNEL_ENTRY(convert_nv12_to_rgba, imageConvertNV12ToRGBA, 235,
                "color convert fail from nv12 to rgba")
OV_KERNEL_ENTRY(convert_nv21_to_bgr, imageConvertNV21ToBGR, 237,
                "color convert fail from nv21 to bgr")
OV_KERNEL_ENTRY(convert_nv21_to_rgb, imageConvertNV21ToRGB, 238,
                "color convert fail from nv21 to rgb")
OV_KERNEL_ENTRY(convert_nv21_to_bgra, imageConvertNV21ToBGRA, 239,
                "color convert fail from nv21 to bgra")
OV_KERNEL_ENTRY(convert_nv21_to_rgba, imageConvertNV21ToRGBA, 241,
                "color convert fail from nv21 to rgba")
OV_KERNEL_ENTRY(convert_i420_to_bgr, imageConvertYUV420PToBGR, 243,
                "color convert fail from yuv420p to bgr")
OV_KERNEL_ENTRY(convert_i420_to_rgb, imageConvertYUV420PToRGB, 245,
                "color convert fail from yuv420p to rgb")
OV_KERNEL_ENTRY(convert_i420_to_bgra, imageConvertYUV420PToBGRA, 247,
                "color convert fail from yuv420p to bgra")
OV_KERNEL_ENTRY(convert_i420_to_rgba, imageConvertYUV420PToRGBA, 249,
                "color convert fail from yuv420p to rgba")
OV_KERNEL_ENTRY(convert_rgb565_to_bgr, imageConvertRGB565ToBGR, 251,
                "color convert fail from rgb565 to bgr")
OV_KERNEL_ENTRY(convert_rgb565_to_gray, imageConvertRGB565ToGray, 253,
                "color convert fail from rgb565 to gray")
OV_KERNEL_ENTRY(convert_abgr_to_gray, imageConvertABGRToGray, 255,
                "color convert fail from abgr to gray")

#undef OV_KERNEL_ENTRY

template int convert_rgb_order_to_gray<3>(const cv_image_t*, cv_image_t*);
// The template's body is in this source file, so other units can link only to the byte counts
// instantiated here. A count other than 3 would select the 4-byte pixel type.
template int convert_rgb_order_to_gray<4>(const cv_image_t*, cv_image_t*);

}  // namespace ovsdk::img
