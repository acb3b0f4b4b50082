// Crop kernels: row copies, optionally scaling every byte on the way.
#include <imageproc/image_kernels.h>
#include <ov/neon.h>

#include <cstddef>
#include <cstring>

namespace {

// Half-up rounding for planes and packed pixels: x * scale + 0.5, saturated, truncated.
inline uint8_t scaleRounded(uint8_t x, float scale) {
  const float v = static_cast<float>(x) * scale + 0.5f;
  // The negated test also catches NaN, which fails every ordered comparison. NaN and negative
  // values must not reach the cast, where an out-of-range float is undefined behaviour.
  if (!(v >= 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// The chroma variant truncates without the half.
inline uint8_t scaleTruncated(uint8_t x, float scale) {
  // With x = 5 and scale = 0.5 the product 2.5 becomes 2 here, while scaleRounded turns it into 3.
  const float v = static_cast<float>(x) * scale;
  if (!(v >= 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// Every byte is scaled alike, so a row is just n samples whatever the pixel size.
void scaleRowRounded(const uint8_t* s, uint8_t* d, int n, float scale) {
  int i = 0;
  const float32x4_t vs = vdupq_n_f32(scale);
  const float32x4_t half = vdupq_n_f32(0.5f);
  const float32x4_t zero = vdupq_n_f32(0.0f);
  const float32x4_t top = vdupq_n_f32(255.0f);
  // Takes eight samples at a time while eight remain. With n = 21 it handles 0 to 15 and leaves 16
  // to 20 to the scalar loop, so no load or store passes the end of the row.
  for (; i + 8 <= n; i += 8) {
    const uint16x8_t w = vmovl_u8(vld1_u8(s + i));
    float32x4_t lo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(w)));
    float32x4_t hi = vcvtq_f32_u32(vmovl_u16(vget_high_u16(w)));
    lo = vaddq_f32(vmulq_f32(lo, vs), half);
    hi = vaddq_f32(vmulq_f32(hi, vs), half);
    // Clamping before the conversion keeps it exact on every target.
    lo = vminq_f32(vmaxq_f32(lo, zero), top);
    hi = vminq_f32(vmaxq_f32(hi, zero), top);
    const uint16x8_t n16 =
        vcombine_u16(vqmovn_u32(vcvtq_u32_f32(lo)), vqmovn_u32(vcvtq_u32_f32(hi)));
    vst1_u8(d + i, vqmovn_u16(n16));
  }
  for (; i < n; ++i) d[i] = scaleRounded(s[i], scale);
}

// CN is the number of bytes per pixel. top, left, h and w count pixels, while ss and ds are
// strides in bytes.
template <int CN>
void cropRows(int top, int left, int ss, const uint8_t* src, int h, int w, int ds, uint8_t* dst,
              float scale) {
  if (h <= 0 || w <= 0) return;
  const size_t n = static_cast<size_t>(w) * CN;
  for (int r = 0; r < h; ++r) {
    // With top = 2, ss = 100, left = 5 and CN = 3, the first row starts at byte 215. Widening
    // before each multiplication keeps large offsets out of 32-bit arithmetic.
    const uint8_t* s =
        src + static_cast<ptrdiff_t>(top + r) * ss + static_cast<ptrdiff_t>(left) * CN;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * ds;
    // At exactly 1.0 both conversions return each byte unchanged, so a copy gives the same result.
    // memcpy requires that the source and destination rows do not overlap.
    if (scale == 1.0f) {
      std::memcpy(d, s, n);
    } else if (CN == 2) {
      for (size_t i = 0; i < n; ++i) d[i] = scaleTruncated(s[i], scale);
    } else {
      scaleRowRounded(s, d, static_cast<int>(n), scale);
    }
  }
}

}  // namespace

extern "C" {

void cropPlane(int32_t top, int32_t left, int32_t ss, const uint8_t* src, int32_t h, int32_t w,
               int32_t ds, uint8_t* dst, float scale) {
  cropRows<1>(top, left, ss, src, h, w, ds, dst, scale);
}
void cropNvChroma(int32_t top, int32_t left, int32_t ss, const uint8_t* src, int32_t h, int32_t w,
                  int32_t ds, uint8_t* dst, float scale) {
  cropRows<2>(top, left, ss, src, h, w, ds, dst, scale);
}
void crop3Channels(int32_t top, int32_t left, int32_t ss, const uint8_t* src, int32_t h, int32_t w,
                   int32_t ds, uint8_t* dst, float scale) {
  cropRows<3>(top, left, ss, src, h, w, ds, dst, scale);
}
void crop4Channels(int32_t top, int32_t left, int32_t ss, const uint8_t* src, int32_t h, int32_t w,
                   int32_t ds, uint8_t* dst, float scale) {
  cropRows<4>(top, left, ss, src, h, w, ds, dst, scale);
}

}  // extern "C"
