// Image operations through the tables: every pair and format reaches the kernel it must,
// strides are honoured, refusals write nothing.
#include <cv_common.h>
#include <cv_common_image_funcs_reg.h>
#include <cv_common_image_utilities.h>
#include <imageproc/image_kernels.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ov_test.h"

namespace {

using ov::test::Rng;

// Bytes per pixel of a packed format. The default covers GRAY8, the luma plane of the 4:2:0
// formats, and values outside the enum.
int bpp(int fmt) {
  switch (fmt) {
    case CV_PIX_FMT_BGRA8888:
    case CV_PIX_FMT_RGBA8888:
    case CV_PIX_FMT_ABGR8888:
      return 4;
    case CV_PIX_FMT_BGR888:
    case CV_PIX_FMT_RGB888:
      return 3;
    case CV_PIX_FMT_GRAY16:
    case CV_PIX_FMT_RGB565:
      return 2;
    default:
      return 1;
  }
}
// A range test, so it relies on YUV420P, NV12 and NV21 having consecutive values.
bool yuv(int fmt) { return fmt >= CV_PIX_FMT_YUV420P && fmt <= CV_PIX_FMT_NV21; }

// An image record over its own buffer; stride_pad bytes of padding per row (not for YUV420P).
struct Image {
  // rec.data points into buf. Copying an Image or replacing buf leaves that pointer on the old
  // storage, so whoever does either must set rec.data again.
  cv_image_t rec{};
  std::vector<uint8_t> buf;
  // The stride is in bytes. A 6 x 4 NV21 image with 5 bytes of padding gets a stride of 11 and 4 +
  // 2 rows, 66 bytes in all. YUV420P fits the same sum only without padding: its two quarter-size
  // planes together fill h / 2 rows of w bytes.
  Image(int fmt, int w, int h, int stride_pad = 0, uint8_t fill = 0) {
    rec.pixel_format = static_cast<cv_pixel_format>(fmt);
    rec.width = w;
    rec.height = h;
    rec.stride = w * bpp(fmt) + stride_pad;
    const int rows = yuv(fmt) ? h + h / 2 : h;
    buf.assign(static_cast<size_t>(rec.stride) * rows, fill);
    rec.data = buf.data();
  }
  // Fills the padding as well, so call it on sources and not on images whose padding is checked
  // later.
  void randomize(Rng& rng) { rng.fill_bytes(buf.data(), buf.size()); }
  // The image's pixel bytes without padding, rows concatenated (chroma rows included).
  std::vector<uint8_t> pixels() const {
    const int fmt = rec.pixel_format;
    // Bytes of real pixels per row; whatever follows up to the stride is padding and is skipped.
    // The rows are then comparable between images of different strides.
    const size_t rb = static_cast<size_t>(rec.width) * bpp(fmt);
    const int rows = yuv(fmt) ? rec.height + rec.height / 2 : rec.height;
    std::vector<uint8_t> out;
    for (int y = 0; y < rows; ++y) {
      out.insert(out.end(), buf.begin() + y * rec.stride, buf.begin() + y * rec.stride + rb);
    }
    return out;
  }
  // Padding bytes all equal v?
  bool padding_is(uint8_t v) const {
    // The offset modulo the stride is the byte's column, and columns from rb onwards are padding.
    // An image without padding has no such column and gives true.
    const size_t rb = static_cast<size_t>(rec.width) * bpp(rec.pixel_format);
    for (size_t i = 0; i < buf.size(); ++i)
      if (i % rec.stride >= rb && buf[i] != v) return false;
    return true;
  }
};

struct Pair {
  int src, dst;
};

// The 61 pairs the conversion table serves: one row per source format, one column per
// destination format in the order of their values (GRAY8 first, ABGR8888 last).
std::vector<Pair> served_pairs() {
  std::vector<Pair> p;
  // The diagonal is zero because a same-format copy is not an entry of the conversion table.
  // GRAY16 has no row either, although GRAY16 to GRAY8 is converted, as Gray16ToGray8 shows. The
  // rows add up to 7 for each of GRAY8, the three 4:2:0 formats, BGRA8888, RGBA8888 and RGB888, 9
  // for BGR888, 2 for RGB565 and 1 for ABGR8888: 49 + 12 = 61.
  const int dsts[10][11] = {/* GRAY8 */ {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
                            /* YUV420P */ {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
                            /* NV12 */ {1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0},
                            /* NV21 */ {1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0},
                            /* BGRA8888 */ {1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0},
                            /* BGR888 */ {1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1},
                            /* RGBA8888 */ {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0},
                            /* RGB888 */ {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
                            /* RGB565 */ {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
                            /* ABGR8888 */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  const int srcs[10] = {CV_PIX_FMT_GRAY8,    CV_PIX_FMT_YUV420P,  CV_PIX_FMT_NV12,
                        CV_PIX_FMT_NV21,     CV_PIX_FMT_BGRA8888, CV_PIX_FMT_BGR888,
                        CV_PIX_FMT_RGBA8888, CV_PIX_FMT_RGB888,   CV_PIX_FMT_RGB565,
                        CV_PIX_FMT_ABGR8888};
  // The format value d is used directly as the column index, so the table works only while GRAY8
  // is 0 and ABGR8888 is 10.
  for (int i = 0; i < 10; ++i)
    for (int d = CV_PIX_FMT_GRAY8; d <= CV_PIX_FMT_ABGR8888; ++d)
      if (dsts[i][d]) p.push_back({srcs[i], d});
  return p;
}

}  // namespace

// Ties the registered tables to the lists in these tests. A newly registered format or pair
// changes a count here, which is the reminder to extend served_pairs and kernel_of, or
// own_reference, as well.
TEST(ImageTables, RegistrationCounts) {
  const auto& m = ovsdk::image_func_manager();
  EXPECT_EQ(m.image_resize_funcs.size(), 11u);
  EXPECT_EQ(m.image_resize_type1_funcs.size(), 10u);
  EXPECT_EQ(m.image_resize_type1_funcs.count(CV_PIX_FMT_GRAY16), 0u);
  EXPECT_EQ(m.image_rotate_funcs.size(), 11u);
  EXPECT_EQ(m.image_crop_funcs.size(), 11u);
  EXPECT_EQ(m.image_flip_funcs.size(), 11u);
  size_t pairs = 0;
  // The conversion table is nested, source format first and destination second, so the pairs are
  // the sum of the inner sizes.
  for (const auto& kv : m.image_convert_funcs) pairs += kv.second.size();
  EXPECT_EQ(pairs, 61u);
  EXPECT_EQ(m.image_convert_funcs.count(CV_PIX_FMT_GRAY16), 0u);
  EXPECT_EQ(served_pairs().size(), 61u);
}

namespace {

// Describes an Image to the kernels. A 4:2:0 image is passed as a single one-byte plane of height
// x 3 / 2, so 6 x 4 becomes 6 x 6 with the chroma rows below the luma. The const_cast is there
// because one helper serves both sources and destinations.
ImageView packed_view(const Image& im) {
  const int fmt = im.rec.pixel_format;
  if (yuv(fmt)) {
    return imageViewMake(const_cast<uint8_t*>(im.buf.data()), im.rec.width, im.rec.height * 3 / 2,
                         im.rec.stride, 1);
  }
  return imageViewMake(const_cast<uint8_t*>(im.buf.data()), im.rec.width, im.rec.height,
                       im.rec.stride, static_cast<uint32_t>(bpp(fmt)));
}

using Entry2 = ImageKernelStatus (*)(const ImageView*, const ImageView*);

// The kernel entry each kernel-backed pair must reach.
Entry2 kernel_of(int s, int d) {
  struct K {
    int s, d;
    Entry2 e;
  };
  // Pairs that keep the channel order share an entry, whichever order it is: BGR to BGRA and RGB
  // to RGBA both just add a fourth channel. Pairs that reverse the order use the SwapRB variants.
  static const K table[] = {
      {CV_PIX_FMT_GRAY8, CV_PIX_FMT_BGR888, imageConvertGrayTo3Channels},
      {CV_PIX_FMT_GRAY8, CV_PIX_FMT_RGB888, imageConvertGrayTo3Channels},
      {CV_PIX_FMT_GRAY8, CV_PIX_FMT_BGRA8888, imageConvertGrayTo4Channels},
      {CV_PIX_FMT_GRAY8, CV_PIX_FMT_RGBA8888, imageConvertGrayTo4Channels},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_GRAY8, imageConvertBGRToGray},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_RGB888, imageSwapRB3Channels},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_BGRA8888, imageConvert3To4Channels},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_ABGR8888, imageConvertBGRToABGR},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_RGBA8888, imageConvert3To4ChannelsSwapRB},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_NV12, imageConvertBGRToNV12},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_NV21, imageConvertBGRToNV21},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_YUV420P, imageConvertBGRToYUV420P},
      {CV_PIX_FMT_RGB888, CV_PIX_FMT_BGR888, imageSwapRB3Channels},
      {CV_PIX_FMT_RGB888, CV_PIX_FMT_RGBA8888, imageConvert3To4Channels},
      {CV_PIX_FMT_RGB888, CV_PIX_FMT_BGRA8888, imageConvert3To4ChannelsSwapRB},
      {CV_PIX_FMT_RGB888, CV_PIX_FMT_NV12, imageConvertRGBToNV12},
      {CV_PIX_FMT_RGB888, CV_PIX_FMT_NV21, imageConvertRGBToNV21},
      {CV_PIX_FMT_RGB888, CV_PIX_FMT_YUV420P, imageConvertRGBToYUV420P},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_GRAY8, imageConvertBGRAToGray},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_BGR888, imageConvert4To3Channels},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_RGB888, imageConvert4To3ChannelsSwapRB},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_RGBA8888, imageSwapRB4Channels},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_NV12, imageConvertBGRAToNV12},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_NV21, imageConvertBGRAToNV21},
      {CV_PIX_FMT_BGRA8888, CV_PIX_FMT_YUV420P, imageConvertBGRAToYUV420P},
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_RGB888, imageConvert4To3Channels},
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_BGR888, imageConvert4To3ChannelsSwapRB},
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_BGRA8888, imageSwapRB4Channels},
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_NV12, imageConvertRGBAToNV12},
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_NV21, imageConvertRGBAToNV21},
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_YUV420P, imageConvertRGBAToYUV420P},
      {CV_PIX_FMT_NV12, CV_PIX_FMT_BGR888, imageConvertNV12ToBGR},
      {CV_PIX_FMT_NV12, CV_PIX_FMT_RGB888, imageConvertNV12ToRGB},
      {CV_PIX_FMT_NV12, CV_PIX_FMT_BGRA8888, imageConvertNV12ToBGRA},
      {CV_PIX_FMT_NV12, CV_PIX_FMT_RGBA8888, imageConvertNV12ToRGBA},
      {CV_PIX_FMT_NV21, CV_PIX_FMT_BGR888, imageConvertNV21ToBGR},
      {CV_PIX_FMT_NV21, CV_PIX_FMT_RGB888, imageConvertNV21ToRGB},
      {CV_PIX_FMT_NV21, CV_PIX_FMT_BGRA8888, imageConvertNV21ToBGRA},
      {CV_PIX_FMT_NV21, CV_PIX_FMT_RGBA8888, imageConvertNV21ToRGBA},
      {CV_PIX_FMT_YUV420P, CV_PIX_FMT_BGR888, imageConvertYUV420PToBGR},
      {CV_PIX_FMT_YUV420P, CV_PIX_FMT_RGB888, imageConvertYUV420PToRGB},
      {CV_PIX_FMT_YUV420P, CV_PIX_FMT_BGRA8888, imageConvertYUV420PToBGRA},
      {CV_PIX_FMT_YUV420P, CV_PIX_FMT_RGBA8888, imageConvertYUV420PToRGBA},
      {CV_PIX_FMT_RGB565, CV_PIX_FMT_BGR888, imageConvertRGB565ToBGR},
      {CV_PIX_FMT_RGB565, CV_PIX_FMT_GRAY8, imageConvertRGB565ToGray},
      {CV_PIX_FMT_ABGR8888, CV_PIX_FMT_GRAY8, imageConvertABGRToGray},
  };
  for (const auto& k : table)
    if (k.s == s && k.d == d) return k.e;
  // Null tells the caller that no kernel backs the pair and that own_reference has to supply the
  // expected bytes.
  return nullptr;
}

