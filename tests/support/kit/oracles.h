// Double-precision references for algorithm tests, written from the formulas rather than from
// the library's code.
#ifndef OV_TEST_KIT_ORACLES_H
#define OV_TEST_KIT_ORACLES_H

#include <array>
#include <cstdint>
#include <vector>

namespace ov::kit::ref {

// x - mean, divided by the sample standard deviation (sum of squares of the centred values over
// n - 1, square root) plus eps. Fewer than two values: only centred.
std::vector<double> Standardize(const std::vector<double>& x, double eps = 1e-6);

struct Point {
  double x = 0, y = 0;
};

// Least-squares similarity mapping src onto dst in closed form: M = [a, b, tx; -b, a, ty;
// 0, 0, 1] (row-major), so u = a x + b y + tx, v = -b x + a y + ty. Needs two distinct points.
std::array<double, 9> SimilarityFit(const std::vector<Point>& src, const std::vector<Point>& dst);
// M applied to p (projective divide included).
Point Apply(const std::array<double, 9>& m, Point p);
// Inverse of a 3 x 3 matrix (row-major); no check of the determinant.
std::array<double, 9> Inverse(const std::array<double, 9>& m);

// Bilinear warp of an 8-bit image of `channels` interleaved channels. m maps destination pixel
// (x, y) (integers, no half-pixel offset) to the source position (sx, sy) with the projective
// divide; the top-left sample is (trunc(sx), trunc(sy)) toward zero, and the pixel is covered
// when that sample and its right and lower neighbours all lie inside the source. Covered pixels
// get the unrounded interpolation, the others `border` (one value per channel). Result:
// dst_h x dst_w x channels values, row-major.
std::vector<double> WarpBilinear(const uint8_t* src, int src_w, int src_h, int src_stride,
                                 int channels, const std::array<double, 9>& m, int dst_w, int dst_h,
                                 const std::vector<double>& border);

}  // namespace ov::kit::ref

#endif
