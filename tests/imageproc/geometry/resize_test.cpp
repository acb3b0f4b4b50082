#include <imageproc/image_kernels.h>

#include <vector>

#include "geometry_test_util.h"

using geo_test::Image;

namespace {

using ResizeFn = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                          uint8_t*);
const ResizeFn kBilinear[] = {nullptr, resizeBilinearPlane, resizeBilinearNvChroma,
                              resizeBilinear3Channels, resizeBilinear4Channels};
const ResizeFn kArea[] = {nullptr, resizeAreaPlane, resizeAreaNvChroma, resizeArea3Channels,
                          resizeArea4Channels};

struct Sizes {
  int sw, sh, dw, dh;
};

// Ratios of both families: exact halves and quarters, odd sources, one-pixel images, equal
// sizes, growth in one or both directions, and widths on both sides of the 16-sample step.
const Sizes kShapes[] = {
    {1, 1, 1, 1},     {1, 1, 5, 3},   {7, 1, 3, 1},     {1, 9, 4, 2},     {2, 2, 1, 1},
    {16, 12, 8, 6},   {17, 9, 8, 4},  {16, 16, 4, 4},   {36, 20, 9, 5},   {12, 10, 6, 10},
    {13, 11, 13, 11}, {9, 9, 27, 27}, {17, 31, 45, 70}, {53, 37, 31, 20}, {30, 30, 7, 13},
    {60, 45, 20, 15}, {5, 4, 2, 4},   {3, 6, 2, 3},     {20, 6, 37, 3},   {40, 33, 16, 33},
    {38, 10, 19, 5},  {201, 5, 2, 2}, {72, 8, 18, 2},   {140, 12, 35, 3},
};

std::vector<uint8_t> run(ResizeFn fn, const Image& src, int dw, int dh, int cn,
                         Image* keep = nullptr) {
  Image dst(dw, dh, cn, 5);
  fn(src.h, src.w, src.stride, src.data(), dh, dw, dst.stride, dst.data());
  EXPECT_TRUE(dst.paddingUntouched());
  std::vector<uint8_t> out = dst.packed();
  if (keep != nullptr) std::swap(*keep, dst);
  return out;
}

}  // namespace

TEST(AreaResizeTable, WorkedTables) {
  AreaResizeEntry t[16];
  ASSERT_EQ(computeAreaResizeTable(5, 2, t, 2.5, 1), 6);
  const AreaResizeEntry want[] = {{0, 0, 0.4f}, {0, 1, 0.4f}, {0, 2, 0.2f},
                                  {1, 2, 0.2f}, {1, 3, 0.4f}, {1, 4, 0.4f}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t[i].dst_offset, want[i].dst_offset);
    EXPECT_EQ(t[i].src_offset, want[i].src_offset);
    EXPECT_EQ(t[i].weight, want[i].weight);
  }
  ASSERT_EQ(computeAreaResizeTable(5, 2, t, 2.5, 3), 6);
  const int offsets[6][2] = {{0, 0}, {0, 3}, {0, 6}, {3, 6}, {3, 9}, {3, 12}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t[i].dst_offset, offsets[i][0]);
    EXPECT_EQ(t[i].src_offset, offsets[i][1]);
  }
  ASSERT_EQ(computeAreaResizeTable(4, 2, t, 2.0, 1), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i].weight, 0.5f);
  ASSERT_EQ(computeAreaResizeTable(3, 3, t, 1.0, 1), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i].weight, 1.0f);
  t[0].dst_offset = 77;
  EXPECT_EQ(computeAreaResizeTable(3, 0, t, 1.0, 1), 0);
  EXPECT_EQ(t[0].dst_offset, 77);
}

