// Area resize of 8-bit images: block means for integer ratios, fraction-weighted means for
// other reductions, and two-tap interpolation with the area mapping when either side grows.
#include "resize_internal.h"
#include "work_buffer.h"

#include <imageproc/image_kernels.h>
#include <ov/checked.h>
#include <ov/neon.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

using namespace ov_imageproc;

namespace {

// Fractions are cut, not rounded, so 254.9 gives 254. The negated test also sends NaN to 0, which
// keeps the final cast inside its defined range.
inline uint8_t truncByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// The cast truncates toward zero, so a negative non-integer lands one too high and is stepped
// down: -0.25 casts to 0 and returns -1, while 2.5 casts to 2 and stays. The value must fit an
// int.
inline int floorToInt(double f) {
  const int i = static_cast<int>(f);
  return i - (static_cast<double>(i) > f ? 1 : 0);
}

// Area mapping of one axis for the enlarging path.
inline void areaMap(int d, double scale, double inv, int* s, float* frac) {
  // Here scale is destination over source and inv its reciprocal. Going from 2 to 3 pixels (scale
  // 1.5), d = 0, 1, 2 give sx = 0, 0, 1 and raw f = -0.5, 0.5, 0, so the outputs are the first
  // pixel, an even mix and the second pixel. A whole-number enlargement never gets a positive f
  // and simply repeats pixels.
  const int sx = floorToInt(d * inv);
  const float f = static_cast<float>((d + 1) - scale * (sx + 1));
  *s = sx;
  *frac = f <= 0.0f ? 0.0f : f - std::floor(f);
}

// Builds the same kind of offset and weight tables as the bilinear resize, but with areaMap
// positions, and hands them to resizeWithTables. It also serves the mixed case where one side
// grows and the other shrinks.
template <int CN>
void areaUpscale(uint8_t* dst, int dw, int dh, int ds, const uint8_t* src, int sw, int sh, int ss) {
  // The call acts as a size check: dimensions whose tables and work rows would overflow 32 bits
  // leave dst untouched. The allocation below computes its own size.
  int64_t bytes = 0;
  if (!bilinearWorkspace(dw, dh, CN, &bytes)) return;
  const size_t n = static_cast<size_t>(dw) * CN;
  // One block holds all four tables, the int32 offsets ahead of the int16 weights so that each
  // starts aligned. A sample needs 4 bytes of offset and 4 of weights, which fits the 12 reserved
  // per entry.
  uint8_t* block = static_cast<uint8_t*>(workAlloc(n * 12 + static_cast<size_t>(dh) * 12));
  if (block == nullptr) return;
  int32_t* xofs = reinterpret_cast<int32_t*>(block);
  int32_t* yofs = xofs + n;
  int16_t* xw = reinterpret_cast<int16_t*>(yofs + dh);
  int16_t* yw = xw + 2 * n;
  // First destination column that has no right-hand source neighbour, or dw if there is none.
  // resizeWithTables reads the second tap, CN bytes after the first, just for columns before it.
  int32_t start = dw;
  {
    const double scale = static_cast<double>(dw) / sw, inv = 1.0 / scale;
    for (int dx = 0; dx < dw; ++dx) {
      int sx;
      float fx;
      areaMap(dx, scale, inv, &sx, &fx);
      if (sx < 0) {
        sx = 0;
        fx = 0.0f;
      }
      // sx never decreases with dx, so every column from start on is an edge column too. With 2 to
      // 3 pixels, dx = 2 gives sx = 1 and start becomes 2; a one-pixel source gives start = 0.
      if (sx + 1 >= sw) {
        if (dx < start) start = dx;
        sx = sw - 1;
        fx = 0.0f;
      }
      // Weights are in units of 1/2048, so fx = 0.5 stores 1024 and 1024.
      const int16_t w0 = quantiseWeight(1.0f - fx), w1 = quantiseWeight(fx);
      for (int c = 0; c < CN; ++c) {
        // Offsets count samples, not pixels: with CN = 3, dx = 4 and sx = 2, channel 1 stores 7 at
        // index 13.
        xofs[dx * CN + c] = sx * CN + c;
        xw[2 * (dx * CN + c)] = w0;
        xw[2 * (dx * CN + c) + 1] = w1;
      }
    }
  }
  {
    const double scale = static_cast<double>(dh) / sh, inv = 1.0 / scale;
    for (int dy = 0; dy < dh; ++dy) {
      int sy;
      float fy;
      areaMap(dy, scale, inv, &sy, &fy);
      // Unlike the columns, rows are stored unclamped. resizeWithTables clamps both sy and sy + 1
      // to the image, so the last row is read twice at the bottom edge.
      yofs[dy] = sy;
      yw[2 * dy] = quantiseWeight(1.0f - fy);
      yw[2 * dy + 1] = quantiseWeight(fy);
    }
  }
  resizeWithTables(src, dst, xofs, xw, yofs, yw, start, sw, sh, ss, dw, dh, ds, CN);
  std::free(block);
}

// Integer ratio: block sums are whole numbers, exact in single precision up to 2^24, so the
// sum can be formed in integers in any order and then scaled by the float reciprocal.
template <int CN>
void areaInteger(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds, uint8_t* dst) {
  // Both divisions are exact because areaDownscale sends other ratios to areaFractional.
  const int ix = sw / dw, iy = sh / dh;
  const int64_t area = static_cast<int64_t>(ix) * iy;
  const float inv = 1.0f / static_cast<float>(area);
  const int n = sw * CN;
  const int m = dw * CN;
  // The largest block on the integer path has 65793 pixels, as 65793 * 255 = 2^24 - 1. A 256x256
  // block still qualifies, a 257x257 block does not. The bound also keeps the uint32 sums below
  // from overflowing.
  if (area * 255 >= (int64_t(1) << 24)) {
    // Sums that float cannot hold exactly: add in row-major order as floats.
    for (int dy = 0; dy < dh; ++dy) {
      uint8_t* d = dst + static_cast<ptrdiff_t>(dy) * ds;
      for (int dx = 0; dx < dw; ++dx) {
        for (int c = 0; c < CN; ++c) {
          float sum = 0.0f;
          for (int y = 0; y < iy; ++y) {
            const uint8_t* s = src + static_cast<ptrdiff_t>(dy * iy + y) * ss +
                               static_cast<ptrdiff_t>(dx) * ix * CN + c;
            for (int x = 0; x < ix; ++x) sum += static_cast<float>(s[x * CN]);
          }
          d[dx * CN + c] = truncByte(sum * inv);
        }
      }
    }
    return;
  }
  if (ix == 2 && iy == 2 && (CN == 1 || CN == 2)) {
    // 2x2 blocks: the sum times 0.25 is exact, so the truncated mean is the sum shifted by 2.
    for (int dy = 0; dy < dh; ++dy) {
      const uint8_t* r0 = src + static_cast<ptrdiff_t>(2 * dy) * ss;
      const uint8_t* r1 = r0 + ss;
      uint8_t* d = dst + static_cast<ptrdiff_t>(dy) * ds;
      // truncatedHalfPlane returns how many outputs it wrote, and the loops below carry on from
      // there.
      int i = CN == 1 ? truncatedHalfPlane(r0, r1, d, m) : 0;
      for (; i + 16 <= m; i += 16) {
        uint8x16_t out;
        if (CN == 1) {
          // Pairwise widening adds horizontal neighbours within a row, then the two rows are
          // added. A block sum is at most 4 * 255 = 1020, well inside 16 bits.
          const uint16x8_t lo =
              vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * i)), vpaddlq_u8(vld1q_u8(r1 + 2 * i)));
          const uint16x8_t hi = vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * i + 16)),
                                          vpaddlq_u8(vld1q_u8(r1 + 2 * i + 16)));
          out = lowBytes(vshrq_n_u16(lo, 2), vshrq_n_u16(hi, 2));
        } else {
          uint16x8_t u, v;
          pairBlockSums(r0 + 2 * i, r1 + 2 * i, &u, &v);
          out = interleavePairs(vshrq_n_u16(u, 2), vshrq_n_u16(v, 2));
        }
        vst1q_u8(d + i, out);
      }
      for (; i < m; ++i) {
        // Maps an output sample to the top-left sample of its block in the same channel. With CN =
        // 2, i = 5 is pixel 2, channel 1, so p = 2 * 2 * 2 + 1 = 9 and its right neighbour is at
        // 11.
        const int p = (i / CN) * 2 * CN + i % CN;
        d[i] = static_cast<uint8_t>((r0[p] + r0[p + CN] + r1[p] + r1[p + CN]) >> 2);
      }
    }
    return;
  }
  // One allocation holds n column sums followed by m block totals, so freeing col releases both.
  uint32_t* col = static_cast<uint32_t*>(workAlloc(sizeof(uint32_t) * (n + m)));
  if (col == nullptr) return;
  uint32_t* tot = col + n;
  const float32x4_t vinv = vdupq_n_f32(inv);
  for (int dy = 0; dy < dh; ++dy) {
    // Column sums over the iy rows of the block row.
    std::memset(col, 0, sizeof(uint32_t) * n);
    // Summing down the columns first lets each source row be read in memory order; the horizontal
    // grouping then runs once per destination row.
    for (int y = 0; y < iy; ++y) {
      const uint8_t* s = src + static_cast<ptrdiff_t>(dy * iy + y) * ss;
      int i = 0;
      for (; i + 8 <= n; i += 8) {
        const uint16x8_t w = vmovl_u8(vld1_u8(s + i));
        vst1q_u32(col + i, vaddw_u16(vld1q_u32(col + i), vget_low_u16(w)));
        vst1q_u32(col + i + 4, vaddw_u16(vld1q_u32(col + i + 4), vget_high_u16(w)));
      }
      for (; i < n; ++i) col[i] += s[i];
    }
    // Sums over ix pixels of each channel.
    if (ix == 1) {
      // With ix equal to 1 the source and destination widths match, so n equals m.
      std::memcpy(tot, col, sizeof(uint32_t) * m);
    } else if (ix == 2 && CN == 1) {
      int i = 0;
      for (; i + 4 <= m; i += 4) {
        // The load splits even and odd columns into two registers, so one addition yields four
        // horizontal pair sums.
        const uint32x4x2_t p = vld2q_u32(col + 2 * i);
        vst1q_u32(tot + i, vaddq_u32(p.val[0], p.val[1]));
      }
      for (; i < m; ++i) tot[i] = col[2 * i] + col[2 * i + 1];
    } else {
      for (int dx = 0; dx < dw; ++dx) {
        const uint32_t* s = col + dx * ix * CN;
        for (int c = 0; c < CN; ++c) {
          uint32_t t = 0;
          for (int x = 0; x < ix; ++x) t += s[x * CN + c];
          tot[dx * CN + c] = t;
        }
      }
    }
    uint8_t* d = dst + static_cast<ptrdiff_t>(dy) * ds;
    int i = 0;
    for (; i + 8 <= m; i += 8) {
      // Uses the same single-precision product and truncation as the scalar tail, so a sample's
      // value does not depend on which loop handles it.
      const float32x4_t a = vmulq_f32(vcvtq_f32_u32(vld1q_u32(tot + i)), vinv);
      const float32x4_t b = vmulq_f32(vcvtq_f32_u32(vld1q_u32(tot + i + 4)), vinv);
      // Means lie in 0..255: the conversion truncates exactly.
      const uint16x8_t h = vcombine_u16(vmovn_u32(vcvtq_u32_f32(a)), vmovn_u32(vcvtq_u32_f32(b)));
      vst1_u8(d + i, vqmovn_u16(h));
    }
    for (; i < m; ++i) d[i] = truncByte(static_cast<float>(tot[i]) * inv);
  }
  std::free(col);
}

