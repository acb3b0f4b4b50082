// Direct convolution: weight interleave, eligibility, tile walk, sizes, and results against the
// seven-loop reference, bit for bit.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "conv_reference.h"
#include "conv_test_util.h"
#include "kl/conv.h"
#include "ov_test.h"

using convref::Shape;
using ov::test::Rng;

namespace {

TEST(ConvDirectPack, InterleavesEightThenFourLanesWithZeroTail) {
  struct Case {
    int Cout, blocks8, tailLanes;
  } cases[] = {{3, 0, 4}, {8, 1, 0}, {12, 1, 4}, {13, 1, 8}, {5, 0, 8}, {17, 2, 4}};
  const int Cin = 2, k = 3, K = Cin * k * k;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cout);
    std::vector<float> raw((size_t)c.Cout * K);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = (float)(i + 1);
    const int64_t bytes = convDirectPackedWeightSize(k, k, 1, 1, Cin, c.Cout);
    ASSERT_EQ(bytes, (int64_t)((c.Cout + 3) / 4 * 4) * K * 4);
    std::vector<float> packed(bytes / 4, -1.0f);
    convDirectPackWeights(raw.data(), c.Cout, Cin, k, k, 1, 1, packed.data());
    for (int b = 0; b < c.blocks8; ++b)
      for (int kk = 0; kk < K; ++kk)
        for (int j = 0; j < 8; ++j)
          ASSERT_EQ(packed[(size_t)8 * b * K + kk * 8 + j], raw[(size_t)(8 * b + j) * K + kk]);
    const int L = c.tailLanes;
    const float* tail = packed.data() + (size_t)8 * c.blocks8 * K;
    for (int kk = 0; L && kk < K; ++kk)
      for (int j = 0; j < L; ++j) {
        const int o = 8 * c.blocks8 + j;
        ASSERT_EQ(tail[kk * L + j], o < c.Cout ? raw[(size_t)o * K + kk] : 0.0f);
      }
  }
}

