/*
 * Evens out local contrast of an 8-bit greyscale image in place, with contrast-limited adaptive
 * histogram equalisation. A first pass builds one clipped histogram per region and turns it, in
 * the same storage, into a table from bin to output grey. A second pass walks tiles offset by half
 * a region and blends the tables of the up to four nearest regions, so region borders don't show.
 * The first pass must be complete before the second starts, because the histograms are counted
 * from pixels that the second overwrites.
 */
#include "Clahe.h"

#include <ov/neon.h>

#include <cstddef>

#include <new>
#include <vector>

namespace imgbase {
namespace {

// Cuts bins to CL and hands the surplus back, keeping the total count when bins * CL can hold it.
// With CL 5, {9,4,1,0} has excess 4, so each bin may gain 1: {5,5,2,1} with 1 left, which the loop
// below gives to the third bin.
void clipHistogram(uint32_t* H, uint32_t bins, uint32_t CL) {
  int64_t excess = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    int64_t d = static_cast<int64_t>(H[i]) - CL;
    if (d > 0) excess += d;
  }
  const uint32_t binIncr = static_cast<uint32_t>(excess / bins);
  const uint32_t upper = CL - binIncr;
  for (uint32_t i = 0; i < bins; ++i) {
    if (H[i] > CL) {
      H[i] = CL;
    } else if (H[i] > upper) {
      excess -= H[i] - upper;
      H[i] = CL;
    } else {
      excess -= binIncr;
      H[i] += binIncr;
    }
  }
  while (excess > 0) {
    const int64_t before = excess;
    for (uint32_t start = 0; start < bins && excess > 0; ++start) {
      // Spreads the remainder evenly over the bins; the loop condition keeps excess above zero for
      // this division.
      uint32_t step = static_cast<uint32_t>(bins / excess);
      if (step < 1) step = 1;
      for (uint32_t i = start; i < bins && excess > 0; i += step) {
        if (H[i] < CL) {
          ++H[i];
          --excess;
        }
      }
    }
    if (excess == before) break;  // every bin is full: nothing more can be placed
  }
}

// Blends four tables bilinearly over a w by h tile. The weights sum to w * h, hence the final
// division, done as a shift for powers of two. A tile with zero width or height writes nothing.
void interpolateRegion(uint8_t* p, uint32_t stride, const uint32_t* LU, const uint32_t* RU,
                       const uint32_t* LB, const uint32_t* RB, uint32_t w, uint32_t h,
                       const uint8_t* lut) {
  const uint32_t N = w * h;
  const bool pow2 = (N & (N - 1)) == 0;
  uint32_t shift = 0;
  if (pow2)
    while (N > (1u << shift)) ++shift;
  for (uint32_t j = 0; j < h; ++j, p += stride - w) {
    for (uint32_t i = 0; i < w; ++i, ++p) {
      const uint8_t g = lut[*p];
      // Table entries are at most 255 and the caller caps N at 2^24, so the sum fits 32 bits.
      const uint32_t v =
          (h - j) * ((w - i) * LU[g] + i * RU[g]) + j * ((w - i) * LB[g] + i * RB[g]);
      *p = static_cast<uint8_t>(pow2 ? (v >> shift) : v / N);
    }
  }
}

void minMax(const uint8_t* img, std::size_t n, uint8_t* mn, uint8_t* mx) {
  std::size_t i = 0;
  uint8x16_t vmin = vdupq_n_u8(255), vmax = vdupq_n_u8(0);
  for (; i + 16 <= n; i += 16) {
    uint8x16_t v = vld1q_u8(img + i);
    vmin = vminq_u8(vmin, v);
    vmax = vmaxq_u8(vmax, v);
  }
  uint8_t lo[16], hi[16];
  vst1q_u8(lo, vmin);
  vst1q_u8(hi, vmax);
  uint8_t a = 255, b = 0;
  for (int k = 0; k < 16; ++k) {
    if (lo[k] < a) a = lo[k];
    if (hi[k] > b) b = hi[k];
  }
  for (; i < n; ++i) {
    if (img[i] < a) a = img[i];
    if (img[i] > b) b = img[i];
  }
  *mn = a;
  *mx = b;
}

}  // namespace

