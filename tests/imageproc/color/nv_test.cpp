// NV21/NV12 encoders and decoders against plain loops written from the full-range formulas,
// over every tail width (odd widths included, with the one-byte-longer chroma rows that the
// kernels need), odd and even heights and padded strides.
#include <imageproc/image_kernels.h>

#include <algorithm>

#include "color_test_util.h"

namespace {

using ov::test::Image;
using ov::test::Rng;
using ov::test::Shape;
using Kernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);

int clamp255(int v) { return std::min(255, std::max(0, v)); }
// The weights add up to 128, so a grey pixel of value v gives (128 * v + 64) >> 7 = v and white
// stays 255: no clamp is needed.
int encY(int r, int g, int b) { return (38 * r + 74 * g + 16 * b + 64) >> 7; }
// Weights that sum to 0 put every grey at 128. Pure blue reaches 129 + 128 = 257 and needs the
// upper clamp. The shift must round negative sums down: red gives -5546 >> 7 = -44, so U is 84.
int encU(int r, int g, int b) { return clamp255(((-22 * r - 43 * g + 65 * b + 64) >> 7) + 128); }
int encV(int r, int g, int b) { return clamp255(((67 * r - 55 * g - 12 * b + 64) >> 7) + 128); }
// 32 is half of the divisor 64, so the shift rounds to nearest. Results can leave 0..255: y = 0, U
// = 128, V = 0 gives a negative red, clamped to 0, and green (32 + 5632) >> 6 = 88.
void dec(int y, int U, int V, int* b, int* g, int* r) {
  const int u = U - 128, v = V - 128, t = 64 * y + 32;
  *b = clamp255((t + 110 * u) >> 6);
  *g = clamp255((t - 24 * u - 44 * v) >> 6);
  *r = clamp255((t + 86 * v) >> 6);
}

int32_t half_up(int32_t v) { return (v + 1) / 2; }

struct Codec {
  const char* name;
  Kernel kernel;
  int px;        // bytes per packed pixel
  int red;       // byte position of red (0 or 2); blue is 2 - red
  bool v_first;  // NV21
};
const Codec kEncoders[] = {
    {"bgrToNV21", bgrToNV21, 3, 2, true},  {"bgraToNV21", bgraToNV21, 4, 2, true},
    {"rgbToNV21", rgbToNV21, 3, 0, true},  {"rgbaToNV21", rgbaToNV21, 4, 0, true},
    {"rgbToNV12", rgbToNV12, 3, 0, false}, {"rgbaToNV12", rgbaToNV12, 4, 0, false},
    {"bgrToNV12", bgrToNV12, 3, 2, false}, {"bgraToNV12", bgraToNV12, 4, 2, false}};
const Codec kDecoders[] = {
    {"nv21ToBGR", nv21ToBGR, 3, 2, true},  {"nv21ToBGRA", nv21ToBGRA, 4, 2, true},
    {"nv21ToRGB", nv21ToRGB, 3, 0, true},  {"nv21ToRGBA", nv21ToRGBA, 4, 0, true},
    {"nv12ToRGB", nv12ToRGB, 3, 0, false}, {"nv12ToRGBA", nv12ToRGBA, 4, 0, false},
    {"nv12ToBGR", nv12ToBGR, 3, 2, false}, {"nv12ToBGRA", nv12ToBGRA, 4, 2, false}};

// Expected NV buffer: luma rows, then chroma rows of ceil(w/2) pairs from each block's
// top-left pixel; bytes outside stay as they were.
void encodeRef(const Codec& c, Image& src, int32_t w, int32_t h, int32_t ds,
               std::vector<uint8_t>& out) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = src.row(y) + c.px * x;
      out[y * ds + x] = static_cast<uint8_t>(encY(p[c.red], p[1], p[2 - c.red]));
    }
  // Chroma rows follow the h luma rows at the same stride. For w = 5 there are 3 pairs, 6 bytes,
  // and the last pair reads pixel 4; 2 * j and 2 * k never pass the last pixel or row, so odd
  // sizes need no special case.
  for (int32_t k = 0; k < half_up(h); ++k)
    for (int32_t j = 0; j < half_up(w); ++j) {
      const uint8_t* p = src.row(2 * k) + c.px * 2 * j;
      const int u = encU(p[c.red], p[1], p[2 - c.red]), v = encV(p[c.red], p[1], p[2 - c.red]);
      uint8_t* q = out.data() + (h + k) * ds + 2 * j;
      q[0] = static_cast<uint8_t>(c.v_first ? v : u);
      q[1] = static_cast<uint8_t>(c.v_first ? u : v);
    }
}

