// Resize, rotate, crop and mirror entries of the image-function tables.
#include <AffineTransform2D.h>
#include <cv_common.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cv_common_image_funcs_reg.h"
#include "image_funcs_entries.h"
#include "image_layout.h"

namespace ovsdk::img {

namespace {

// The line that the failure log gives for each check of this unit (the logged path is the
// table header's, see log_failure). Fixed here, so that editing this file never changes a
// logged text.
namespace line {
constexpr int kResizePlane = 99;
constexpr int kResize3Channels = 105;
constexpr int kResize4Channels = 112;
constexpr int kResizeNvEven = 118;
constexpr int kResizeNvLuma = 120;
constexpr int kResizeNvChroma = 122;
constexpr int kResizeI420Even = 127;
// The three planes of an I420 resize log the same message, so the separate lines are what shows
// which plane failed. The NV entries and the crops do likewise.
constexpr int kResizeI420Luma = 129;
constexpr int kResizeI420U = 130;
constexpr int kResizeI420V = 131;
constexpr int kResize565ToBgr = 143;
constexpr int kResize565Bgr = 147;
constexpr int kRotateGray = 229;
constexpr int kRotate3Channels = 233;
constexpr int kRotate4Channels = 237;
constexpr int kRotateNv12Even = 241;
constexpr int kRotateNv12 = 242;
constexpr int kRotateNv21Even = 246;
constexpr int kRotateNv21 = 247;
constexpr int kRotateI420Even = 251;
constexpr int kRotateI420 = 252;
// One line per angle: 90 and 270 log the same condition text, as do 0 and 180, and only the line
// tells them apart.
constexpr int kRotate16Bit90 = 268;
constexpr int kRotate16Bit180 = 276;
constexpr int kRotate16Bit270 = 284;
constexpr int kRotate16Bit0 = 292;
constexpr int kRotate16BitDegree = 298;
constexpr int kCropPlane = 306;
constexpr int kCrop3Channels = 310;
constexpr int kCrop4Channels = 315;
constexpr int kCropNvLuma = 321;
constexpr int kCropNvChroma = 324;
constexpr int kCropI420Luma = 329;
constexpr int kCropI420U = 332;
constexpr int kCropI420V = 335;
}  // namespace line

// This is the text of the condition tested in even_sizes, kept by hand; the two have to change
// together.
constexpr const char* kEvenRule =
    "image_src->width % 2 == 0 && image_src->height % 2 == 0 && image_dst->width % 2 == 0 && "
    "image_dst->height % 2 == 0";

// The 4:2:0 entries' even-size rule; a breach is logged as the entry's failed assertion.
bool even_sizes(const cv_image_t* src, const cv_image_t* dst, int line) {
  // Chroma has half the luma's width and height, so an odd size would leave a luma row or column
  // without a whole chroma sample. All four dimensions count: 640 x 480 to 321 x 240 is refused
  // for the destination's width alone. The callers turn false into CV_ERR_UNSUPPORTED, not the
  // code for a failed kernel.
  if (src->width % 2 == 0 && src->height % 2 == 0 && dst->width % 2 == 0 && dst->height % 2 == 0) {
    return true;
  }
  log_failure(line, kEvenRule);
  return false;
}

// The kernel entry points never write their views; some take the destination view as
// non-const, so every call goes through local copies.
template <typename Kernel>
int run_resize(Kernel k, ImageView s, ImageView d, int line, const char* msg) {
  // The views are parameters taken by value, so their addresses suit kernels that take const
  // pointers and those that do not. Any callable with two view pointers and this status type fits,
  // which is how the RGB565 resize runs a colour conversion through here.
  if (k(&s, &d) != IMAGE_KERNEL_OK) {
    log_failure(line, msg);
    return CV_ERR_INVALID_ARG;
  }
  return CV_OK;
}

// Runs a crop kernel from one corner, given as x and then y in the units of the view. No width or
// height is passed, so the extent of the crop can come only from the destination view.
template <typename Kernel>
int run_crop(Kernel k, ImageView s, int32_t x, int32_t y, ImageView d, int line, const char* msg) {
  const int32_t corner[2] = {x, y};
  if (k(&s, corner, 1u, &d) != IMAGE_KERNEL_OK) {
    log_failure(line, msg);
    return CV_ERR_INVALID_ARG;
  }
  return CV_OK;
}

// Neither the angle nor the sizes are examined here: the kernel gets the degree as a float, and
// its refusal comes back as CV_ERR_INVALID_ARG.
template <typename Kernel>
int run_rotate(Kernel k, const cv_image_t* src, cv_image_t* dst, uint32_t degree, int line,
               const char* msg) {
  ImageView s = whole_view(src);
  ImageView d = whole_view(dst);
  if (k(&s, &d, static_cast<float>(degree)) != IMAGE_KERNEL_OK) {
    log_failure(line, msg);
    return CV_ERR_INVALID_ARG;
  }
  return CV_OK;
}

// Type 0 selects the plain kernel and every other value the Type1 one, at compile time. It takes
// views instead of images so that a grey image, a luma plane and a single chroma plane can all use
// it.
template <int kType>
int resize_plane_view(const ImageView& s, const ImageView& d, int line, const char* msg) {
  if constexpr (kType == 0)
    return run_resize(&imageResizePlane, s, d, line, msg);
  else
    return run_resize(&imageResizePlaneType1, s, d, line, msg);
}
// The same choice for interleaved chroma. It needs kernels of its own, because neighbouring bytes
// there belong to different components and a plane kernel would mix U with V.
template <int kType>
int resize_chroma_view(const ImageView& s, const ImageView& d, int line, const char* msg) {
  if constexpr (kType == 0)
    return run_resize(&imageResizeNvChroma, s, d, line, msg);
  else
    return run_resize(&imageResizeNvChromaType1, s, d, line, msg);
}
// Besides the 3-channel entry, the RGB565 resize uses this for its scratch images, with its own
// line and message.
template <int kType>
int resize_bgr_view(const ImageView& s, const ImageView& d, int line, const char* msg) {
  if constexpr (kType == 0)
    return run_resize(&imageResize3Channels, s, d, line, msg);
  else
    return run_resize(&imageResize3ChannelsType1, s, d, line, msg);
}
template <int kType>
int resize_bgra_view(const ImageView& s, const ImageView& d, int line, const char* msg) {
  if constexpr (kType == 0)
    return run_resize(&imageResize4Channels, s, d, line, msg);
  else
    return run_resize(&imageResize4ChannelsType1, s, d, line, msg);
}

}  // namespace

// ---- resize ----

template <int kType>
int resize_plane(const cv_image_t* src, cv_image_t* dst) {
  return resize_plane_view<kType>(whole_view(src), whole_view(dst), line::kResizePlane,
                                  "!\"Resize fail with CV_PIX_FMT_GRAY8\"");
}

template <int kType>
int resize_3ch(const cv_image_t* src, cv_image_t* dst) {
  // One entry serves both channel orders, as the message shows; src and dst are expected to have
  // the same order, since nothing here exchanges channels.
  return resize_bgr_view<kType>(whole_view(src), whole_view(dst), line::kResize3Channels,
                                "!\"Resize fail with CV_PIX_FMT_BGR888 or CV_PIX_FMT_RGB888\"");
}

template <int kType>
int resize_4ch(const cv_image_t* src, cv_image_t* dst) {
  return resize_bgra_view<kType>(
      whole_view(src), whole_view(dst), line::kResize4Channels,
      "!\"Resize fail with CV_PIX_FMT_BGRA8888 or CV_PIX_FMT_RGBA8888\"");
}

template <int kType>
int resize_nv(const cv_image_t* src, cv_image_t* dst) {
  // Tested before any plane is touched, so a refused size leaves dst as it was.
  if (!even_sizes(src, dst, line::kResizeNvEven)) return CV_ERR_UNSUPPORTED;
  const char* msg = "!\"Resize fail with CV_PIX_FMT_NV21 or NV12\"";
  // The luma is done first and its failure ends the call. A failure in the chroma step therefore
  // comes when the luma rows have already been processed.
  int rc = resize_plane_view<kType>(luma_view(src), luma_view(dst), line::kResizeNvLuma, msg);
  if (rc != CV_OK) return rc;
  return resize_chroma_view<kType>(nv_chroma_view(src), nv_chroma_view(dst), line::kResizeNvChroma,
                                   msg);
}

template <int kType>
int resize_i420(const cv_image_t* src, cv_image_t* dst) {
  if (!even_sizes(src, dst, line::kResizeI420Even)) return CV_ERR_UNSUPPORTED;
  const char* msg = "!\"Resize fail with CV_PIX_FMT_YUV420P\"";
  int rc = resize_plane_view<kType>(luma_view(src), luma_view(dst), line::kResizeI420Luma, msg);
  // Each plane runs only while rc is still CV_OK, so the first failure is the one returned and the
  // later planes are skipped. U and V are ordinary one-byte planes here, so the luma's kernel
  // serves them too.
  if (rc == CV_OK) rc = resize_plane_view<kType>(u_view(src), u_view(dst), line::kResizeI420U, msg);
  if (rc == CV_OK) rc = resize_plane_view<kType>(v_view(src), v_view(dst), line::kResizeI420V, msg);
  return rc;
}

// RGB565 goes through BGR888: unpack, resize, pack back in the same layout.
template <int kType>
int resize_rgb565(const cv_image_t* src, cv_image_t* dst) {
  // Both start as null so that the releases at the end have defined values on every path,
  // including a failed first allocation.
  cv_image_t* a = nullptr;
  cv_image_t* b = nullptr;
  int rc = cv_image_allocate(src->width, src->height, CV_PIX_FMT_BGR888, &a);
  // The scratch images differ in size: a has src's and receives the unpacked pixels, b has dst's
  // and receives the resized ones. That makes b match dst exactly, as the packing requires.
  if (rc == CV_OK) rc = cv_image_allocate(dst->width, dst->height, CV_PIX_FMT_BGR888, &b);
  if (rc == CV_OK) {
    rc = run_resize(&imageConvertRGB565ToBGR, whole_view(src), whole_view(a), line::kResize565ToBgr,
                    "!\"Resize fail with cvtColor CV_PIX_FMT_RGB565\"");
  }
  if (rc == CV_OK) {
    rc = resize_bgr_view<kType>(whole_view(a), whole_view(b), line::kResize565Bgr,
                                "!\"Resize fail with CV_PIX_FMT_RGB565\"");
  }
  // The only write to dst. A failed allocation, conversion or resize skips it, so dst then keeps
  // its contents.
  if (rc == CV_OK) pack_bgr_to_565(b, dst);
  // This function owns both scratch images, and success and failure alike pass through these
  // releases; an early return above would leak them.
  cv_image_release(a);
  cv_image_release(b);
  return rc;
}

namespace {
// Pulls a position that misses the range 0..last by less than 1/1024 back onto its edge. With last
// 639, 639.0003 becomes 639 and -0.0005 becomes 0, while 639.01 is returned as it is and counts as
// outside. NaN fails both comparisons and passes through.
inline float snap_edge(float v, float last) {
  constexpr float kEdge = 1.0f / 1024;
  if (v < 0.0f && v > -kEdge) return 0.0f;
  if (v > last && v < last + kEdge) return last;
  return v;
}
}  // namespace

// 16-bit grey: bilinear samples of the affine map that takes the destination's corners onto
// the source's. Positions outside the source take 32767.
int resize_gray16(const cv_image_t* src, cv_image_t* dst) {
  const int W = src->width, H = src->height, dw = dst->width, dh = dst->height;
  // The affine map that takes the destination corners (0,0), (0,dh-1), (dw-1,0) onto the
  // source's. A destination one pixel wide or high leaves the estimate underdetermined: that
  // coordinate then stays at 0.
  float m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  // Corners are pixel indices, so the last one is size - 1 and not size. That is what makes the
  // last destination column land exactly on the last source column.
  const float fw = static_cast<float>(dw - 1), fh = static_cast<float>(dh - 1);
  const float sw = static_cast<float>(W - 1), shh = static_cast<float>(H - 1);
  const std::vector<cv_pointf_t> from = {{0, 0}, {0, fh}, {fw, 0}};
  const std::vector<cv_pointf_t> to = {{0, 0}, {0, shh}, {sw, 0}};
  // The size test comes first, so for a one-pixel width or height the estimate is not called and m
  // still holds its starting values when the scales are set.
  if (dw < 2 || dh < 2 || !imgbase::estimateAffine2D(from, to, m, 0)) {
    // The fallback is a plain scale per axis, and the tests on dw and dh also avoid a division by
    // zero. From 640 to 320 columns the factor is 639 / 319, about 2.003, so column 319 reads
    // source column 639.
    m[0] = dw > 1 ? sw / fw : 0.0f;
    m[4] = dh > 1 ? shh / fh : 0.0f;
  }
  const float maxx = static_cast<float>(W - 1), maxy = static_cast<float>(H - 1);
  for (int y = 0; y < dh; ++y) {
    uint8_t* out = row(dst, y);
    const float fy_ = static_cast<float>(y);
    for (int x = 0; x < dw; ++x) {
      const float fx_ = static_cast<float>(x);
      // The general form with a divisor; with the bottom row 0, 0, 1 that m starts with, den is 1.
      const float den = (m[7] * fy_ + m[6] * fx_) + m[8];
      float sx = ((m[1] * fy_ + m[0] * fx_) + m[2]) / den;
      float sy = ((m[4] * fy_ + m[3] * fx_) + m[5]) / den;
      // The edge columns and rows map onto the source's edges up to the estimate's rounding.
      sx = snap_edge(sx, maxx);
      // Has to precede the range test: a corner that rounding put slightly past the edge would
      // otherwise be treated as outside and lose its source sample.
      sy = snap_edge(sy, maxy);
      // Tested in float before any conversion: NaN and out-of-range positions are outside.
      if (!(sx >= 0.0f && sx <= maxx && sy >= 0.0f && sy <= maxy)) {
        store_u16(out, x, 32767);
        continue;
      }
      // The range test has excluded negative values, so truncation equals rounding down, and x0
      // and y0 are at most W - 1 and H - 1.
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      // On the last column x0 is W - 1 and its right neighbour would lie beyond the row. The clamp
      // repeats the column, which does not alter the result because fx is 0 there; the same holds
      // for the last row.
      const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
      const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
      const uint8_t* r0 = row(src, y0);
      const uint8_t* r1 = row(src, y1);
      // The four weights add up to 1. At sx 2.25, sy 5.5 the fractions are 0.25 and 0.5, so
      // columns 2 and 3 weigh 0.375 and 0.125 in each of rows 5 and 6.
      float v = fx * (1.0f - fy) * static_cast<float>(load_u16(r0, x1));
      v += (1.0f - fx) * (1.0f - fy) * static_cast<float>(load_u16(r0, x0));
      v += fy * (1.0f - fx) * static_cast<float>(load_u16(r1, x0));
      v += fx * fy * static_cast<float>(load_u16(r1, x1));
      // The conversion cuts off the fraction and does not round: 100.75 is stored as 100.
      store_u16(out, x, static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xffffu));
    }
  }
  return CV_OK;
}