int applyClahe(ClaheParams& params, uint8_t* image, uint32_t width, uint32_t height) {
  if (image == nullptr || width == 0 || height == 0) return 0;
  const std::size_t npix = static_cast<std::size_t>(width) * height;
  uint8_t mn, mx;
  minMax(image, npix, &mn, &mx);
  if (params.clipLimit == 1.0f) return 0;
  if (params.bins == 0) params.bins = 128;
  const uint32_t rx = params.regionsX, ry = params.regionsY, bins = params.bins;
  // Grids the image cannot fill are refused: regions must be non-empty and every region row
  // must start at the image's first column.
  if (rx == 0 || ry == 0 || bins < 2 || width < rx || height < ry || width % rx != 0) return 0;
  const uint32_t XSize = width / rx, YSize = height / ry;
  const uint64_t NP64 = static_cast<uint64_t>(XSize) * YSize;
  const uint64_t maps = static_cast<uint64_t>(rx) * ry * bins;
  if (NP64 > (1u << 24) || maps > (1u << 28)) return 0;  // keeps the interpolation in 32 bits
  const uint32_t NP = static_cast<uint32_t>(NP64);
  uint32_t CL = 16384;
  if (params.clipLimit > 0.0f) {
    // The limit is a multiple of the average bin count: 2.0 with 4096 pixels and 128 bins gives
    // 64.
    const float c = (params.clipLimit * static_cast<float>(NP)) / static_cast<float>(bins);
    CL = c >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(c);
    if (CL == 0) CL = 1;
  }
  // The redistribution can only place the whole excess when the bins can hold every pixel.
  if (static_cast<uint64_t>(CL) * bins < NP) return 0;

  std::vector<uint32_t> map;
  try {
    map.assign(static_cast<std::size_t>(maps), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  uint8_t lut[256] = {0};
  // Chosen so that the highest grey stays below bins: a range of 255 with 128 bins gives size 2
  // and top bin 127.
  const uint8_t binSize = static_cast<uint8_t>(1 + (mx - mn) / bins);
  for (uint32_t g = mn; g <= mx; ++g) lut[g] = static_cast<uint8_t>((g - mn) / binSize);

  // A cumulative count of NP maps to mx. With mn 20, mx 220 and NP 400 the scale is 0.5, so a
  // count of 100 becomes 70.
  const float scale = static_cast<float>(mx - mn) / static_cast<float>(NP);
  for (uint32_t y = 0; y < ry; ++y) {
    for (uint32_t x = 0; x < rx; ++x) {
      uint32_t* H = &map[(static_cast<std::size_t>(y) * rx + x) * bins];
      const uint8_t* p =
          image + static_cast<std::size_t>(y) * YSize * width + static_cast<std::size_t>(x) * XSize;
      for (uint32_t j = 0; j < YSize; ++j, p += width)
        for (uint32_t i = 0; i < XSize; ++i) ++H[lut[p[i]]];
      clipHistogram(H, bins, CL);
      uint32_t s = 0;
      for (uint32_t i = 0; i < bins; ++i) {
        s += H[i];
        uint32_t v = static_cast<uint32_t>(static_cast<float>(mn) + scale * static_cast<float>(s));
        H[i] = v > mx ? mx : v;
      }
    }
  }

  uint8_t* rowStart = image;
  for (uint32_t by = 0; by <= ry; ++by) {
    uint8_t* p = rowStart;
    uint32_t bh, yu, yb;
    if (by == 0) {
      bh = YSize >> 1;
      yu = 0;
      yb = 0;
    } else if (by == ry) {
      // Rounds up where the first row rounded down, so odd sizes add up: 5 splits into 2 and 3.
      bh = (YSize + 1) >> 1;
      yu = ry - 1;
      yb = ry - 1;
    } else {
      bh = YSize;
      yu = by - 1;
      yb = by;
    }
    for (uint32_t bx = 0; bx <= rx; ++bx) {
      uint32_t bw, xl, xr;
      if (bx == 0) {
        bw = XSize >> 1;
        xl = 0;
        xr = 0;
      } else if (bx == rx) {
        bw = (XSize + 1) >> 1;
        xl = rx - 1;
        xr = rx - 1;
      } else {
        bw = XSize;
        xl = bx - 1;
        xr = bx;
      }
      const uint32_t* LU = &map[(static_cast<std::size_t>(yu) * rx + xl) * bins];
      const uint32_t* RU = &map[(static_cast<std::size_t>(yu) * rx + xr) * bins];
      const uint32_t* LB = &map[(static_cast<std::size_t>(yb) * rx + xl) * bins];
      const uint32_t* RB = &map[(static_cast<std::size_t>(yb) * rx + xr) * bins];
      interpolateRegion(p, width, LU, RU, LB, RB, bw, bh, lut);
      p += bw;
    }
    rowStart += static_cast<std::size_t>(bh) * width;
  }
  return 0;
}

}  // namespace imgbase