TEST(BilinearResize, DriversMatchThePerSampleFormula) {
  ov::test::Rng rng(21);
  for (int cn = 1; cn <= 4; ++cn)
    for (const Sizes& s : kShapes) {
      SCOPED_TRACE(testing::Message()
                   << "cn " << cn << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
      Image src(s.sw, s.sh, cn, 3);
      src.fill(rng);
      EXPECT_EQ(run(kBilinear[cn], src, s.dw, s.dh, cn), geo_test::refBilinear(src, s.dw, s.dh));
    }
}

// The colour quarters with rows aligned to whole pixels (the vector form) and not (the
// byte form): the same bytes as the per-sample formula.
TEST(BilinearResize, QuarterOnAlignedAndUnalignedRows) {
  ov::test::Rng rng(5);
  for (int cn = 2; cn <= 4; ++cn)
    for (int pad : {0, 4, 1})
      for (const Sizes& s : {Sizes{72, 8, 18, 2}, Sizes{140, 12, 35, 3}}) {
        SCOPED_TRACE(testing::Message() << "cn " << cn << " pad " << pad << " " << s.sw);
        Image src(s.sw, s.sh, cn, pad);
        src.fill(rng);
        EXPECT_EQ(run(kBilinear[cn], src, s.dw, s.dh, cn), geo_test::refBilinear(src, s.dw, s.dh));
      }
}

// The exact shortcuts equal the general path (checked above through the formula) and refuse
// sizes that are not exact; the quarter path reads only the central 2x2 of each block.
TEST(BilinearResize, ShortcutsAndTables) {
  Image src(8, 8, 1), dst(2, 2, 1);
  src.fill(250);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x % 4 == 1 || x % 4 == 2) && (y % 4 == 1 || y % 4 == 2)) src.at(x, y) = 10;
  EXPECT_EQ(downscaleQuarter(dst.data(), 2, 2, dst.stride, src.data(), 8, 8, src.stride, 1), 1);
  EXPECT_EQ(dst.packed(), std::vector<uint8_t>(4, 10));
  Image other(3, 3, 1);
  EXPECT_EQ(downscaleHalf(other.data(), 3, 3, 3, src.data(), 7, 6, src.stride, 1), 0);
  EXPECT_EQ(downscaleQuarter(other.data(), 3, 3, 3, src.data(), 12, 13, 12, 1), 0);
  for (uint8_t b : other.packed()) EXPECT_EQ(b, 0xA5);

  // Enlarging by 2: column 0 maps to -0.25 (first pixel whole), column 1 to 0.25.
  int32_t xofs[8], yofs[4], start = 4;
  int16_t xw[16], yw[8];
  buildBilinearTables(xofs, xw, yofs, yw, &start, 2, 2, 4, 4, 2);
  EXPECT_EQ(xofs[0], 0);
  EXPECT_EQ(xofs[1], 1);
  EXPECT_EQ(xw[0], 2048);
  EXPECT_EQ(xw[1], 0);
  EXPECT_EQ(xofs[2], 0);
  EXPECT_EQ(xw[4], 1536);
  EXPECT_EQ(xw[5], 512);
  EXPECT_EQ(start, 3);  // column 3 maps to 1.25: past the last pair
  EXPECT_EQ(yofs[0], -1);
  EXPECT_EQ(yw[0], 512);
  EXPECT_EQ(yw[1], 1536);
}

TEST(NearestResize, TakesTheFlooredSourceIndex) {
  ov::test::Rng rng(4);
  for (const Sizes& s : kShapes) {
    Image src(s.sw, s.sh, 1, 2);
    src.fill(rng);
    std::vector<uint8_t> want;
    const double ix = 1.0 / (static_cast<double>(s.dw) / s.sw),
                 iy = 1.0 / (static_cast<double>(s.dh) / s.sh);
    for (int y = 0; y < s.dh; ++y)
      for (int x = 0; x < s.dw; ++x)
        want.push_back(src.at(std::min(static_cast<int>(std::floor(x * ix)), s.sw - 1),
                              std::min(static_cast<int>(y * iy), s.sh - 1)));
    EXPECT_EQ(run(resizeNearestPlane, src, s.dw, s.dh, 1), want);
  }
}