// The column table regrouped per destination sample, k-th contribution of every sample side
// by side, so that four samples resample at once. Samples with fewer contributions are
// padded with weight 0 at their end: adding +0 to a non-negative sum leaves it unchanged, so
// each sample still sees exactly its own products in table order.
struct ColumnLanes {
  // Stays false if build declines or cannot allocate; areaFractional then walks the column table
  // directly.
  bool ok = false;
  int count = 0;     // contributions per sample after padding
  size_t lanes = 0;  // samples rounded up to 4
  // Both arrays are indexed [k * lanes + i] for contribution k of sample i. weight points into the
  // block owned by offset.
  int32_t* offset = nullptr;
  float* weight = nullptr;
  // Groups of eight samples whose offsets all lie in one 16-byte window of the row take their
  // bytes by table lookups (vtbl) instead of lane loads.
  size_t groups = 0;
  int32_t* gbase = nullptr;  // per group: window start, -1 when the offsets spread wider
  uint8_t* gidx = nullptr;   // per group and contribution: eight positions in the window
  // Frees the two owning pointers; weight and gidx lie inside those blocks. Do not copy the
  // struct, since each copy would free the same memory.
  ~ColumnLanes() {
    std::free(offset);
    std::free(gbase);
  }

  // m real samples; the padding lanes after them keep weight 0 and take any window byte.
  void buildGather(size_t m, int64_t rowBytes) {
    // Must run after build. When lanes is not a multiple of 8, the last four samples belong to no
    // group and are left to resample4.
    const size_t g = lanes / 8;
    if (!ok || g == 0 || rowBytes < 16) return;
    gbase = static_cast<int32_t*>(std::malloc(g * sizeof(int32_t) + g * count * 8));
    if (gbase == nullptr) return;
    gidx = reinterpret_cast<uint8_t*>(gbase + g);
    for (size_t q = 0; q < g; ++q) {
      int64_t lo = INT64_MAX, hi = -1;
      for (int k = 0; k < count; ++k)
        for (size_t i = 8 * q; i < 8 * q + 8 && i < m; ++i) {
          const int64_t o = offset[k * lanes + i];
          lo = o < lo ? o : lo;
          hi = o > hi ? o : hi;
        }
      // The window is pulled back near the row end so that a 16-byte load stays inside the row:
      // with 100 bytes and lo = 90 it starts at 84.
      const int64_t base = lo < rowBytes - 16 ? lo : rowBytes - 16;
      // Offsets 10 to 27 would need 18 bytes, so such a group is marked -1 and resampled by lane
      // loads.
      if (hi < 0 || base < 0 || lo < base || hi - base > 15) {
        gbase[q] = -1;
        continue;
      }
      gbase[q] = static_cast<int32_t>(base);
      for (int k = 0; k < count; ++k)
        for (size_t t = 0; t < 8; ++t) {
          const size_t i = 8 * q + t;
          // Offset 95 in a window starting at 84 gives o = 11, stored as position 8 + 5 = 13.
          const int o = i < m ? static_cast<int>(offset[k * lanes + i] - base) : 0;
          // vld2 loads the window de-interleaved: byte o sits at (o & 1) * 8 + o / 2.
          gidx[(q * count + k) * 8 + t] = static_cast<uint8_t>((o & 1) * 8 + (o >> 1));
        }
    }
    // Set last, so an early return leaves groups at 0 and resample uses lane loads throughout.
    groups = g;
  }