TEST(ConvDirectSupported, SquareKernelsOneThreeFiveAtEqualStridesWithinPaddedInput) {
  struct Case {
    int H, W, kh, kw, sh, sw, ph, pw, want;
  } cases[] = {
      {2, 2, 3, 3, 1, 1, 1, 1, 1},
      {2, 2, 3, 3, 1, 1, 0, 0, 0},
      {5, 5, 5, 5, 2, 2, 0, 0, 1},
      {4, 5, 5, 5, 1, 1, 0, 0, 0},
      {8, 8, 3, 3, 2, 1, 1, 1, 0},
      {8, 8, 3, 3, 3, 3, 1, 1, 0},
      {8, 8, 3, 1, 1, 1, 1, 0, 0},
      {8, 8, 7, 7, 1, 1, 3, 3, 0},
      {1, 1, 1, 1, 2, 2, 0, 0, 1},
      {8, 8, 2, 2, 1, 1, 0, 0, 0},
      {1, 1, 5, 5, 1, 1, 2, 2, 1},
      // A pad near INT32_MAX must not wrap into an eligible extent.
      {8, 8, 3, 3, 1, 1, 0x7fffffff, 0x7fffffff, 1},
      {8, 8, 3, 3, 1, 1, -0x40000000, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convDirectSupported(1, c.H, c.W, 3, c.kh, c.kw, c.sh, c.sw, c.ph, c.pw, 4), c.want)
        << c.H << "x" << c.W << " k" << c.kh << "x" << c.kw << " s" << c.sh << "," << c.sw << " p"
        << c.ph;
}

TEST(ConvDirectTiles, WalkCountsAndOrigins) {
  // 3x3 stride 1, 16x16 padded by 1: origins -1 and 13 on each axis.
  EXPECT_EQ(convDirectTileCount(3, 3, 1, 1, -1, 17, -1, 17, 16), 4);
  // 5x5 stride 1, 36x36 padded by 2: origins -2 and 16.
  EXPECT_EQ(convDirectTileCount(5, 5, 1, 1, -2, 38, -2, 38, 22), 4);
  std::vector<DirectConvTileRecord> r(4);
  convDirectBuildTileRecords(5, 5, 1, 1, -2, 38, -2, 38, 22, r.data());
  EXPECT_EQ(r[1].tx, 16);
  EXPECT_EQ(r[1].ox, 18);
  EXPECT_EQ(r[2].ty, 16);
  EXPECT_EQ(r[2].oy, 18);
  EXPECT_EQ(r[3].ox, 18);
  // 1x1 stride 2 on a 40-wide row: tiles at 0 and 36; the second samples 36, 38 and a zero.
  const int outW = 20, x_end = 2 * 21 - 1;
  EXPECT_EQ(convDirectTileCount(1, 1, 2, 2, 0, x_end, 0, 1, 35), 2);
  std::vector<float> row(40);
  for (int i = 0; i < 40; ++i) row[i] = (float)i;
  std::vector<float> buf(18);
  int ty = 0, tx = 0, th = 0, tw = 0;
  ASSERT_EQ(convDirectPadTileSubsample2(row.data(), 1, 40, 1, 0, x_end, 0, 1, 35, &ty, &tx,
                                        buf.data(), &th, &tw),
            1);
  EXPECT_EQ(tw, 18);
  EXPECT_EQ(buf[17], 34.0f);
  ASSERT_EQ(convDirectPadTileSubsample2(row.data(), 1, 40, 1, 0, x_end, 0, 1, 35, &ty, &tx,
                                        buf.data(), &th, &tw),
            1);
  EXPECT_EQ(tw, 3);
  EXPECT_EQ(buf[0], 36.0f);
  EXPECT_EQ(buf[1], 38.0f);
  EXPECT_EQ(buf[2], 0.0f);
  (void)outW;
}

TEST(ConvDirectSize, SingleThreadFigures) {
  EXPECT_EQ(convDirect3x3s1WorkspaceSize(1, 9, 9, 5, 1, 1, 3), 5 * 1024 + 6272);
  EXPECT_EQ(convDirect3x3s2WorkspaceSize(1, 9, 9, 5, 1, 1, 3), 5 * 1156 + 2064);
  EXPECT_EQ(convDirect5x5s1WorkspaceSize(1, 9, 9, 5, 1, 1, 3), 5 * 1936 + 10368);
  EXPECT_EQ(convDirect5x5s2WorkspaceSize(1, 9, 9, 5, 1, 1, 3), 5 * 2116 + 3216);
  EXPECT_EQ(convDirect1x1s1WorkspaceSize(1, 9, 9, 5, 1, 1, 3), (5 * 324 + 1) * 4 + 10368);
  EXPECT_EQ(convDirect1x1s2WorkspaceSize(1, 9, 9, 5, 1, 1, 3), (5 * 324 + 1) * 4 + 10368);
  EXPECT_EQ(convDirectWorkspaceSize(1, 9, 9, 5, 2, 1, 1, 1, 3, 3, 3), 0);
}

// Every variant, channel counts from 1 to 17, every padding up to the kernel size, and heights
// and widths that leave odd last rows and columns and several tiles.
TEST(ConvDirectRun, MatchesReferenceBitForBit) {
#if defined(__arm__)
  const int chans[][2] = {{1, 1}, {3, 12}, {9, 5}, {17, 13}};
  const int sizes[][2] = {{1, 1}, {6, 5}, {17, 19}, {37, 8}};
#else
  const int chans[][2] = {{1, 1}, {2, 16}, {3, 12}, {8, 8}, {9, 5}, {13, 17}, {16, 9}, {17, 3}};
  const int sizes[][2] = {{1, 1}, {2, 3}, {5, 5}, {6, 7}, {16, 17}, {29, 15}, {40, 37}};
#endif
  for (int k : {1, 3, 5})
    for (int s : {1, 2})
      for (int pad = 0; pad <= (k == 1 ? 1 : k / 2 + 1); ++pad)
        for (const auto& ch : chans)
          for (const auto& hw : sizes) {
            Shape sh{ch[0], ch[1], hw[0], hw[1], k, s, pad, 1};
            if (hw[0] + 2 * pad < k || hw[1] + 2 * pad < k) continue;
            SCOPED_TRACE(convtest::describe(sh));
            ASSERT_TRUE(convtest::directMatches(sh, 1, nullptr));
          }
}

// Each output-channel block computes only the lanes it stores and feeds the input channels
// one or two at a time: every stored lane count of an 8-lane block (5 to 8) and of the 4-lane
// tail (1 to 4), odd and even channel counts, and rows that end in a partial group of 4.
TEST(ConvDirectRun, EveryStoredLaneCountAndChannelParity) {
  const int couts[] = {1, 2, 3, 4, 6, 7, 8, 10, 15};
  const int cins[] = {1, 2, 3, 34};
  for (int k : {1, 3, 5})
    for (int s : {1, 2})
      for (int pad : {0, 1})
        for (int co : couts)
          for (int ci : cins) {
            Shape sh{ci, co, 7, 10, k, s, pad, 1};
            SCOPED_TRACE(convtest::describe(sh));
            ASSERT_TRUE(convtest::directMatches(sh, 1, nullptr));
          }
}

// Worked shapes: border outputs that come from padding alone carry the bias; odd extents.
TEST(ConvDirectRun, WorkedShapes) {
  const Shape shapes[] = {
      {4, 3, 5, 5, 3, 1, 1, 1},   {3, 6, 4, 4, 1, 1, 1, 1},    {5, 7, 7, 7, 1, 2, 0, 1},
      {40, 9, 6, 20, 1, 1, 0, 1}, {2, 4, 6, 6, 5, 1, 2, 1},    {2, 4, 5, 5, 5, 1, 0, 1},
      {2, 4, 7, 7, 5, 2, 2, 1},   {3, 12, 31, 31, 3, 1, 0, 1}, {33, 4, 36, 36, 5, 1, 2, 1},
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(convtest::describe(sh));
    ASSERT_TRUE(convtest::directMatches(sh, 1, nullptr));
  }
}

// 3x3 rows that end 1 or 2 pixels after groups of 4 (on ARM the full 8-lane blocks take them
// with the last groups, as one or two groups of 5): one and several groups, a last tile of a
// wide row, at both strides, stride-2 rows that fit one tile and one that does not, with 8-lane
// blocks alone, a 4-lane tail block and a partial 8-lane block beside them.
TEST(ConvDirectRun, RowsEndingInGroupsOfFive) {
  const int wides[][2] = {{5, 1},  {9, 1},  {21, 1}, {10, 2}, {18, 2}, {42, 2},
                          {10, 1}, {14, 1}, {19, 2}, {28, 2}, {100, 2}};
  const int chans[][2] = {{1, 8}, {2, 16}, {64, 8}, {3, 12}, {5, 13}, {32, 64}};
  for (const auto& ws : wides)
    for (const auto& ch : chans) {
      Shape sh{ch[0], ch[1], 4, ws[0], 3, ws[1], 1, 1};
      SCOPED_TRACE(convtest::describe(sh));
      ASSERT_TRUE(sh.outW() % 4 == 1 || sh.outW() % 4 == 2);
      ASSERT_TRUE(convtest::directMatches(sh, 1, nullptr));
    }
}

// A small 3x3 stride-1 input with padding 1 is padded once for all channels with shared zero
// borders: every row length modulo 4 with 0, 1, 2 and more vector copies, single rows and
// columns, and the largest planes on both sides of what the workspace holds (14 x 15 fits
// from 2 channels on, 16 x 15 never).
TEST(ConvDirectRun, SmallPaddedPlanesAllChannelsAtOnce) {
  const int sizes[][2] = {{1, 1}, {1, 3}, {3, 1},  {2, 4},  {4, 5},   {3, 6},  {5, 7},
                          {2, 8}, {6, 9}, {4, 13}, {1, 30}, {14, 15}, {16, 15}};
  const int chans[][2] = {{1, 8}, {2, 5}, {9, 12}, {64, 8}};
  for (const auto& hw : sizes)
    for (const auto& ch : chans) {
      Shape sh{ch[0], ch[1], hw[0], hw[1], 3, 1, 1, 1};
      SCOPED_TRACE(convtest::describe(sh));
      ASSERT_TRUE(convtest::directMatches(sh, 1, nullptr));
    }
}

// 1x1 at stride 1 runs 8-lane blocks in steps of 6 pixels on ARM, then groups of 4 and row
// ends: every channel-count remainder of a step's channel loop (1, 2, 4 and 8 per pass), full,
// partial and 4-lane blocks, planes that leave every remainder of 6 and of 4, unpadded (one row
// of the whole plane) and padded (rows of a tile).
TEST(ConvDirectRun, PointwiseStepsOfSixAndTheirEnds) {
  const int cins[] = {1, 2, 3, 4, 5, 6, 7, 9, 12, 15, 16, 40};
  const int couts[] = {8, 13, 16, 20};
  const int sizes[][3] = {{1, 6, 0},  {1, 7, 0},  {1, 8, 0},  {1, 9, 0}, {1, 10, 0},
                          {1, 11, 0}, {1, 12, 0}, {2, 13, 0}, {3, 5, 0}, {1, 29, 0},
                          {3, 11, 1}, {2, 6, 1},  {4, 17, 1}};
  for (const auto& hw : sizes)
    for (int co : couts)
      for (int ci : cins) {
        Shape sh{ci, co, hw[0], hw[1], 1, 1, hw[2], 1};
        SCOPED_TRACE(convtest::describe(sh));
        ASSERT_TRUE(convtest::directMatches(sh, 1, nullptr));
      }
}

// 1x1 sums over NaN, infinities and signed zeros keep the reference's bits: each sum starts
// from +0 (so products that are all -0 sum to +0, and a -0 bias leaves it +0), then the bias.
TEST(ConvDirectRun, PointwiseSpecialValuesKeepTheirBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {-0.0f, inf, 0.0f, -inf, nan, -0.0f, 1.5f, -0.0f};
  const Shape shapes[] = {
      {3, 16, 2, 11, 1, 1, 0, 1}, {8, 8, 1, 24, 1, 1, 0, 1}, {5, 20, 3, 7, 1, 1, 1, 1}};
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(convtest::describe(sh));
    convtest::Data d(sh);
    for (size_t i = 1; i < d.in.size(); i += 2) d.in[i] = special[(i / 2) % 8];
    for (size_t i = 0; i < d.w.size(); i += 7) d.w[i] = inf;
    for (size_t i = 3; i < d.w.size(); i += 7) d.w[i] = -0.0f;
    // Output channel 0 sees only -0 x 1 products at the even pixels.
    for (int c = 0; c < sh.Cin; ++c) d.w[c] = 1.0f;
    for (int o = 0; o < sh.Cout; o += 2) d.bias[o] = -0.0f;
    const size_t plane = (size_t)sh.H * sh.W;
    for (int c = 0; c < sh.Cin; ++c)
      for (size_t i = 0; i < plane; i += 2) d.in[c * plane + i] = -0.0f;
    const std::vector<float> want = convref::conv(sh, d.in.data(), d.w.data(), d.bias.data());
    std::vector<std::vector<float>> runs = {convtest::runDirect(sh, d, 1, nullptr)};
#if OV_X86_PATHS
    runs.push_back(convtest::runDirect(sh, d, 1, nullptr, true));
#endif
    for (const std::vector<float>& got : runs)
      for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
          ASSERT_TRUE(std::isnan(got[i])) << "at " << i;
        } else {
          ASSERT_EQ(0, memcmp(&want[i], &got[i], 4)) << "at " << i;
        }
      }
    if (sh.pad == 0) {
      // The fixture does what it says: a +0 output from -0 products and a -0 bias.
      ASSERT_EQ(0.0f, want[0]);
      ASSERT_FALSE(std::signbit(want[0]));
    }
  }
}

