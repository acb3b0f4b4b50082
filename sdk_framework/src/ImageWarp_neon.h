// The warps' groups of four pixels as they run on ARM. Included by ImageWarp.cpp after
// samplePixel, which takes the pixels of a group that is not all inside.
#ifndef IMGBASE_IMAGE_WARP_NEON_H
#define IMGBASE_IMAGE_WARP_NEON_H

#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

namespace imgbase {
namespace {

// Four consecutive destination pixels. When all four lie inside the source the weights and
// sums run four lanes at a time, with the scalar operations in the scalar order; otherwise
// each lane takes the scalar path.
template <int CN, bool GREY>
inline void sampleFour(const uint8_t* srcData, int32_t srcStride, int Ws, int Hs, bool vecOk,
                       float32x4_t sxv, float32x4_t syv, int mode, const uint8_t* border,
                       uint8_t* out) {
  float sxs[4], sys[4];
  if (vecOk) {
    const uint32x4_t in =
        vandq_u32(vandq_u32(vcgtq_f32(sxv, vdupq_n_f32(-1.0f)),
                            vcltq_f32(sxv, vdupq_n_f32(static_cast<float>(Ws - 1)))),
                  vandq_u32(vcgtq_f32(syv, vdupq_n_f32(-1.0f)),
                            vcltq_f32(syv, vdupq_n_f32(static_cast<float>(Hs - 1)))));
    uint32x2_t all = vand_u32(vget_low_u32(in), vget_high_u32(in));
    all = vand_u32(all, vrev64_u32(all));
    if (vget_lane_u32(all, 0) != 0) {
      const int32x4_t ixv = vcvtq_s32_f32(sxv), iyv = vcvtq_s32_f32(syv);
      const float32x4_t fx = vsubq_f32(sxv, vcvtq_f32_s32(ixv));
      const float32x4_t fy = vsubq_f32(syv, vcvtq_f32_s32(iyv));
      const float32x4_t one = vdupq_n_f32(1.0f);
      const float32x4_t gx = vsubq_f32(one, fx), gy = vsubq_f32(one, fy);
      const float32x4_t w10 = vmulq_f32(fx, gy), w00 = vmulq_f32(gx, gy);
      const float32x4_t w01 = vmulq_f32(fy, gx), w11 = vmulq_f32(fx, fy);
      int ix[4], iy[4];
      vst1q_s32(ix, ixv);
      vst1q_s32(iy, iyv);
      const uint8_t* r0[4];
      for (int l = 0; l < 4; ++l)
        r0[l] = srcData + static_cast<std::ptrdiff_t>(iy[l]) * srcStride + ix[l] * CN;
      const uint8_t* a0 = r0[0];
      const uint8_t* a1 = r0[1];
      const uint8_t* a2 = r0[2];
      const uint8_t* a3 = r0[3];
      const std::ptrdiff_t S = srcStride;
      for (int c = 0; c < CN; ++c) {
        // Lanes built in registers: no store-to-load round trip through memory.
        const int32x4_t q10 = {a0[CN + c], a1[CN + c], a2[CN + c], a3[CN + c]};
        const int32x4_t q00 = {a0[c], a1[c], a2[c], a3[c]};
        const int32x4_t q01 = {a0[S + c], a1[S + c], a2[S + c], a3[S + c]};
        const int32x4_t q11 = {a0[S + CN + c], a1[S + CN + c], a2[S + CN + c], a3[S + CN + c]};
        float32x4_t v = vmulq_f32(w10, vcvtq_f32_s32(q10));
        v = vaddq_f32(v, vmulq_f32(w00, vcvtq_f32_s32(q00)));
        v = vaddq_f32(v, vmulq_f32(w01, vcvtq_f32_s32(q01)));
        v = vaddq_f32(v, vmulq_f32(w11, vcvtq_f32_s32(q11)));
        if (!GREY) v = vaddq_f32(v, vdupq_n_f32(0.5f));
        v = vminq_f32(vmaxq_f32(v, vdupq_n_f32(0.0f)), vdupq_n_f32(255.0f));
        const int32x4_t r = vcvtq_s32_f32(v);
        out[c] = static_cast<uint8_t>(vgetq_lane_s32(r, 0));
        out[CN + c] = static_cast<uint8_t>(vgetq_lane_s32(r, 1));
        out[2 * CN + c] = static_cast<uint8_t>(vgetq_lane_s32(r, 2));
        out[3 * CN + c] = static_cast<uint8_t>(vgetq_lane_s32(r, 3));
      }
      return;
    }
  }
  vst1q_f32(sxs, sxv);
  vst1q_f32(sys, syv);
  for (int l = 0; l < 4; ++l)
    samplePixel<CN, GREY>(srcData, srcStride, Ws, Hs, sxs[l], sys[l], mode, border, out + l * CN);
}

// The one-channel affine warp runs pixel by pixel on ARM: no groups, every pixel left to the
// caller.
template <typename Pixel>
inline int affineGreyGroups(const uint8_t*, int32_t, int, int, bool, const float*, float, uint8_t*,
                            int, Pixel&) {
  return 0;
}

}  // namespace
}  // namespace imgbase

#endif