  void build(const AreaResizeEntry* t, int n, int dw, int cn) {
    int most = 0;
    // Finds the longest run of entries sharing a destination. This relies on the table listing
    // each destination's entries consecutively, as computeAreaResizeTable does.
    for (int k = 0, run = 0; k < n; ++k) {
      run = (k > 0 && t[k].dst_offset == t[k - 1].dst_offset) ? run + 1 : 1;
      if (run > most) most = run;
    }
    lanes = (static_cast<size_t>(dw) * cn + 3) & ~static_cast<size_t>(3);
    // Only while the regrouped table stays small next to the row itself.
    if (most == 0 || most > 64) return;
    ov::CheckedSize bytes(static_cast<int64_t>(lanes));
    if (!bytes.mul(most).mul(sizeof(int32_t) + sizeof(float)).fits_i32()) return;
    count = most;
    offset = static_cast<int32_t*>(std::malloc((sizeof(int32_t) + sizeof(float)) * lanes * count));
    if (offset == nullptr) return;
    weight = reinterpret_cast<float*>(offset + lanes * count);
    // Lanes beyond the last real sample keep these zeros: they read byte 0 of the row and
    // contribute nothing.
    for (size_t i = 0; i < lanes * count; ++i) {
      offset[i] = 0;
      weight[i] = 0.0f;
    }
    for (int k = 0, j = 0; k < n; ++k) {
      j = (k > 0 && t[k].dst_offset == t[k - 1].dst_offset) ? j + 1 : 0;
      for (int c = 0; c < cn; ++c) {
        const size_t i = static_cast<size_t>(t[k].dst_offset) + c;
        offset[j * lanes + i] = t[k].src_offset + c;
        weight[j * lanes + i] = t[k].weight;
        // Fills the later slots with the current offset too; further entries of the same sample
        // overwrite them. Padding thus reads a byte the sample already uses, which keeps it inside
        // the row and does not widen the window in buildGather.
        for (int p = j + 1; p < count; ++p) offset[p * lanes + i] = t[k].src_offset + c;
      }
    }
    ok = true;
  }

