/*
 * Checks laplacianPlane against a plain neighbour sum: four neighbours minus four times the centre
 * for aperture 1, eight minus eight times for aperture 3, mirrored at the edges and clamped to a
 * byte. Hand-worked pixels pin the same rules without the reference, and a final call shows that
 * aperture 2 writes nothing.
 */
#include <imageproc/image_kernels.h>

#include <vector>

#include "geometry_test_util.h"

using geo_test::Image;

namespace {

// With a reach of one, 2 is the smallest usable side: -1 maps to 1 and 2 maps to 0. A side of 1
// would send both neighbours out of range.
int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

std::vector<uint8_t> refLaplacian(const Image& s, int aperture) {
  std::vector<uint8_t> out;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      int v = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          if (aperture == 1 && dx != 0 && dy != 0) continue;
          v += s.at(mirror(x + dx, s.w), mirror(y + dy, s.h));
        }
      v -= (aperture == 1 ? 4 : 8) * s.at(x, y);
      out.push_back(static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)));
    }
  return out;
}

std::vector<uint8_t> run(const Image& src, int aperture) {
  Image out(src.w, src.h, 1, 2);
  laplacianPlane(src.h, src.w, src.stride, out.stride, src.data(), out.data(), aperture);
  EXPECT_TRUE(out.paddingUntouched());
  return out.packed();
}

}  // namespace

TEST(Laplacian, BothAperturesMatchTheNeighbourFormula) {
  const int shapes[][2] = {{2, 2}, {2, 7}, {9, 2}, {3, 3}, {17, 5}, {18, 4}, {33, 9}, {40, 3}};
  ov::test::Rng rng(2);
  for (const auto& s : shapes)
    for (int aperture : {1, 3}) {
      Image src(s[0], s[1], 1, 5);
      src.fill(rng);
      // Sparse bright pixels make both saturations common.
      for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
          if (src.at(x, y) > 100) src.at(x, y) = (src.at(x, y) & 1) ? 255 : 0;
      EXPECT_EQ(run(src, aperture), refLaplacian(src, aperture))
          << s[0] << "x" << s[1] << " aperture " << aperture;
    }
}

TEST(Laplacian, WorkedPixels) {
  Image flat(20, 6, 1);
  flat.fill(77);
  for (int aperture : {1, 3}) EXPECT_EQ(run(flat, aperture), std::vector<uint8_t>(120, 0));

  Image dot(20, 7, 1);
  dot.fill(0);
  dot.at(9, 3) = 40;
  // The dot's own pixel sums to -160 at aperture 1 and clamps to 0. Its diagonal neighbours see
  // the 40 only at aperture 3.
  const std::vector<uint8_t> a1 = run(dot, 1), a3 = run(dot, 3);
  EXPECT_EQ(a1[3 * 20 + 9], 0);
  EXPECT_EQ(a1[2 * 20 + 9], 40);
  EXPECT_EQ(a1[3 * 20 + 10], 40);
  EXPECT_EQ(a1[2 * 20 + 10], 0);
  EXPECT_EQ(a3[2 * 20 + 10], 40);
  EXPECT_EQ(a3[4 * 20 + 8], 40);

  Image edge(6, 4, 1);
  edge.fill(0);
  edge.at(1, 0) = 100;
  // Pixel (0, 0) counts (1, 0) twice, as right neighbour and as mirrored left one, hence 200;
  // pixel (2, 0) counts it once.
  const std::vector<uint8_t> e = run(edge, 1);
  EXPECT_EQ(e[0], 200);  // the left neighbour of (0, 0) mirrors to (1, 0)
  EXPECT_EQ(e[2], 100);

  Image ring(3, 3, 1);
  ring.fill(200);
  ring.at(1, 1) = 0;
  // Eight neighbours of 200 around a zero centre sum to 1600, which clamps to 255.
  EXPECT_EQ(run(ring, 3)[4], 255);

  Image untouched(5, 5, 1);
  // The source only needs 25 readable bytes, so the 120-byte flat image serves, and the
  // destination must keep its 0xA5 fill.
  laplacianPlane(5, 5, 5, 5, flat.data(), untouched.data(), 2);
  for (uint8_t v : untouched.packed()) EXPECT_EQ(v, 0xA5);
}