// Reference for the pairs the tables convert themselves, on packed images.
std::vector<uint8_t> own_reference(const Image& src, int dfmt) {
  const int s = src.rec.pixel_format, w = src.rec.width, h = src.rec.height;
  // Working on the packed bytes keeps strides out of the formulas below: pixel i is simply at i
  // times the pixel size.
  const std::vector<uint8_t> p = src.pixels();
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> out;
  if (s == CV_PIX_FMT_BGR888 && dfmt == CV_PIX_FMT_RGB565) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned b = p[3 * i], g = p[3 * i + 1], r = p[3 * i + 2];
      // Five bits of red, six of green and five of blue. For b = 8, g = 4, r = 8 this is 2048 + 32
      // + 1 = 0x0821, and the pushes below store the high byte first, as 08 21.
      const unsigned word = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      out.push_back(static_cast<uint8_t>(word >> 8));
      out.push_back(static_cast<uint8_t>(word));
    }
  } else if (s == CV_PIX_FMT_GRAY8) {  // grey to 4:2:0
    out = p;
    // The luma is the grey plane itself, and the n / 2 chroma bytes are the neutral 128. With
    // constant chroma the three 4:2:0 layouts come out identical, so the destination format does
    // not matter here.
    out.resize(n + n / 2, 128);
  } else if ((s == CV_PIX_FMT_RGB888 || s == CV_PIX_FMT_RGBA8888) && dfmt == CV_PIX_FMT_GRAY8) {
    // The step from pixel to pixel. With 4 the alpha byte is stepped over and has no influence on
    // the grey value.
    const int k = s == CV_PIX_FMT_RGB888 ? 3 : 4;
    for (size_t i = 0; i < n; ++i) {
      const int r = p[k * i], g = p[k * i + 1], b = p[k * i + 2];
      // The weights add up to 16384 = 2^14, so white stays 255, and 8192 is half of that, for
      // rounding. Pure red gives (4899 x 255 + 8192) >> 14 = 76.
      out.push_back(static_cast<uint8_t>((4899 * r + 9617 * g + 1868 * b + 8192) >> 14));
    }
  } else if (yuv(s) && dfmt == CV_PIX_FMT_GRAY8) {
    // The grey image of a 4:2:0 frame is its luma plane unchanged; the chroma is ignored.
    out.assign(p.begin(), p.begin() + n);
  } else if (yuv(s) && yuv(dfmt)) {
    // Split to planes, then lay out for the destination.
    std::vector<uint8_t> u(n / 4), v(n / 4);
    // There is one U and one V for every four pixels. YUV420P stores the whole U plane and then
    // the whole V plane, while NV12 interleaves U, V and NV21 interleaves V, U.
    for (size_t i = 0; i < n / 4; ++i) {
      if (s == CV_PIX_FMT_YUV420P) {
        u[i] = p[n + i];
        v[i] = p[n + n / 4 + i];
      } else {
        const uint8_t a = p[n + 2 * i], b = p[n + 2 * i + 1];
        u[i] = s == CV_PIX_FMT_NV12 ? a : b;
        v[i] = s == CV_PIX_FMT_NV12 ? b : a;
      }
    }
    out.assign(p.begin(), p.begin() + n);
    for (size_t i = 0; i < n / 4; ++i) {
      // The planar layout cannot be built pair by pair, so this loop leaves it alone and both
      // planes are appended whole below.
      if (dfmt == CV_PIX_FMT_YUV420P) continue;
      out.push_back(dfmt == CV_PIX_FMT_NV12 ? u[i] : v[i]);
      out.push_back(dfmt == CV_PIX_FMT_NV12 ? v[i] : u[i]);
    }
    if (dfmt == CV_PIX_FMT_YUV420P) {
      out.insert(out.end(), u.begin(), u.end());
      out.insert(out.end(), v.begin(), v.end());
    }
  }
  // A pair that none of the branches handles gives an empty vector, which fails the caller's
  // comparison instead of passing unnoticed.
  return out;
}

}  // namespace