  // Four samples from lane loads.
  void resample4(const uint8_t* s, float* row, size_t i) const {
    float32x4_t acc = vdupq_n_f32(0.0f);
    for (int k = 0; k < count; ++k) {
      const int32_t* o = offset + k * lanes + i;
      uint32x4_t x = vdupq_n_u32(s[o[0]]);
      x = vsetq_lane_u32(s[o[1]], x, 1);
      x = vsetq_lane_u32(s[o[2]], x, 2);
      x = vsetq_lane_u32(s[o[3]], x, 3);
      acc = ov_vmlaq_f32(acc, vcvtq_f32_u32(x), vld1q_f32(weight + k * lanes + i));
    }
    vst1q_f32(row + i, acc);
  }

  // Writes lanes floats, up to three more than the real samples, so row must have room for the
  // count rounded up to 4.
  void resample(const uint8_t* s, float* row) const {
    size_t i = 0;
    for (size_t q = 0; q < groups; ++q, i += 8) {
      const int32_t b = gbase[q];
      if (b < 0) {
        resample4(s, row, i);
        resample4(s, row, i + 4);
        continue;
      }
      const uint8x8x2_t win = vld2_u8(s + b);
      float32x4_t lo = vdupq_n_f32(0.0f), hi = vdupq_n_f32(0.0f);
      const uint8_t* ix = gidx + q * count * 8;
      for (int k = 0; k < count; ++k) {
        // The lookup picks contribution k of all eight samples from the window loaded once above,
        // then the bytes widen to floats in two halves.
        const uint16x8_t x = vmovl_u8(vtbl2_u8(win, vld1_u8(ix + 8 * k)));
        lo = ov_vmlaq_f32(lo, vcvtq_f32_u32(vmovl_u16(vget_low_u16(x))),
                          vld1q_f32(weight + k * lanes + i));
        hi = ov_vmlaq_f32(hi, vcvtq_f32_u32(vmovl_u16(vget_high_u16(x))),
                          vld1q_f32(weight + k * lanes + i + 4));
      }
      vst1q_f32(row + i, lo);
      vst1q_f32(row + i + 4, hi);
    }
    for (; i < lanes; i += 4) resample4(s, row, i);
  }
};

