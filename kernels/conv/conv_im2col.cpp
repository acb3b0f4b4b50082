// Column matrix of the im2col convolution: row (c*kh + i)*kw + j holds, at column y*outW + x,
// the input at (y*stride_h + i*dil_h - pad_h, x*stride_w + j*dil_w - pad_w), or 0 outside the
// plane. Each row's inside span is found once, so the copy loop runs without bounds tests.
#include <string.h>

#include <algorithm>

#include "kl/conv.h"
#include "ov/neon.h"

namespace {

// Ceiling of the exact quotient a / b for b > 0, in 64 bits so large pads cannot wrap.
int64_t ceilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

void zeros(float* d, int n) {
  int x = 0;
  const float32x4_t z = vdupq_n_f32(0.0f);
  for (; x + 4 <= n; x += 4) vst1q_f32(d + x, z);
  for (; x < n; ++x) d[x] = 0.0f;
}

}  // namespace

void im2col1x1s2Kernel(const float* input, int channels, int H, int W, int, int, int, int, int, int,
                       int, int, int outH, int outW, float* columns) {
  const int ys = std::min((H + 1) / 2, outH), xs = std::min((W + 1) / 2, outW);
  const size_t N = (size_t)outH * outW;
  for (int c = 0; c < channels; ++c) {
    const float* src = input + (size_t)c * H * W;
    float* dst = columns + c * N;
    for (int y = 0; y < ys; ++y) {
      const float* s = src + (size_t)(2 * y) * W;
      float* d = dst + (size_t)y * outW;
      int x = 0;
      // De-interleaving loads take the even elements of 8 consecutive floats, 4 outputs each.
      for (; x + 8 <= xs && 2 * x + 16 <= W; x += 8) {
        vst1q_f32(d + x, vld2q_f32(s + 2 * x).val[0]);
        vst1q_f32(d + x + 4, vld2q_f32(s + 2 * x + 8).val[0]);
      }
      for (; x < xs; ++x) d[x] = s[2 * x];
      zeros(d + xs, outW - xs);
    }
    for (int y = ys; y < outH; ++y) zeros(dst + (size_t)y * outW, outW);
  }
}

void im2colKernel(const float* input, int channels, int H, int W, int kh, int kw, int pad_h,
                  int pad_w, int stride_h, int stride_w, int dil_h, int dil_w, int outH, int outW,
                  float* columns) {
  if (kh == 1 && kw == 1 && stride_h == 2 && stride_w == 2 && pad_h == 0 && pad_w == 0) {
    im2col1x1s2Kernel(input, channels, H, W, kh, kw, pad_h, pad_w, stride_h, stride_w, dil_h, dil_w,
                      outH, outW, columns);
    return;
  }
  const size_t N = (size_t)outH * outW;
  float* row = columns;
  for (int c = 0; c < channels; ++c) {
    const float* plane = input + (size_t)c * H * W;
    for (int i = 0; i < kh; ++i) {
      const int64_t oy = (int64_t)i * dil_h - pad_h;
      const int y_lo = (int)std::max<int64_t>(0, ceilDiv(-oy, stride_h));
      const int y_hi =
          (int)std::max<int64_t>(y_lo, std::min<int64_t>(outH, ceilDiv(H - oy, stride_h)));
      for (int j = 0; j < kw; ++j, row += N) {
        const int64_t ox = (int64_t)j * dil_w - pad_w;
        const int x_lo = (int)std::max<int64_t>(0, ceilDiv(-ox, stride_w));
        const int x_hi =
            (int)std::max<int64_t>(x_lo, std::min<int64_t>(outW, ceilDiv(W - ox, stride_w)));
        for (int y = 0; y < y_lo; ++y) zeros(row + (size_t)y * outW, outW);
        for (int y = y_lo; y < y_hi; ++y) {
          float* d = row + (size_t)y * outW;
          zeros(d, x_lo);
          const float* s = plane + (size_t)(y * (int64_t)stride_h + oy) * W;
          if (stride_w == 1) {
            memcpy(d + x_lo, s + (x_lo + ox), sizeof(float) * (x_hi - x_lo));
          } else {
            int x = x_lo;
            if (stride_w == 2) {
              // Every other element, four at a time; the pair load reads one past the last
              // element taken, so it runs only while that one is still in the row: up to
              // x_pair (2 x + ox + 8 <= W), found once so that the loop steps plain pointers.
              const int64_t room = (int64_t)W - ox - 8;
              const int x_pair = room < 0 ? x : (int)std::min<int64_t>(x_hi, room / 2 + 4);
              const float* sp = s + (2 * (int64_t)x + ox);
              for (; x + 4 <= x_pair; x += 4, sp += 8) vst1q_f32(d + x, vld2q_f32(sp).val[0]);
            }
            for (; x < x_hi; ++x) d[x] = s[(int64_t)x * stride_w + ox];
          }
          zeros(d + x_hi, outW - x_hi);
        }
        for (int y = y_hi; y < outH; ++y) zeros(row + (size_t)y * outW, outW);
      }
    }
  }
}

void convIm2colTask(void* record, uint32_t) {
  const Im2colTaskRecord* r = static_cast<const Im2colTaskRecord*>(record);
  im2colKernel(r->input, r->channels, r->H, r->W, r->kh, r->kw, r->pad_h, r->pad_w, r->stride_h,
               r->stride_w, r->dil_h, r->dil_w, r->outH, r->outW, r->columns);
}
