// Planar YUV 4:2:0 conversions against plain loops from the 20-bit BT.601 formulas, with the
// chroma laid out as half-rows of W/2 bytes (so the V plane may start mid-row).
#include <imageproc/image_kernels.h>

#include <algorithm>

#include "color_test_util.h"

namespace {

using ov::test::Image;
using ov::test::Rng;
using ov::test::Shape;
using Kernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);

int clamp255(int v) { return std::min(255, std::max(0, v)); }
// 16777216 is the luma offset 16 in 20-bit fixed point and 524288 is one half, for rounding. White
// sums to 246986634, which shifts down to 235; black gives 16.
int encY(int r, int g, int b) {
  return clamp255((269484 * r + 528482 * g + 102760 * b + 16777216 + 524288) >> 20);
}
// 134217728 is 128 in 20-bit fixed point. The three weights sum to 1, so equal channels add at
// most 255 to the sum and any grey gives exactly 128.
int encU(int r, int g, int b) {
  return clamp255((-155188 * r - 305135 * g + 460324 * b + 134217728 + 524288) >> 20);
}
int encV(int r, int g, int b) {
  return clamp255((460324 * r - 385875 * g - 74448 * b + 134217728 + 524288) >> 20);
}
// Luma below 16 counts as 16, so it decodes like black. Sums may go negative or pass 255 and are
// clamped only after the shift. For Y 82, U 90, V 240 the green terms sum to 656402; adding the
// half gives 1180690, which shifts down to 1.
void dec(int Y, int U, int V, int* r, int* g, int* b) {
  const int y = std::max(Y - 16, 0) * 1220542, u = U - 128, v = V - 128;
  *r = clamp255((y + 1673527 * v + 524288) >> 20);
  *g = clamp255((y - 852492 * v - 409993 * u + 524288) >> 20);
  *b = clamp255((y + 2116026 * u + 524288) >> 20);
}

// Byte offset of chroma half-row k in a planar view of h image rows, w bytes, stride s.
size_t halfRow(int32_t h, int32_t w, int32_t s, int32_t k) {
  // Two half-rows share one stride, the odd one starting w/2 bytes in. U takes k from 0 to h/2 - 1
  // and V continues from h/2. For h = 6, w = s = 8, V's first half-row is k = 3, at 8 * 7 + 4 =
  // 60.
  return static_cast<size_t>(s) * (h + k / 2) + (k % 2) * (w / 2);
}

// px is the bytes per interleaved pixel. blue is the index of the blue byte, 0 or 2, which puts
// red at 2 - blue; green is at 1 in either order, and a fourth byte is alpha.
struct Codec {
  const char* name;
  Kernel kernel;
  int px, blue;
};
const Codec kEncoders[] = {{"bgrToYUV420P", bgrToYUV420P, 3, 0},
                           {"bgraToYUV420P", bgraToYUV420P, 4, 0},
                           {"rgbToYUV420P", rgbToYUV420P, 3, 2},
                           {"rgbaToYUV420P", rgbaToYUV420P, 4, 2}};
const Codec kDecoders[] = {{"yuv420pToBGR", yuv420pToBGR, 3, 0},
                           {"yuv420pToBGRA", yuv420pToBGRA, 4, 0},
                           {"yuv420pToRGB", yuv420pToRGB, 3, 2},
                           {"yuv420pToRGBA", yuv420pToRGBA, 4, 2}};