template <int CN>
void areaFractional(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds,
                    uint8_t* dst) {
  // Whole source pixels add up to at most sw entries, and each destination adds at most two partly
  // covered ones. computeAreaResizeTable does no bounds check, so this capacity must hold.
  const size_t xcap = static_cast<size_t>(sw) + 2 * static_cast<size_t>(dw) + 1;
  const size_t ycap = static_cast<size_t>(sh) + 2 * static_cast<size_t>(dh) + 1;
  const size_t m = static_cast<size_t>(dw) * CN;
  // Rounded up because ColumnLanes stores whole vectors of four floats into row.
  const size_t m4 = (m + 3) & ~static_cast<size_t>(3);
  AreaResizeEntry* tab =
      static_cast<AreaResizeEntry*>(workAlloc(sizeof(AreaResizeEntry) * (xcap + ycap)));
  float* work = static_cast<float*>(workAlloc(sizeof(float) * 2 * m4));
  if (tab == nullptr || work == nullptr) {
    std::free(tab);
    std::free(work);
    return;
  }
  AreaResizeEntry* xt = tab;
  AreaResizeEntry* yt = tab + xcap;
  // Here scale is source over destination, the inverse of areaUpscale. Column offsets are
  // multiplied by CN, while the row table uses 1 and so holds plain row numbers.
  const int xn = computeAreaResizeTable(sw, dw, xt, static_cast<double>(sw) / dw, CN);
  const int yn = computeAreaResizeTable(sh, dh, yt, static_cast<double>(sh) / dh, 1);
  float* row = work;
  float* sum = work + m4;
  ColumnLanes lanes;
  lanes.build(xt, xn, dw, CN);
  lanes.buildGather(m, static_cast<int64_t>(sw) * CN);
  auto flush = [&](int dy) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(dy) * ds;
    size_t i = 0;
    // The sums are non-negative and finite: the saturating conversion and narrows give 0 at
    // or below 0, the truncation inside and 255 from 255 up, as truncByte does.
    for (; i + 8 <= m; i += 8) {
      const uint32x4_t a = vcvtq_u32_f32(vld1q_f32(sum + i));
      const uint32x4_t b = vcvtq_u32_f32(vld1q_f32(sum + i + 4));
      vst1_u8(d + i, vqmovn_u16(vcombine_u16(vqmovn_u32(a), vqmovn_u32(b))));
    }
    for (; i < m; ++i) d[i] = truncByte(sum[i]);
  };
  if (yn > 0) {
    // The first entry matches cur and therefore accumulates, which needs a zeroed sum.
    std::memset(sum, 0, sizeof(float) * m);
    int cur = yt[0].dst_offset;
    int prevSy = -1;
    for (int j = 0; j < yn; ++j) {
      const int dy = yt[j].dst_offset, sy = yt[j].src_offset;
      const float beta = yt[j].weight;
      // A source row resamples to the same floats each time: reuse it when it repeats.
      if (sy != prevSy) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(sy) * ss;
        if (lanes.ok) {
          lanes.resample(s, row);
        } else {
          std::memset(row, 0, sizeof(float) * m);
          for (int k = 0; k < xn; ++k) {
            const int di = xt[k].dst_offset, si = xt[k].src_offset;
            const float alpha = xt[k].weight;
            for (int c = 0; c < CN; ++c) row[di + c] += static_cast<float>(s[si + c]) * alpha;
          }
        }
        prevSy = sy;
      }
      size_t i = 0;
      const float32x4_t vb = vdupq_n_f32(beta);
      if (dy == cur) {
        for (; i + 4 <= m; i += 4)
          vst1q_f32(sum + i, ov_vmlaq_f32(vld1q_f32(sum + i), vld1q_f32(row + i), vb));
        for (; i < m; ++i) sum[i] += row[i] * beta;
      } else {
        // A new destination row means the previous one is complete. It must be written out before
        // sum is overwritten, not added to, by the first contribution of the new row.
        flush(cur);
        for (; i + 4 <= m; i += 4) vst1q_f32(sum + i, vmulq_f32(vld1q_f32(row + i), vb));
        for (; i < m; ++i) sum[i] = row[i] * beta;
        cur = dy;
      }
    }
    // No later entry triggers the write of the last destination row, so it happens here.
    flush(cur);
  }
  std::free(work);
  std::free(tab);
}

