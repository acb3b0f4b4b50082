/* The one vector header of the project: NEON intrinsics on ARM, the same intrinsics through
 * SIMDe elsewhere. Multiply-accumulates go through the ov_vmla* forms below, which never fuse
 * on any target, so ARMv7 and x86 results are bit-identical. */
#ifndef OV_NEON_H
#define OV_NEON_H

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#define OV_NATIVE_NEON 1
#else
#ifndef SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_ENABLE_NATIVE_ALIASES
#endif
#include <simde/arm/neon.h>
#define OV_NATIVE_NEON 0
#endif

/* OV_X86_PATHS is 1 where the x86-only twins of NEON code are built: x86 builds, except those
 * configured NEON-only (OV_NEON_ONLY), which run the NEON source that ships through SIMDe. */
#if OV_NATIVE_NEON || defined(OV_NEON_ONLY)
#define OV_X86_PATHS 0
#else
#define OV_X86_PATHS 1
#endif

/* OV_AARCH32_ASM is 1 where the ARMv7 (AArch32) assembly steps are built: native NEON on 32-bit
 * ARM. Each such step is a function in a `*_aarch32` file beside its intrinsic twin of the same
 * signature; every family picks one or the other in one place by this macro alone. */
#if OV_NATIVE_NEON && defined(__arm__)
#define OV_AARCH32_ASM 1
#else
#define OV_AARCH32_ASM 0
#endif

#include <stdint.h>

#ifdef __cplusplus
#define OV_VINLINE static inline
#else
#define OV_VINLINE static inline
#endif

/* a + b * c, product rounded before the add. */
OV_VINLINE float32x4_t ov_vmlaq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  return vaddq_f32(a, vmulq_f32(b, c));
}
OV_VINLINE float32x2_t ov_vmla_f32(float32x2_t a, float32x2_t b, float32x2_t c) {
  return vadd_f32(a, vmul_f32(b, c));
}
/* a - b * c, product rounded before the subtract. */
OV_VINLINE float32x4_t ov_vmlsq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  return vsubq_f32(a, vmulq_f32(b, c));
}
OV_VINLINE float32x2_t ov_vmls_f32(float32x2_t a, float32x2_t b, float32x2_t c) {
  return vsub_f32(a, vmul_f32(b, c));
}
OV_VINLINE float32x4_t ov_vmlaq_n_f32(float32x4_t a, float32x4_t b, float c) {
  return vaddq_f32(a, vmulq_n_f32(b, c));
}
OV_VINLINE float32x4_t ov_vmlsq_n_f32(float32x4_t a, float32x4_t b, float c) {
  return vsubq_f32(a, vmulq_n_f32(b, c));
}

/* Lane forms (a + b * v[lane]); the lane must be a constant, hence macros. On ARM they are the
 * lane-operand VMLA.F32/VMLS.F32, which round the product before the add or subtract exactly
 * like a separate multiply (and flush subnormals like it); the 128-bit lane forms pick the half
 * that holds the lane. Elsewhere a multiply and an add, never fused. */
#if OV_NATIVE_NEON
#define ov_vmlaq_lane_f32(a, b, v, lane) vmlaq_lane_f32((a), (b), (v), (lane))
#define ov_vmlsq_lane_f32(a, b, v, lane) vmlsq_lane_f32((a), (b), (v), (lane))
#define ov_vmlaq_laneq_f32(a, b, v, lane) \
  vmlaq_lane_f32((a), (b), (lane) < 2 ? vget_low_f32(v) : vget_high_f32(v), (lane)&1)
#define ov_vmlsq_laneq_f32(a, b, v, lane) \
  vmlsq_lane_f32((a), (b), (lane) < 2 ? vget_low_f32(v) : vget_high_f32(v), (lane)&1)
#else
#define ov_vmlaq_lane_f32(a, b, v, lane) \
  vaddq_f32((a), vmulq_n_f32((b), vget_lane_f32((v), (lane))))
#define ov_vmlsq_lane_f32(a, b, v, lane) \
  vsubq_f32((a), vmulq_n_f32((b), vget_lane_f32((v), (lane))))
#define ov_vmlaq_laneq_f32(a, b, v, lane) \
  vaddq_f32((a), vmulq_n_f32((b), vgetq_lane_f32((v), (lane))))
