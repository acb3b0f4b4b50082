// Separable Gaussian blur: a row pass into an intermediate image of the same element type,
// then a column pass. Borders mirror without repeating the edge sample. Every product is
// rounded before it is added, in tap order, so the vector and scalar paths agree bit for bit.
#include "work_buffer.h"

#include <imageproc/image_kernels.h>
#include <ov/neon.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

const float kFixedTaps[4][7] = {
    {1.0f, 0, 0, 0, 0, 0, 0},
    {0.25f, 0.5f, 0.25f, 0, 0, 0, 0},
    {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f, 0, 0},
    {0.03125f, 0.109375f, 0.21875f, 0.28125f, 0.21875f, 0.109375f, 0.03125f},
};

// Mirror about the edge sample without repeating it; the callers keep n > size / 2, so one
// reflection always lands inside.
inline int reflect(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

// Output conversion of a sum: bytes round half up and saturate; floats pass.
inline uint8_t toByte(float sum) {
  const float v = sum + 0.5f;
  if (!(v >= 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}
inline void store(uint8_t* p, float sum) { *p = toByte(sum); }
inline void store(float* p, float sum) { *p = sum; }

// Eight bytes from 8 consecutive samples, widened to two float vectors.
inline void load8(const uint8_t* p, float32x4_t& lo, float32x4_t& hi) {
  const uint16x8_t w = vmovl_u8(vld1_u8(p));
  lo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(w)));
  hi = vcvtq_f32_u32(vmovl_u16(vget_high_u16(w)));
}
inline void load8(const float* p, float32x4_t& lo, float32x4_t& hi) {
  lo = vld1q_f32(p);
  hi = vld1q_f32(p + 4);
}
inline void store8(uint8_t* p, float32x4_t lo, float32x4_t hi) {
  const float32x4_t half = vdupq_n_f32(0.5f);
  const float32x4_t top = vdupq_n_f32(255.0f);
  const float32x4_t zero = vdupq_n_f32(0.0f);
  // The sums are non-negative; clamping first keeps the conversion exact on every target.
  lo = vminq_f32(vmaxq_f32(vaddq_f32(lo, half), zero), top);
  hi = vminq_f32(vmaxq_f32(vaddq_f32(hi, half), zero), top);
  const uint16x8_t n16 = vcombine_u16(vmovn_u32(vcvtq_u32_f32(lo)), vmovn_u32(vcvtq_u32_f32(hi)));
  vst1_u8(p, vqmovn_u16(n16));
}
inline void store8(float* p, float32x4_t lo, float32x4_t hi) {
  vst1q_f32(p, lo);
  vst1q_f32(p + 4, hi);
}

// Row pass: out(p) = sum_k coef[k] * in(p - half + k), per channel.
template <typename T, int CN>
void rowPass(const T* in, T* out, int h, int w, ptrdiff_t is, ptrdiff_t os, const float* coef,
             int size) {
  const int half = size / 2;
  const int lo = half;             // first interior pixel
  const int hi = w - size + half;  // last interior pixel
  for (int y = 0; y < h; ++y) {
    const T* s = in + y * is;
    T* d = out + y * os;
    // Interior samples: windows wholly inside, no border tests.
    if (hi >= lo) {
      const int n0 = lo * CN, n1 = (hi + 1) * CN;
      int j = n0;
      for (; j + 8 <= n1; j += 8) {
        float32x4_t a0 = vdupq_n_f32(0.0f), a1 = vdupq_n_f32(0.0f);
        const T* base = s + j - half * CN;
        for (int k = 0; k < size; ++k) {
          float32x4_t x0, x1;
          load8(base + k * CN, x0, x1);
          a0 = ov_vmlaq_n_f32(a0, x0, coef[k]);
          a1 = ov_vmlaq_n_f32(a1, x1, coef[k]);
        }
        store8(d + j, a0, a1);
      }
      for (; j < n1; ++j) {
        float sum = 0.0f;
        const T* base = s + j - half * CN;
        for (int k = 0; k < size; ++k) sum += coef[k] * static_cast<float>(base[k * CN]);
        store(d + j, sum);
      }
    }
    // Border pixels through the mirror rule.
    for (int p = 0; p < w; ++p) {
      if (p >= lo && p <= hi) {
        p = hi;
        continue;
      }
      for (int c = 0; c < CN; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < size; ++k)
          sum += coef[k] * static_cast<float>(s[reflect(p - half + k, w) * CN + c]);
        store(d + p * CN + c, sum);
      }
    }
  }
}

// Column pass: out(row r) = sum_k coef[k] * in(row r - half + k); rows mirrored.
template <typename T>
void columnPass(const T* in, T* out, int h, int n, ptrdiff_t is, ptrdiff_t os, const float* coef,
                int size, const T** rows) {
  const int half = size / 2;
  for (int r = 0; r < h; ++r) {
    for (int k = 0; k < size; ++k) rows[k] = in + reflect(r - half + k, h) * is;
    T* d = out + r * os;
    int j = 0;
    for (; j + 8 <= n; j += 8) {
      float32x4_t a0 = vdupq_n_f32(0.0f), a1 = vdupq_n_f32(0.0f);
      for (int k = 0; k < size; ++k) {
        float32x4_t x0, x1;
        load8(rows[k] + j, x0, x1);
        a0 = ov_vmlaq_n_f32(a0, x0, coef[k]);
        a1 = ov_vmlaq_n_f32(a1, x1, coef[k]);
      }
      store8(d + j, a0, a1);
    }
    for (; j < n; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < size; ++k) sum += coef[k] * static_cast<float>(rows[k][j]);
      store(d + j, sum);
    }
  }
}