template <int CN>
void areaDownscale(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds,
                   uint8_t* dst) {
  if (sw % dw == 0 && sh % dh == 0)
    areaInteger<CN>(sh, sw, ss, src, dh, dw, ds, dst);
  else
    areaFractional<CN>(sh, sw, ss, src, dh, dw, ds, dst);
}

template <int CN>
void areaDriver(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds, uint8_t* dst) {
  if (sh < 1 || sw < 1 || dh < 1 || dw < 1) return;
  // Equal sizes count as a reduction with 1x1 blocks, which reproduces the source. If either side
  // grows, both axes use the two-tap path.
  if (sw >= dw && sh >= dh)
    areaDownscale<CN>(sh, sw, ss, src, dh, dw, ds, dst);
  else
    areaUpscale<CN>(dst, dw, dh, ds, src, sw, sh, ss);
}

}  // namespace

extern "C" {

// Destination d covers the source interval [a, b); each touched pixel gets its covered share as
// weight. For 5 to 2 (scale 2.5), d = 0 takes pixels 0, 1, 2 with 0.4, 0.4, 0.2 and d = 1 takes 2,
// 3, 4 with 0.2, 0.4, 0.4.
int32_t computeAreaResizeTable(int32_t src_size, int32_t dst_size, AreaResizeEntry* table,
                               double scale, int32_t cn) {
  int count = 0;
  for (int d = 0; d < dst_size; ++d) {
    const double a = d * scale;
    const double b = a + scale;
    // Shortens the interval if it runs past the source end, so the weights are still divided by
    // the width really covered.
    const double w = std::min(scale, src_size - a);
    int s1 = static_cast<int>(std::ceil(a));
    int s2 = static_cast<int>(std::floor(b));
    if (s2 > src_size - 1) s2 = src_size - 1;
    if (s1 > s2) s1 = s2;
    // The 0.001 threshold drops slivers that arise when a boundary misses a whole pixel through
    // rounding.
    if (s1 - a > 0.001) {
      table[count++] = {d * cn, (s1 - 1) * cn, static_cast<float>((s1 - a) / w)};
    }
    const double inv = 1.0 / w;
    for (int s = s1; s < s2; ++s) table[count++] = {d * cn, s * cn, static_cast<float>(inv)};
    if (b - s2 > 0.001) {
      // Limits the share to one pixel and to the covered width, since s2 may have been clamped
      // back to the last pixel and leave b - s2 too large.
      const double part = std::min(std::min(b - s2, 1.0), w);
      table[count++] = {d * cn, s2 * cn, static_cast<float>(part / w)};
    }
  }
  return count;
}

// Strides are in bytes and widths in pixels, for this and the other entry points; heights come
// before widths. A dimension below 1 leaves dst untouched.
void resizeAreaPlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                     int32_t ds, uint8_t* dst) {
  areaDriver<1>(sh, sw, ss, src, dh, dw, ds, dst);
}
void resizeAreaNvChroma(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                        int32_t dw, int32_t ds, uint8_t* dst) {
  areaDriver<2>(sh, sw, ss, src, dh, dw, ds, dst);
}
void resizeArea3Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                         int32_t dw, int32_t ds, uint8_t* dst) {
  areaDriver<3>(sh, sw, ss, src, dh, dw, ds, dst);
}
void resizeArea4Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                         int32_t dw, int32_t ds, uint8_t* dst) {
  areaDriver<4>(sh, sw, ss, src, dh, dw, ds, dst);
}

}  // extern "C"