#define ov_vmlsq_laneq_f32(a, b, v, lane) \
  vsubq_f32((a), vmulq_n_f32((b), vgetq_lane_f32((v), (lane))))
#endif

/* Flush subnormal lanes to signed zero, as ARMv7 NEON arithmetic does. */
OV_VINLINE float32x4_t ov_vflushq_f32(float32x4_t x) {
  uint32x4_t bits = vreinterpretq_u32_f32(x);
  uint32x4_t expo = vandq_u32(bits, vdupq_n_u32(0x7f800000u));
  uint32x4_t is_sub = vceqq_u32(expo, vdupq_n_u32(0));
  uint32x4_t kept = vbicq_u32(bits, vandq_u32(is_sub, vdupq_n_u32(0x7fffffffu)));
  return vreinterpretq_f32_u32(kept);
}

/* Scalar twin of ov_vflushq_f32. */
OV_VINLINE float ov_flush_f32(float x) {
  union {
    float f;
    uint32_t u;
  } v;
  v.f = x;
  if ((v.u & 0x7f800000u) == 0) v.u &= 0x80000000u;
  return v.f;
}

/* Horizontal sum in the fixed order ((l0 + l1) + (l2 + l3)), the pairwise order of vpadd. */
OV_VINLINE float ov_vaddvq_f32(float32x4_t v) {
  float32x2_t s = vpadd_f32(vget_low_f32(v), vget_high_f32(v));
  s = vpadd_f32(s, s);
  return vget_lane_f32(s, 0);
}

/* Reciprocal estimate and Newton-Raphson step with ARMv7's results on every target: SIMDe maps
 * vrecpeq_f32 to _mm_rcp_ps, whose estimate differs from VRECPE's 8-bit table, so code whose
 * output depends on the estimate takes these forms. Inputs and outputs flush subnormals as
 * NEON does. */
OV_VINLINE float ov_recpe_f32(float x) {
  union {
    float f;
    uint32_t u;
  } v;
  v.f = x;
  const uint32_t sign = v.u & 0x80000000u, e = (v.u >> 23) & 0xffu, f = v.u & 0x7fffffu;
  if (e == 0xffu) {
    if (f != 0) {
      v.u = 0x7fc00000u; /* default NaN */
      return v.f;
    }
    v.u = sign; /* 1 / inf */
    return v.f;
  }
  if (e == 0) {
    v.u = sign | 0x7f800000u; /* zero or flushed subnormal */
    return v.f;
  }
  if (e >= 253u) {
    v.u = sign; /* the result would be subnormal: flushed */
    return v.f;
  }
  /* 9-bit scaled operand q in [256, 512), estimate r = round(256 * 512 / (q + 0.5)). */
  const uint32_t q = 256u + (f >> 15);
  const uint32_t b = (1u << 19) / (2u * q + 1u);
  const uint32_t r = (b + 1u) >> 1;
  v.u = sign | ((253u - e) << 23) | ((r & 0xffu) << 15);
  return v.f;
}

/* 2 - a * b, the product rounded first; 2 for infinity times zero. */
OV_VINLINE float ov_recps_f32(float a, float b) {
  a = ov_flush_f32(a);
  b = ov_flush_f32(b);
  if ((__builtin_isinf(a) && b == 0.0f) || (__builtin_isinf(b) && a == 0.0f)) return 2.0f;
  const float p = ov_flush_f32(a * b);
  return ov_flush_f32(2.0f - p);
}

#if OV_NATIVE_NEON
#define ov_vrecpeq_f32(x) vrecpeq_f32(x)
#define ov_vrecpsq_f32(a, b) vrecpsq_f32((a), (b))
#else
OV_VINLINE float32x4_t ov_vrecpeq_f32(float32x4_t x) {
  float l[4];
  vst1q_f32(l, x);
  for (int i = 0; i < 4; ++i) l[i] = ov_recpe_f32(l[i]);
  return vld1q_f32(l);
}
OV_VINLINE float32x4_t ov_vrecpsq_f32(float32x4_t a, float32x4_t b) {
  float x[4], y[4];
  vst1q_f32(x, a);
  vst1q_f32(y, b);
  for (int i = 0; i < 4; ++i) x[i] = ov_recps_f32(x[i], y[i]);
  return vld1q_f32(x);
}
#endif

#endif /* OV_NEON_H */