// Every served pair converts as its kernel (or its own formula) does, for packed and padded
// records alike, and padded destinations keep their padding.
TEST(ColorConvert, EveryPairPackedAndPadded) {
  Rng rng(5);
  for (const Pair& pr : served_pairs()) {
    for (int pad : {0, 5}) {
      const int w = 6, h = 4;
      // YUV420P stays unpadded on either side, since Image can only lay it out with a stride equal
      // to its width.
      const int spad = pr.src == CV_PIX_FMT_YUV420P ? 0 : pad;
      const int dpad = pr.dst == CV_PIX_FMT_YUV420P ? 0 : pad;
      Image src(pr.src, w, h, spad);
      src.randomize(rng);
      // The 0xEE fill is what makes a stray write into the destination's padding visible
      // afterwards.
      Image dst(pr.dst, w, h, dpad, 0xEE);
      ASSERT_EQ(cv_common_color_convert(&src.rec, &dst.rec), CV_OK) << pr.src << "->" << pr.dst;
      std::vector<uint8_t> want;
      if (Entry2 k = kernel_of(pr.src, pr.dst)) {
        Image psrc(pr.src, w, h);
        // The kernel is run directly on packed copies, while the call under test sees the padded
        // records. Equal pixels therefore show both that the right kernel was chosen and that the
        // strides were followed.
        psrc.buf = src.pixels();
        // The assignment above may have moved the buffer, so the record has to be pointed at it
        // again.
        psrc.rec.data = psrc.buf.data();
        Image pdst(pr.dst, w, h);
        const ImageView sv = packed_view(psrc), dv = packed_view(pdst);
        ASSERT_EQ(k(&sv, &dv), IMAGE_KERNEL_OK);
        want = pdst.pixels();
      } else {
        want = own_reference(src, pr.dst);
      }
      EXPECT_EQ(dst.pixels(), want) << pr.src << "->" << pr.dst << " pad " << pad;
      // Only a padded destination has something to protect; unpadded ones would pass this check
      // trivially.
      if (dpad) {
        EXPECT_TRUE(dst.padding_is(0xEE)) << pr.src << "->" << pr.dst;
      }
    }
  }
}

TEST(ColorConvert, MissingPairsAndFormatsAreRefusedUntouched) {
  struct Case {
    int s, d;
    int want;
  };
  const Case cases[] = {
      {CV_PIX_FMT_RGB565, CV_PIX_FMT_RGB888, CV_ERR_PIXEL_FORMAT},
      {CV_PIX_FMT_GRAY16, CV_PIX_FMT_BGR888, CV_ERR_PIXEL_FORMAT},
      {CV_PIX_FMT_ABGR8888, CV_PIX_FMT_BGR888, CV_ERR_PIXEL_FORMAT},
      {CV_PIX_FMT_GRAY8, CV_PIX_FMT_GRAY16, CV_ERR_PIXEL_FORMAT},
      {CV_PIX_FMT_GRAY8, CV_PIX_FMT_RGB565, CV_ERR_PIXEL_FORMAT},
      {42, CV_PIX_FMT_GRAY8, CV_ERR_PIXEL_FORMAT},
      {CV_PIX_FMT_GRAY8, -1, CV_ERR_PIXEL_FORMAT},
  };
  ov::test::LogCapture cap;
  for (const auto& c : cases) {
    // Buffers can only be sized for formats the enum knows. For 42 and -1 a GRAY8 image is built
    // and its record relabelled afterwards, which leaves the format as the thing to refuse.
    const bool known_s = c.s >= CV_PIX_FMT_GRAY8 && c.s <= CV_PIX_FMT_ABGR8888;
    const bool known_d = c.d >= CV_PIX_FMT_GRAY8 && c.d <= CV_PIX_FMT_ABGR8888;
    Image src(known_s ? c.s : CV_PIX_FMT_GRAY8, 4, 2, 0, 7);
    src.rec.pixel_format = static_cast<cv_pixel_format>(c.s);
    Image dst(known_d ? c.d : CV_PIX_FMT_GRAY8, 4, 2, 0, 0xEE);
    dst.rec.pixel_format = static_cast<cv_pixel_format>(c.d);
    EXPECT_EQ(cv_common_color_convert(&src.rec, &dst.rec), c.want) << c.s << "->" << c.d;
    for (uint8_t b : dst.buf) ASSERT_EQ(b, 0xEE);
  }
  // A missing pair names the lookup that failed.
  EXPECT_GE(cap.count("Assert failed: p_func != iter1->second.end() && p_func->second"), 1u);
  // This is the outer lookup, which fails when the source format has no entry at all, as with
  // GRAY16. The inner one above fails when the source is known but the destination is not, as with
  // RGB565 to RGB888.
  EXPECT_GE(cap.count("Assert failed: iter1 != manager.image_convert_funcs.end()"), 1u);
}

TEST(ColorConvert, RecordChecks) {
  Image a(CV_PIX_FMT_BGR888, 4, 2), b(CV_PIX_FMT_GRAY8, 4, 2), c(CV_PIX_FMT_GRAY8, 5, 2);
  Image nv(CV_PIX_FMT_NV21, 4, 2);
  EXPECT_EQ(cv_common_color_convert(nullptr, &b.rec), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_color_convert(&a.rec, nullptr), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_color_convert(&a.rec, &c.rec), CV_ERR_INVALID_ARG);  // sizes before formats
  cv_image_t short_stride = a.rec;
  short_stride.stride = 11;  // below 3 x 4
  EXPECT_EQ(cv_common_color_convert(&short_stride, &b.rec), CV_ERR_INVALID_ARG);
  cv_image_t odd = nv.rec;
  odd.width = 3;
  cv_image_t odd_dst = b.rec;
  // Both widths are made 3 so that the sizes still agree and the call gets as far as the odd 4:2:0
  // check.
  odd_dst.width = 3;
  EXPECT_EQ(cv_common_color_convert(&odd, &odd_dst), CV_ERR_UNSUPPORTED);
  cv_image_t huge = a.rec;
  // 2^20 x 2^12 is 2^32 pixels, and even the one-byte destination exceeds a 32-bit count. The
  // records still point at tiny buffers, so the refusal must come before any pixel is read.
  huge.width = 1 << 20;
  huge.height = 1 << 12;
  huge.stride = 3 << 20;
  cv_image_t huge_dst = b.rec;
  huge_dst.width = huge.width;
  huge_dst.height = huge.height;
  huge_dst.stride = huge.width;
  EXPECT_EQ(cv_common_color_convert(&huge, &huge_dst), CV_ERR_INVALID_ARG);  // > INT32_MAX bytes
  cv_image_t zero = b.rec;
  zero.width = 0;
  cv_image_t zero_dst = b.rec;
  zero_dst.width = 0;
  EXPECT_EQ(cv_common_color_convert(&zero, &zero_dst), CV_ERR_INVALID_ARG);
}

