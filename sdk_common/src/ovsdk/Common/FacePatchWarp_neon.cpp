// Four-pixel steps of the face-patch warp in NEON (the source that ships). The coordinates, the
// cell test and the interpolation run four lanes wide; NEON has no gather, so the 2x2
// neighbourhoods are read lane by lane.
#include <ov/neon.h>

#include <cstring>

#include "FacePatchWarp_simd.h"

namespace ovsdk {
namespace warp_detail {

void warpRowGroups4(const WarpParams& p, int y, int x0, int groups, uint8_t* out) {
  const float* m = p.m;
  const float fy = static_cast<float>(y);
  const float32x4_t m0 = vdupq_n_f32(m[0]), m3 = vdupq_n_f32(m[3]), m6 = vdupq_n_f32(m[6]);
  const float32x4_t m2 = vdupq_n_f32(m[2]), m5 = vdupq_n_f32(m[5]), m8 = vdupq_n_f32(m[8]);
  const float32x4_t ry = vdupq_n_f32(m[1] * fy), vy = vdupq_n_f32(m[4] * fy);
  const float32x4_t qy = vdupq_n_f32(m[7] * fy);
  const float32x4_t zero = vdupq_n_f32(0.0f), one = vdupq_n_f32(1.0f);
  const int32x4_t xbits = vreinterpretq_s32_f32(vdupq_n_f32(p.xlimit));
  const int32x4_t ybits = vreinterpretq_s32_f32(vdupq_n_f32(p.ylimit));
  const int32x4_t izero = vdupq_n_s32(0);
  const int32x4_t wlast = vdupq_n_s32(p.width - 1), hlast = vdupq_n_s32(p.height - 1);
  const float lane[4] = {0.0f, 1.0f, 2.0f, 3.0f};
  const float32x4_t step = vld1q_f32(lane);
  const uint8x8_t border = vdup_n_u8(p.border);
  const uint8_t* const src = p.src;  // locals: the byte stores below may alias anything
  const ptrdiff_t stride = p.stride;

  for (int g = 0; g < groups; ++g) {
    const int x = x0 + 4 * g;
    const float32x4_t X = vaddq_f32(vdupq_n_f32(static_cast<float>(x)), step);
    const float32x4_t q = vaddq_f32(vaddq_f32(vmulq_f32(m6, X), qy), m8);
    const float32x4_t nx = vaddq_f32(vaddq_f32(vmulq_f32(m0, X), ry), m2);
    const float32x4_t ny = vaddq_f32(vaddq_f32(vmulq_f32(m3, X), vy), m5);
    float32x4_t r = ov_vrecpeq_f32(q);
    r = vmulq_f32(r, ov_vrecpsq_f32(q, r));
    r = vmulq_f32(r, ov_vrecpsq_f32(q, r));
    float32x4_t sx = vmulq_f32(nx, r), sy = vmulq_f32(ny, r);

    // 0 <= s < limit on the bit patterns (GCC turns float vector compares into lane-by-lane VFP
    // compares on ARMv7): after s + 0 turns -0 into +0, the patterns of the non-negative floats
    // below the limit are exactly the signed integers in [0, bits(limit)); NaN and infinities
    // lie above, negative values below.
    const int32x4_t bx = vreinterpretq_s32_f32(vaddq_f32(sx, zero));
    const int32x4_t by = vreinterpretq_s32_f32(vaddq_f32(sy, zero));
    uint32x4_t in = vandq_u32(vandq_u32(vcgeq_s32(bx, izero), vcltq_s32(bx, xbits)),
                              vandq_u32(vcgeq_s32(by, izero), vcltq_s32(by, ybits)));
    sx = vbslq_f32(in, sx, zero);
    sy = vbslq_f32(in, sy, zero);
    const int32x4_t ix = vcvtq_s32_f32(sx), iy = vcvtq_s32_f32(sy);
    in = vandq_u32(in, vandq_u32(vcltq_s32(ix, wlast), vcltq_s32(iy, hlast)));

    const float32x4_t fx = vsubq_f32(sx, vcvtq_f32_s32(ix)), fyv = vsubq_f32(sy, vcvtq_f32_s32(iy));
    const float32x4_t gx = vsubq_f32(one, fx), gy = vsubq_f32(one, fyv);

    int32_t cx[4], cy[4];
    uint32_t inside[4];
    vst1q_s32(cx, ix);
    vst1q_s32(cy, iy);
    vst1q_u32(inside, in);
    // The four neighbours of each lane: p00 in bytes 0-3, p01 in 4-7, p10 in 8-11, p11 in 12-15.
    uint8_t nb[16] = {};
    for (int l = 0; l < 4; ++l) {
      if (inside[l]) {
        const uint8_t* r0 = src + static_cast<ptrdiff_t>(cy[l]) * stride + cx[l];
        const uint8_t* r1 = r0 + stride;
        nb[l] = r0[0];
        nb[4 + l] = r0[1];
        nb[8 + l] = r1[0];
        nb[12 + l] = r1[1];
      }
    }
    const uint8x16_t n8 = vld1q_u8(nb);
    const uint16x8_t n0 = vmovl_u8(vget_low_u8(n8)), n1 = vmovl_u8(vget_high_u8(n8));
    const float32x4_t p00 = vcvtq_f32_u32(vmovl_u16(vget_low_u16(n0)));
    const float32x4_t p01 = vcvtq_f32_u32(vmovl_u16(vget_high_u16(n0)));
    const float32x4_t p10 = vcvtq_f32_u32(vmovl_u16(vget_low_u16(n1)));
    const float32x4_t p11 = vcvtq_f32_u32(vmovl_u16(vget_high_u16(n1)));
    float32x4_t v = vmulq_f32(vmulq_f32(gx, gy), p00);
    v = vaddq_f32(v, vmulq_f32(vmulq_f32(fx, gy), p01));
    v = vaddq_f32(v, vmulq_f32(vmulq_f32(gx, fyv), p10));
    v = vaddq_f32(v, vmulq_f32(vmulq_f32(fx, fyv), p11));
    // 0 <= v < 256: the conversion and the narrowing are exact.
    const uint16x4_t v16 = vmovn_u32(vcvtq_u32_f32(v));
    const uint8x8_t v8 = vmovn_u16(vcombine_u16(v16, v16));
    const uint16x4_t in16 = vmovn_u32(in);
    const uint8x8_t in8 = vmovn_u16(vcombine_u16(in16, in16));
    const uint8x8_t res = vbsl_u8(in8, v8, border);
    uint8_t bytes[8];
    vst1_u8(bytes, res);
    std::memcpy(out + 4 * g, bytes, 4);  // the patch row need not be aligned
  }
}

}  // namespace warp_detail
}  // namespace ovsdk
