// Area-averaging resize: integer-factor cells, fractional cells from coverage tables, and a
// two-tap interpolation with cell-aligned coordinates when a side grows.
#include "ImageResize.h"

#include "ResizeCommon.h"

#include <ov/checked.h>
#include <ov/neon.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// kAreaLanes: whether the 8-bit area sums run four elements a step.
#include "ImageResize_simd.h"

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
    // f1 and f2 are non-negative and below ssize + s: truncation gives the floor, and one
    // more where it fell short gives the ceiling.
    const float g1 = static_cast<float>(f1), g2 = static_cast<float>(f2);
    int s1 = static_cast<int>(g1);
    s1 += static_cast<float>(s1) < g1 ? 1 : 0;
    int s2 = static_cast<int>(g2);
    s2 = std::min(s2, ssize - 1);
    s1 = std::min(s1, s2);
    if (s1 - f1 > 0.001) {
      IMGFW_ASSERT(k < ssize * 2, "k < ssize*2");
      tab[k++] = {d * cn, (s1 - 1) * cn, static_cast<float>((s1 - f1) / cellWidth)};
    }
    const float whole = static_cast<float>(1.0 / cellWidth);
    for (int sx = s1; sx < s2; ++sx) {
      IMGFW_ASSERT(k < ssize * 2, "k < ssize*2");
      tab[k++] = {d * cn, sx * cn, whole};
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
void integerFactor(T* dst, int dw, int dh, const T* src, int sw, int sh, int cn, int isx, int isy) {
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

// The horizontal sums of the general path regrouped by destination element, four elements
// (vector lanes) to a block: step t of a lane is the t-th table entry of its column, in table
// order, so each element adds the same products in the same order; steps past a column's
// entries (up to an even count) weigh 0, which leaves a sum of non-negative products as it is.
// A block whose samples all lie within 32 bytes of the row gets table-lookup positions into
// that window.
struct LaneSteps {
  int steps = 0;  // the most entries of any column, rounded up to even
  int blocks = 0;
  int lead = 0;                  // leading blocks that all have a window
  float* alpha = nullptr;        // [block][step][lane]
  float* buf = nullptr;          // [block][lane] sums of one source row
  float* sum = nullptr;          // [block][lane] running sums of a destination row
  int32_t* idx = nullptr;        // [block][step][lane] sample index in the row
  int32_t* base = nullptr;       // [block] window start, -1: none
  uint8_t* pos = nullptr;        // [block][step][lane] window positions
  std::unique_ptr<float[]> mem;  // all of the above in one block
};

void buildLaneSteps(LaneSteps& ls, const AreaEntry* xtab, int xtab_size, int dw, int cn,
                    size_t srow) {
  // Each column's entries follow each other in the table.
  std::vector<int> runs(2 * static_cast<size_t>(dw));
  int* start = runs.data();
  int* count = start + dw;
  for (int d = 0, k = 0; d < dw; ++d) {
    start[d] = k;
    while (k < xtab_size && xtab[k].di == d * cn) ++k;
    count[d] = k - start[d];
    ls.steps = count[d] > ls.steps ? count[d] : ls.steps;
  }
  ls.steps += ls.steps & 1;
  const int m = ls.steps;
  const size_t n = static_cast<size_t>(dw) * cn;
  ls.blocks = static_cast<int>((n + 3) / 4);
  // Floats then 32-bit integers then bytes, each part a whole number of floats; a block that
  // would not fit the address space fails like an allocation.
  ov::CheckedSize words(ls.blocks);
  words.mul(m).mul(4).mul(9).add(static_cast<int64_t>(ls.blocks) * 9).add(4);
  if (!words.ok() || static_cast<uint64_t>(words.value()) > SIZE_MAX / (2 * sizeof(float)))
    throw std::bad_alloc();
  const size_t steps4 = static_cast<size_t>(ls.blocks) * m * 4,
               rows4 = static_cast<size_t>(ls.blocks) * 4;
  ls.mem.reset(new float[2 * steps4 + 2 * rows4 + static_cast<size_t>(ls.blocks) + steps4 / 4 + 1]);
  ls.alpha = ls.mem.get();
  ls.buf = ls.alpha + steps4;
  ls.sum = ls.buf + rows4;
  ls.idx = reinterpret_cast<int32_t*>(ls.sum + rows4);
  ls.base = ls.idx + steps4;
  ls.pos = reinterpret_cast<uint8_t*>(ls.base + ls.blocks);
  std::fill(ls.alpha, ls.alpha + steps4, 0.0f);
  std::fill(ls.idx, ls.idx + steps4, 0);
  std::fill(ls.base, ls.base + ls.blocks, -1);
  int d = 0, c = 0;  // column and channel of lane 0 of the next block
  for (int g = 0; g < ls.blocks; ++g) {
    int32_t* ix = &ls.idx[static_cast<size_t>(g) * m * 4];
    float* al = &ls.alpha[static_cast<size_t>(g) * m * 4];
    int64_t lo = INT64_MAX, hi = -1;
    int have[4] = {0, 0, 0, 0};
    for (int l = 0; l < 4; ++l, ++c) {
      if (c == cn) {
        c = 0;
        ++d;
      }
      const size_t e = static_cast<size_t>(g) * 4 + l;
      if (e >= n) continue;
      have[l] = count[d];
      for (int t = 0; t < count[d]; ++t) {
        const AreaEntry& x = xtab[start[d] + t];
        ix[t * 4 + l] = x.si + c;
        al[t * 4 + l] = x.alpha;
        lo = ix[t * 4 + l] < lo ? ix[t * 4 + l] : lo;
        hi = ix[t * 4 + l] > hi ? ix[t * 4 + l] : hi;
      }
    }
    if (hi < 0) continue;  // lanes without samples: all weights 0 at index 0
    // Steps without an entry read the block's first sample (weight 0).
    for (int l = 0; l < 4; ++l)
      for (int t = have[l]; t < m; ++t) ix[t * 4 + l] = static_cast<int32_t>(lo);
    const int64_t b = lo < static_cast<int64_t>(srow) - 32 ? lo : static_cast<int64_t>(srow) - 32;
    if (b < 0 || hi - b > 31) continue;
    ls.base[g] = static_cast<int32_t>(b);
    uint8_t* ps = &ls.pos[static_cast<size_t>(g) * m * 4];
    for (int t = 0; t < 4 * m; ++t) {
      const int o = static_cast<int>(ix[t] - b);
      ps[t] = static_cast<uint8_t>((o & 3) * 8 + (o >> 2));  // vld4 layout
    }
  }
  while (ls.lead < ls.blocks && ls.base[ls.lead] >= 0) ++ls.lead;
}

// The sums of one block from its window, two steps per lookup.
inline float32x4_t windowSum(const uint8_t* S, const LaneSteps& ls, int g) {
  const int m = ls.steps;
  const uint8x8x4_t win = vld4_u8(S + ls.base[g]);
  const uint8_t* ps = &ls.pos[static_cast<size_t>(g) * m * 4];
  const float* al = &ls.alpha[static_cast<size_t>(g) * m * 4];
  float32x4_t acc = vdupq_n_f32(0.0f);
  for (int t = 0; t < m; t += 2) {
    const uint16x8_t v = vmovl_u8(vtbl4_u8(win, vld1_u8(ps + 4 * t)));
    acc =
        vaddq_f32(acc, vmulq_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(v))), vld1q_f32(al + 4 * t)));
    acc = vaddq_f32(
        acc, vmulq_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(v))), vld1q_f32(al + 4 * t + 4)));
  }
  return acc;
}

