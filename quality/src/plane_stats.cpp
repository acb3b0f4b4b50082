// Byte sums and the Laplacian moments of the sharpness measure, sixteen pixels per step.
#include <ov/neon.h>
#include <quality/QualityMeasures.h>

#include <vector>

namespace ov_mobile {

namespace {

inline uint64_t horizontal(uint32x4_t v) {
  const uint64x2_t s = vpaddlq_u32(v);
  return vgetq_lane_u64(s, 0) + vgetq_lane_u64(s, 1);
}

// Mirrored index without repeating the edge: -1 reads 1, n reads n - 2.
inline int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

}  // namespace

uint64_t sumBytes(const uint8_t* p, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
  // 128 steps of 16 bytes keep the 16-bit lanes below 65536 (128 x 2 x 255).
  while (n - i >= 16) {
    uint16x8_t acc16 = vdupq_n_u16(0);
    const size_t steps = (n - i) / 16 < 128 ? (n - i) / 16 : 128;
    for (size_t k = 0; k < steps; ++k, i += 16) acc16 = vpadalq_u8(acc16, vld1q_u8(p + i));
    total += horizontal(vpaddlq_u16(acc16));
  }
  for (; i < n; ++i) total += p[i];
  return total;
}

PlaneMoments laplacianMoments(const uint8_t* plane, int width, int height, ptrdiff_t stride) {
  PlaneMoments m = {0, 0};
  if (width < 2 || height < 2) return m;
  // Three source rows, each with its mirrored neighbour on both sides: row r sits in slot
  // r % 3, and rows y - 1, y, y + 1 (mirrored) are always distinct slots.
  const size_t bordered = static_cast<size_t>(width) + 2;
  std::vector<uint8_t> ring(3 * bordered);
  int held[3] = {-1, -1, -1};
  auto rowOf = [&](int r) -> const uint8_t* {
    uint8_t* b = ring.data() + static_cast<size_t>(r % 3) * bordered;
    if (held[r % 3] != r) {
      const uint8_t* s = plane + static_cast<ptrdiff_t>(r) * stride;
      b[0] = s[1];
      for (int x = 0; x < width; ++x) b[x + 1] = s[x];
      b[width + 1] = s[width - 2];
      held[r % 3] = r;
    }
    return b;
  };

  for (int y = 0; y < height; ++y) {
    const uint8_t* up = rowOf(mirror(y - 1, height));
    const uint8_t* mid = rowOf(y);
    const uint8_t* down = rowOf(mirror(y + 1, height));
    // v = up + left - 4 centre + right + down lies in [-1020, 1020]: 16-bit lanes, then
    // narrowed with saturation to 0..255.
    uint32x4_t sum32 = vdupq_n_u32(0), sq32 = vdupq_n_u32(0);
    int x = 0;
    int pending = 0;  // steps since the 32-bit lanes were last emptied
    for (; x + 16 <= width; x += 16) {
      const uint8x16_t u = vld1q_u8(up + x + 1), d = vld1q_u8(down + x + 1);
      const uint8x16_t l = vld1q_u8(mid + x), c = vld1q_u8(mid + x + 1), r = vld1q_u8(mid + x + 2);
      const uint16x8_t nlo = vaddq_u16(vaddl_u8(vget_low_u8(u), vget_low_u8(l)),
                                       vaddl_u8(vget_low_u8(r), vget_low_u8(d)));
      const uint16x8_t nhi = vaddq_u16(vaddl_u8(vget_high_u8(u), vget_high_u8(l)),
                                       vaddl_u8(vget_high_u8(r), vget_high_u8(d)));
      const uint16x8_t clo = vshll_n_u8(vget_low_u8(c), 2), chi = vshll_n_u8(vget_high_u8(c), 2);
      const int16x8_t vlo = vsubq_s16(vreinterpretq_s16_u16(nlo), vreinterpretq_s16_u16(clo));
      const int16x8_t vhi = vsubq_s16(vreinterpretq_s16_u16(nhi), vreinterpretq_s16_u16(chi));
      const uint8x8_t blo = vqmovun_s16(vlo), bhi = vqmovun_s16(vhi);
      sum32 = vpadalq_u16(sum32, vaddl_u8(blo, bhi));
      sq32 = vpadalq_u16(sq32, vmull_u8(blo, blo));
      sq32 = vpadalq_u16(sq32, vmull_u8(bhi, bhi));
      // Each step adds at most 2 x 2 x 65025 to a square lane: empty well before 2^32.
      if (++pending == 8192) {
        m.sum += horizontal(sum32);
        m.sumSquares += horizontal(sq32);
        sum32 = vdupq_n_u32(0);
        sq32 = vdupq_n_u32(0);
        pending = 0;
      }
    }
    m.sum += horizontal(sum32);
    m.sumSquares += horizontal(sq32);
    for (; x < width; ++x) {
      const int v = up[x + 1] + mid[x] - 4 * mid[x + 1] + mid[x + 2] + down[x + 1];
      const unsigned b = v <= 0 ? 0u : (v >= 255 ? 255u : static_cast<unsigned>(v));
      m.sum += b;
      m.sumSquares += static_cast<uint64_t>(b) * b;
    }
  }
  return m;
}

}  // namespace ov_mobile