TEST(ColorConvert, SameFormatCopyHonoursBothStrides) {
  Rng rng(9);
  // The strides are 6 + 3 = 9 for the source and 6 + 7 = 13 for the destination. One block copy
  // would shift each row after the first, so the copy has to go row by row, chroma rows included.
  Image src(CV_PIX_FMT_NV21, 6, 4, 3);
  src.randomize(rng);
  Image dst(CV_PIX_FMT_NV21, 6, 4, 7, 0xEE);
  ASSERT_EQ(cv_common_color_convert(&src.rec, &dst.rec), CV_OK);
  EXPECT_EQ(dst.pixels(), src.pixels());
  EXPECT_TRUE(dst.padding_is(0xEE));
}

// Source and destination records over one buffer: the same image (same pointer and stride)
// converts in place only for a same-format copy and the red/blue swaps; every other overlap,
// the same pointer with another stride or an offset into the source, is refused with -1
// before a byte is written. Crop, resize and rotation refuse every overlap.
TEST(ColorConvert, OverlappingRecordsAreRefusedUntouchedOrRunInPlace) {
  struct Case {
    int src, dst;
    int64_t offset;    // destination data minus source data, in bytes
    int stride_delta;  // destination stride minus source stride
    int want;
  };
  const int w = 8, h = 4;
  const Case cases[] = {
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_BGR888, 0, 0, CV_OK},  // one image: nothing to move
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_RGB888, 0, 0, CV_OK},  // red/blue swap in place
      {CV_PIX_FMT_RGBA8888, CV_PIX_FMT_BGRA8888, 0, 0, CV_OK},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_BGR888, 0, 3, CV_ERR_INVALID_ARG},  // same pointer
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_BGR888, 5, 0, CV_ERR_INVALID_ARG},  // offset
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_BGR888, -5, 0, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_RGB888, 3, 0, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_GRAY8, 0, 0, CV_ERR_INVALID_ARG},  // other conversions
      {CV_PIX_FMT_YUV420P, CV_PIX_FMT_NV12, 0, 0, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_YUV420P, CV_PIX_FMT_NV21, 8, 0, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_NV21, CV_PIX_FMT_NV21, 1, 0, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_NV21, CV_PIX_FMT_NV21, 0, 2, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_GRAY16, CV_PIX_FMT_GRAY8, 0, 0, CV_ERR_INVALID_ARG},
      {CV_PIX_FMT_BGR888, CV_PIX_FMT_BGR888, 3 * w * h, 0, CV_OK},  // adjacent: no overlap
  };
  Rng rng(21);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.src << "->" << k.dst << " offset " << k.offset
                                    << " stride +" << k.stride_delta);
    std::vector<uint8_t> buf(4096);
    rng.fill_bytes(buf.data(), buf.size());
    cv_image_t src{};
    src.pixel_format = static_cast<cv_pixel_format>(k.src);
    src.width = w;
    src.height = h;
    src.stride = w * bpp(k.src);
    // Starting 1024 bytes into the buffer leaves room for the negative offset. The largest source
    // is 8 x 4 x 3 = 96 bytes, so all destinations stay inside the 4096 bytes too.
    src.data = buf.data() + 1024;
    cv_image_t dst = src;
    dst.pixel_format = static_cast<cv_pixel_format>(k.dst);
    dst.stride = w * bpp(k.dst) + k.stride_delta;
    dst.data = src.data + k.offset;
    const std::vector<uint8_t> before = buf;
    std::vector<uint8_t> want;
    // For accepted cases the expected bytes come from the same conversion run on two separate
    // buffers. They have to be worked out before the real call, which may overwrite the source.
    if (k.want == CV_OK) {  // the result of separate buffers
      std::vector<uint8_t> copy(buf.begin() + 1024, buf.begin() + 2048), out(1024);
      cv_image_t s = src, d = dst;
      s.data = copy.data();
      d.data = out.data();
      ASSERT_EQ(cv_common_color_convert(&s, &d), CV_OK);
      // Height x stride covers the whole image because the accepted cases are all packed formats,
      // with no chroma rows after the luma.
      want.assign(out.begin(), out.begin() + int64_t(d.stride) * h);
    }
    EXPECT_EQ(cv_common_color_convert(&src, &dst), k.want);
    if (k.want != CV_OK) {
      // The whole buffer is compared and not just the destination, so a write anywhere before the
      // refusal is caught.
      EXPECT_EQ(buf, before);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(dst.data, dst.data + int64_t(dst.stride) * h), want);
    }
  }

  // The other operations over one buffer.
  std::vector<uint8_t> buf(4096, 7);
  cv_image_t src{};
  src.pixel_format = CV_PIX_FMT_GRAY8;
  src.width = 16;
  src.height = 16;
  src.stride = 16;
  src.data = buf.data();
  cv_image_t dst = src;
  // The 8 x 8 destination takes bytes 20 to 83 of the 256-byte source. The sizes and formats are
  // otherwise valid, so the overlap is what gets refused.
  dst.data = buf.data() + 20;
  dst.width = dst.height = 8;
  dst.stride = 8;
  const cv_rect_t rect{0, 0, 8, 8};
  EXPECT_EQ(cv_common_image_crop(&src, &rect, &dst), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_image_resize(&src, &dst, 0), CV_ERR_INVALID_ARG);
  // The image is square, so a quarter turn accepts the same dimensions and the shared buffer
  // remains the only objection. A turn by 0 is refused as well, although it would be a plain copy.
  dst = src;
  EXPECT_EQ(cv_common_image_rotate(&src, &dst, 90), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_image_rotate(&src, &dst, 0), CV_ERR_INVALID_ARG);
  EXPECT_EQ(buf, std::vector<uint8_t>(4096, 7));
}