// Coefficients that are whole multiples of 1/256 (the fixed table) make every product and
// partial sum of the float formula exact, so the byte result is (sum_k c_k x_k + 128) >> 8 in
// integers with c_k = 256 coef[k]. The 16-bit passes below compute exactly that.
bool dyadicTaps(const float* coef, int size, uint16_t* taps) {
  for (int k = 0; k < size; ++k) {
    const float c = coef[k] * 256.0f;
    if (!(c >= 0.0f && c <= 256.0f) || c != static_cast<float>(static_cast<int>(c))) return false;
    taps[k] = static_cast<uint16_t>(c);
  }
  return true;
}

// (a + 128) >> 8 of sixteen 16-bit sums (at most 65280) as bytes: the high byte after the
// rounding add, taken with an unzip.
inline uint8x16_t narrowRounded(uint16x8_t a0, uint16x8_t a1) {
  const uint16x8_t r = vdupq_n_u16(128);
  return vuzpq_u8(vreinterpretq_u8_u16(vaddq_u16(a0, r)), vreinterpretq_u8_u16(vaddq_u16(a1, r)))
      .val[1];
}

template <int CN, int SIZE>
void rowPassFixed(const uint8_t* in, uint8_t* out, int h, int w, ptrdiff_t is, ptrdiff_t os,
                  const uint16_t* taps) {
  constexpr int size = SIZE;
  const int half = size / 2;
  const int lo = half, hi = w - size + half;
  uint16x8_t tv[SIZE];
  for (int k = 0; k < SIZE; ++k) tv[k] = vdupq_n_u16(taps[k]);
  const uint8x16_t zero = vdupq_n_u8(0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = in + y * is;
    uint8_t* d = out + y * os;
    if (hi >= lo) {
      const int n1 = (hi + 1) * CN;
      int j = lo * CN;
      for (; j + 16 <= n1; j += 16) {
        const uint8_t* base = s + j - half * CN;
        uint16x8_t a0 = vdupq_n_u16(0), a1 = vdupq_n_u16(0);
#pragma GCC unroll 8
        for (int k = 0; k < size; ++k) {
          const uint8x16x2_t x = vzipq_u8(vld1q_u8(base + k * CN), zero);  // widen by zip
          a0 = vmlaq_u16(a0, vreinterpretq_u16_u8(x.val[0]), tv[k]);
          a1 = vmlaq_u16(a1, vreinterpretq_u16_u8(x.val[1]), tv[k]);
        }
        vst1q_u8(d + j, narrowRounded(a0, a1));
      }
      for (; j < n1; ++j) {
        const uint8_t* base = s + j - half * CN;
        uint32_t sum = 0;
        for (int k = 0; k < size; ++k) sum += taps[k] * base[k * CN];
        d[j] = static_cast<uint8_t>((sum + 128) >> 8);
      }
    }
    for (int p = 0; p < w; ++p) {
      if (p >= lo && p <= hi) {
        p = hi;
        continue;
      }
      for (int c = 0; c < CN; ++c) {
        uint32_t sum = 0;
        for (int k = 0; k < size; ++k) sum += taps[k] * s[reflect(p - half + k, w) * CN + c];
        d[p * CN + c] = static_cast<uint8_t>((sum + 128) >> 8);
      }
    }
  }
}

template <int SIZE>
void columnPassFixed(const uint8_t* in, uint8_t* out, int h, int n, ptrdiff_t is, ptrdiff_t os,
                     const uint16_t* taps, const uint8_t** rows) {
  constexpr int size = SIZE;
  const int half = size / 2;
  uint16x8_t tv[SIZE];
  for (int k = 0; k < SIZE; ++k) tv[k] = vdupq_n_u16(taps[k]);
  const uint8x16_t zero = vdupq_n_u8(0);
  for (int r = 0; r < h; ++r) {
    for (int k = 0; k < size; ++k) rows[k] = in + reflect(r - half + k, h) * is;
    uint8_t* d = out + r * os;
    int j = 0;
    for (; j + 16 <= n; j += 16) {
      uint16x8_t a0 = vdupq_n_u16(0), a1 = vdupq_n_u16(0);
#pragma GCC unroll 8
      for (int k = 0; k < size; ++k) {
        const uint8x16x2_t x = vzipq_u8(vld1q_u8(rows[k] + j), zero);
        a0 = vmlaq_u16(a0, vreinterpretq_u16_u8(x.val[0]), tv[k]);
        a1 = vmlaq_u16(a1, vreinterpretq_u16_u8(x.val[1]), tv[k]);
      }
      vst1q_u8(d + j, narrowRounded(a0, a1));
    }
    for (; j < n; ++j) {
      uint32_t sum = 0;
      for (int k = 0; k < size; ++k) sum += taps[k] * rows[k][j];
      d[j] = static_cast<uint8_t>((sum + 128) >> 8);
    }
  }
}