// The running sums of one block: beta * buf for a destination row's first source row
// (kFirst), sum + beta * buf for the others.
template <bool kFirst>
inline void addRowSums(float* sum, float32x4_t buf, float32x4_t beta) {
  const float32x4_t p = vmulq_f32(beta, buf);
  vst1q_f32(sum, kFirst ? p : vaddq_f32(vld1q_f32(sum), p));
}

// The leading blocks with windows: ARMv7 assembly where OV_AARCH32_ASM is 1, else a twin that
// leaves them to the intrinsic loop of laneSums.
#if OV_AARCH32_ASM
}  // namespace
}  // namespace imgbase
#include "AreaResize_aarch32.h"
namespace imgbase {
namespace {
#else
template <bool kFirst>
inline int laneSumsLead(const uint8_t*, const LaneSteps&, float*, float*, float32x4_t) {
  return 0;
}
#endif

// buf[e] for the elements of one 8-bit source row S, four at a time, and the running sums
// updated with beta.
template <bool kFirst>
void laneSums(const uint8_t* S, const LaneSteps& ls, float* buf, float* sum, float beta) {
  const int m = ls.steps;
  const float32x4_t vbeta = vdupq_n_f32(beta);
  int g = laneSumsLead<kFirst>(S, ls, buf, sum, vbeta);
  // The same through intrinsics, and blocks without a window element by element.
  for (; g < ls.blocks; ++g) {
    if (ls.base[g] >= 0) {
      const float32x4_t v = windowSum(S, ls, g);
      vst1q_f32(buf + 4 * g, v);
      addRowSums<kFirst>(sum + 4 * g, v, vbeta);
      continue;
    }
    const int32_t* ix = &ls.idx[static_cast<size_t>(g) * m * 4];
    const float* al = &ls.alpha[static_cast<size_t>(g) * m * 4];
    for (int l = 0; l < 4; ++l) {
      float e = 0.0f;
      for (int t = 0; t < m; ++t) e += static_cast<float>(S[ix[t * 4 + l]]) * al[t * 4 + l];
      buf[4 * g + l] = e;
    }
    addRowSums<kFirst>(sum + 4 * g, vld1q_f32(buf + 4 * g), vbeta);
  }
}

// 8-bit destination row from the running sums: trunc(sum + 0.5) clamped to 0..255 (the
// saturating conversion and narrows clamp; the sums are never NaN).
void writeRow8u(uint8_t* D, const float* sum, size_t n) {
  size_t i = 0;
  const float32x4_t half = vdupq_n_f32(0.5f);
  for (; i + 8 <= n; i += 8) {
    const uint32x4_t a = vcvtq_u32_f32(vaddq_f32(vld1q_f32(sum + i), half));
    const uint32x4_t b = vcvtq_u32_f32(vaddq_f32(vld1q_f32(sum + i + 4), half));
    vst1_u8(D + i, vqmovn_u16(vcombine_u16(vqmovn_u32(a), vqmovn_u32(b))));
  }
  for (; i < n; ++i) D[i] = saturateRound(sum[i]);
}

// The general path of 8-bit images: the same products and sums as generalArea, in vectors
// (unused where kAreaLanes is false).
[[maybe_unused]] void generalArea8u(uint8_t* dst, int dw, const uint8_t* src, int sw, int cn,
                                    const AreaEntry* xtab, int xtab_size, const AreaEntry* ytab,
                                    int ytab_start, int ytab_size) {
  const size_t n = static_cast<size_t>(dw) * cn;
  const size_t srow = static_cast<size_t>(sw) * cn;
  LaneSteps ls;
  buildLaneSteps(ls, xtab, xtab_size, dw, cn, srow);
  const size_t padded = static_cast<size_t>(ls.blocks) * 4;
  float* buf = ls.buf;
  float* sum = ls.sum;
  std::fill(sum, sum + padded, 0.0f);
  int prev_dy = ytab_size > 0 ? ytab[0].di : 0;
  for (int j = ytab_start; j < ytab_size; ++j) {
    const int ry = ytab[j].di;
    const float beta = ytab[j].alpha;
    const bool first = j == ytab_start || ry != prev_dy;
    if (ry != prev_dy) {
      writeRow8u(dst + static_cast<size_t>(prev_dy) * n, sum, n);
      prev_dy = ry;
    }
    const uint8_t* S = src + static_cast<size_t>(ytab[j].si) * srow;
    if (j == ytab_start || ytab[j].si != ytab[j - 1].si) {
      if (first)
        laneSums<true>(S, ls, buf, sum, beta);
      else
        laneSums<false>(S, ls, buf, sum, beta);
      continue;
    }
    // A source row shared by two destination rows keeps its sums for the second one.
    const float32x4_t vbeta = vdupq_n_f32(beta);
    for (size_t i = 0; i < padded; i += 4) {
      if (first)
        addRowSums<true>(&sum[i], vld1q_f32(&buf[i]), vbeta);
      else
        addRowSums<false>(&sum[i], vld1q_f32(&buf[i]), vbeta);
    }
  }
  writeRow8u(dst + static_cast<size_t>(prev_dy) * n, sum, n);
}

template <typename T>
void generalArea(T* dst, int dw, int dh, const T* src, int sw, int sh, int cn, float scale_x,
                 float scale_y) {
  std::unique_ptr<AreaEntry[]> tabs(new AreaEntry[static_cast<size_t>(sw + sh) * 2]);
  AreaEntry* xtab = tabs.get();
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
  if constexpr (sizeof(T) == 1 && detail::kAreaLanes) {
    generalArea8u(dst, dw, src, sw, cn, xtab, xtab_size, ytab, rowstart[0], ytab_size);
    return;
  }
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
    // A source row shared by two destination rows keeps its sums for the second one.
    if (j == rowstart[0] || ytab[j].si != ytab[j - 1].si) {
      std::fill(buf.begin(), buf.end(), 0.0f);
      for (int k = 0; k < xtab_size; ++k) {
        const int di = xtab[k].di, si = xtab[k].si;
        const float a = xtab[k].alpha;
        for (int c = 0; c < cn; ++c) buf[di + c] += static_cast<float>(S[si + c]) * a;
      }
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