// A padded tap still adds its product: with an infinite weight, 0 x inf is NaN wherever the
// window covers padding, so an output that skipped its padded taps would be finite.
TEST(ConvDirectRun, PaddedTapsStillMultiply) {
  const Shape shapes[] = {{8, 8, 4, 5, 3, 1, 1, 1},  {3, 12, 4, 10, 3, 1, 1, 1},
                          {4, 9, 6, 19, 3, 2, 1, 1}, {5, 8, 17, 19, 3, 1, 1, 1},
                          {2, 8, 9, 9, 5, 1, 2, 1},  {3, 4, 9, 11, 5, 2, 2, 1}};
  const float inf = std::numeric_limits<float>::infinity();
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(convtest::describe(sh));
    convtest::Data d(sh);
    // Tap (0, 0) of every input channel of the first and the last output channel.
    for (int o : {0, sh.Cout - 1})
      for (int c = 0; c < sh.Cin; ++c) d.w[(size_t)(o * sh.Cin + c) * sh.k * sh.k] = inf;
    const std::vector<float> want = convref::conv(sh, d.in.data(), d.w.data(), d.bias.data());
    std::vector<std::vector<float>> runs = {convtest::runDirect(sh, d, 1, nullptr)};
#if OV_X86_PATHS
    runs.push_back(convtest::runDirect(sh, d, 1, nullptr, true));
#endif
    for (const std::vector<float>& got : runs)
      for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
          ASSERT_TRUE(std::isnan(got[i])) << "at " << i;
        } else {
          ASSERT_EQ(0, memcmp(&want[i], &got[i], 4)) << "at " << i;
        }
      }
    // The first output's window covers padding at tap (0, 0).
    ASSERT_TRUE(std::isnan(want[0]));
  }
}

}  // namespace