TEST(NvConversions, EncodersMatchFormulaOverAllTails) {
  Rng rng(21);
  for (const Codec& c : kEncoders) {
    for (const Shape& sh : ov::test::shapes()) {
      // Bytes in a chroma row: 6 for w = 5. The destination ends right after the last chroma row,
      // so a wider write there leaves the buffer.
      const int32_t crow = 2 * half_up(sh.w);
      Image src(sh.h, sh.w * c.px + sh.pad, sh.w * c.px);
      Image dst(sh.h + half_up(sh.h), crow + sh.pad, crow);
      src.fill(rng);
      dst.fill(rng);
      // Taken after the random fill and before the kernel runs. encodeRef changes only the bytes a
      // kernel may write, so a stray write into padding, or into the spare byte after an odd luma
      // row, shows up in the comparison.
      std::vector<uint8_t> expect = dst.copy();
      encodeRef(c, src, sh.w, sh.h, dst.stride, expect);
      c.kernel(sh.h, sh.w, src.stride, src.data(), dst.stride, dst.data());
      ASSERT_TRUE(ov::test::BytesEqual(expect.data(), dst.data(), dst.size()))
          << c.name << " " << describe(sh);
    }
  }
}

TEST(NvConversions, SplitPlanesEncoderWritesTheSameRowsAsOneBuffer) {
  Rng rng(22);
  for (const Shape& sh : ov::test::shapes()) {
    const int32_t crow = 2 * half_up(sh.w), stride = crow + sh.pad;
    Image src(sh.h, sh.w * 3 + sh.pad, sh.w * 3);
    src.fill(rng);
    Image one(sh.h + half_up(sh.h), stride, crow);
    // The last luma row is only w bytes long here, with no room for the extra byte that odd chroma
    // rows need. Both outputs start with the same fill, so padding compares equal too.
    Image luma(sh.h, stride, sh.w), chroma(half_up(sh.h), stride, crow);
    bgrToNV21(sh.h, sh.w, src.stride, src.data(), stride, one.data());
    bgrToNV21Planes(sh.h, sh.w, src.stride, src.data(), stride, luma.data(), chroma.data());
    ASSERT_TRUE(ov::test::BytesEqual(one.data(), luma.data(), luma.size())) << describe(sh);
    ASSERT_TRUE(ov::test::BytesEqual(one.row(sh.h), chroma.data(), chroma.size())) << describe(sh);
  }
}

TEST(NvConversions, DecodersMatchFormulaOverAllTails) {
  Rng rng(23);
  for (const Codec& c : kDecoders) {
    for (const Shape& sh : ov::test::shapes()) {
      const int32_t crow = 2 * half_up(sh.w);
      Image src(sh.h + half_up(sh.h), crow + sh.pad, crow);
      Image dst(sh.h, sh.w * c.px + sh.pad, sh.w * c.px);
      src.fill(rng);
      dst.fill(rng);
      std::vector<uint8_t> expect = dst.copy();
      for (int32_t y = 0; y < sh.h; ++y)
        for (int32_t x = 0; x < sh.w; ++x) {
          // One chroma pair serves a whole 2 x 2 block without interpolation: x = 4 and x = 5 both
          // read bytes 4 and 5 of the chroma row.
          const uint8_t* pair = src.row(sh.h + y / 2) + 2 * (x / 2);
          const int U = c.v_first ? pair[1] : pair[0], V = c.v_first ? pair[0] : pair[1];
          int b, g, r;
          dec(src.row(y)[x], U, V, &b, &g, &r);
          uint8_t* q = expect.data() + y * dst.stride + c.px * x;
          q[c.red] = static_cast<uint8_t>(r);
          q[1] = static_cast<uint8_t>(g);
          q[2 - c.red] = static_cast<uint8_t>(b);
          if (c.px == 4) q[3] = 255;
        }
      c.kernel(sh.h, sh.w, src.stride, src.data(), dst.stride, dst.data());
      ASSERT_TRUE(ov::test::BytesEqual(expect.data(), dst.data(), dst.size()))
          << c.name << " " << describe(sh);
      if (c.kernel == nv21ToBGR) {  // the split-plane twin reads the same planes
        Image again(sh.h, dst.stride, dst.last_row);
        std::memcpy(again.data(), expect.data(), again.size());
        Image luma(sh.h, src.stride, sh.w), chroma(half_up(sh.h), src.stride, crow);
        // Copied row by row because this plane's last row stops after w bytes; chroma has the same
        // layout as the tail of src and goes in one copy.
        for (int32_t y = 0; y < sh.h; ++y) std::memcpy(luma.row(y), src.row(y), sh.w);
        std::memcpy(chroma.data(), src.row(sh.h), chroma.size());
        nv21PlanesToBGR(sh.h, sh.w, src.stride, luma.data(), chroma.data(), again.stride,
                        again.data());
        ASSERT_TRUE(ov::test::BytesEqual(expect.data(), again.data(), again.size()))
            << describe(sh);
      }
    }
  }
}