TEST(ColorConvert, Gray16ToGray8) {
  struct Case {
    std::vector<uint16_t> in;
    std::vector<uint8_t> want;
  };
  // The expected bytes follow 255 x sqrt(v / max), cut to an integer, with max the largest sample
  // in the image. With a maximum of 100, 25 gives 127.5, so 127, and 50 gives 180. In the second
  // row 1 out of 4 gives 127 again. An all-zero image has a maximum of 0 and must simply stay 0.
  const Case cases[] = {
      {{0, 25, 50, 100}, {0, 127, 180, 255}},
      {{1, 4, 0, 0}, {127, 255, 0, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Two samples take 4 bytes and the padding makes the stride 6. The samples go in through
    // memcpy because buf is a byte vector with no promise of 16-bit alignment.
    Image src(CV_PIX_FMT_GRAY16, 2, 2, 2);  // padded source rows
    for (int i = 0; i < 4; ++i)
      std::memcpy(src.buf.data() + (i / 2) * src.rec.stride + (i % 2) * 2, &c.in[i], 2);
    Image dst(CV_PIX_FMT_GRAY8, 2, 2, 0, 0xEE);
    ASSERT_EQ(cv_common_color_convert(&src.rec, &dst.rec), CV_OK);
    EXPECT_EQ(dst.pixels(), c.want);
    // An odd stride puts the second row's samples at odd addresses.
    Image odd(8, 2, 2, 1);
    for (int i = 0; i < 4; ++i)
      std::memcpy(odd.buf.data() + (i / 2) * odd.rec.stride + (i % 2) * 2, &c.in[i], 2);
    // Format 0 is GRAY8, the first column of the table in served_pairs. The source above has a
    // stride of 5, so its second row begins at byte 5.
    Image dst2(0, 2, 2, 0, 0xEE);
    ASSERT_EQ(cv_common_color_convert(&odd.rec, &dst2.rec), CV_OK);
    EXPECT_EQ(dst2.pixels(), c.want);
  }
}

// Buffers sized exactly stride x height and ending at a guard page: an odd GRAY16 stride
// moves samples bytewise (UBSan catches a misaligned 16-bit load), and a destination's row
// padding (pixels of a larger frame) is never written.
TEST(ColorConvert, ExactBuffersOddStridesAndForeignPadding) {
  struct Rec {
    int fmt, w, h, stride;
  };
  struct Case {
    Rec s, d;
  };
  // In each case at least one side has a stride wider than its pixels: 3 samples of GRAY16 need 6
  // bytes and get 7, and 4 RGB888 pixels need 12 and get 15.
  const Case cases[] = {
      {{CV_PIX_FMT_GRAY16, 1, 2, 3}, {CV_PIX_FMT_GRAY8, 1, 2, 1}},
      {{CV_PIX_FMT_GRAY16, 3, 3, 7}, {CV_PIX_FMT_GRAY8, 3, 3, 4}},
      {{CV_PIX_FMT_RGB888, 4, 2, 15}, {CV_PIX_FMT_GRAY8, 4, 2, 5}},
      {{CV_PIX_FMT_RGBA8888, 4, 3, 20}, {CV_PIX_FMT_GRAY8, 4, 3, 5}},
      {{CV_PIX_FMT_RGB888, 5, 2, 18}, {CV_PIX_FMT_GRAY8, 5, 2, 6}},
  };
  Rng rng(17);
  for (const Case& c : cases) {
    ov::test::GuardedBuffer sb(static_cast<size_t>(c.s.stride) * c.s.h);
    ov::test::GuardedBuffer db(static_cast<size_t>(c.d.stride) * c.d.h);
    rng.fill_bytes(sb.data(), sb.size());
    cv_image_t src{sb.data(), static_cast<cv_pixel_format>(c.s.fmt), c.s.w, c.s.h, c.s.stride,
                   {0, 0}};
    cv_image_t dst{db.data(), static_cast<cv_pixel_format>(c.d.fmt), c.d.w, c.d.h, c.d.stride,
                   {0, 0}};
    ASSERT_EQ(cv_common_color_convert(&src, &dst), CV_OK) << c.s.fmt << " stride " << c.s.stride;
    // The same conversion from packed copies gives the same pixels.
    Image ps(c.s.fmt, c.s.w, c.s.h), pd(c.d.fmt, c.d.w, c.d.h);
    // Only the real pixel bytes of each row go into the packed copy, whose rows are rb bytes
    // apart.
    const size_t rb = static_cast<size_t>(c.s.w) * bpp(c.s.fmt);
    for (int y = 0; y < c.s.h; ++y)
      std::memcpy(ps.buf.data() + y * rb, sb.data() + static_cast<size_t>(y) * c.s.stride, rb);
    ASSERT_EQ(cv_common_color_convert(&ps.rec, &pd.rec), CV_OK);
    // x runs to the stride and not to the width, so the padding bytes of every row are examined
    // too.
    for (int y = 0; y < c.d.h; ++y)
      for (int x = 0; x < c.d.stride; ++x) {
        const uint8_t got = db.data()[static_cast<size_t>(y) * c.d.stride + x];
        if (x < c.d.w) {
          ASSERT_EQ(got, pd.buf[static_cast<size_t>(y) * c.d.w + x]) << c.s.fmt << " " << x;
        } else {
          // The test never fills db itself, so this relies on GuardedBuffer handing out memory
          // preset to 0xA5.
          ASSERT_EQ(got, 0xA5) << "padding written, format " << c.s.fmt << " row " << y;
        }
      }
  }
}

// Rotation and resize of 16-bit records at odd strides give what the packed copies give.
TEST(ImageTables, Gray16OddStridesRotateAndResize) {
  Rng rng(18);
  for (int fmt : {CV_PIX_FMT_GRAY16, CV_PIX_FMT_RGB565}) {
    // Three 16-bit samples take 6 bytes, so a stride of 7 puts the middle row at an odd offset.
    // The packed copy below drops the seventh byte of each row.
    ov::test::GuardedBuffer sb(7 * 3);
    rng.fill_bytes(sb.data(), sb.size());
    const cv_image_t src{sb.data(), static_cast<cv_pixel_format>(fmt), 3, 3, 7, {0, 0}};
    Image packed(fmt, 3, 3);
    for (int y = 0; y < 3; ++y) std::memcpy(packed.buf.data() + 6 * y, sb.data() + 7 * y, 6);
    // One byte of padding gives the destinations an odd stride of 7 as well, so stores are
    // exercised along with loads.
    Image a(fmt, 3, 3, 1), b(fmt, 3, 3, 1);
    ASSERT_EQ(cv_common_image_rotate(&src, &a.rec, 90), CV_OK);
    ASSERT_EQ(cv_common_image_rotate(&packed.rec, &b.rec, 90), CV_OK);
    EXPECT_EQ(a.pixels(), b.pixels()) << fmt;
    // RGB565 is only rotated in this test; the resize comparison is made for GRAY16 alone.
    if (fmt == CV_PIX_FMT_GRAY16) {
      Image ra(fmt, 5, 4, 1), rb(fmt, 5, 4, 1);
      ASSERT_EQ(cv_common_image_resize(&src, &ra.rec, 0), CV_OK);
      ASSERT_EQ(cv_common_image_resize(&packed.rec, &rb.rec, 0), CV_OK);
      EXPECT_EQ(ra.pixels(), rb.pixels());
    }
  }
}

TEST(ColorConvert, KnownValuesAndRoundTrips) {
  // BGR to RGB565 in the one layout the readers take: R x 2048 + G x 32 + B, high byte first.
  Image bgr(CV_PIX_FMT_BGR888, 4, 1);
  // Four pixels in B, G, R order: pure blue, pure green, pure red, and the smallest value that
  // sets the lowest kept bit of each channel. They become 0x001F, 0x07E0, 0xF800 and 0x0821.
  const uint8_t px[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 8, 4, 8};
  std::memcpy(bgr.buf.data(), px, 12);
  Image p565(CV_PIX_FMT_RGB565, 4, 1);
  ASSERT_EQ(cv_common_color_convert(&bgr.rec, &p565.rec), CV_OK);
  const std::vector<uint8_t> want565 = {0x00, 0x1F, 0x07, 0xE0, 0xF8, 0x00, 0x08, 0x21};
  EXPECT_EQ(p565.pixels(), want565);
  // ... and back: the top bits of every channel come back.
  Image back(CV_PIX_FMT_BGR888, 4, 1);
  ASSERT_EQ(cv_common_color_convert(&p565.rec, &back.rec), CV_OK);
  for (int i = 0; i < 12; ++i) {
    // The middle byte of each pixel is green, which keeps 6 bits; blue and red keep 5. The lower
    // bits are lost in RGB565, so they are masked out of the comparison.
    const int keep = (i % 3 == 1) ? 0xFC : 0xF8;
    EXPECT_EQ(back.buf[i] & keep, px[i] & keep) << i;
  }

  // RGB-order grey.
  Image rgb(CV_PIX_FMT_RGB888, 5, 1);
  // White, red, green, blue and a near-black pixel, in R, G, B order. If red and blue were read
  // the wrong way round, the expected 76 and 29 would trade places.
  const uint8_t rp[15] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1};
  std::memcpy(rgb.buf.data(), rp, 15);
  Image g(CV_PIX_FMT_GRAY8, 5, 1);
  ASSERT_EQ(cv_common_color_convert(&rgb.rec, &g.rec), CV_OK);
  EXPECT_EQ(g.pixels(), (std::vector<uint8_t>{255, 76, 150, 29, 1}));

  Rng rng(3);
  // NV12 -> NV21 -> NV12 and NV12 -> YUV420P -> NV12 restore every byte.
  Image nv12(CV_PIX_FMT_NV12, 8, 6, 4);
  nv12.randomize(rng);
  // These conversions only move chroma bytes about and calculate nothing, so the way back must be
  // exact. The differing strides, 12 for the source, 10 for NV21 and 8 for the result, are covered
  // on the way.
  for (int mid : {CV_PIX_FMT_NV21, CV_PIX_FMT_YUV420P}) {
    Image m(mid, 8, 6, mid == CV_PIX_FMT_YUV420P ? 0 : 2);
    Image again(CV_PIX_FMT_NV12, 8, 6);
    ASSERT_EQ(cv_common_color_convert(&nv12.rec, &m.rec), CV_OK);
    ASSERT_EQ(cv_common_color_convert(&m.rec, &again.rec), CV_OK);
    EXPECT_EQ(again.pixels(), nv12.pixels()) << "through " << mid;
  }
  // NV21 (V, U) = (10, 20) becomes U plane 20, V plane 10.
  Image nv21(CV_PIX_FMT_NV21, 2, 2);
  // The 2 x 2 luma fills bytes 0 to 3, so the single chroma pair sits at 4 and 5. In YUV420P byte
  // 4 is the U plane and byte 5 the V plane, which is why the values change places.
  nv21.buf[4] = 10;
  nv21.buf[5] = 20;
  Image i420(CV_PIX_FMT_YUV420P, 2, 2);
  ASSERT_EQ(cv_common_color_convert(&nv21.rec, &i420.rec), CV_OK);
  EXPECT_EQ(i420.buf[4], 20);
  EXPECT_EQ(i420.buf[5], 10);
  // Grey -> NV21 -> grey is unchanged, chroma neutral.
  Image grey(CV_PIX_FMT_GRAY8, 6, 4, 1);
  grey.randomize(rng);
  Image gnv(CV_PIX_FMT_NV21, 6, 4);
  Image gback(CV_PIX_FMT_GRAY8, 6, 4);
  ASSERT_EQ(cv_common_color_convert(&grey.rec, &gnv.rec), CV_OK);
  ASSERT_EQ(cv_common_color_convert(&gnv.rec, &gback.rec), CV_OK);
  EXPECT_EQ(gback.pixels(), grey.pixels());
  // The 6 x 4 luma ends at byte 23, and the remaining 12 bytes are the chroma.
  for (int i = 24; i < 36; ++i) EXPECT_EQ(gnv.buf[i], 128);
}

TEST(ColorConvert, BgrThroughNv21StaysClose) {
  Rng rng(21);
  Image bgr(CV_PIX_FMT_BGR888, 16, 8);
  // Smooth content: 2x2 blocks of one colour, so the shared chroma costs nothing.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c)
        bgr.buf[(y * 16 + x) * 3 + c] = static_cast<uint8_t>(40 + 10 * ((x / 2 + y / 2 + c) % 16));
  Image nv(CV_PIX_FMT_NV21, 16, 8), back(CV_PIX_FMT_BGR888, 16, 8);
  ASSERT_EQ(cv_common_color_convert(&bgr.rec, &nv.rec), CV_OK);
  ASSERT_EQ(cv_common_color_convert(&nv.rec, &back.rec), CV_OK);
  // The channel values run from 40 to 160, well away from 0 and 255, so clamping plays no part.
  // The tolerance of 3 is for rounding in the two conversions.
  for (size_t i = 0; i < bgr.buf.size(); ++i) EXPECT_NEAR(back.buf[i], bgr.buf[i], 3) << i;
}

namespace {
// Has to list every format in the crop, rotate and flip tables, 11 by RegistrationCounts; a format
// left out here would not be covered by the loops below.
const int kAllFormats[] = {CV_PIX_FMT_GRAY8,    CV_PIX_FMT_YUV420P,  CV_PIX_FMT_NV12,
                           CV_PIX_FMT_NV21,     CV_PIX_FMT_BGRA8888, CV_PIX_FMT_BGR888,
                           CV_PIX_FMT_RGBA8888, CV_PIX_FMT_RGB888,   CV_PIX_FMT_GRAY16,
                           CV_PIX_FMT_RGB565,   CV_PIX_FMT_ABGR8888};

// Pixel (x, y) of a packed image record (luma for 4:2:0).
const uint8_t* at(const Image& im, int x, int y) {
  // Reads from im.buf and not through rec.data, so it gives the right pixels even for a copied
  // Image whose record still points elsewhere.
  return im.buf.data() + static_cast<size_t>(y) * im.rec.stride +
         static_cast<size_t>(x) * bpp(im.rec.pixel_format);
}
}  // namespace

TEST(ImageCrop, EveryFormatCopiesTheRectangle) {
  Rng rng(31);
  for (int fmt : kAllFormats) {
    for (int pad : {0, 3}) {
      const int p = fmt == CV_PIX_FMT_YUV420P ? 0 : pad;
      Image src(fmt, 10, 8, p);
      src.randomize(rng);
      // Right and bottom are exclusive, so the rectangle is 9 - 3 = 6 wide and 7 - 1 = 6 high, the
      // size of the destination.
      const cv_rect_t r = {3, 1, 9, 7};  // odd corner: chroma starts at (1, 0)
      Image dst(fmt, 6, 6, p, 0xEE);
      ASSERT_EQ(cv_common_image_crop(&src.rec, &r, &dst.rec), CV_OK) << fmt;
      const int b = bpp(fmt);
      for (int y = 0; y < 6; ++y)
        ASSERT_EQ(std::memcmp(at(dst, 0, y), at(src, 3, y + 1), 6 * b), 0) << fmt << " row " << y;
      if (fmt == CV_PIX_FMT_NV12 || fmt == CV_PIX_FMT_NV21) {
        // The chroma begins after 8 luma rows in the source and after 6 in the destination. Column
        // 3 halves to pair 1, which is byte 2, and row 1 halves to chroma row 0. Three pairs make
        // the 6 bytes per row.
        for (int y = 0; y < 3; ++y)
          ASSERT_EQ(std::memcmp(dst.buf.data() + (6 + y) * dst.rec.stride,
                                src.buf.data() + (8 + 0 + y) * src.rec.stride + 2, 6),
                    0)
              << "chroma row " << y;
      }
      if (fmt == CV_PIX_FMT_YUV420P) {
        // The source luma is 10 x 8 = 80 bytes and each chroma plane 5 x 4 = 20. In the
        // destination these are 36 and 3 x 3 = 9. The + 1 in both comparisons is the halved left
        // edge, 3 / 2.
        const uint8_t* su = src.buf.data() + 80;
        const uint8_t* du = dst.buf.data() + 36;
        for (int y = 0; y < 3; ++y) ASSERT_EQ(std::memcmp(du + 3 * y, su + 5 * y + 1, 3), 0);
        const uint8_t* sv = su + 20;
        const uint8_t* dv = du + 9;
        for (int y = 0; y < 3; ++y) ASSERT_EQ(std::memcmp(dv + 3 * y, sv + 5 * y + 1, 3), 0);
      }
      if (p) {
        EXPECT_TRUE(dst.padding_is(0xEE)) << fmt;
      }
    }
  }
}

TEST(ImageCrop, Refusals) {
  Image src(CV_PIX_FMT_BGR888, 100, 80), dst(CV_PIX_FMT_BGR888, 100, 80, 0, 0xEE);
  Image rgb(CV_PIX_FMT_RGB888, 100, 80);
  struct Case {
    cv_rect_t r;
    int want;
  };
  // The last rectangle lies inside the source but is only 79 rows high, so it is refused for not
  // matching the 80-row destination. The others leave the source, or are empty like {5, 0, 5, 80}.
  const Case cases[] = {
      {{0, 0, 100, 80}, CV_OK},
      {{0, 0, 101, 80}, CV_ERR_INVALID_ARG},
      {{5, 0, 5, 80}, CV_ERR_INVALID_ARG},
      {{-1, 0, 99, 80}, CV_ERR_INVALID_ARG},
      {{0, 0, 100, 81}, CV_ERR_INVALID_ARG},
      {{0, 1, 100, 80}, CV_ERR_INVALID_ARG},
  };
  for (const auto& c : cases) EXPECT_EQ(cv_common_image_crop(&src.rec, &c.r, &dst.rec), c.want);
  const cv_rect_t all = {0, 0, 100, 80};
  EXPECT_EQ(cv_common_image_crop(&src.rec, &all, &rgb.rec), CV_ERR_PIXEL_FORMAT);
  EXPECT_EQ(cv_common_image_crop(&src.rec, nullptr, &dst.rec), CV_ERR_INVALID_ARG);
  Image narrow(CV_PIX_FMT_BGR888, 99, 80);
  EXPECT_EQ(cv_common_image_crop(&src.rec, &all, &narrow.rec), CV_ERR_INVALID_ARG);
  // A 16-bit crop copies rows of 16-bit samples whatever the stride.
  Image g16(CV_PIX_FMT_GRAY16, 4, 2, 6);
  // Rows {0 1 2 3} and {4 5 6 7}, at a stride of 8 + 6 = 14 bytes.
  for (int i = 0; i < 8; ++i) {
    const uint16_t v = static_cast<uint16_t>(i);
    std::memcpy(g16.buf.data() + (i / 4) * g16.rec.stride + (i % 4) * 2, &v, 2);
  }
  // Columns 1 and 2 of row 1, which hold the values 5 and 6.
  const cv_rect_t r16 = {1, 1, 3, 2};
  Image d16(CV_PIX_FMT_GRAY16, 2, 1);
  ASSERT_EQ(cv_common_image_crop(&g16.rec, &r16, &d16.rec), CV_OK);
  uint16_t got[2];
  std::memcpy(got, d16.buf.data(), 4);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 6);
}

