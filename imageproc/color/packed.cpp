// Packed 8-bit conversions between grey, 3- and 4-channel, RGB565 and ABGR layouts, and their
// float twins. Vector steps with structure loads and stores (16 pixels for the byte kernels,
// 32 for the grey and channel-move steps on ARM, 8 for the float ones); the remaining pixels
// of a row go one at a time through the same formula, which gives the same bytes.
#include <imageproc/image_kernels_color.h>
#include <ov/neon.h>

#include "color_simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

inline const uint8_t* row(const uint8_t* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}
inline uint8_t* row(uint8_t* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}
inline const float* row(const float* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}
inline float* row(float* p, int32_t y, int32_t stride) {
  return p + static_cast<ptrdiff_t>(y) * stride;
}

// Grey from blue, green, red with weights 29, 150, 77 (sum 256), rounded half up.
inline uint8_t grey8(uint32_t b, uint32_t g, uint32_t r) {
  uint32_t v = (29u * b + 150u * g + 77u * r + 128u) >> 8;
  return static_cast<uint8_t>(v > 255u ? 255u : v);
}
struct GreyWeights {
  uint16x8_t b = ov_color::opaque(vdupq_n_u16(29)), g = ov_color::opaque(vdupq_n_u16(150));
  uint16x8_t r = ov_color::opaque(vdupq_n_u16(77)), half = vdupq_n_u16(128);
};
inline uint16x8_t greySum(const GreyWeights& w, uint16x8_t b, uint16x8_t g, uint16x8_t r) {
  uint16x8_t acc = vmlaq_u16(w.half, b, w.b);
  acc = vmlaq_u16(acc, g, w.g);
  return vmlaq_u16(acc, r, w.r);
}
inline uint8x16_t grey16(uint8x16_t b, uint8x16_t g, uint8x16_t r) {
  const GreyWeights w;
  using ov_color::whi;
  using ov_color::wlo;
  return ov_color::shrn2<8>(greySum(w, wlo(b), wlo(g), wlo(r)), greySum(w, whi(b), whi(g), whi(r)));
}
}  // namespace

// The 16-pixel grey steps of 3- and 4-byte pixels, one header per instruction set.
#if OV_X86_PATHS
#include "packed_x86.h"
#else
#include "packed_neon.h"
#endif

namespace {

// RGB565 fields widened by shifts: first byte R4..R0 G5..G3, second byte G2..G0 B4..B0.
inline void unpack565(uint8x16x2_t p, uint8x16_t& r, uint8x16_t& g, uint8x16_t& b) {
  r = vandq_u8(p.val[0], vdupq_n_u8(0xF8));
  // (second >> 5) << 2 is (second >> 3) & 0x1C.
  g = vorrq_u8(vshlq_n_u8(p.val[0], 5), vandq_u8(vshrq_n_u8(p.val[1], 3), vdupq_n_u8(0x1C)));
  b = vshlq_n_u8(p.val[1], 3);
}

// Rows that follow each other without padding in both images are one long row: the vector
// steps then run across row ends and only the image's last pixels take the one-pixel path.
// Every pixel is still converted by itself, so the bytes are the same.
inline void joinRows(int32_t& height, int32_t& width, int32_t ss, int32_t ds, int inPx, int outPx) {
  const int64_t n = static_cast<int64_t>(width) * height * (inPx > outPx ? inPx : outPx);
  if (height > 1 && ss == static_cast<int64_t>(inPx) * width &&
      ds == static_cast<int64_t>(outPx) * width && n <= INT32_MAX) {
    width *= height;
    height = 1;
  }
}

inline int32_t noStep(const uint8_t*, uint8_t*, int32_t) { return 0; }

// Without the ARMv7 assembly moves (packed_aarch32.h) the 16-pixel steps do the whole row.
#if !OV_AARCH32_ASM
#define swapRB3Run noStep
#define channels3To4Run noStep
#define channels3To4SwapRBRun noStep
#define channels4To3Run noStep
#define channels4To3SwapRBRun noStep
#define swapRB4Run noStep
#define bgrToABGRRun noStep
#endif

// The row loop shared by every 8-bit kernel: Run converts a leading part of the row and says
// how many pixels, Vec converts 16 pixels, One converts one.
template <int InPx, int OutPx, typename Run, typename Vec, typename One>
inline void loop16(int32_t height, int32_t width, int32_t ss, const uint8_t* src, int32_t ds,
                   uint8_t* dst, Run run, Vec vec, One one) {
  if (height <= 0 || width <= 0) return;
  joinRows(height, width, ss, ds, InPx, OutPx);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = row(src, y, ss);
    uint8_t* d = row(dst, y, ds);
    int32_t x = run(s, d, width);
    for (; x + 16 <= width; x += 16) vec(s + InPx * x, d + OutPx * x);
    for (; x < width; ++x) one(s + InPx * x, d + OutPx * x);
  }
}