// Hand-computed colours: the clamps of both directions and the exact chroma pair order.
TEST(NvConversions, KnownColours) {
  struct E {
    uint8_t r, g, b, y, u, v;
  };
  // Red, for example: Y is 9754 >> 7 = 76, U is -44 + 128 = 84 and V is 133 + 128 = 261, clamped
  // to 255.
  const E enc[] = {
      {255, 0, 0, 76, 84, 255},       {0, 255, 0, 147, 42, 18},   {0, 0, 255, 32, 255, 104},
      {0, 255, 255, 179, 172, 0},     {255, 255, 0, 223, 0, 152}, {255, 0, 255, 108, 214, 238},
      {255, 255, 255, 255, 128, 128}, {0, 0, 0, 0, 128, 128},     {77, 77, 77, 77, 128, 128}};
  for (const E& e : enc) {
    // A 17 x 2 image: one vector block, pixel pairs and a last pixel all see the colour.
    uint8_t rgb[2 * 17 * 3], nv21[3 * 18], nv12[3 * 18];
    for (int i = 0; i < 2 * 17; ++i) rgb[3 * i] = e.r, rgb[3 * i + 1] = e.g, rgb[3 * i + 2] = e.b;
    rgbToNV21(2, 17, 51, rgb, 18, nv21);
    rgbToNV12(2, 17, 51, rgb, 18, nv12);
    for (int x = 0; x < 17; ++x) EXPECT_EQ(nv21[x], e.y) << x;
    // Chroma starts at byte 36, after two luma rows of stride 18, and the ninth pair comes from
    // the unpaired last column.
    for (int j = 0; j < 9; ++j) {
      EXPECT_EQ(nv21[36 + 2 * j], e.v);
      EXPECT_EQ(nv21[36 + 2 * j + 1], e.u);
      EXPECT_EQ(nv12[36 + 2 * j], e.u);
      EXPECT_EQ(nv12[36 + 2 * j + 1], e.v);
    }
  }
  struct D {
    uint8_t y, u, v, b, g, r;
  };
  // In the row with v = 255, red is 19146 >> 6 = 299, clamped to 255, and green is 2636 >> 6 = 41.
  const D decs[] = {{100, 128, 128, 100, 100, 100}, {255, 128, 128, 255, 255, 255},
                    {0, 128, 128, 0, 0, 0},         {128, 128, 255, 128, 41, 255},
                    {128, 255, 128, 255, 80, 128},  {0, 128, 0, 0, 88, 0}};
  for (const D& d : decs) {
    uint8_t nv12[3 * 18], bgr[2 * 17 * 3];
    std::memset(nv12, d.y, 36);
    for (int j = 0; j < 9; ++j) nv12[36 + 2 * j] = d.u, nv12[36 + 2 * j + 1] = d.v;
    nv12ToBGR(2, 17, 18, nv12, 51, bgr);
    for (int i = 0; i < 2 * 17; ++i) {
      EXPECT_EQ(bgr[3 * i], d.b) << i;
      EXPECT_EQ(bgr[3 * i + 1], d.g) << i;
      EXPECT_EQ(bgr[3 * i + 2], d.r) << i;
    }
  }
}

// Chroma comes from the top-left pixel of each block alone; a grey image survives the trip.
TEST(NvConversions, BlockChromaAndGreyRoundTrip) {
  uint8_t bgr[2 * 2 * 3] = {0, 0,   255, 255, 0,   0,
                            0, 255, 0,   255, 255, 255};  // red, blue; green, white
  uint8_t nv21[6];
  bgrToNV21(2, 2, 6, bgr, 2, nv21);
  // Four luma bytes, then V 255 and U 84 of the red pixel; averaging the block would give other
  // values.
  EXPECT_EQ((std::vector<uint8_t>(nv21, nv21 + 6)),
            (std::vector<uint8_t>{76, 32, 147, 255, 255, 84}));

  Rng rng(5);
  const int32_t w = 34, h = 6;
  std::vector<uint8_t> grey = rng.bytes(w * h), src(w * h * 3), nv(w * h * 3 / 2), back(w * h * 3);
  // Grey comes back exactly: chroma is 128, Y equals the grey value, and (64 * y + 32) >> 6
  // returns it for all three channels.
  for (int i = 0; i < w * h; ++i) src[3 * i] = src[3 * i + 1] = src[3 * i + 2] = grey[i];
  bgrToNV21(h, w, 3 * w, src.data(), w, nv.data());
  nv21ToBGR(h, w, w, nv.data(), 3 * w, back.data());
  EXPECT_EQ(back, src);
}

}  // namespace