template <typename T, int CN>
void blur(int h, int w, int ss, const T* src, int size, float sigma, int ds, T* dst) {
  if (h <= 0 || w <= 0 || size < 1) return;
  const int half = size / 2;
  if (w <= half || h <= half) return;  // the mirror would leave the image
  const size_t n = static_cast<size_t>(w) * CN;
  // One block for the coefficients and the column pass's row pointers.
  void* block = ov_imageproc::workAlloc((sizeof(T*) + sizeof(float)) * static_cast<size_t>(size));
  T* mid = static_cast<T*>(ov_imageproc::workAlloc(sizeof(T) * n * static_cast<size_t>(h)));
  if (block == nullptr || mid == nullptr) {  // nothing written when memory is short
    std::free(block);
    std::free(mid);
    return;
  }
  const T** rows = static_cast<const T**>(block);
  float* coef = reinterpret_cast<float*>(rows + size);
  double sg = std::trunc(static_cast<double>(sigma));
  if (!(sg == sg)) sg = 0.0;
  gaussianKernel(coef, sg, size);
  if constexpr (sizeof(T) == 1) {
    uint16_t taps[7];
    if ((size == 1 || size == 3 || size == 5 || size == 7) && dyadicTaps(coef, size, taps)) {
      const ptrdiff_t ms = static_cast<ptrdiff_t>(n);
      const int ni = static_cast<int>(n);
      switch (size) {
        case 1:
          rowPassFixed<CN, 1>(src, mid, h, w, ss, ms, taps);
          columnPassFixed<1>(mid, dst, h, ni, ms, ds, taps, rows);
          break;
        case 3:
          rowPassFixed<CN, 3>(src, mid, h, w, ss, ms, taps);
          columnPassFixed<3>(mid, dst, h, ni, ms, ds, taps, rows);
          break;
        case 5:
          rowPassFixed<CN, 5>(src, mid, h, w, ss, ms, taps);
          columnPassFixed<5>(mid, dst, h, ni, ms, ds, taps, rows);
          break;
        default:
          rowPassFixed<CN, 7>(src, mid, h, w, ss, ms, taps);
          columnPassFixed<7>(mid, dst, h, ni, ms, ds, taps, rows);
          break;
      }
      std::free(mid);
      std::free(block);
      return;
    }
  }
  rowPass<T, CN>(src, mid, h, w, ss, static_cast<ptrdiff_t>(n), coef, size);
  columnPass<T>(mid, dst, h, static_cast<int>(n), static_cast<ptrdiff_t>(n), ds, coef, size, rows);
  std::free(mid);
  std::free(block);
}

}  // namespace

extern "C" {

float* gaussianKernel(float* out, double sigma, int32_t size) {
  if (size <= 0) return out;
  if ((size & 1) == 1 && size <= 7 && sigma <= 0) {
    for (int i = 0; i < size; ++i) out[i] = kFixedTaps[size / 2][i];
  } else {
    if (sigma <= 0) sigma = ((size - 1) * 0.5 - 1) * 0.3 + 0.8;
    const double s = -0.5 / (sigma * sigma);
    for (int i = 0; i < size; ++i) {
      const double x = i - (size - 1) * 0.5;
      out[i] = static_cast<float>(std::exp((s * x) * x));
    }
  }
  double sum = 0.0;
  for (int i = 0; i < size; ++i) sum += static_cast<double>(out[i]);
  const double inv = 1.0 / sum;
  for (int i = 0; i < size; ++i) out[i] = static_cast<float>(static_cast<double>(out[i]) * inv);
  return out;
}

void gaussianBlurPlane(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t size,
                       float sigma, int32_t ds, uint8_t* dst) {
  blur<uint8_t, 1>(h, w, ss, src, size, sigma, ds, dst);
}
void gaussianBlur3Channels(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t size,
                           float sigma, int32_t ds, uint8_t* dst) {
  blur<uint8_t, 3>(h, w, ss, src, size, sigma, ds, dst);
}
void gaussianBlur4Channels(int32_t h, int32_t w, int32_t ss, const uint8_t* src, int32_t size,
                           float sigma, int32_t ds, uint8_t* dst) {
  blur<uint8_t, 4>(h, w, ss, src, size, sigma, ds, dst);
}
void gaussianBlurPlaneF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t size,
                          float sigma, int32_t ds, float* dst) {
  blur<float, 1>(h, w, ss, src, size, sigma, ds, dst);
}
void gaussianBlur3ChannelsF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t size,
                              float sigma, int32_t ds, float* dst) {
  blur<float, 3>(h, w, ss, src, size, sigma, ds, dst);
}
void gaussianBlur4ChannelsF32(int32_t h, int32_t w, int32_t ss, const float* src, int32_t size,
                              float sigma, int32_t ds, float* dst) {
  blur<float, 4>(h, w, ss, src, size, sigma, ds, dst);
}

}  // extern "C"