// The entry templates are defined in this source file, so only the types listed here can be linked
// from other units; a further kType needs its own lines.
template int resize_plane<0>(const cv_image_t*, cv_image_t*);
template int resize_plane<1>(const cv_image_t*, cv_image_t*);
template int resize_3ch<0>(const cv_image_t*, cv_image_t*);
template int resize_3ch<1>(const cv_image_t*, cv_image_t*);
template int resize_4ch<0>(const cv_image_t*, cv_image_t*);
template int resize_4ch<1>(const cv_image_t*, cv_image_t*);
template int resize_nv<0>(const cv_image_t*, cv_image_t*);
template int resize_nv<1>(const cv_image_t*, cv_image_t*);
template int resize_i420<0>(const cv_image_t*, cv_image_t*);
template int resize_i420<1>(const cv_image_t*, cv_image_t*);
template int resize_rgb565<0>(const cv_image_t*, cv_image_t*);
template int resize_rgb565<1>(const cv_image_t*, cv_image_t*);

// ---- rotate ----

int rotate_gray(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  return run_rotate(&imageRotateGray, src, dst, degree, line::kRotateGray,
                    "!\"Rotate fail with CV_PIX_FMT_GRAY8\"");
}
int rotate_3ch(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  return run_rotate(&imageRotate3Channels, src, dst, degree, line::kRotate3Channels,
                    "!\"Rotate fail with CV_PIX_FMT_BGR888 or CV_PIX_FMT_RGB888\"");
}
int rotate_4ch(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  return run_rotate(&imageRotate4Channels, src, dst, degree, line::kRotate4Channels,
                    "!\"Rotate fail with CV_PIX_FMT_BGRA8888 or CV_PIX_FMT_RGBA8888\"");
}
int rotate_nv12(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  // As in the other two 4:2:0 rotations, the size rule is tested before the kernel runs and has
  // its own log line and error code, CV_ERR_UNSUPPORTED against CV_ERR_INVALID_ARG for a failed
  // rotation.
  if (!even_sizes(src, dst, line::kRotateNv12Even)) return CV_ERR_UNSUPPORTED;
  return run_rotate(&imageRotateNV12, src, dst, degree, line::kRotateNv12,
                    "!\"Rotate fail with CV_PIX_FMT_NV12\"");
}
int rotate_nv21(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  if (!even_sizes(src, dst, line::kRotateNv21Even)) return CV_ERR_UNSUPPORTED;
  return run_rotate(&imageRotateNV21, src, dst, degree, line::kRotateNv21,
                    "!\"Rotate fail with CV_PIX_FMT_NV21\"");
}
int rotate_i420(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  if (!even_sizes(src, dst, line::kRotateI420Even)) return CV_ERR_UNSUPPORTED;
  return run_rotate(&imageRotateYUV420P, src, dst, degree, line::kRotateI420,
                    "!\"Rotate fail with CV_PIX_FMT_YUV420P\"");
}

