// Packed conversions (grey, 3/4 channels, RGB565, ABGR, float twins) against plain loops
// written from the per-pixel formulas, over every tail width and padded strides.
#include <imageproc/image_kernels.h>

#include <cmath>
#include <cstring>

#include "color_test_util.h"

namespace {

using ov::test::Image;
using ov::test::Rng;
using ov::test::Shape;
using Entry = ImageKernelStatus (*)(const ImageView*, const ImageView*);
using PixelRef = void (*)(const uint8_t* s, uint8_t* d);

uint8_t grey(int b, int g, int r) {
  return static_cast<uint8_t>((29 * b + 150 * g + 77 * r + 128) >> 8);
}
// RGB565 high byte first, widened by shifts alone.
void unpack565(const uint8_t* s, int* r, int* g, int* b) {
  const int v = s[0] << 8 | s[1];
  *r = (v >> 11) << 3;
  *g = ((v >> 5) & 63) << 2;
  *b = (v & 31) << 3;
}

struct PackedCase {
  const char* name;
  Entry entry;
  int pin, pout;
  PixelRef ref;
};

const PackedCase kPacked[] = {
    {"GrayTo3", imageConvertGrayTo3Channels, 1, 3,
     [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0]; }},
    {"GrayTo4", imageConvertGrayTo4Channels, 1, 4,
     [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0], d[3] = 255; }},
    {"BGRToGray", imageConvertBGRToGray, 3, 1,
     [](const uint8_t* s, uint8_t* d) { d[0] = grey(s[0], s[1], s[2]); }},
    {"BGRAToGray", imageConvertBGRAToGray, 4, 1,
     [](const uint8_t* s, uint8_t* d) { d[0] = grey(s[0], s[1], s[2]); }},
    {"3To4", imageConvert3To4Channels, 3, 4,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; }},
    {"4To3", imageConvert4To3Channels, 4, 3,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }},
    {"SwapRB3", imageSwapRB3Channels, 3, 3,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[2], d[1] = s[1], d[2] = s[0]; }},
    {"3To4SwapRB", imageConvert3To4ChannelsSwapRB, 3, 4,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255; }},
    {"4To3SwapRB", imageConvert4To3ChannelsSwapRB, 4, 3,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[2], d[1] = s[1], d[2] = s[0]; }},
    {"SwapRB4", imageSwapRB4Channels, 4, 4,
     [](const uint8_t* s, uint8_t* d) { d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3]; }},
    {"RGB565ToGray", imageConvertRGB565ToGray, 2, 1,
     [](const uint8_t* s, uint8_t* d) {
       int r, g, b;
       unpack565(s, &r, &g, &b);
       d[0] = grey(b, g, r);
     }},
    {"RGB565ToBGR", imageConvertRGB565ToBGR, 2, 3,
     [](const uint8_t* s, uint8_t* d) {
       int r, g, b;
       unpack565(s, &r, &g, &b);
       d[0] = static_cast<uint8_t>(b), d[1] = static_cast<uint8_t>(g),
       d[2] = static_cast<uint8_t>(r);
     }},
    {"BGRToABGR", imageConvertBGRToABGR, 3, 4,
     [](const uint8_t* s, uint8_t* d) { d[0] = 255, d[1] = s[0], d[2] = s[1], d[3] = s[2]; }},
    {"ABGRToGray", imageConvertABGRToGray, 4, 1,
     [](const uint8_t* s, uint8_t* d) { d[0] = grey(s[1], s[2], s[3]); }},
    {"GrayToABGR", imageConvertGrayToABGR, 1, 4,
     [](const uint8_t* s, uint8_t* d) { d[0] = 255, d[1] = d[2] = d[3] = s[0]; }},
};

// Every byte of the destination buffer is compared, so writes into the padding show too.
// Padding on one side only keeps rows apart that are packed on the other side.
TEST(PackedConversions, MatchPerPixelFormulaOverAllTails) {
  Rng rng(7);
  for (const PackedCase& c : kPacked) {
    for (const Shape& sh : ov::test::shapes()) {
      for (int side = 0; side < (sh.pad ? 3 : 1); ++side) {
        const int32_t spad = side == 2 ? 0 : sh.pad, dpad = side == 1 ? 0 : sh.pad;
        Image src(sh.h, sh.w * c.pin + spad, sh.w * c.pin);
        Image dst(sh.h, sh.w * c.pout + dpad, sh.w * c.pout);
        src.fill(rng);
        dst.fill(rng);
        std::vector<uint8_t> expect = dst.copy();
        for (int32_t y = 0; y < sh.h; ++y)
          for (int32_t x = 0; x < sh.w; ++x)
            c.ref(src.row(y) + c.pin * x, expect.data() + y * dst.stride + c.pout * x);
        ImageView sv = src.view(sh.w, c.pin), dv = dst.view(sh.w, c.pout);
        ASSERT_EQ(c.entry(&sv, &dv), IMAGE_KERNEL_OK) << c.name << " " << describe(sh);
        ASSERT_TRUE(ov::test::BytesEqual(expect.data(), dst.data(), dst.size()))
            << c.name << " " << describe(sh) << " side " << side;
      }
    }
  }
}