TEST(ImageRotate, EveryFormatFourQuarterTurnsAndTwoHalfTurnsRestore) {
  Rng rng(41);
  for (int fmt : kAllFormats) {
    const int p = fmt == CV_PIX_FMT_YUV420P ? 0 : 2;
    Image src(fmt, 8, 6, p);
    src.randomize(rng);
    // Each quarter turn swaps width and height, so the destinations alternate between 6 x 8 and 8
    // x 6.
    Image a(fmt, 6, 8, p), b(fmt, 8, 6, p), c(fmt, 6, 8, p), d(fmt, 8, 6, p);
    ASSERT_EQ(cv_common_image_rotate(&src.rec, &a.rec, 90), CV_OK) << fmt;
    ASSERT_EQ(cv_common_image_rotate(&a.rec, &b.rec, 90), CV_OK) << fmt;
    ASSERT_EQ(cv_common_image_rotate(&b.rec, &c.rec, 90), CV_OK) << fmt;
    ASSERT_EQ(cv_common_image_rotate(&c.rec, &d.rec, 90), CV_OK) << fmt;
    EXPECT_EQ(d.pixels(), src.pixels()) << fmt;
    Image h1(fmt, 8, 6, p), h2(fmt, 8, 6, p);
    ASSERT_EQ(cv_common_image_rotate(&src.rec, &h1.rec, 180), CV_OK);
    ASSERT_EQ(cv_common_image_rotate(&h1.rec, &h2.rec, 180), CV_OK);
    EXPECT_EQ(h2.pixels(), src.pixels()) << fmt;
    // A quarter turn clockwise: destination (row i, column j) is source (H-1-j, i).
    const int bp = bpp(fmt);
    // Restoring the image after four turns would also hold if the turn went the other way, so this
    // fixes the direction. Destination pixel (0, 0) comes from column 0 of row 5, the bottom left
    // corner. Whole pixels are compared, so channels must not be reordered.
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 6; ++j)
        ASSERT_EQ(std::memcmp(at(a, j, i), at(src, i, 5 - j), bp), 0) << fmt;
    // 270 is three quarter turns.
    Image r270(fmt, 6, 8, p);
    ASSERT_EQ(cv_common_image_rotate(&src.rec, &r270.rec, 270), CV_OK);
    // c was reached by three clockwise turns of 90 degrees, and this comparison includes the
    // chroma of the 4:2:0 formats.
    EXPECT_EQ(r270.pixels(), c.pixels()) << fmt;
  }
}

