// Byte sums and the Laplacian moments of the sharpness measure, sixteen pixels per step.
#include <ov/neon.h>
#include <quality/QualityMeasures.h>

#include <cstring>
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
  // Blocks of 64 steps of 32 bytes on two accumulators keep the 16-bit lanes below 65536
  // (64 x 2 x 255 each).
  while (n - i >= 32) {
    uint16x8_t a = vdupq_n_u16(0), b = vdupq_n_u16(0);
    const size_t steps = (n - i) / 32 < 64 ? (n - i) / 32 : 64;
    for (size_t k = 0; k < steps; ++k, i += 32) {
      a = vpadalq_u8(a, vld1q_u8(p + i));
      b = vpadalq_u8(b, vld1q_u8(p + i + 16));
    }
    total += horizontal(vaddq_u32(vpaddlq_u16(a), vpaddlq_u16(b)));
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
      std::memcpy(b + 1, s, static_cast<size_t>(width));
      b[width + 1] = s[width - 2];
      held[r % 3] = r;
    }
    return b;
  };

  for (int y = 0; y < height; ++y) {
    const uint8_t* up = rowOf(mirror(y - 1, height));
    const uint8_t* mid = rowOf(y);
    const uint8_t* down = rowOf(mirror(y + 1, height));
    // v = up + left - 4 centre + right + down lies in [-1020, 1020]: 16-bit lanes, clamped to
    // 0..255 (the saturated byte, kept widened). Bytes widen by zipping with zero, so only
    // 128-bit operations run (SIMDe keeps them in vector registers on x86 too).
    uint32x4_t sum32 = vdupq_n_u32(0), sq32 = vdupq_n_u32(0);
    const uint8x16_t zero = vdupq_n_u8(0);
    const int16x8_t lo = vdupq_n_s16(0), hi = vdupq_n_s16(255);
    int x = 0;
    int pending = 0;  // steps since the 32-bit lanes were last emptied
    for (; x + 16 <= width; x += 16) {
      const uint8x16x2_t u = vzipq_u8(vld1q_u8(up + x + 1), zero);
      const uint8x16x2_t d = vzipq_u8(vld1q_u8(down + x + 1), zero);
      const uint8x16x2_t l = vzipq_u8(vld1q_u8(mid + x), zero);
      const uint8x16x2_t c = vzipq_u8(vld1q_u8(mid + x + 1), zero);
      const uint8x16x2_t r = vzipq_u8(vld1q_u8(mid + x + 2), zero);
      for (int k = 0; k < 2; ++k) {
        const uint16x8_t n =
            vaddq_u16(vaddq_u16(vreinterpretq_u16_u8(u.val[k]), vreinterpretq_u16_u8(l.val[k])),
                      vaddq_u16(vreinterpretq_u16_u8(r.val[k]), vreinterpretq_u16_u8(d.val[k])));
        const uint16x8_t c4 = vshlq_n_u16(vreinterpretq_u16_u8(c.val[k]), 2);
        const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(n), vreinterpretq_s16_u16(c4));
        const uint16x8_t b = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(v, lo), hi));
        sum32 = vpadalq_u16(sum32, b);
        sq32 = vpadalq_u16(sq32, vmulq_u16(b, b));  // at most 65025: fits 16 bits
      }
      // Each step adds at most 2 x 2 x 65025 to a square lane: emptied well before 2^32.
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
