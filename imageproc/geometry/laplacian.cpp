// Laplacian of one 8-bit plane: neighbours minus a multiple of the centre, borders mirrored
// without repeating the edge pixel, negative responses cut to 0.
#include <imageproc/image_kernels.h>
#include <ov/neon.h>

#include <cstddef>

namespace {

inline int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

inline uint8_t sat(int v) { return static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : v)); }

inline uint8_t pixelAt(const uint8_t* src, ptrdiff_t ss, int h, int w, int x, int y, int aperture) {
  const uint8_t* up = src + mirror(y - 1, h) * ss;
  const uint8_t* mid = src + static_cast<ptrdiff_t>(y) * ss;
  const uint8_t* down = src + mirror(y + 1, h) * ss;
  const int xl = mirror(x - 1, w), xr = mirror(x + 1, w);
  int v = up[x] + down[x] + mid[xl] + mid[xr];
  if (aperture == 1) return sat(v - 4 * mid[x]);
  v += up[xl] + up[xr] + down[xl] + down[xr];
  return sat(v - 8 * mid[x]);
}

}  // namespace

extern "C" void laplacianPlane(int32_t h, int32_t w, int32_t ss_, int32_t ds_, const uint8_t* src,
                               uint8_t* dst, int32_t aperture) {
  if (aperture != 1 && aperture != 3) return;
  if (h < 2 || w < 2) return;  // the mirrored neighbour would not exist
  const ptrdiff_t ss = ss_, ds = ds_;
  // Top and bottom rows over the full width.
  for (int x = 0; x < w; ++x) {
    dst[x] = pixelAt(src, ss, h, w, x, 0, aperture);
    dst[(h - 1) * ds + x] = pixelAt(src, ss, h, w, x, h - 1, aperture);
  }
  for (int y = 1; y + 1 < h; ++y) {
    const uint8_t* up = src + (y - 1) * ss;
    const uint8_t* mid = up + ss;
    const uint8_t* down = mid + ss;
    uint8_t* d = dst + y * ds;
    d[0] = pixelAt(src, ss, h, w, 0, y, aperture);
    d[w - 1] = pixelAt(src, ss, h, w, w - 1, y, aperture);
    int x = 1;
    // Inner pixels: sums stay within 16 bits (at most 8 x 255 - 0, at least -8 x 255).
    // Sixteen pixels per step; bytes widen by zipping with zero, results clamp to 0..255
    // and narrow by keeping the low bytes.
    const uint8x16_t zero = vdupq_n_u8(0);
    const int16x8_t top = vdupq_n_s16(255), bottom = vdupq_n_s16(0);
    for (; x + 16 <= w - 1; x += 16) {
      auto widen = [&](const uint8_t* p) { return vzipq_u8(vld1q_u8(p), zero); };
      const uint8x16x2_t u = widen(up + x), dn = widen(down + x), l = widen(mid + x - 1),
                         rr = widen(mid + x + 1), c = widen(mid + x);
      int16x8_t v[2];
      for (int k = 0; k < 2; ++k) {
        uint16x8_t sum =
            vaddq_u16(vaddq_u16(vreinterpretq_u16_u8(u.val[k]), vreinterpretq_u16_u8(dn.val[k])),
                      vaddq_u16(vreinterpretq_u16_u8(l.val[k]), vreinterpretq_u16_u8(rr.val[k])));
        uint16x8_t centre;
        if (aperture == 1) {
          centre = vshlq_n_u16(vreinterpretq_u16_u8(c.val[k]), 2);
        } else {
          centre = vshlq_n_u16(vreinterpretq_u16_u8(c.val[k]), 3);
          const uint8x16x2_t ul = widen(up + x - 1), ur = widen(up + x + 1),
                             dl = widen(down + x - 1), dr = widen(down + x + 1);
          sum = vaddq_u16(
              sum,
              vaddq_u16(
                  vaddq_u16(vreinterpretq_u16_u8(ul.val[k]), vreinterpretq_u16_u8(ur.val[k])),
                  vaddq_u16(vreinterpretq_u16_u8(dl.val[k]), vreinterpretq_u16_u8(dr.val[k]))));
        }
        const int16x8_t diff = vsubq_s16(vreinterpretq_s16_u16(sum), vreinterpretq_s16_u16(centre));
        v[k] = vminq_s16(vmaxq_s16(diff, bottom), top);
      }
      vst1q_u8(d + x, vuzpq_u8(vreinterpretq_u8_s16(v[0]), vreinterpretq_u8_s16(v[1])).val[0]);
    }
    for (; x < w - 1; ++x) {
      int v = up[x] + down[x] + mid[x - 1] + mid[x + 1];
      if (aperture == 1) {
        d[x] = sat(v - 4 * mid[x]);
      } else {
        v += up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1];
        d[x] = sat(v - 8 * mid[x]);
      }
    }
  }
}