// GRAY16 and RGB565: one 16-bit sample per pixel, rows at each record's stride.
int rotate_16bit(const cv_image_t* src, cv_image_t* dst, uint32_t degree) {
  const int W = src->width, H = src->height;
  const bool same = W == dst->width && H == dst->height;
  // A quarter turn exchanges width and height. A square image meets both conditions, so it passes
  // the size check for each of the four angles.
  const bool swapped = W == dst->height && H == dst->width;
  // Sample j of row i of dst takes sample c of row r of src.
  auto move = [&](int i, int j, int r, int c) {
    // Samples are read from src while dst is being written, so the turns need separate buffers: in
    // place, a sample could be overwritten before it is read.
    store_u16(row(dst, i), j, load_u16(row(src, r), c));
  };
  // Only these four values are accepted; equivalents such as 360 end in the default branch.
  switch (degree) {
    case 90:
      if (!swapped) {
        log_failure(line::kRotate16Bit90, "Wsrc == Hdst && Hsrc == Wdst");
        return CV_ERR_INVALID_ARG;
      }
      // A clockwise quarter turn: row i of dst is column i of src read from the bottom up. For a
      // source 3 wide and 2 high, dst(0, 0) takes row 1, column 0, the bottom-left sample, and
      // dst(0, 1) takes the top-left one.
      for (int i = 0; i < dst->height; ++i)
        for (int j = 0; j < dst->width; ++j) move(i, j, H - 1 - j, i);
      return CV_OK;
    case 180:
      if (!same) {
        log_failure(line::kRotate16Bit180, "Wsrc == Wdst && Hsrc == Hdst");
        return CV_ERR_INVALID_ARG;
      }
      // Both indices are reversed, so the first sample written is the last one of src.
      for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) move(i, j, H - 1 - i, W - 1 - j);
      return CV_OK;
    case 270:
      if (!swapped) {
        log_failure(line::kRotate16Bit270, "Wsrc == Hdst && Hsrc == Wdst");
        return CV_ERR_INVALID_ARG;
      }
      // The clockwise 270 turn: row i of dst is column W - 1 - i of src read from the top down, so
      // the top-right sample goes to the top left.
      for (int i = 0; i < dst->height; ++i)
        for (int j = 0; j < dst->width; ++j) move(i, j, j, W - 1 - i);
      return CV_OK;
    case 0:
      if (!same) {
        log_failure(line::kRotate16Bit0, "Wsrc == Wdst && Hsrc == Hdst");
        return CV_ERR_INVALID_ARG;
      }
      copy_image(src, dst);
      return CV_OK;
    default:
      log_failure(line::kRotate16BitDegree, "!\"Unsupported rotate degree\"");
      return CV_ERR_INVALID_ARG;
  }
}