TEST(AreaResize, DriversMatchThePerSampleFormula) {
  ov::test::Rng rng(33);
  for (int cn = 1; cn <= 4; ++cn)
    for (const Sizes& s : kShapes) {
      SCOPED_TRACE(testing::Message()
                   << "cn " << cn << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
      Image src(s.sw, s.sh, cn, 1);
      src.fill(rng);
      EXPECT_EQ(run(kArea[cn], src, s.dw, s.dh, cn), geo_test::refArea(src, s.dw, s.dh));
    }
}

// Rows wide enough for every vector step of the 2x2 block mean and of the fractional path.
TEST(AreaResize, WideRows) {
  const Sizes shapes[] = {{182, 6, 91, 3}, {100, 7, 53, 3}, {100, 9, 64, 4}};
  ov::test::Rng rng(8);
  for (int cn = 1; cn <= 4; ++cn)
    for (const Sizes& s : shapes) {
      SCOPED_TRACE(testing::Message()
                   << "cn " << cn << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
      Image src(s.sw, s.sh, cn, 1);
      src.fill(rng);
      EXPECT_EQ(run(kArea[cn], src, s.dw, s.dh, cn), geo_test::refArea(src, s.dw, s.dh));
    }
}

TEST(AreaResize, WorkedValues) {
  // 2x2 blocks: the mean 1.5 truncates; 255 stays 255.
  Image src(4, 2, 1);
  const uint8_t px[] = {1, 2, 255, 255, 2, 1, 255, 255};
  for (int i = 0; i < 8; ++i) src.at(i % 4, i / 4) = px[i];
  EXPECT_EQ(run(resizeAreaPlane, src, 2, 1, 1), std::vector<uint8_t>({1, 255}));
  // 3 -> 2 columns: weights 2/3 and 1/3 of the cell.
  Image row(3, 1, 1);
  row.at(0, 0) = 100;
  row.at(1, 0) = 50;
  row.at(2, 0) = 10;
  EXPECT_EQ(run(resizeAreaPlane, row, 2, 1, 1), std::vector<uint8_t>({83, 23}));
  // Enlarging by 2 copies source pixels; 2 -> 3 blends the middle column half and half.
  Image two(2, 1, 1);
  two.at(0, 0) = 10;
  two.at(1, 0) = 200;
  EXPECT_EQ(run(resizeAreaPlane, two, 4, 1, 1), std::vector<uint8_t>({10, 10, 200, 200}));
  EXPECT_EQ(run(resizeAreaPlane, two, 3, 1, 1), std::vector<uint8_t>({10, 105, 200}));
}

// Caller tables may hold weights whose work rows do not fit in 16 bits; the row loop must
// still give the 32-bit formula for them (here one column weight of -4000 against vertical
// weights of opposite signs), and the plain tables of the same sizes match it too.
TEST(BilinearResize, TablesWithOutsizedWeights) {
  const int sw = 40, sh = 2, dw = 32, dh = 3;
  Image src(sw, sh, 1), dst(dw, dh, 1);
  ov::test::Rng rng(5);
  src.fill(rng);
  int32_t xofs[dw], yofs[dh];
  int16_t xw[2 * dw], yw[2 * dh];
  for (int x = 0; x < dw; ++x) {
    xofs[x] = x;
    xw[2 * x] = static_cast<int16_t>(x % 3 == 0 ? -4000 : 2048 - 40 * x);
    xw[2 * x + 1] = static_cast<int16_t>(x % 3 == 0 ? 300 : 40 * x);
  }
  const int16_t rowWeights[dh][2] = {{-2048, 2500}, {2048, 0}, {1024, -3000}};
  for (int y = 0; y < dh; ++y) {
    yofs[y] = 0;
    yw[2 * y] = rowWeights[y][0];
    yw[2 * y + 1] = rowWeights[y][1];
  }
  ASSERT_EQ(resizeWithTables(src.data(), dst.data(), xofs, xw, yofs, yw, dw, sw, sh, src.stride, dw,
                             dh, dst.stride, 1),
            1);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      int64_t v = 2;
      for (int r = 0; r < 2; ++r) {
        const int32_t d = xw[2 * x] * src.at(x, r) + xw[2 * x + 1] * src.at(x + 1, r);
        v += (static_cast<int64_t>(d >> 4) * yw[2 * y + r]) >> 16;
      }
      v >>= 2;
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(dst.at(x, y), v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// Rows wide enough for the vector steps, at ratios where groups of samples have their taps
// close together, near 16 or 32 source bytes apart, or farther, rows barely 16 bytes wide
// (groups at the right edge), and an exact half wide enough for every step of that path
// with a tail of each kind.
TEST(BilinearResize, WideRowsAtManyRatios) {
  const Sizes shapes[] = {{100, 7, 97, 3}, {100, 7, 33, 3}, {100, 7, 26, 3}, {100, 7, 21, 3},
                          {100, 7, 19, 3}, {17, 5, 50, 4},  {16, 3, 45, 2},  {64, 4, 23, 5},
                          {182, 6, 91, 3}, {100, 7, 53, 3}, {100, 7, 64, 3}};
  ov::test::Rng rng(33);
  for (int cn = 1; cn <= 4; ++cn)
    for (const Sizes& s : shapes) {
      SCOPED_TRACE(testing::Message()
                   << "cn " << cn << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
      Image src(s.sw, s.sh, cn, 1);
      src.fill(rng);
      EXPECT_EQ(run(kBilinear[cn], src, s.dw, s.dh, cn), geo_test::refBilinear(src, s.dw, s.dh));
    }
}
