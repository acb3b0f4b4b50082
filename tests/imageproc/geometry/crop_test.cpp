/*
 * Checks the crop kernels for one to four bytes per pixel against a scalar formula. The sweep
 * builds guard-paged source and destination images, runs the kernel chosen by channel count, then
 * compares the packed pixels and the row padding. Fixed values pin the rounding of each layout,
 * and a last case pins the pair-based column offset and the empty region.
 */
#include <imageproc/image_kernels.h>

#include "geometry_test_util.h"

using geo_test::Image;

namespace {

using CropFn = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                        uint8_t*, float);
// Any count other than 1, 2 or 3 gets the four-channel kernel, so callers must keep cn within 1 to
// 4.
CropFn cropFor(int cn) {
  switch (cn) {
    case 1:
      return cropPlane;
    case 2:
      return cropNvChroma;
    case 3:
      return crop3Channels;
    default:
      return crop4Channels;
  }
}

// Two-byte pairs truncate while the other layouts add 0.5 first: 3 at gain 0.5 is 1.5, which gives
// 1 for cn 2 and 2 otherwise. The clamps come before the cast because converting an out-of-range
// float to uint8_t is undefined.
uint8_t refScaled(uint8_t x, float scale, int cn) {
  const float p = static_cast<float>(x) * scale;
  if (cn == 2) return p < 0 ? 0 : (p >= 255.0f ? 255 : static_cast<uint8_t>(p));
  const float v = p + 0.5f;
  return v < 0 ? 0 : (v > 255.0f ? 255 : static_cast<uint8_t>(v));
}

struct CropCase {
  int sw, sh, left, top, w, h, spad, dpad;
};

}  // namespace

// Every pixel size over shapes that cover the 8-pixel vector step and its tails, padded
// strides on either side, at copy and scaled gains.
TEST(CropKernels, MatchTheByteFormulaOverShapesAndScales) {
  // The third case ends exactly at the source corner (3 + 17 = 20, 2 + 7 = 9) and the fifth takes
  // only the last pixel, so an over-read there runs into the guard page.
  const CropCase cases[] = {
      {1, 1, 0, 0, 1, 1, 0, 0},   {17, 3, 0, 0, 17, 3, 0, 0}, {20, 9, 3, 2, 17, 7, 5, 3},
      {33, 5, 1, 1, 31, 4, 1, 0}, {9, 9, 8, 8, 1, 1, 2, 7},   {40, 6, 5, 0, 16, 6, 0, 9},
  };
  const float scales[] = {1.0f, 2.0f, 0.5f, 0.0f, 1.37f};
  ov::test::Rng rng(7);
  for (int cn = 1; cn <= 4; ++cn)
    for (const CropCase& k : cases)
      for (float scale : scales) {
        Image src(k.sw, k.sh, cn, k.spad), dst(k.w, k.h, cn, k.dpad);
        src.fill(rng);
        cropFor(cn)(k.top, k.left, src.stride, src.data(), k.h, k.w, dst.stride, dst.data(), scale);
        std::vector<uint8_t> want;
        for (int y = 0; y < k.h; ++y)
          for (int i = 0; i < k.w * cn; ++i) {
            // left counts pixels and is scaled by cn, while i already counts bytes.
            const uint8_t x = src.row(k.top + y)[k.left * cn + i];
            want.push_back(scale == 1.0f ? x : refScaled(x, scale, cn));
          }
        SCOPED_TRACE(testing::Message()
                     << "cn " << cn << " " << k.sw << "x" << k.sh << " scale " << scale);
        EXPECT_TRUE(geo_test::SameImage(want, dst));
        EXPECT_TRUE(dst.paddingUntouched());
      }
}

// The worked values: saturation at 2.0, half up for planes and packed pixels, truncation for
// the chroma pairs, the alpha byte scaled too.
TEST(CropKernels, ScaledValuesRoundAsStated) {
  struct {
    int cn;
    float scale;
    uint8_t in, out;
  } rows[] = {
      {1, 2.0f, 200, 255}, {2, 2.0f, 200, 255}, {3, 2.0f, 200, 255}, {4, 2.0f, 200, 255},
      {1, 2.0f, 100, 200}, {4, 2.0f, 100, 200}, {1, 0.5f, 3, 2},     {1, 0.5f, 2, 1},
      {2, 0.5f, 3, 1},     {2, 0.5f, 2, 1},     {3, 0.0f, 250, 0},   {2, 0.0f, 250, 0},
  };
  for (const auto& r : rows) {
    // Nine pixels make one full vector step plus a tail of one, so both must round alike.
    Image src(9, 1, r.cn), dst(9, 1, r.cn);
    src.fill(r.in);
    cropFor(r.cn)(0, 0, src.stride, src.data(), 1, 9, dst.stride, dst.data(), r.scale);
    for (int i = 0; i < 9 * r.cn; ++i)
      ASSERT_EQ(dst.data()[i], r.out) << "cn " << r.cn << " in " << int(r.in);
  }
}

TEST(CropKernels, ChromaOffsetsCountPairsAndEmptyRegionsWriteNothing) {
  Image src(8, 2, 2), dst(2, 2, 2);
  // Both rows hold 0 to 15, so a column offset of 3 pairs must start at the value 6; an offset
  // taken in bytes would start at 3.
  for (int i = 0; i < 16; ++i) src.row(0)[i] = src.row(1)[i] = static_cast<uint8_t>(i);
  cropNvChroma(0, 3, src.stride, src.data(), 2, 2, dst.stride, dst.data(), 1.0f);
  const std::vector<uint8_t> want = {6, 7, 8, 9, 6, 7, 8, 9};
  EXPECT_TRUE(geo_test::SameImage(want, dst));

  Image untouched(4, 4, 1);
  for (int cn = 1; cn <= 4; ++cn) {
    cropFor(cn)(0, 0, src.stride, src.data(), 0, 4, 4, untouched.data(), 1.0f);
    cropFor(cn)(0, 0, src.stride, src.data(), 4, 0, 4, untouched.data(), 2.0f);
  }
  for (uint8_t b : untouched.packed()) ASSERT_EQ(b, 0xA5);
}
