// Bilinear and nearest-neighbour resampling of float planes.
#include "kl/resample_kernels.h"

#include <cstring>

#include "ov/neon.h"

namespace {

// Horizontal pass of one input row into r.
void interpRow(const float* row, uint32_t wOut, const float* fx, const int32_t* x0,
               const int32_t* x1, float* r) {
  for (uint32_t x = 0; x < wOut; ++x) {
    const float a = row[x0[x]], b = row[x1[x]];
    r[x] = a + (b - a) * fx[x];
  }
}

}  // namespace

// Input width and height must be at least 1, since wIn - 1 and hIn - 1 are unsigned. The workspace
// must hold 5 * wOut four-byte elements, and in and out must not overlap.
void interpBilinearPlanes(const float* in, uint32_t wIn, uint32_t hIn, float* out, uint32_t wOut,
                          uint32_t hOut, size_t planes, void* workspace) {
  const size_t inPlane = size_t(wIn) * hIn, outPlane = size_t(wOut) * hOut;
  if (wIn == wOut && hIn == hOut) {
    std::memcpy(out, in, sizeof(float) * inPlane * planes);
    return;
  }
  // The corner samples of input and output coincide. Going from 3 to 5 columns gives rx = 2 / 4 =
  // 0.5, so column 3 lands at 1.5 and blends samples 1 and 2 half and half. A single output row or
  // column takes sample 0.
  const float ry = hOut > 1 ? float(hIn - 1) / float(hOut - 1) : 0.0f;
  const float rx = wOut > 1 ? float(wIn - 1) / float(wOut - 1) : 0.0f;
  float* fx = static_cast<float*>(workspace);
  float* rowA = fx + wOut;
  float* rowB = rowA + wOut;
  int32_t* x0 = reinterpret_cast<int32_t*>(rowB + wOut);
  int32_t* x1 = x0 + wOut;
  for (uint32_t x = 0; x < wOut; ++x) {
    const float sx = rx * float(x);
    int32_t i0 = int32_t(sx);
    // Rounding in rx * x must not carry the index past the row. At the last sample x1 equals x0,
    // so the blend has no second neighbour to read.
    if (i0 > int32_t(wIn - 1)) i0 = int32_t(wIn - 1);
    x0[x] = i0;
    x1[x] = i0 < int32_t(wIn - 1) ? i0 + 1 : int32_t(wIn - 1);
    fx[x] = sx - float(i0);
  }
  for (size_t p = 0; p < planes; ++p) {
    const float* ip = in + p * inPlane;
    float* op = out + p * outPlane;
    // Reset for each plane, because the cached rows still hold the previous plane; -2 matches no
    // y0 and forces both to be computed.
    int64_t prev = -2;
    for (uint32_t y = 0; y < hOut; ++y) {
      const float sy = ry * float(y);
      int32_t y0 = int32_t(sy);
      if (y0 > int32_t(hIn - 1)) y0 = int32_t(hIn - 1);
      const float fy = sy - float(y0);
      const int32_t y1 = y0 < int32_t(hIn - 1) ? y0 + 1 : y0;
      // rowA and rowB keep the resampled rows y0 and y1. Stepping down one input row turns the old
      // rowB into rowA, so only one row is computed; an unchanged y0 computes none. For 3 to 5
      // rows, y0 runs 0, 0, 1, 1, 2.
      if (y0 == prev + 1 && prev >= 0) {
        float* t = rowA;
        rowA = rowB;
        rowB = t;
        interpRow(ip + size_t(y1) * wIn, wOut, fx, x0, x1, rowB);
      } else if (y0 != prev) {
        interpRow(ip + size_t(y0) * wIn, wOut, fx, x0, x1, rowA);
        interpRow(ip + size_t(y1) * wIn, wOut, fx, x0, x1, rowB);
      }
      prev = y0;
      float* o = op + size_t(y) * wOut;
      uint32_t x = 0;
      const float32x4_t vfy = vdupq_n_f32(fy);
      for (; x + 4 <= wOut; x += 4) {
        const float32x4_t a = vld1q_f32(rowA + x), b = vld1q_f32(rowB + x);
        vst1q_f32(o + x, vaddq_f32(a, vmulq_f32(vfy, vsubq_f32(b, a))));
      }
      for (; x < wOut; ++x) o[x] = rowA[x] + fy * (rowB[x] - rowA[x]);
    }
  }
}

// Height comes before width here, the reverse of interpBilinearPlanes. Each input value fills an s
// by s block, so the output needs at least hIn * s rows and wIn * s columns; columns beyond those
// are left untouched.
void nnUpsamplePlanes(const float* inData, uint32_t hIn, uint32_t wIn, float* outData,
                      uint32_t hOut, uint32_t wOut, uint32_t s, float alpha, float beta,
                      uint32_t channels, bool copy) {
  for (uint32_t c = 0; c < channels; ++c) {
    const float* in = inData + size_t(c) * hIn * wIn;
    float* out = outData + size_t(c) * hOut * wOut;
    for (uint32_t y = 0; y < hIn; ++y)
      for (uint32_t dy = 0; dy < s; ++dy) {
        float* o = out + (size_t(y) * s + dy) * wOut;
        const float* i = in + size_t(y) * wIn;
        // The copy branch ignores alpha and beta and does not read the output.
        if (copy) {
          for (uint32_t x = 0; x < wIn; ++x) {
            const float v = i[x];
            float* b = o + size_t(x) * s;
            uint32_t k = 0;
            const float32x4_t vv = vdupq_n_f32(v);
            for (; k + 4 <= s; k += 4) vst1q_f32(b + k, vv);
            for (; k < s; ++k) b[k] = v;
          }
        } else {
          for (uint32_t x = 0; x < wIn; ++x) {
            const float v = alpha * i[x];
            float* b = o + size_t(x) * s;
            // The old output is read even when beta is 0, so it must be initialised. With alpha 2,
            // input 3, beta 0.5 and old value 4 the result is 6 + 2 = 8.
            for (uint32_t k = 0; k < s; ++k) b[k] = v + beta * b[k];
          }
        }
      }
  }
}