TEST(ImageRotate, Refusals) {
  Image src(CV_PIX_FMT_GRAY8, 8, 6), same(CV_PIX_FMT_GRAY8, 8, 6);
  Image turned(CV_PIX_FMT_GRAY8, 6, 8), rgb(CV_PIX_FMT_RGB888, 6, 8);
  // The destination has to have the turned shape already: 6 x 8 for a quarter turn of 8 x 6, and
  // the unchanged shape for a half turn.
  EXPECT_EQ(cv_common_image_rotate(&src.rec, &same.rec, 90), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_image_rotate(&src.rec, &turned.rec, 180), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_image_rotate(&src.rec, &same.rec, 45), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_image_rotate(&src.rec, &same.rec, 360), CV_ERR_INVALID_ARG);
  // The angle is unsigned, so -90 arrives as 4294967206. Angles are not reduced modulo 360, which
  // is also why 360 is refused while 0 works as a copy.
  EXPECT_EQ(cv_common_image_rotate(&src.rec, &same.rec, static_cast<unsigned>(-90)),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_image_rotate(&src.rec, &rgb.rec, 90), CV_ERR_PIXEL_FORMAT);
  Rng rng(1);
  src.randomize(rng);
  ASSERT_EQ(cv_common_image_rotate(&src.rec, &same.rec, 0), CV_OK);
  EXPECT_EQ(same.pixels(), src.pixels());
}

TEST(ImageFlip, MirrorsEveryFormatAndTwiceRestores) {
  Rng rng(51);
  for (int fmt : kAllFormats) {
    const int p = fmt == CV_PIX_FMT_YUV420P ? 0 : 3;
    Image im(fmt, 6, 4, p);
    im.randomize(rng);
    const std::vector<uint8_t> before = im.pixels();
    Image orig = im;
    // The copied record still points at the pixels of im, which the flip is about to change; this
    // makes orig stand on its own.
    orig.rec.data = orig.buf.data();
    ASSERT_EQ(cv_common_image_flip(&im.rec), CV_OK);
    const int b = bpp(fmt);
    // For the 4:2:0 formats this compares luma only. Their chroma is covered by the second flip,
    // which must restore all bytes, and by the NV21 row below.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(std::memcmp(at(im, x, y), at(orig, 5 - x, y), b), 0);
    ASSERT_EQ(cv_common_image_flip(&im.rec), CV_OK);
    EXPECT_EQ(im.pixels(), before) << fmt;
  }
  // An NV21 chroma row (V0, U0, V1, U1) becomes (V1, U1, V0, U0).
  Image nv(CV_PIX_FMT_NV21, 4, 2);
  const uint8_t c[4] = {1, 2, 3, 4};
  // The 4 x 2 luma takes 8 bytes, so the chroma row starts at byte 8. The pairs change places but
  // keep their inner order; a bytewise mirror would give 4, 3, 2, 1 and swap U with V.
  std::memcpy(nv.buf.data() + 8, c, 4);
  ASSERT_EQ(cv_common_image_flip(&nv.rec), CV_OK);
  EXPECT_EQ(nv.buf[8], 3);
  EXPECT_EQ(nv.buf[9], 4);
  EXPECT_EQ(nv.buf[10], 1);
  EXPECT_EQ(nv.buf[11], 2);
  EXPECT_EQ(cv_common_image_flip(nullptr), CV_ERR_INVALID_ARG);
}