// Every mix of extreme and mid channel values, laid along rows long enough for the 16-pixel
// step: the vector sums must neither saturate nor wrap where the per-pixel formula does not.
TEST(PackedConversions, GreyOfExtremeChannelsInVectorStep) {
  const uint8_t levels[] = {0, 1, 127, 128, 254, 255};
  constexpr int kN = 6 * 6 * 6 + 5;  // 13 vector steps and a tail
  std::vector<uint8_t> bgr(3 * kN, 0), bgra(4 * kN, 0), abgr(4 * kN, 0), want(kN, 0), out(kN);
  for (int i = 0; i < 6 * 6 * 6; ++i) {
    const uint8_t b = levels[i % 6], g = levels[i / 6 % 6], r = levels[i / 36];
    bgr[3 * i] = b, bgr[3 * i + 1] = g, bgr[3 * i + 2] = r;
    bgra[4 * i] = b, bgra[4 * i + 1] = g, bgra[4 * i + 2] = r, bgra[4 * i + 3] = 255;
    abgr[4 * i] = 255, abgr[4 * i + 1] = b, abgr[4 * i + 2] = g, abgr[4 * i + 3] = r;
    want[i] = grey(b, g, r);
  }
  bgrToGray(1, kN, 3 * kN, bgr.data(), kN, out.data());
  EXPECT_TRUE(ov::test::BytesEqual(want.data(), out.data(), kN)) << "BGR";
  bgraToGray(1, kN, 4 * kN, bgra.data(), kN, out.data());
  EXPECT_TRUE(ov::test::BytesEqual(want.data(), out.data(), kN)) << "BGRA";
  abgrToGray(1, kN, 4 * kN, abgr.data(), kN, out.data());
  EXPECT_TRUE(ov::test::BytesEqual(want.data(), out.data(), kN)) << "ABGR";
}

// Published values of the grey weights and of the RGB565 widening (all on one row of 9 so
// that both the vector step and the one-pixel tail see every value).
TEST(PackedConversions, KnownColours) {
  struct Grey {
    uint8_t b, g, r, want;
  };
  const Grey greys[] = {{0, 0, 0, 0},        {255, 255, 255, 255}, {255, 0, 0, 29},
                        {0, 255, 0, 149},    {0, 0, 255, 77},      {1, 1, 1, 1},
                        {128, 128, 128, 128}};
  for (const Grey& g : greys) {
    uint8_t bgr[9 * 3], bgra[9 * 4], abgr[9 * 4], out[9];
    for (int i = 0; i < 9; ++i) {
      bgr[3 * i] = g.b, bgr[3 * i + 1] = g.g, bgr[3 * i + 2] = g.r;
      bgra[4 * i] = g.b, bgra[4 * i + 1] = g.g, bgra[4 * i + 2] = g.r;
      bgra[4 * i + 3] = static_cast<uint8_t>(i * 31);  // alpha never matters
      abgr[4 * i] = static_cast<uint8_t>(i * 29), abgr[4 * i + 1] = g.b;
      abgr[4 * i + 2] = g.g, abgr[4 * i + 3] = g.r;
    }
    bgrToGray(1, 9, 27, bgr, 9, out);
    for (uint8_t v : out) EXPECT_EQ(v, g.want);
    bgraToGray(1, 9, 36, bgra, 9, out);
    for (uint8_t v : out) EXPECT_EQ(v, g.want);
    abgrToGray(1, 9, 36, abgr, 9, out);
    for (uint8_t v : out) EXPECT_EQ(v, g.want);
  }
  struct P565 {
    uint8_t b0, b1, B, G, R, grey;
  };
  const P565 px[] = {{0xF8, 0x00, 0, 0, 248, 75},
                     {0x07, 0xE0, 0, 252, 0, 148},
                     {0x00, 0x1F, 248, 0, 0, 28},
                     {0xFF, 0xFF, 248, 252, 248, 250},
                     {0x08, 0x21, 8, 4, 8, 6}};
  for (const P565& p : px) {
    uint8_t src[18], bgr[27], g[9];
    for (int i = 0; i < 9; ++i) src[2 * i] = p.b0, src[2 * i + 1] = p.b1;
    rgb565ToBGR(1, 9, 18, src, 27, bgr);
    rgb565ToGray(1, 9, 18, src, 9, g);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(bgr[3 * i], p.B);
      EXPECT_EQ(bgr[3 * i + 1], p.G);
      EXPECT_EQ(bgr[3 * i + 2], p.R);
      EXPECT_EQ(g[i], p.grey);
    }
  }
  uint8_t bgr[3] = {10, 20, 30}, abgr[4], grey7 = 7;
  bgrToABGR(1, 1, 3, bgr, 4, abgr);
  EXPECT_EQ((std::vector<uint8_t>(abgr, abgr + 4)), (std::vector<uint8_t>{255, 10, 20, 30}));
  grayToABGR(1, 1, 1, &grey7, 4, abgr);
  EXPECT_EQ((std::vector<uint8_t>(abgr, abgr + 4)), (std::vector<uint8_t>{255, 7, 7, 7}));
}

