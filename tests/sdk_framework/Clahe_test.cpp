#include "Clahe.h"

#include <gtest/gtest.h>
#include <ov_test.h>

#include <cstdint>
#include <vector>

using imgbase::applyClahe;
using imgbase::ClaheParams;

// Golden vectors worked out step by step from the algorithm: grey range, bin table, region
// histograms, clipping with redistribution, cumulative maps, block interpolation.
TEST(Clahe, GoldenVectors) {
  struct Case {
    const char* name;
    uint32_t w, h;
    ClaheParams p;
    std::vector<uint8_t> in, out;
  };
  const std::vector<Case> cases = {
      // 2x2 regions of 2x2 pixels, 4 bins, no clipping: bin size 38, maps (85, 160, 160, 160)
      // for the top regions and (10, 10, 85, 160) for the bottom ones.
      {"4x4",
       4,
       4,
       {2, 2, 4, 0.0f},
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
       {85, 85, 85, 85, 160, 160, 160, 160, 122, 122, 122, 122, 160, 160, 160, 160}},
      // 2x2 regions of 4x3, 8 bins, clip factor 1.5: CL = (1.5 * 12) / 8 = 2.
      {"8x6-clipped",
       8,
       6,
       {2, 2, 8, 1.5f},
       {189, 95,  219, 121, 206, 219, 196, 165, 37,  149, 93,  196, 43,  70,  58, 125,
        150, 93,  127, 169, 56,  176, 93,  33,  217, 85,  134, 101, 76,  129, 70, 48,
        65,  188, 188, 143, 62,  63,  30,  31,  83,  85,  72,  72,  104, 110, 80, 168},
       {203, 93,  219, 116, 219, 219, 187, 156, 61,  140, 93,  199, 61,  85,  93,  140,
        171, 98,  145, 171, 79,  199, 124, 61,  219, 103, 150, 108, 82,  166, 93,  61,
        77,  203, 203, 163, 85,  89,  61,  61,  108, 108, 77,  81,  140, 148, 124, 203}},
      // 2x2 regions of 5x3 (blocks 2 and 3 wide, 1 and 2 high), 16 bins, clip -1: CL 16384;
      // the seventh row lies below the regions and stays as it was.
      {"10x7-odd-blocks",
       10,
       7,
       {2, 2, 16, -1.0f},
       {0,   23,  46,  69,  92,  115, 138, 161, 184, 207, 41,  73,  105, 137, 169, 201, 233, 202,
        234, 10,  82,  123, 164, 205, 183, 224, 9,   243, 28,  69,  123, 173, 223, 210, 4,   247,
        41,  28,  78,  128, 164, 223, 219, 22,  18,  77,  73,  69,  128, 124, 205, 17,  22,  27,
        95,  100, 105, 110, 178, 183, 246, 67,  81,  95,  109, 123, 137, 151, 228, 242},
       {16,  32,  65,  91,  104, 114, 114, 115, 131, 181, 65,  98,  148, 164, 174, 207, 233, 181,
        230, 32,  125, 153, 197, 219, 190, 236, 20,  247, 38,  76,  142, 180, 247, 240, 13,  247,
        47,  27,  87,  164, 164, 247, 247, 81,  65,  98,  98,  98,  197, 164, 181, 98,  98,  81,
        108, 134, 141, 148, 230, 230, 246, 67,  81,  95,  109, 123, 137, 151, 228, 242}},
  };
  for (const Case& c : cases) {
    ov::test::GuardedBuffer img(c.in.size());
    std::memcpy(img.data(), c.in.data(), c.in.size());
    ClaheParams p = c.p;
    EXPECT_EQ(applyClahe(p, img.data(), c.w, c.h), 0);
    EXPECT_TRUE(ov::test::BytesEqual(c.out.data(), img.data(), c.out.size())) << c.name;
  }
}

TEST(Clahe, DetectorParametersAndInvariants) {
  ov::test::Rng rng(41);
  const uint32_t W = 640, H = 480;
  std::vector<uint8_t> img(W * H);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      img[y * W + x] = static_cast<uint8_t>(60 + (x / 8 + y / 6) % 90);
  auto before = img;
  ClaheParams p{8, 8, 256, 2.0f};
  EXPECT_EQ(applyClahe(p, img.data(), W, H), 0);
  EXPECT_NE(img, before);
  // Output stays within the input's grey range.
  for (uint8_t v : img) {
    EXPECT_GE(v, 60);
    EXPECT_LE(v, 149);
  }
  // A clip factor of exactly 1 leaves the image alone; a constant image stays constant.
  auto same = before;
  ClaheParams one{8, 8, 256, 1.0f};
  applyClahe(one, same.data(), W, H);
  EXPECT_EQ(same, before);
  std::vector<uint8_t> flat(W * H, 77);
  applyClahe(p, flat.data(), W, H);
  EXPECT_EQ(flat, std::vector<uint8_t>(W * H, 77));
  // bins 0 selects 128 and is written back.
  ClaheParams zero{8, 8, 0, 2.0f};
  auto z = before;
  applyClahe(zero, z.data(), W, H);
  EXPECT_EQ(zero.bins, 128u);
}

TEST(Clahe, GridsTheImageCannotFillAreRefused) {
  struct Case {
    uint32_t w, h;
    ClaheParams p;
  };
  const Case cases[] = {
      {7, 16, {8, 8, 256, 2.0f}},   // narrower than the region count: empty regions
      {16, 7, {8, 8, 256, 2.0f}},   // shorter than the region count
      {20, 16, {8, 8, 256, 2.0f}},  // width not a multiple of regionsX
      {16, 16, {0, 8, 256, 2.0f}},  // no regions
      {16, 16, {8, 0, 256, 2.0f}}, {16, 16, {2, 2, 1, 2.0f}},  // one bin
      {64, 64, {2, 2, 16, 0.01f}},  // clip limit too low to place the excess
  };
  ov::test::Rng rng(42);
  for (const Case& c : cases) {
    ov::test::GuardedBuffer img(static_cast<size_t>(c.w) * c.h);
    rng.fill_bytes(img.data(), img.size());
    std::vector<uint8_t> before(img.data(), img.data() + img.size());
    ClaheParams p = c.p;
    EXPECT_EQ(applyClahe(p, img.data(), c.w, c.h), 0);
    EXPECT_TRUE(ov::test::BytesEqual(before.data(), img.data(), before.size()))
        << c.w << "x" << c.h;
  }
  ClaheParams p{8, 8, 256, 2.0f};
  EXPECT_EQ(applyClahe(p, nullptr, 64, 64), 0);
  // Non-finite or huge clip factors do not reach an undefined conversion.
  for (float clip :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
    std::vector<uint8_t> img(64 * 64);
    rng.fill_bytes(img.data(), img.size());
    ClaheParams q{8, 8, 256, clip};
    EXPECT_EQ(applyClahe(q, img.data(), 64, 64), 0);
  }
}
