// Plain reference loops of the region layers that compute in their own code, written from their
// definitions with every index checked, for comparison with the layers.
#ifndef NRXWRAPPER_TEST_REGION_REFERENCE_H
#define NRXWRAPPER_TEST_REGION_REFERENCE_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "support/region_net.h"

namespace nrx_test {

// Bilinear value at (x, y) with both in [0, w - 1) x [0, h - 1).
inline double bilinearAt(const FeatureMap& f, int b, int c, float x, float y) {
  const int xl = int(x), yl = int(y);
  const double lx = x - float(xl), ly = y - float(yl);
  return (1 - lx) * (1 - ly) * f.at(b, c, yl, xl) + lx * (1 - ly) * f.at(b, c, yl, xl + 1) +
         (1 - lx) * ly * f.at(b, c, yl + 1, xl) + lx * ly * f.at(b, c, yl + 1, xl + 1);
}

// Per region and bin: the maximum of S x S bilinear samples inside the clamped bin.
inline std::vector<float> referenceRoiAlignPooling(const FeatureMap& f, const RegionRows& rows,
                                                   int pw, int ph, float scale, int S) {
  std::vector<float> out;
  for (int r = 0; r < rows.count; ++r) {
    const float* row = &rows.data[size_t(r) * rows.values];
    const int b = int(row[0]);
    const float sw = scale * row[1], sh = scale * row[2];
    const float ew = float((double(row[3]) + 1) * scale), eh = float((double(row[4]) + 1) * scale);
    const float bw = std::max(ew - sw, 1.0f) / float(pw), bh = std::max(eh - sh, 1.0f) / float(ph);
    auto clampTo = [](float v, int extent) {
      return std::min(std::max(v, 0.0f), float(extent - 1));
    };
    for (int c = 0; c < f.c; ++c)
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
          const float hs = clampTo(sh + y * bh, f.h), he = clampTo(sh + (y + 1) * bh, f.h);
          const float ws = clampTo(x * bw + sw, f.w), we = clampTo(sw + (x + 1) * bw, f.w);
          double m = -DBL_MAX;
          bool taken = false;
          for (int iy = 1; iy <= S; ++iy)
            for (int ix = 1; ix <= S; ++ix) {
              const float sy = hs + iy * (bh / float(S + 1)), sx = ws + ix * (bw / float(S + 1));
              if (hs >= he || ws >= we || !(sy < he) || !(sx < we)) continue;
              taken = true;
              m = std::max(m, bilinearAt(f, b, c, sx, sy));
            }
          out.push_back(taken ? float(m) : 0.0f);
        }
  }
  return out;
}

// Per region (enlarged about its centre by roiScale, optionally halved): the maximum over
// whole-cell bins, with the inner rectangle of relative size maskScale read as 0.
inline std::vector<float> referenceRoiMaskPooling(const FeatureMap& f, const RegionRows& rows,
                                                  int pw, int ph, float scale, int half,
                                                  float roiScale, float maskScale) {
  std::vector<float> out;
  for (int r = 0; r < rows.count; ++r) {
    const float* row = &rows.data[size_t(r) * rows.values];
    const int b = int(row[0]);
    const float x1 = row[1], y1 = row[2], x2 = row[3], y2 = row[4];
    const float h = std::max(y2 - y1 + 1, 1.0f), w = std::max(x2 - x1 + 1, 1.0f);
    const float cy = (y1 + y2) * 0.5f, cx = (x1 + x2) * 0.5f;
    float xs = cx - w * roiScale * 0.5f, xe = cx + w * roiScale * 0.5f;
    float ys = cy - h * roiScale * 0.5f, ye = cy + h * roiScale * 0.5f;
    if (half == 1) xe = cx;
    if (half == 2) xs = cx;
    if (half == 3) ye = cy;
    if (half == 4) ys = cy;
    const long rsw = std::lround(xs * scale), rew = std::lround(xe * scale);
    const long rsh = std::lround(ys * scale), reh = std::lround(ye * scale);
    const long msw = std::lround((cx - w * maskScale * 0.5f) * scale);
    const long mew = std::lround((cx + w * maskScale * 0.5f) * scale);
    const long msh = std::lround((cy - h * maskScale * 0.5f) * scale);
    const long meh = std::lround((cy + h * maskScale * 0.5f) * scale);
    const float binW = float(std::max(rew - rsw + 1, 1L)) / float(pw);
    const float binH = float(std::max(reh - rsh + 1, 1L)) / float(ph);
    auto clampTo = [](long v, long hi) { return std::min(std::max(v, 0L), hi); };
    for (int c = 0; c < f.c; ++c)
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
          const long hs = clampTo(long(std::floor(y * binH)) + rsh, f.h);
          const long he = clampTo(long(std::ceil((y + 1) * binH)) + rsh, f.h);
          const long ws = clampTo(long(std::floor(x * binW)) + rsw, f.w);
          const long we = clampTo(long(std::ceil((x + 1) * binW)) + rsw, f.w);
          if (he <= hs || we <= ws) {
            out.push_back(0.0f);
            continue;
          }
          float m = -FLT_MAX;
          for (long yy = hs; yy < he; ++yy)
            for (long xx = ws; xx < we; ++xx) {
              const bool inMask = maskScale > 0 && yy >= msh && yy <= meh && xx >= msw && xx <= mew;
              m = std::max(m, inMask ? 0.0f : f.at(b, c, int(yy), int(xx)));
            }
          out.push_back(m);
        }
  }
  return out;
}

}  // namespace nrx_test

#endif
