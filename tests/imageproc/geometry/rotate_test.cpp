#include <imageproc/image_kernels.h>

#include <vector>

#include "geometry_test_util.h"

using geo_test::Image;

namespace {

using RotateFn = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                          uint8_t*, int32_t);
RotateFn rotateFor(int px) {
  return px == 1 ? rotatePlane : (px == 3 ? rotate3Channels : rotate4Channels);
}

std::vector<uint8_t> turn(RotateFn fn, const Image& src, int angle, int pad = 0) {
  const int dw = angle == 180 ? src.w : src.h, dh = angle == 180 ? src.h : src.w;
  Image dst(dw, dh, src.px, pad);
  fn(src.h, src.w, src.stride, src.data(), dh, dw, dst.stride, dst.data(), angle);
  EXPECT_TRUE(dst.paddingUntouched());
  return dst.packed();
}

// A YUV 4:2:0 buffer of luma w x h at a stride: the luma rows, then the chroma area.
struct Yuv {
  int w, h, stride;
  std::unique_ptr<ov::test::GuardedBuffer> buf;
  Yuv(int w_, int h_, int stride_) : w(w_), h(h_), stride(stride_) {
    buf = std::make_unique<ov::test::GuardedBuffer>(static_cast<size_t>(stride) * (h * 3 / 2));
  }
  uint8_t* data() { return buf->data(); }
  uint8_t& luma(int x, int y) { return data()[y * stride + x]; }
  uint8_t& pair(int x, int y, int c) { return data()[(h + y) * stride + 2 * x + c]; }
  // YUV420P chroma row i of plane p (two chroma rows per buffer row).
  uint8_t& planar(int p, int x, int i) {
    const int cw = w / 2;
    size_t off = static_cast<size_t>(h) * stride;
    if (p == 1) off += static_cast<size_t>(h / 4) * stride + static_cast<size_t>((h % 4) / 2) * cw;
    return data()[off + static_cast<size_t>(i / 2) * stride + (i % 2) * cw + x];
  }
};

// Source coordinates of destination (r, c) for an image of H rows and W columns.
void sourceOf(int angle, int H, int W, int r, int c, int* y, int* x) {
  if (angle == 90) {
    *y = H - 1 - c;
    *x = r;
  } else if (angle == 180) {
    *y = H - 1 - r;
    *x = W - 1 - c;
  } else {
    *y = c;
    *x = W - 1 - r;
  }
}

}  // namespace

// Tile multiples, sizes below a tile, both remainders, one-pixel rows and columns, padded
// strides, every angle and pixel size.
TEST(Rotation, EveryAngleAndPixelSizeMatchesTheMapping) {
  const int shapes[][2] = {{1, 1},  {1, 13},  {17, 1},  {2, 3},    {8, 8},
                           {15, 9}, {64, 64}, {70, 65}, {129, 67}, {16, 33}};
  ov::test::Rng rng(9);
  for (int px : {1, 3, 4})
    for (const auto& s : shapes)
      for (int angle : {90, 180, 270}) {
        SCOPED_TRACE(testing::Message()
                     << "px " << px << " " << s[0] << "x" << s[1] << " angle " << angle);
        Image src(s[0], s[1], px, 7);
        src.fill(rng);
        EXPECT_EQ(turn(rotateFor(px), src, angle, 3), geo_test::refRotate(src, angle));
      }
  // 32-bit pixels with strides in words.
  for (const auto& s : shapes)
    for (int angle : {90, 180, 270}) {
      Image src(s[0], s[1], 4, 8);
      src.fill(rng);
      const int dw = angle == 180 ? s[0] : s[1], dh = angle == 180 ? s[1] : s[0];
      Image dst(dw, dh, 4, 4);
      rotate32BitPixels(s[1], s[0], src.stride / 4, reinterpret_cast<const uint32_t*>(src.data()),
                        dh, dw, dst.stride / 4, reinterpret_cast<uint32_t*>(dst.data()), angle);
      EXPECT_EQ(dst.packed(), geo_test::refRotate(src, angle));
    }
}

TEST(Rotation, WorkedTurnsAndOtherAngles) {
  Image src(3, 2, 1);
  for (int i = 0; i < 6; ++i) src.at(i % 3, i / 3) = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(turn(rotatePlane, src, 90), std::vector<uint8_t>({4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(turn(rotatePlane, src, 270), std::vector<uint8_t>({3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(turn(rotatePlane, src, 180), std::vector<uint8_t>({6, 5, 4, 3, 2, 1}));

  // Four quarter turns give the image back.
  ov::test::Rng rng(3);
  Image a(37, 70, 1), b(70, 37, 1);
  a.fill(rng);
  const std::vector<uint8_t> start = a.packed();
  for (int i = 0; i < 2; ++i) {
    rotatePlane(a.h, a.w, a.stride, a.data(), b.h, b.w, b.stride, b.data(), 90);
    rotatePlane(b.h, b.w, b.stride, b.data(), a.h, a.w, a.stride, a.data(), 90);
  }
  EXPECT_EQ(a.packed(), start);

  Image untouched(3, 2, 1);
  for (int angle : {0, 45, 360, -90})
    for (int px : {1, 3, 4}) rotateFor(px)(2, 3, 3, src.data(), 2, 3, 3, untouched.data(), angle);
  for (uint8_t v : untouched.packed()) EXPECT_EQ(v, 0xA5);
}

// Whole 4:2:0 buffers: the luma plane and the chroma (pairs, or U and V planes laid two rows
// per buffer row) each turned; luma heights of the form 4k and 4k + 2, packed and padded.
TEST(Rotation, Yuv420Buffers) {
  const int shapes[][3] = {{6, 4, 0},   {10, 6, 0},  {20, 14, 4},   {4, 2, 0},
                           {18, 10, 6}, {68, 66, 2}, {140, 132, 0}, {142, 130, 6}};
  ov::test::Rng rng(17);
  for (int planar : {0, 1})
    for (const auto& s : shapes)
      for (int angle : {90, 180, 270}) {
        const int W = s[0], H = s[1];
        SCOPED_TRACE(testing::Message() << (planar ? "planar " : "pairs ") << W << "x" << H
                                        << " pad " << s[2] << " angle " << angle);
        const int dw = angle == 180 ? W : H, dH = angle == 180 ? H : W;
        Yuv src(W, H, W + s[2]), dst(dw, dH, dw + s[2]);
        rng.fill_bytes(src.data(), src.buf->size());
        rotateYuv420(H * 3 / 2, W, src.stride, src.data(), dH * 3 / 2, dw, dst.stride, dst.data(),
                     angle, planar);
        bool ok = true;
        for (int r = 0; r < dH && ok; ++r)
          for (int c = 0; c < dw; ++c) {
            int y, x;
            sourceOf(angle, H, W, r, c, &y, &x);
            ok = ok && dst.luma(c, r) == src.luma(x, y);
          }
        for (int r = 0; r < dH / 2 && ok; ++r)
          for (int c = 0; c < dw / 2; ++c) {
            int y, x;
            sourceOf(angle, H / 2, W / 2, r, c, &y, &x);
            for (int k = 0; k < 2; ++k)
              ok = ok && (planar ? dst.planar(k, c, r) == src.planar(k, x, y)
                                 : dst.pair(c, r, k) == src.pair(x, y, k));
          }
        EXPECT_TRUE(ok);
      }
}