TEST(PlanarConversions, EncodersMatchFormulaOverAllTails) {
  Rng rng(31);
  for (const Codec& c : kEncoders) {
    for (const Shape& sh : ov::test::shapes(true)) {
      Image src(sh.h, sh.w * c.px + sh.pad, sh.w * c.px);
      Image dst(sh.h * 3 / 2, sh.w + sh.pad, sh.w);
      src.fill(rng);
      dst.fill(rng);
      // Copied after the random fill and before the kernel runs, so bytes the loops below leave
      // alone, such as row padding, must come back unchanged.
      std::vector<uint8_t> expect = dst.copy();
      auto rgb = [&](int32_t y, int32_t x, int* r, int* g, int* b) {
        const uint8_t* p = src.row(y) + c.px * x;
        *r = p[2 - c.blue], *g = p[1], *b = p[c.blue];
      };
      int r, g, b;
      for (int32_t y = 0; y < sh.h; ++y)
        for (int32_t x = 0; x < sh.w; ++x) {
          rgb(y, x, &r, &g, &b);
          expect[y * dst.stride + x] = static_cast<uint8_t>(encY(r, g, b));
        }
      for (int32_t j = 0; j < sh.h / 2; ++j)
        for (int32_t i = 0; i < sh.w / 2; ++i) {
          // Chroma comes from the top-left pixel of each 2x2 block, with no averaging over the
          // other three.
          rgb(2 * j, 2 * i, &r, &g, &b);
          expect[halfRow(sh.h, sh.w, dst.stride, j) + i] = static_cast<uint8_t>(encU(r, g, b));
          expect[halfRow(sh.h, sh.w, dst.stride, sh.h / 2 + j) + i] =
              static_cast<uint8_t>(encV(r, g, b));
        }
      c.kernel(sh.h, sh.w, src.stride, src.data(), dst.stride, dst.data());
      ASSERT_TRUE(ov::test::BytesEqual(expect.data(), dst.data(), dst.size()))
          << c.name << " " << describe(sh);
    }
  }
}

TEST(PlanarConversions, DecodersMatchFormulaOverAllTails) {
  Rng rng(32);
  for (const Codec& c : kDecoders) {
    for (const Shape& sh : ov::test::shapes(true)) {
      Image src(sh.h * 3 / 2, sh.w + sh.pad, sh.w);
      Image dst(sh.h, sh.w * c.px + sh.pad, sh.w * c.px);
      src.fill(rng);
      dst.fill(rng);
      std::vector<uint8_t> expect = dst.copy();
      for (int32_t y = 0; y < sh.h; ++y)
        for (int32_t x = 0; x < sh.w; ++x) {
          // Halving both coordinates gives the four pixels of a 2x2 block the same U and V.
          const int U = src.data()[halfRow(sh.h, sh.w, src.stride, y / 2) + x / 2];
          const int V = src.data()[halfRow(sh.h, sh.w, src.stride, sh.h / 2 + y / 2) + x / 2];
          int r, g, b;
          dec(src.row(y)[x], U, V, &r, &g, &b);
          uint8_t* q = expect.data() + y * dst.stride + c.px * x;
          q[2 - c.blue] = static_cast<uint8_t>(r);
          q[1] = static_cast<uint8_t>(g);
          q[c.blue] = static_cast<uint8_t>(b);
          // The source has no alpha, so four-channel output must be opaque.
          if (c.px == 4) q[3] = 255;
        }
      c.kernel(sh.h, sh.w, src.stride, src.data(), dst.stride, dst.data());
      ASSERT_TRUE(ov::test::BytesEqual(expect.data(), dst.data(), dst.size()))
          << c.name << " " << describe(sh);
    }
  }
}