// The two swaps read each pixel or block whole before writing it, so in place works.
TEST(PackedConversions, SwapsWorkInPlace) {
  Rng rng(3);
  for (int px : {3, 4}) {
    for (int32_t pad : {2, 0}) {                           // rows apart, and rows run as one
      const int32_t w = 85, h = 3, stride = w * px + pad;  // the 32-, 16- and 1-pixel steps
      std::vector<uint8_t> img = rng.bytes(static_cast<size_t>(h) * stride), want = img;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          std::swap(want[y * stride + px * x], want[y * stride + px * x + 2]);
      ImageView v = imageViewMake(img.data(), w, h, stride, static_cast<uint32_t>(px));
      ASSERT_EQ((px == 3 ? imageSwapRB3Channels : imageSwapRB4Channels)(&v, &v), IMAGE_KERNEL_OK);
      EXPECT_EQ(img, want) << px << " pad " << pad;
    }
  }
}

// ---- Float twins ----
float flush(float x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; }
// Grey in single precision: the 8-pixel vector part sums b, g, r with every input and step
// flushed as ARMv7 NEON does; the tail sums b, r, g in plain IEEE arithmetic.
float greyF(float b, float g, float r, bool vector_part) {
  if (vector_part) {
    float acc = flush(flush(b) * 0.114f);
    acc = flush(acc + flush(flush(g) * 0.587f));
    return flush(acc + flush(flush(r) * 0.299f));
  }
  float acc = b * 0.114f;
  acc = acc + r * 0.299f;
  return acc + g * 0.587f;
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float fromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

struct FloatCase {
  const char* name;
  Entry entry;
  int cin, cout;
};
const FloatCase kFloat[] = {{"GrayTo3F32", imageConvertGrayTo3ChannelsF32, 1, 3},
                            {"BGRToGrayF32", imageConvertBGRToGrayF32, 3, 1},
                            {"ABGRToGrayF32", imageConvertABGRToGrayF32, 4, 1},
                            {"GrayToABGRF32", imageConvertGrayToABGRF32, 1, 4}};

TEST(PackedConversions, FloatTwinsMatchFormulaBitForBit) {
  Rng rng(11);
  // Special values: -0 and subnormals everywhere; NaN payloads and infinities only for the
  // copies (NaN results of arithmetic differ between targets by design).
  const uint32_t specials[] = {0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00400000u,
                               0x7FC01234u, 0x7F800000u, 0xFF800000u};
  for (const FloatCase& c : kFloat) {
    for (const Shape& sh : ov::test::shapes()) {
      const int32_t pad = sh.pad / 2;  // in elements
      Image src(sh.h, 4 * (sh.w * c.cin + pad), 4 * sh.w * c.cin);
      Image dst(sh.h, 4 * (sh.w * c.cout + pad), 4 * sh.w * c.cout);
      float* s = reinterpret_cast<float*>(src.data());
      const size_t n = src.size() / 4;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t r = rng.next();
        const uint32_t nspec = c.cin == 1 ? 7 : 4;
        s[i] = (r % 13 == 0) ? fromBits(specials[(r >> 8) % nspec]) : rng.uniform(-300.0f, 300.0f);
      }
      // Tiny values whose products are subnormal.
      if (n > 2) s[1] = 1e-38f, s[2] = -2e-38f;
      std::vector<uint8_t> expect = dst.copy();
      const int32_t ss = src.stride / 4, ds = dst.stride / 4;
      for (int32_t y = 0; y < sh.h; ++y) {
        for (int32_t x = 0; x < sh.w; ++x) {
          const float* p = s + y * ss + c.cin * x;
          uint32_t* d = reinterpret_cast<uint32_t*>(expect.data()) + y * ds + c.cout * x;
          const bool vec = x < sh.w / 8 * 8;
          if (c.cin == 1) {
            const uint32_t v = bitsOf(p[0]);
            if (c.cout == 3)
              d[0] = d[1] = d[2] = v;
            else
              d[0] = 0x3F800000u, d[1] = d[2] = d[3] = v;
          } else {
            const int o = c.cin == 4 ? 1 : 0;
            d[0] = bitsOf(greyF(p[o], p[o + 1], p[o + 2], vec));
          }
        }
      }
      ImageView sv = src.view(sh.w, c.cin), dv = dst.view(sh.w, c.cout);
      sv.channel_bytes = dv.channel_bytes = 4;
      ASSERT_EQ(c.entry(&sv, &dv), IMAGE_KERNEL_OK) << c.name << " " << describe(sh);
      ASSERT_TRUE(ov::test::BytesEqual(expect.data(), dst.data(), dst.size()))
          << c.name << " " << describe(sh);
    }
  }
  float half = 0.5f, abgr[4];
  grayToABGRF32(1, 1, 1, &half, 4, abgr);
  EXPECT_EQ(abgr[0], 1.0f);
  EXPECT_EQ(abgr[1], 0.5f);
  EXPECT_EQ(abgr[3], 0.5f);
}

}  // namespace