// ---- crop ----

int crop_plane(const cv_image_t* src, const cv_rect_t* r, cv_image_t* dst) {
  // Only the rectangle's left and top are read; right and bottom have no effect here, so the
  // caller has to give dst the size of the rectangle.
  return run_crop(&imageCropPlane, whole_view(src), r->left, r->top, whole_view(dst),
                  line::kCropPlane, "!\"Crop fail with CV_PIX_FMT_GRAY8\"");
}
int crop_3ch(const cv_image_t* src, const cv_rect_t* r, cv_image_t* dst) {
  return run_crop(&imageCrop3Channels, whole_view(src), r->left, r->top, whole_view(dst),
                  line::kCrop3Channels,
                  "!\"Crop fail with CV_PIX_FMT_BGR888 or CV_PIX_FMT_RGB888\"");
}
int crop_4ch(const cv_image_t* src, const cv_rect_t* r, cv_image_t* dst) {
  return run_crop(
      &imageCrop4Channels, whole_view(src), r->left, r->top, whole_view(dst), line::kCrop4Channels,
      "!\"Crop fail with CV_PIX_FMT_BGRA8888 or CV_PIX_FMT_RGBA8888 or CV_PIX_FMT_ABGR8888\"");
}
int crop_nv(const cv_image_t* src, const cv_rect_t* r, cv_image_t* dst) {
  const char* msg = "!\"Crop fail with CV_PIX_FMT_NV12 or NV21\"";
  int rc = run_crop(&imageCropPlane, luma_view(src), r->left, r->top, luma_view(dst),
                    line::kCropNvLuma, msg);
  if (rc != CV_OK) return rc;
  // Halving the corner moves it to chroma units, where a column is a pair of bytes: left 100, top
  // 60 becomes pair 50 of chroma row 30.
  return run_crop(&imageCropNvChroma, nv_chroma_view(src), r->left / 2, r->top / 2,
                  nv_chroma_view(dst), line::kCropNvChroma, msg);
}
int crop_i420(const cv_image_t* src, const cv_rect_t* r, cv_image_t* dst) {
  const char* msg = "!\"Crop fail with CV_PIX_FMT_YUV420P\"";
  int rc = run_crop(&imageCropPlane, luma_view(src), r->left, r->top, luma_view(dst),
                    line::kCropI420Luma, msg);
  // U and V are cropped as single-byte planes at the same halved corner, each only if the previous
  // plane succeeded, so rc holds the first failure.
  if (rc == CV_OK)
    rc = run_crop(&imageCropPlane, u_view(src), r->left / 2, r->top / 2, u_view(dst),
                  line::kCropI420U, msg);
  if (rc == CV_OK)
    rc = run_crop(&imageCropPlane, v_view(src), r->left / 2, r->top / 2, v_view(dst),
                  line::kCropI420V, msg);
  return rc;
}
int crop_16bit(const cv_image_t* src, const cv_rect_t* r, cv_image_t* dst) {
  // Two bytes per pixel, with right exclusive: left 10 and right 50 give 80 bytes. The rectangle
  // must have right >= left, as a negative difference would become a huge size_t.
  const size_t n = static_cast<size_t>(r->right - r->left) * 2;
  // Unlike the kernel crops, the extent here comes from the rectangle and not from dst. Nothing is
  // clamped, so the rectangle must lie inside src and dst must be at least as large as it. Rows
  // before top are skipped, and dst is filled from its row 0.
  for (int y = r->top; y < r->bottom; ++y) {
    std::memcpy(row(dst, y - r->top), row(src, y) + static_cast<size_t>(r->left) * 2, n);
  }
  return CV_OK;
}