// The grey kernels' loop: Run converts the leading multiple of 16 pixels of a row and says
// how many, One converts one pixel.
template <int InPx, typename Run, typename One>
inline void greyLoop(int32_t height, int32_t width, int32_t ss, const uint8_t* src, int32_t ds,
                     uint8_t* dst, Run run, One one) {
  if (height <= 0 || width <= 0) return;
  joinRows(height, width, ss, ds, InPx, 1);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = row(src, y, ss);
    uint8_t* d = row(dst, y, ds);
    for (int32_t x = run(s, d, width); x < width; ++x) one(s + InPx * x, d + x);
  }
}

template <int InPx, int OutPx, typename Vec, typename One>
inline void loop16(int32_t height, int32_t width, int32_t ss, const uint8_t* src, int32_t ds,
                   uint8_t* dst, Vec vec, One one) {
  loop16<InPx, OutPx>(height, width, ss, src, ds, dst, noStep, vec, one);
}

const float kWB = 0.114f, kWG = 0.587f, kWR = 0.299f;

// Float grey: the vector part rounds each step and flushes subnormals as ARMv7 NEON does;
// the tail is plain single precision in the order b, r, g.
inline float32x4_t greyF32x4(float32x4_t b, float32x4_t g, float32x4_t r) {
  b = ov_vflushq_f32(b);
  g = ov_vflushq_f32(g);
  r = ov_vflushq_f32(r);
  float32x4_t acc = ov_vflushq_f32(vmulq_n_f32(b, kWB));
  acc = ov_vflushq_f32(vaddq_f32(acc, ov_vflushq_f32(vmulq_n_f32(g, kWG))));
  return ov_vflushq_f32(vaddq_f32(acc, ov_vflushq_f32(vmulq_n_f32(r, kWR))));
}
inline float greyF32(float b, float g, float r) {
  float acc = b * kWB;
  acc = acc + r * kWR;
  return acc + g * kWG;
}

inline void copyBits(float* d, const float* s) { std::memcpy(d, s, 4); }

}  // namespace

extern "C" {

using namespace ov_color;

void grayTo3Channels(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                     uint8_t* dst) {
  loop16<1, 3>(
      h, w, ss, src, ds, dst,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16_t v = vld1q_u8(s);
        st3q(d, uint8x16x3_t{{v, v, v}});
      },
      [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0]; });
}