namespace {

struct Pool {
  KernelThreadPool* p = nullptr;
  explicit Pool(int n) { EXPECT_EQ(threadPoolCreate(&p, n), 0); }
  ~Pool() { threadPoolDestroy(p); }
};

// The threaded drivers give the single-threaded bits for each of their three strategies:
// small input (H, W within one tile), many output channels (pad tasks then block tasks) and
// at most 8 output channels (tile tasks), with more threads than tasks too.
TEST(ConvDirectRunMt, EqualsReferenceForEveryStrategy) {
#if defined(__arm__)
  const int threadCounts[] = {2, 5};
  const int sizes[][2] = {{7, 9}, {17, 38}};
#else
  const int threadCounts[] = {2, 3, 4, 7, 13};
  const int sizes[][2] = {{5, 7}, {16, 16}, {17, 17}, {23, 40}, {36, 37}};
#endif
  const int chans[][2] = {{3, 4}, {5, 8}, {9, 12}, {2, 17}};
  for (int t : threadCounts) {
    Pool pool(t);
    for (int k : {1, 3, 5})
      for (int s : {1, 2})
        for (const auto& ch : chans)
          for (const auto& hw : sizes) {
            const int pad = k / 2;
            Shape sh{ch[0], ch[1], hw[0], hw[1], k, s, pad, 1};
            SCOPED_TRACE(convtest::describe(sh) + " threads " + std::to_string(t));
            ASSERT_TRUE(convtest::directMatches(sh, t, pool.p));
          }
  }
}

}  // namespace