// ---- mirror ----

namespace {
// Mirrors each row in place by exchanging whole units from the two ends inwards, so the bytes
// inside a unit keep their order. With 5 units, 0 and 4 change places, then 1 and 3, and the
// middle one stays. Units are counted from the image width, so padding up to the stride does not
// move.
void mirror_rows(uint8_t* base, int rows, int units, size_t unit_bytes, size_t stride) {
  for (int y = 0; y < rows; ++y) {
    uint8_t* r = base + static_cast<size_t>(y) * stride;
    for (int k = 0; k < units / 2; ++k) {
      uint8_t* a = r + static_cast<size_t>(k) * unit_bytes;
      uint8_t* b = r + static_cast<size_t>(units - 1 - k) * unit_bytes;
      for (size_t i = 0; i < unit_bytes; ++i) std::swap(a[i], b[i]);
    }
  }
}
}  // namespace

template <int kBytes>
int flip_packed(cv_image_t* img) {
  // The bytes of a pixel form one unit, so the channel order survives the mirroring.
  mirror_rows(img->data, img->height, img->width, kBytes, static_cast<size_t>(img->stride));
  return CV_OK;
}
int flip_nv(cv_image_t* img) {
  mirror_rows(img->data, img->height, img->width, 1, static_cast<size_t>(img->stride));
  // The chroma is mirrored in two-byte units, width / 2 of them per row. Single bytes would also
  // exchange U and V within each pair, which would turn NV12 into NV21.
  mirror_rows(img->data + luma_bytes(img), img->height / 2, img->width / 2, 2,
              static_cast<size_t>(img->stride));
  return CV_OK;
}
int flip_i420(cv_image_t* img) {
  const int cw = img->width / 2, ch = img->height / 2;
  mirror_rows(img->data, img->height, img->width, 1, static_cast<size_t>(img->stride));
  uint8_t* u = img->data + luma_bytes(img);
  // The chroma rows of this layout have no padding, so the stride is cw itself and not the image's
  // stride, and V begins cw x ch bytes after U.
  mirror_rows(u, ch, cw, 1, static_cast<size_t>(cw));
  mirror_rows(u + static_cast<size_t>(cw) * ch, ch, cw, 1, static_cast<size_t>(cw));
  return CV_OK;
}

// These are the pixel sizes that can be linked from other units; the 2-byte one suits formats with
// a single 16-bit sample per pixel, since its two bytes stay in order.
template int flip_packed<1>(cv_image_t*);
template int flip_packed<2>(cv_image_t*);
template int flip_packed<3>(cv_image_t*);
template int flip_packed<4>(cv_image_t*);

}  // namespace ovsdk::img
