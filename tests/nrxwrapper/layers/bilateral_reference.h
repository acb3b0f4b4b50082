// Plain loops of the bilateral-grid lookups, written from their formulas, shared by the
// Slicing, BilateralSlicing and BilateralSlice tests. Guide (W, H, 1, N), grid
// (gw, gh, D·cl, N), result (W, H, cl, N).
#ifndef NRXWRAPPER_TEST_BILATERAL_REFERENCE_H
#define NRXWRAPPER_TEST_BILATERAL_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace nrx_test {

// W, H and N describe the guide; gw, gh and D the grid's cells and depth levels; cl the
// coefficients per level. The coefficients of one level are adjacent channels, so with cl = 2,
// level 1 coefficient 1 is channel 3. The size_t cast comes first so that the products are not
// computed in int.
struct GridShape {
  int W, H, N, gw, gh, D, cl;
  float gridAt(const std::vector<float>& g, int n, int z, int k, int y, int x) const {
    return g[((size_t(n) * D * cl + size_t(z) * cl + k) * gh + y) * gw + x];
  }
};

// Cell corners at integer positions; cells outside the grid skipped.
inline std::vector<double> cornerReference(const GridShape& s, const std::vector<float>& guide,
                                           const std::vector<float>& grid, double sx, double sy,
                                           double sz, int ox, int oy, int oz) {
  std::vector<double> out(size_t(s.W) * s.H * s.cl * s.N, 0.0);
  // The weight falls linearly with distance: at 1.25, cell 1 gets 0.75 and cell 2 gets 0.25.
  auto weight = [](double c, int j) { return c - j > 0 ? 1 - (c - j) : (c - j) + 1; };
  for (int n = 0; n < s.N; ++n)
    for (int y = 0; y < s.H; ++y)
      for (int x = 0; x < s.W; ++x) {
        const double g = guide[(size_t(n) * s.H + y) * s.W + x];
        const double gx = ox + x * sx, gy = oy + y * sy, gz = oz + sz * g;
        const int xi = int(gx), yi = int(gy), zi = int(gz);
        for (int xx = xi; xx <= xi + 1; ++xx)
          for (int yy = yi; yy <= yi + 1; ++yy)
            for (int zz = zi; zz <= zi + 1; ++zz) {
              // The share of a skipped cell is lost, not spread over the others. In a grid 2 cells
              // wide, position 1.25 keeps only the 0.75 of cell 1, so results fade towards the far
              // edge.
              if (xx < 0 || yy < 0 || zz < 0 || xx >= s.gw || yy >= s.gh || zz >= s.D) continue;
              const double w = weight(gz, zz) * weight(gx, xx) * weight(gy, yy);
              for (int k = 0; k < s.cl; ++k)
                out[((size_t(n) * s.cl + k) * s.H + y) * s.W + x] +=
                    w * s.gridAt(grid, n, zz, k, yy, xx);
            }
      }
  return out;
}

// Cell centres at half-integer positions; indices clamped; smoothed depth distance.
inline std::vector<double> centreReference(const GridShape& s, const std::vector<float>& guide,
                                           const std::vector<float>& grid, double sx, double sy) {
  std::vector<double> out(size_t(s.W) * s.H * s.cl * s.N, 0.0);
  for (int n = 0; n < s.N; ++n)
    for (int k = 0; k < s.cl; ++k)
      for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
          // Pixel x has its centre at x + 0.5, which is scaled into grid units; the guide value
          // times D gives the depth in levels.
          const double gx = sx * (x + 0.5), gy = sy * (y + 0.5);
          const double gz = s.D * double(guide[(size_t(n) * s.H + y) * s.W + x]);
          double sum = 0.0;
          // floor, unlike a cast, rounds negative values down, so a position of 0.25 starts at
          // cell -1 and both neighbours are visited.
          for (int xx = int(std::floor(gx - 0.5)); xx <= int(std::floor(gx - 0.5)) + 1; ++xx)
            for (int yy = int(std::floor(gy - 0.5)); yy <= int(std::floor(gy - 0.5)) + 1; ++yy)
              for (int zz = int(std::floor(gz - 0.5)); zz <= int(std::floor(gz - 0.5)) + 1; ++zz) {
                const double wx = std::max(1 - std::fabs(xx + 0.5 - gx), 0.0);
                const double wy = std::max(1 - std::fabs(yy + 0.5 - gy), 0.0);
                // The small term under the root makes the depth distance slightly too large: 0
                // becomes 0.0001, and a distance of 1 ends just above 1, where max cuts the weight
                // to 0.
                const double wz =
                    std::max(1 - std::sqrt(1e-8 + (zz + 0.5 - gz) * (zz + 0.5 - gz)), 0.0);
                // Weights use the unclamped indices and only the lookup is clamped, so an edge
                // cell collects the share of its missing neighbour.
                const int cx = std::clamp(xx, 0, s.gw - 1), cy = std::clamp(yy, 0, s.gh - 1),
                          cz = std::clamp(zz, 0, s.D - 1);
                sum += wx * wy * wz * s.gridAt(grid, n, cz, k, cy, cx);
              }
          out[((size_t(n) * s.cl + k) * s.H + y) * s.W + x] = sum;
        }
  return out;
}

}  // namespace nrx_test

#endif