TEST(ImageResize, PackedFormatsReachTheirKernels) {
  using E = int32_t (*)(const ImageView*, ImageView*);
  struct Case {
    int fmt;
    E k0, k1;
  };
  // The kernel depends on the number of channels and not on their order, so all three 4-channel
  // formats expect the same one. k0 belongs to resize type 0 and k1 to type 1.
  const Case cases[] = {
      {CV_PIX_FMT_GRAY8, imageResizePlane, imageResizePlaneType1},
      {CV_PIX_FMT_BGR888, imageResize3Channels, imageResize3ChannelsType1},
      {CV_PIX_FMT_RGB888, imageResize3Channels, imageResize3ChannelsType1},
      {CV_PIX_FMT_BGRA8888, imageResize4Channels, imageResize4ChannelsType1},
      {CV_PIX_FMT_RGBA8888, imageResize4Channels, imageResize4ChannelsType1},
      {CV_PIX_FMT_ABGR8888, imageResize4Channels, imageResize4ChannelsType1},
  };
  Rng rng(61);
  for (const auto& c : cases) {
    for (int type : {0, 1}) {
      Image src(c.fmt, 13, 9, 3);
      src.randomize(rng);
      // 13 x 9 to 7 x 5 is not a whole-number ratio, so the kernels really have to interpolate,
      // and the two sides have different padding.
      Image dst(c.fmt, 7, 5, 1, 0xEE);
      ASSERT_EQ(cv_common_image_resize(&src.rec, &dst.rec, type), CV_OK);
      Image psrc(c.fmt, 13, 9);
      psrc.buf = src.pixels();
      psrc.rec.data = psrc.buf.data();
      Image pdst(c.fmt, 7, 5);
      ImageView sv = packed_view(psrc), dv = packed_view(pdst);
      // As in EveryPairPackedAndPadded, the kernel called directly on packed copies supplies the
      // expected pixels.
      ASSERT_EQ((type == 0 ? c.k0 : c.k1)(&sv, &dv), IMAGE_KERNEL_OK);
      EXPECT_EQ(dst.pixels(), pdst.pixels()) << c.fmt << " type " << type;
      EXPECT_TRUE(dst.padding_is(0xEE));
    }
  }
}

TEST(ImageResize, YuvPlanesAndRgb565) {
  Rng rng(71);
  for (int fmt : {CV_PIX_FMT_YUV420P, CV_PIX_FMT_NV12, CV_PIX_FMT_NV21}) {
    Image src(fmt, 12, 8, fmt == CV_PIX_FMT_YUV420P ? 0 : 4);
    src.randomize(rng);
    Image dst(fmt, 6, 4);
    ASSERT_EQ(cv_common_image_resize(&src.rec, &dst.rec, 0), CV_OK);
    // The luma plane resized alone gives the destination's luma.
    Image sl(CV_PIX_FMT_GRAY8, 12, 8), dl(CV_PIX_FMT_GRAY8, 6, 4);
    for (int y = 0; y < 8; ++y)
      std::memcpy(sl.buf.data() + 12 * y, src.buf.data() + src.rec.stride * y, 12);
    // The luma of a 4:2:0 frame has to be resized just like a GRAY8 image of the same size, so the
    // public call on the extracted plane serves as the reference. The 24 bytes are the 6 x 4 luma
    // at the start of dst.
    ASSERT_EQ(cv_common_image_resize(&sl.rec, &dl.rec, 0), CV_OK);
    EXPECT_TRUE(ov::test::BytesEqual(dl.buf.data(), dst.buf.data(), 24)) << fmt;
  }
  // An odd destination of a 4:2:0 format is refused before anything runs.
  Image nv(CV_PIX_FMT_NV12, 12, 8), odd(CV_PIX_FMT_NV12, 6, 4);
  // Only the width is changed; the buffer and the stride of 6 would still hold the image, so it is
  // the odd size that is refused.
  odd.rec.width = 5;
  EXPECT_EQ(cv_common_image_resize(&nv.rec, &odd.rec, 0), CV_ERR_UNSUPPORTED);
  // RGB565 resizes through BGR and comes back in the layout it was read in: a flat colour
  // stays that colour.
  Image p565(CV_PIX_FMT_RGB565, 8, 8);
  for (int i = 0; i < 64; ++i) {
    p565.buf[2 * i] = 0xF8;  // pure red
    p565.buf[2 * i + 1] = 0x00;
  }
  Image d565(CV_PIX_FMT_RGB565, 4, 4);
  ASSERT_EQ(cv_common_image_resize(&p565.rec, &d565.rec, 0), CV_OK);
  // Red is stored as F8 00. Reading one byte order and writing the other would turn it into 00 F8,
  // another colour.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(d565.buf[2 * i], 0xF8);
    EXPECT_EQ(d565.buf[2 * i + 1], 0x00);
  }
  Image a(CV_PIX_FMT_GRAY8, 8, 8), b(CV_PIX_FMT_BGR888, 4, 4);
  EXPECT_EQ(cv_common_image_resize(&a.rec, &b.rec, 0), CV_ERR_PIXEL_FORMAT);
  Image g16(CV_PIX_FMT_GRAY16, 8, 8), d16(CV_PIX_FMT_GRAY16, 4, 4);
  EXPECT_EQ(cv_common_image_resize(&g16.rec, &d16.rec, 1), CV_ERR_PIXEL_FORMAT);  // no type 1
}

TEST(ImageResize, Gray16KeepsTheLastRowAndColumn) {
  Image src(CV_PIX_FMT_GRAY16, 5, 3, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // A ramp that gives every sample its own value: 10 per column and 1000 per row, so an
      // expected value names the source position it came from.
      const uint16_t v = static_cast<uint16_t>(1000 * y + 10 * x);
      std::memcpy(src.buf.data() + y * src.rec.stride + 2 * x, &v, 2);
    }
  Image dst(CV_PIX_FMT_GRAY16, 9, 5);
  ASSERT_EQ(cv_common_image_resize(&src.rec, &dst.rec, 0), CV_OK);
  auto px = [&](int x, int y) {
    uint16_t v;
    std::memcpy(&v, dst.buf.data() + y * dst.rec.stride + 2 * x, 2);
    return v;
  };
  EXPECT_EQ(px(0, 0), 0);
  EXPECT_EQ(px(8, 0), 40);    // the last source column, not a border value
  EXPECT_EQ(px(0, 4), 2000);  // the last source row
  EXPECT_EQ(px(8, 4), 2040);
  // 5 to 9 columns and 3 to 5 rows both map end to end with a step of one half: 4 / 8 and 2 / 4.
  // Pixel (4, 2) therefore falls on source (2, 1), which is 1000 + 20.
  EXPECT_NEAR(px(4, 2), 1020, 1);  // a linear ramp stays linear
  // One pixel wide: the first column of each row.
  Image one(CV_PIX_FMT_GRAY16, 1, 3);
  ASSERT_EQ(cv_common_image_resize(&src.rec, &one.rec, 0), CV_OK);
  uint16_t v;
  // Row 2 of the one-pixel-wide result, to be compared with the first sample of the last source
  // row, 1000 x 2.
  std::memcpy(&v, one.buf.data() + 2 * one.rec.stride, 2);
  EXPECT_EQ(v, 2000);
}

TEST(ImageRotate, Gray16QuarterTurns) {
  // 4 x 2 source: rows {0 1 2 3}, {4 5 6 7}.
  Image src(CV_PIX_FMT_GRAY16, 4, 2);
  for (int i = 0; i < 8; ++i) {
    const uint16_t v = static_cast<uint16_t>(i);
    std::memcpy(src.buf.data() + 2 * i, &v, 2);
  }
  // Returns the samples of the top row, which is enough to tell the two turning directions apart.
  auto first_row = [](const Image& im) {
    std::vector<uint16_t> r(im.rec.width);
    std::memcpy(r.data(), im.buf.data(), 2 * r.size());
    return r;
  };
  Image r90(CV_PIX_FMT_GRAY16, 2, 4), r270(CV_PIX_FMT_GRAY16, 2, 4);
  ASSERT_EQ(cv_common_image_rotate(&src.rec, &r90.rec, 90), CV_OK);
  EXPECT_EQ(first_row(r90), (std::vector<uint16_t>{4, 0}));  // first column, bottom to top
  ASSERT_EQ(cv_common_image_rotate(&src.rec, &r270.rec, 270), CV_OK);
  EXPECT_EQ(first_row(r270), (std::vector<uint16_t>{3, 7}));  // last column, top to bottom
}