// Every mix of extreme and mid channel values, at even and odd pixels of both rows of a pair
// and in the vector steps: the split sums must give the formula's bytes everywhere.
TEST(PlanarConversions, EncodersOverExtremeChannels) {
  const uint8_t levels[] = {0, 1, 2, 64, 127, 128, 129, 192, 253, 254, 255};
  // kN = 1331 is the number of level triples. A row holds kN + 3 pixel pairs, so even columns
  // alone run through every triple, which lets the subsampled chroma meet them all.
  constexpr int kL = 11, kN = kL * kL * kL, W = 2 * kN + 6, H = 2;
  for (const Codec& c : kEncoders) {
    std::vector<uint8_t> src(static_cast<size_t>(W) * H * c.px), out(static_cast<size_t>(W) * 3);
    auto rgb = [&](int y, int x, int* r, int* g, int* b) {
      // Odd columns run 17 triples ahead and the second row 5 ahead, so neighbours in a block
      // differ and a chroma sample taken from the wrong pixel shows. For x = 3, y = 1 the index is
      // 1 + 5 + 17 = 23, giving levels 1, 2 and 0 for r, g and b.
      const int i = (x / 2 + 5 * y + (x & 1) * 17) % kN;
      *r = levels[i % kL], *g = levels[i / kL % kL], *b = levels[i / (kL * kL)];
    };
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int r, g, b;
        rgb(y, x, &r, &g, &b);
        uint8_t* p = src.data() + (static_cast<size_t>(y) * W + x) * c.px;
        p[2 - c.blue] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g);
        p[c.blue] = static_cast<uint8_t>(b);
        // Alpha changes from pixel to pixel, so letting it leak into a colour sum would alter the
        // result.
        if (c.px == 4) p[3] = static_cast<uint8_t>(x);
      }
    c.kernel(H, W, W * c.px, src.data(), W, out.data());
    int r, g, b;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        rgb(y, x, &r, &g, &b);
        ASSERT_EQ(out[y * W + x], encY(r, g, b)) << c.name << " y " << y << " x " << x;
      }
    for (int i = 0; i < W / 2; ++i) {
      rgb(0, 2 * i, &r, &g, &b);
      ASSERT_EQ(out[halfRow(H, W, W, 0) + i], encU(r, g, b)) << c.name << " U " << i;
      ASSERT_EQ(out[halfRow(H, W, W, 1) + i], encV(r, g, b)) << c.name << " V " << i;
    }
  }
}

// Every luma byte against chroma at the ends and the middle of its range, in rows long enough
// for the vector steps: the sums must neither wrap nor saturate where the formula does not.
TEST(PlanarConversions, DecodersOverEveryLumaAndExtremeChroma) {
  const uint8_t levels[] = {0, 1, 2, 64, 127, 128, 129, 192, 253, 254, 255};
  // Each pair of rows carries one of the 121 U and V combinations, hence H = 242. A width above
  // 256 lets every row hold each luma byte at least once.
  constexpr int kL = 11, W = 256 + 18, H = 2 * kL * kL;  // vector steps and a scalar tail
  std::vector<uint8_t> yuv(static_cast<size_t>(W) * H * 3 / 2);
  // The cast wraps past 255. Odd rows are shifted by 3, so the two rows sharing chroma have
  // different luma and cannot be mixed up unnoticed.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) yuv[y * W + x] = static_cast<uint8_t>(x + 3 * (y & 1));
  for (int j = 0; j < H / 2; ++j)
    for (int i = 0; i < W / 2; ++i) {
      // U cycles fastest: block row 13 has U from levels[2] and V from levels[1]. The check below
      // recovers the same pair from y / 2.
      yuv[halfRow(H, W, W, j) + i] = levels[j % kL];
      yuv[halfRow(H, W, W, H / 2 + j) + i] = levels[j / kL];
    }
  for (const Codec& c : kDecoders) {
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * c.px);
    c.kernel(H, W, W, yuv.data(), W * c.px, out.data());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int r, g, b;
        dec(yuv[y * W + x], levels[(y / 2) % kL], levels[(y / 2) / kL], &r, &g, &b);
        const uint8_t* q = out.data() + (static_cast<size_t>(y) * W + x) * c.px;
        ASSERT_EQ(q[2 - c.blue], r) << c.name << " y " << y << " x " << x;
        ASSERT_EQ(q[1], g) << c.name << " y " << y << " x " << x;
        ASSERT_EQ(q[c.blue], b) << c.name << " y " << y << " x " << x;
      }
  }
}

