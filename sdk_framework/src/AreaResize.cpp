// Area-averaging resize: integer-factor cells, fractional cells from coverage tables, and a
// two-tap interpolation with cell-aligned coordinates when a side grows.
#include "ImageResize.h"

#include "ResizeCommon.h"

#include <ov/neon.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace imgbase {
namespace {

struct AreaEntry {
  int32_t di;
  int32_t si;
  float alpha;
};

int computeAreaTable(int ssize, int dsize, int cn, double s, AreaEntry* tab) {
  int k = 0;
  for (int d = 0; d < dsize; ++d) {
    double f1 = d * s, f2 = f1 + s;
    double cellWidth = std::min(s, ssize - f1);
    int s1 = static_cast<int>(std::ceil(static_cast<float>(f1)));
    int s2 = static_cast<int>(std::floor(static_cast<float>(f2)));
    s2 = std::min(s2, ssize - 1);
    s1 = std::min(s1, s2);
    if (s1 - f1 > 0.001) {
      IMGFW_ASSERT(k < ssize * 2, "k < ssize*2");
      tab[k++] = {d * cn, (s1 - 1) * cn, static_cast<float>((s1 - f1) / cellWidth)};
    }
    for (int sx = s1; sx < s2; ++sx) {
      IMGFW_ASSERT(k < ssize * 2, "k < ssize*2");
      tab[k++] = {d * cn, sx * cn, static_cast<float>(1.0 / cellWidth)};
    }
    if (f2 - s2 > 0.001) {
      IMGFW_ASSERT(k < ssize * 2, "k < ssize*2");
      tab[k++] = {d * cn, s2 * cn,
                  static_cast<float>(std::min(std::min(f2 - s2, 1.0), cellWidth) / cellWidth)};
    }
  }
  return k;
}

inline uint8_t saturateRound(float v) {
  float r = v + 0.5f;
  if (!(r > 0.0f)) return 0;  // also NaN
  if (r >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(r));
}
inline void storeElem(uint8_t& d, float v) { d = saturateRound(v); }
inline void storeElem(float& d, float v) { d = v; }

// (a + b + c + d + 2) >> 2 over 2x2 cells, for 1, 3 or 4 channels; returns elements done.
int areaFast2x2(const uint8_t* S0, const uint8_t* S1, uint8_t* D, int w, int cn) {
  if (cn != 1 && cn != 3 && cn != 4) return 0;
  int i = 0;
  if (cn == 1) {
    for (; i + 8 <= w; i += 8) {
      uint16x8_t a = vpaddlq_u8(vld1q_u8(S0 + 2 * i));
      uint16x8_t b = vpaddlq_u8(vld1q_u8(S1 + 2 * i));
      vst1_u8(D + i, vrshrn_n_u16(vaddq_u16(a, b), 2));
    }
    for (; i < w; ++i)
      D[i] = static_cast<uint8_t>((S0[2 * i] + S0[2 * i + 1] + S1[2 * i] + S1[2 * i + 1] + 2) >> 2);
    return w;
  }
  if (cn == 4) IMGFW_ASSERT(cn == 4, "cn == 4");
  for (; i < w; ++i) {
    int p = i / cn, c = i - p * cn;
    int a = 2 * p * cn + c, b = (2 * p + 1) * cn + c;
    D[i] = static_cast<uint8_t>((S0[a] + S0[b] + S1[a] + S1[b] + 2) >> 2);
  }
  return w;
}

template <typename T>
void integerFactor(T* dst, int dw, int dh, const T* src, int sw, int sh, int cn, int isx,
                   int isy) {
  const int area = isx * isy;
  const size_t srow = static_cast<size_t>(sw) * cn;
  const int n = dw * cn;
  std::vector<int> aofs(static_cast<size_t>(area)), xofs(static_cast<size_t>(n));
  for (int sy = 0, k = 0; sy < isy; ++sy)
    for (int sx = 0; sx < isx; ++sx) aofs[k++] = static_cast<int>(sy * srow) + sx * cn;
  for (int dx = 0; dx < dw; ++dx)
    for (int k = 0; k < cn; ++k) xofs[dx * cn + k] = dx * isx * cn + k;
  const int dwidth1 = (sw / isx) * cn;
  const float scale = 1.0f / static_cast<float>(area);
  for (int dy = 0; dy < dh; ++dy) {
    T* D = dst + static_cast<size_t>(dy) * n;
    const int sy0 = dy * isy;
    if (sy0 >= sh) {
      for (int i = 0; i < n; ++i) D[i] = 0;
      continue;
    }
    const int w = (sy0 + isy <= sh) ? (dwidth1 < n ? dwidth1 : n) : 0;
    const T* S = src + static_cast<size_t>(sy0) * srow;
    int i = 0;
    if constexpr (sizeof(T) == 1) {
      if (isx == 2 && isy == 2 && w > 0) i = areaFast2x2(S, S + srow, D, w, cn);
    }
    for (; i < w; ++i) {
      float sum = 0.0f;
      const T* p = S + xofs[i];
      for (int k = 0; k < area; ++k) sum += static_cast<float>(p[aofs[k]]);
      if constexpr (sizeof(T) == 1) {
        float v = 0.5f + sum * scale;
        int r = static_cast<int>(v);  // v in [0.5, 255.5]
        D[i] = static_cast<T>(r > 255 ? 255 : r);
      } else {
        D[i] = sum * scale;
      }
    }
    for (; i < n; ++i) {
      const int sx0 = xofs[i];
      float sum = 0.0f;
      int count = 0;
      for (int sy = 0; sy < isy && sy0 + sy < sh; ++sy) {
        const T* row = src + static_cast<size_t>(sy0 + sy) * srow;
        for (int sx = 0; sx < isx * cn && sx0 + sx < sw * cn; sx += cn) {
          sum += static_cast<float>(row[sx0 + sx]);
          ++count;
        }
      }
      if (count == 0) {
        D[i] = 0;
      } else if constexpr (sizeof(T) == 1) {
        D[i] = saturateRound(sum / static_cast<float>(count));
      } else {
        D[i] = sum / static_cast<float>(count);
      }
    }
  }
}

template <typename T>
void generalArea(T* dst, int dw, int dh, const T* src, int sw, int sh, int cn, float scale_x,
                 float scale_y) {
  std::vector<AreaEntry> tabs(static_cast<size_t>(sw + sh) * 2);
  AreaEntry* xtab = tabs.data();
  AreaEntry* ytab = xtab + static_cast<size_t>(sw) * 2;
  const int xtab_size = computeAreaTable(sw, dw, cn, scale_x, xtab);
  const int ytab_size = computeAreaTable(sh, dh, 1, scale_y, ytab);
  std::vector<int> rowstart(static_cast<size_t>(dh) + 1);
  int dy = 0;
  for (int k = 0; k < ytab_size; ++k) {
    if (k == 0 || ytab[k].di != ytab[k - 1].di) {
      IMGFW_ASSERT(ytab[k].di == dy, "ytab[k].di == dy");
      rowstart[dy++] = k;
    }
  }
  rowstart[dy] = ytab_size;
  const size_t n = static_cast<size_t>(dw) * cn;
  const size_t srow = static_cast<size_t>(sw) * cn;
  std::vector<float> buf(n), sum(n, 0.0f);
  auto writeRow = [&](int row) {
    T* D = dst + static_cast<size_t>(row) * n;
    for (size_t i = 0; i < n; ++i) storeElem(D[i], sum[i]);
  };
  int prev_dy = ytab_size > 0 ? ytab[0].di : 0;
  for (int j = rowstart[0]; j < ytab_size; ++j) {
    const int ry = ytab[j].di;
    const float beta = ytab[j].alpha;
    const T* S = src + static_cast<size_t>(ytab[j].si) * srow;
    std::fill(buf.begin(), buf.end(), 0.0f);
    for (int k = 0; k < xtab_size; ++k) {
      const int di = xtab[k].di, si = xtab[k].si;
      const float a = xtab[k].alpha;
      for (int c = 0; c < cn; ++c) buf[di + c] += static_cast<float>(S[si + c]) * a;
    }
    if (ry != prev_dy) {
      writeRow(prev_dy);
      for (size_t i = 0; i < n; ++i) sum[i] = beta * buf[i];
      prev_dy = ry;
    } else {
      for (size_t i = 0; i < n; ++i) sum[i] += beta * buf[i];
    }
  }
  writeRow(prev_dy);
}

template <typename T>
void areaResize(T* dst, int dw, int dh, const T* src, int sw, int sh, int cn) {
  if (dst == nullptr || src == nullptr || !detail::resizeSizesOk(dw, dh, sw, sh, cn)) return;
  try {
    const float scale_x = 1.0f / (static_cast<float>(dw) / static_cast<float>(sw));
    const float scale_y = 1.0f / (static_cast<float>(dh) / static_cast<float>(sh));
    if (scale_x < 1.0f || scale_y < 1.0f) {
      using detail::AxisRule;
      if constexpr (sizeof(T) == 1)
        detail::rowLoop8u(dst, dw, dh, src, sw, sh, cn, AxisRule::kAreaUp, AxisRule::kAreaUp);
      else
        detail::rowLoop32f(dst, dw, dh, src, sw, sh, cn, AxisRule::kAreaUp, AxisRule::kBilinear);
      return;
    }
    const int isx = static_cast<int>(std::nearbyint(scale_x));
    const int isy = static_cast<int>(std::nearbyint(scale_y));
    if (std::fabs(scale_x - isx) < 2.220446e-16 && std::fabs(scale_y - isy) < 2.220446e-16) {
      integerFactor(dst, dw, dh, src, sw, sh, cn, isx, isy);
    } else {
      generalArea(dst, dw, dh, src, sw, sh, cn, scale_x, scale_y);
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void resizeArea8uC1(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh) {
  areaResize(dst, dw, dh, src, sw, sh, 1);
}
void resizeArea8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn) {
  areaResize(dst, dw, dh, src, sw, sh, cn);
}
void resizeArea32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn) {
  areaResize(dst, dw, dh, src, sw, sh, cn);
}

void resizeAreaGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst) {
  resizeArea8uC1(dst.Data(), dst.Width(), dst.Height(), src.Data(), src.Width(), src.Height());
}

void resizeAreaBGR888(const CImageRef<Pixel_BGR_888>& src, CImageRef<Pixel_BGR_888>& dst) {
  resizeArea8u(reinterpret_cast<uint8_t*>(dst.Data()), dst.Width(), dst.Height(),
               reinterpret_cast<const uint8_t*>(src.Data()), src.Width(), src.Height(), 3);
}

}  // namespace imgbase