void grayTo4Channels(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                     uint8_t* dst) {
  loop16<1, 4>(
      h, w, ss, src, ds, dst,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16_t v = vld1q_u8(s);
        st4q(d, uint8x16x4_t{{v, v, v, vdupq_n_u8(255)}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
      });
}

void bgrToGray(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  greyLoop<3>(h, w, ss, src, ds, dst, greyRun3,
              [](const uint8_t* s, uint8_t* d) { d[0] = grey8(s[0], s[1], s[2]); });
}

void bgraToGray(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  greyLoop<4>(h, w, ss, src, ds, dst, greyRun4<0>,
              [](const uint8_t* s, uint8_t* d) { d[0] = grey8(s[0], s[1], s[2]); });
}

void channels3To4(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  loop16<3, 4>(
      h, w, ss, src, ds, dst, channels3To4Run,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x3_t p = ld3q(s);
        st4q(d, uint8x16x4_t{{p.val[0], p.val[1], p.val[2], vdupq_n_u8(255)}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      });
}

void channels4To3(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  loop16<4, 3>(
      h, w, ss, src, ds, dst, channels4To3Run,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x4_t p = ld4q(s);
        st3q(d, uint8x16x3_t{{p.val[0], p.val[1], p.val[2]}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      });
}

// The two swaps read a whole pixel (or block) before writing it, so they also work in place.
void swapRB3Channels(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                     uint8_t* dst) {
  loop16<3, 3>(
      h, w, ss, src, ds, dst, swapRB3Run,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x3_t p = ld3q(s);
        st3q(d, uint8x16x3_t{{p.val[2], p.val[1], p.val[0]}});
      },
      [](const uint8_t* s, uint8_t* d) {
        uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = r;
        d[1] = g;
        d[2] = b;
      });
}

void channels3To4SwapRB(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                        uint8_t* dst) {
  loop16<3, 4>(
      h, w, ss, src, ds, dst, channels3To4SwapRBRun,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x3_t p = ld3q(s);
        st4q(d, uint8x16x4_t{{p.val[2], p.val[1], p.val[0], vdupq_n_u8(255)}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      });
}

void channels4To3SwapRB(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                        uint8_t* dst) {
  loop16<4, 3>(
      h, w, ss, src, ds, dst, channels4To3SwapRBRun,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x4_t p = ld4q(s);
        st3q(d, uint8x16x3_t{{p.val[2], p.val[1], p.val[0]}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      });
}

void swapRB4Channels(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds,
                     uint8_t* dst) {
  loop16<4, 4>(
      h, w, ss, src, ds, dst, swapRB4Run,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x4_t p = ld4q(s);
        st4q(d, uint8x16x4_t{{p.val[2], p.val[1], p.val[0], p.val[3]}});
      },
      [](const uint8_t* s, uint8_t* d) {
        uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
        d[0] = r;
        d[1] = g;
        d[2] = b;
        d[3] = a;
      });
}

void grayTo3ChannelsF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t ds,
                        float* dst) {
  if (h <= 0 || w <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    const float* s = row(src, y, ss);
    float* d = row(dst, y, ds);
    int32_t x = 0;
    // Moved as 32-bit integers so that every bit pattern (NaN payloads, -0) survives.
    for (; x + 8 <= w; x += 8) {
      for (int k = 0; k < 8; k += 4) {
        uint32x4_t v = vld1q_u32(reinterpret_cast<const uint32_t*>(s + x + k));
        uint32x4x3_t o = {{v, v, v}};
        vst3q_u32(reinterpret_cast<uint32_t*>(d + 3 * (x + k)), o);
      }
    }
    for (; x < w; ++x) {
      copyBits(d + 3 * x, s + x);
      copyBits(d + 3 * x + 1, s + x);
      copyBits(d + 3 * x + 2, s + x);
    }
  }
}

void bgrToGrayF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t ds, float* dst) {
  if (h <= 0 || w <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    const float* s = row(src, y, ss);
    float* d = row(dst, y, ds);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      for (int k = 0; k < 8; k += 4) {
        float32x4x3_t p = vld3q_f32(s + 3 * (x + k));
        vst1q_f32(d + x + k, greyF32x4(p.val[0], p.val[1], p.val[2]));
      }
    }
    for (; x < w; ++x) d[x] = greyF32(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
  }
}

// RGB565, high byte first: byte 0 = R4..R0 G5..G3, byte 1 = G2..G0 B4..B0. Fields widen by
// shifting alone (low bits zero).
void rgb565ToBGR(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  loop16<2, 3>(
      h, w, ss, src, ds, dst,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16_t r, g, b;
        unpack565(ld2q(s), r, g, b);
        st3q(d, uint8x16x3_t{{b, g, r}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = static_cast<uint8_t>(s[1] << 3);
        d[1] = static_cast<uint8_t>((s[0] << 5) | ((s[1] >> 5) << 2));
        d[2] = static_cast<uint8_t>(s[0] & 0xF8);
      });
}

void rgb565ToGray(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  loop16<2, 1>(
      h, w, ss, src, ds, dst,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16_t r, g, b;
        unpack565(ld2q(s), r, g, b);
        vst1q_u8(d, grey16(b, g, r));
      },
      [](const uint8_t* s, uint8_t* d) {
        uint32_t b = static_cast<uint8_t>(s[1] << 3);
        uint32_t g = static_cast<uint8_t>((s[0] << 5) | ((s[1] >> 5) << 2));
        uint32_t r = s[0] & 0xF8u;
        d[0] = grey8(b, g, r);
      });
}

void bgrToABGR(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  loop16<3, 4>(
      h, w, ss, src, ds, dst, bgrToABGRRun,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16x3_t p = ld3q(s);
        st4q(d, uint8x16x4_t{{vdupq_n_u8(255), p.val[0], p.val[1], p.val[2]}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = 255;
        d[1] = s[0];
        d[2] = s[1];
        d[3] = s[2];
      });
}

void abgrToGray(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  greyLoop<4>(h, w, ss, src, ds, dst, greyRun4<1>,
              [](const uint8_t* s, uint8_t* d) { d[0] = grey8(s[1], s[2], s[3]); });
}

void grayToABGR(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t ds, uint8_t* dst) {
  loop16<1, 4>(
      h, w, ss, src, ds, dst,
      [](const uint8_t* s, uint8_t* d) {
        uint8x16_t v = vld1q_u8(s);
        st4q(d, uint8x16x4_t{{vdupq_n_u8(255), v, v, v}});
      },
      [](const uint8_t* s, uint8_t* d) {
        d[0] = 255;
        d[1] = d[2] = d[3] = s[0];
      });
}

void abgrToGrayF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t ds, float* dst) {
  if (h <= 0 || w <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    const float* s = row(src, y, ss);
    float* d = row(dst, y, ds);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      for (int k = 0; k < 8; k += 4) {
        float32x4x4_t p = vld4q_f32(s + 4 * (x + k));
        vst1q_f32(d + x + k, greyF32x4(p.val[1], p.val[2], p.val[3]));
      }
    }
    for (; x < w; ++x) d[x] = greyF32(s[4 * x + 1], s[4 * x + 2], s[4 * x + 3]);
  }
}

void grayToABGRF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t ds, float* dst) {
  if (h <= 0 || w <= 0) return;
  const uint32_t one = 0x3F800000u;  // 1.0f
  for (int32_t y = 0; y < h; ++y) {
    const float* s = row(src, y, ss);
    float* d = row(dst, y, ds);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      for (int k = 0; k < 8; k += 4) {
        uint32x4_t v = vld1q_u32(reinterpret_cast<const uint32_t*>(s + x + k));
        uint32x4x4_t o = {{vdupq_n_u32(one), v, v, v}};
        vst4q_u32(reinterpret_cast<uint32_t*>(d + 4 * (x + k)), o);
      }
    }
    for (; x < w; ++x) {
      std::memcpy(d + 4 * x, &one, 4);
      copyBits(d + 4 * x + 1, s + x);
      copyBits(d + 4 * x + 2, s + x);
      copyBits(d + 4 * x + 3, s + x);
    }
  }
}

}  // extern "C"