TEST(PlanarConversions, KnownColoursAndLayout) {
  struct E {
    uint8_t r, g, b, y, u, v;
  };
  // Expected bytes follow from the formulas above. Red, for example, has a luma sum of 86019924,
  // which shifts down to 82.
  const E enc[] = {{0, 0, 0, 16, 128, 128},        {255, 255, 255, 235, 128, 128},
                   {128, 128, 128, 126, 128, 128}, {255, 0, 0, 82, 90, 240},
                   {0, 255, 0, 145, 54, 34},       {0, 0, 255, 41, 240, 110}};
  for (const E& e : enc) {
    uint8_t rgb[2 * 18 * 3], yuv[3 * 18];  // W = 18: one vector step and one scalar block
    for (int i = 0; i < 2 * 18; ++i) rgb[3 * i] = e.r, rgb[3 * i + 1] = e.g, rgb[3 * i + 2] = e.b;
    rgbToYUV420P(2, 18, 54, rgb, 18, yuv);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(yuv[i], e.y) << i;
    for (int i = 0; i < 9; ++i) {
      // The 36 luma bytes are followed by 9 of U and 9 of V, both in the third row, since its 18
      // bytes hold two half-rows.
      EXPECT_EQ(yuv[36 + i], e.u) << i;
      EXPECT_EQ(yuv[45 + i], e.v) << i;
    }
  }
  struct D {
    uint8_t y, u, v, r, g, b;
  };
  // Includes luma outside 16 to 235 and chroma at both ends, where the clamps decide the result.
  // Round trips are not exact: red encodes to 82, 90, 240 but decodes with green 1.
  const D decs[] = {{16, 128, 128, 0, 0, 0},        {235, 128, 128, 255, 255, 255},
                    {126, 128, 128, 128, 128, 128}, {255, 128, 128, 255, 255, 255},
                    {0, 128, 128, 0, 0, 0},         {128, 0, 0, 0, 255, 0},
                    {128, 255, 255, 255, 0, 255},   {82, 90, 240, 255, 1, 0}};
  for (const D& d : decs) {
    uint8_t yuv[3 * 18], rgba[2 * 18 * 4];
    std::memset(yuv, d.y, 36);
    std::memset(yuv + 36, d.u, 9);
    std::memset(yuv + 45, d.v, 9);
    yuv420pToRGBA(2, 18, 18, yuv, 72, rgba);
    for (int i = 0; i < 36; ++i) {
      EXPECT_EQ(rgba[4 * i], d.r) << i;
      EXPECT_EQ(rgba[4 * i + 1], d.g) << i;
      EXPECT_EQ(rgba[4 * i + 2], d.b) << i;
      EXPECT_EQ(rgba[4 * i + 3], 255) << i;
    }
  }
  // H = 6, W = 8, S = 8: U fills view row 6 and half of row 7; V starts at row 7, byte 4.
  uint8_t bgr[6 * 8 * 3], yuv[9 * 8];
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = bgr + 3 * (y * 8 + x);
      // Only the top-left pixel of each block is red. An encoder averaging the block would see red
      // near 64 and give U 119 instead of 90.
      p[0] = 0, p[1] = 0, p[2] = static_cast<uint8_t>(y % 2 == 0 && x % 2 == 0 ? 255 : 0);
    }
  bgrToYUV420P(6, 8, 24, bgr, 8, yuv);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(yuv[48 + i], 90) << "U " << i;   // red's U
  for (int i = 0; i < 12; ++i) EXPECT_EQ(yuv[60 + i], 240) << "V " << i;  // red's V
}

TEST(PlanarConversions, OnlyTopLeftPixelSetsBlockChroma) {
  Rng rng(33);
  const int32_t w = 20, h = 4;
  std::vector<uint8_t> a = rng.bytes(w * h * 3), b = a, ya(w * h * 3 / 2), yb(w * h * 3 / 2);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (y % 2 || x % 2) b[3 * (y * w + x)] ^= 0x5A;  // change every pixel but the top-lefts
  bgrToYUV420P(h, w, 3 * w, a.data(), w, ya.data());
  bgrToYUV420P(h, w, 3 * w, b.data(), w, yb.data());
  EXPECT_TRUE(std::equal(ya.begin() + w * h, ya.end(), yb.begin() + w * h));
  // The luma planes must differ, which proves the changed pixels reached the encoder and the
  // chroma match above is not trivial.
  EXPECT_FALSE(std::equal(ya.begin(), ya.begin() + w * h, yb.begin()));
}

}  // namespace
