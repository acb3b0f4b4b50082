#include "nrxwrapper/layers/bilateral_grid.h"

#include <algorithm>
#include <cmath>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

namespace {

// Corner weight of cell j for coordinate c.
inline float cornerWeight(float c, int64_t j) {
  const float d = c - static_cast<float>(j);
  return d > 0.0f ? 1.0f - d : d + 1.0f;
}

// Coordinates that no int32 holds (NaN included) reach no cell.
inline bool toCell(float v, int64_t& cell) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
  cell = static_cast<int32_t>(v);
  return true;
}

// The first of the two cells visited along an axis, floor(v - 0.5), kept in double so that
// any value, huge or NaN, has a cell without an out-of-range conversion.
inline double firstCentreCell(float v) { return static_cast<double>(std::floor(v - 0.5f)); }

inline float centreWeight(double cell, float g) {
  const double w = 1.0 - std::fabs(cell + 0.5 - static_cast<double>(g));
  return w > 0.0 ? static_cast<float>(w) : 0.0f;
}

inline float depthWeight(double cell, float g) {
  const double d = cell + 0.5 - static_cast<double>(g);
  const double w = 1.0 - std::sqrt(1e-8 + d * d);
  return w > 0.0 ? static_cast<float>(w) : 0.0f;
}

// The lookup index of a cell: clamped to [0, n - 1] (NaN to 0).
inline int64_t clampCell(double v, int64_t n) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<int64_t>(v);
}

}  // namespace

void SlicingSettings::readCaffe(const caffe::SlicingParameter& p) {
  coefficient_len = static_cast<int32_t>(p.coefficient_len());
  depth_d = static_cast<float>(p.depth_d());
  scale_x = p.scale_x();
  scale_y = p.scale_y();
  offset_x = p.offset_x();
  offset_y = p.offset_y();
  offset_z = p.offset_z();
}

void SlicingSettings::readTokens(const TokenTree& layerTree) {
  const TokenTree b = tokenBlock(layerTree, "slicing_param");
  b.getInt("offset_x", offset_x);
  b.getInt("offset_y", offset_y);
  b.getInt("offset_z", offset_z);
  b.getInt("coefficient_len", coefficient_len);
  b.getFloat("scale_x", scale_x);
  b.getFloat("scale_y", scale_y);
  b.getFloat("depth_d", depth_d);
}

void requireSliceable(const Tensor& guide, const Tensor& grid, int32_t coefficientLen) {
  require(coefficientLen >= 1);
  require(guide.desc.dims[2] == 1 && grid.desc.dims[3] == guide.desc.dims[3]);
  require(grid.desc.dims[2] / static_cast<uint32_t>(coefficientLen) >= 1);
  require(guide.desc.dataType == KL_DATA_FLOAT32 && grid.desc.dataType == KL_DATA_FLOAT32);
}

void sliceAtCorners(const Tensor& guide, const Tensor& grid, Tensor& top,
                    const SlicingSettings& s) {
  const int64_t W = guide.desc.dims[0], H = guide.desc.dims[1];
  const int64_t planes = int64_t(guide.desc.dims[2]) * guide.desc.dims[3];
  const int64_t gw = grid.desc.dims[0], gh = grid.desc.dims[1], gc = grid.desc.dims[2];
  const int64_t cl = s.coefficient_len;
  const int64_t D = gc / cl;
  const float sz = s.depth_d >= 0.0f ? s.depth_d : static_cast<float>(D - 1);
  const float sx =
      s.scale_x >= 0.0f ? s.scale_x : static_cast<float>(gw - 1) / static_cast<float>(W);
  const float sy =
      s.scale_y >= 0.0f ? s.scale_y : static_cast<float>(gh - 1) / static_cast<float>(H);
  const float* g = guide.floatData();
  const float* gridData = grid.floatData();
  float* out = top.floatData();
  std::fill(out, out + top.desc.count, 0.0f);
  const int64_t plane = W * H, gplane = gw * gh;
  for (int64_t p = 0; p < planes; ++p)
    for (int64_t y = 0; y < H; ++y)
      for (int64_t x = 0; x < W; ++x) {
        const float v = g[p * plane + y * W + x];
        const float z = static_cast<float>(s.offset_z) + sz * v;
        const float gx = static_cast<float>(s.offset_x) + static_cast<float>(x) * sx;
        const float gy = static_cast<float>(s.offset_y) + static_cast<float>(y) * sy;
        int64_t xi, yi, zi;
        if (!toCell(gx, xi) || !toCell(gy, yi) || !toCell(z, zi)) continue;
        for (int64_t xx = xi; xx <= xi + 1; ++xx) {
          if (xx < 0 || xx >= gw) continue;
          const float wx = cornerWeight(gx, xx);
          for (int64_t yy = yi; yy <= yi + 1; ++yy) {
            if (yy < 0 || yy >= gh) continue;
            const float wy = cornerWeight(gy, yy);
            for (int64_t zz = zi; zz <= zi + 1; ++zz) {
              if (zz < 0 || zz >= D) continue;
              const float w = cornerWeight(z, zz) * (wx * wy);
              const float* cell = gridData + (p * D * cl + zz * cl) * gplane + yy * gw + xx;
              float* o = out + p * cl * plane + y * W + x;
              for (int64_t k = 0; k < cl; ++k) o[k * plane] += w * cell[k * gplane];
            }
          }
        }
      }
}

void sliceAtCentres(const Tensor& guide, const Tensor& grid, Tensor& top, uint32_t coefficientLen,
                    float sx, float sy) {
  const int64_t W = guide.desc.dims[0], H = guide.desc.dims[1], N = guide.desc.dims[3];
  const int64_t gw = grid.desc.dims[0], gh = grid.desc.dims[1];
  const int64_t cl = coefficientLen;
  const int64_t D = grid.desc.dims[2] / cl;
  const float* g = guide.floatData();
  const float* gridData = grid.floatData();
  float* out = top.floatData();
  for (int64_t n = 0; n < N; ++n)
    for (int64_t k = 0; k < cl; ++k)
      for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
          const float gx = sx * (static_cast<float>(x) + 0.5f);
          const float gy = sy * (static_cast<float>(y) + 0.5f);
          const float gz = static_cast<float>(D) * g[x + W * (y + H * n)];
          const double fx = firstCentreCell(gx), fy = firstCentreCell(gy), fz = firstCentreCell(gz);
          float sum = 0.0f;
          for (int i = 0; i < 2; ++i) {
            const double xx = fx + i;
            const int64_t cx = clampCell(xx, gw);
            const float wx = centreWeight(xx, gx);
            for (int j = 0; j < 2; ++j) {
              const double yy = fy + j;
              const int64_t cy = clampCell(yy, gh);
              const float wy = centreWeight(yy, gy);
              for (int l = 0; l < 2; ++l) {
                const double zz = fz + l;
                const int64_t cz = clampCell(zz, D);
                const float wz = depthWeight(zz, gz);
                const float v = gridData[cx + gw * (cy + gh * (n * D * cl + cz * cl + k))];
                sum += ((wx * v) * wy) * wz;
              }
            }
          }
          out[x + W * (y + H * (k + cl * n))] = sum;
        }
}

}  // namespace hpc::nrxwrapper
