// Plain seven-loop convolution references for the convolution kernel tests.
#ifndef TESTS_KERNELS_CONV_REFERENCE_H
#define TESTS_KERNELS_CONV_REFERENCE_H

#include <cstddef>
#include <vector>

namespace convref {

struct Shape {
  int Cin, Cout, H, W, k, stride, pad, dil;
  int outH() const { return (H + 2 * pad - ((k - 1) * dil + 1)) / stride + 1; }
  int outW() const { return (W + 2 * pad - ((k - 1) * dil + 1)) / stride + 1; }
};

// Sum from 0 in the order (input channel, kernel row, kernel column), padding read as 0 and
// multiplied like any other value, then the bias added: the order the direct and im2col
// kernels keep.
inline std::vector<float> conv(const Shape& s, const float* in, const float* w, const float* bias) {
  const int oh = s.outH(), ow = s.outW();
  std::vector<float> out((size_t)s.Cout * oh * ow);
  for (int o = 0; o < s.Cout; ++o)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        float acc = 0.0f;
        for (int c = 0; c < s.Cin; ++c)
          for (int ky = 0; ky < s.k; ++ky)
            for (int kx = 0; kx < s.k; ++kx) {
              const int iy = y * s.stride + ky * s.dil - s.pad;
              const int ix = x * s.stride + kx * s.dil - s.pad;
              const float v = (iy >= 0 && iy < s.H && ix >= 0 && ix < s.W)
                                  ? in[((size_t)c * s.H + iy) * s.W + ix]
                                  : 0.0f;
              const float p = w[(((size_t)o * s.Cin + c) * s.k + ky) * s.k + kx] * v;
              acc = acc + p;
            }
        out[((size_t)o * oh + y) * ow + x] = bias ? acc + bias[o] : acc;
      }
  return out;
}

// Depthwise 3x3 in the packed kernels' order: the bias first, then the nine taps.
inline std::vector<float> depthwise(int C, int H, int W, int k, int stride, int pad,
                                    const float* in, const float* w, const float* bias) {
  const int oh = (H + 2 * pad - k) / stride + 1, ow = (W + 2 * pad - k) / stride + 1;
  std::vector<float> out((size_t)C * oh * ow);
  for (int c = 0; c < C; ++c)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        float acc = bias[c];
        for (int ky = 0; ky < k; ++ky)
          for (int kx = 0; kx < k; ++kx) {
            const int iy = y * stride + ky - pad, ix = x * stride + kx - pad;
            const float v =
                (iy >= 0 && iy < H && ix >= 0 && ix < W) ? in[((size_t)c * H + iy) * W + ix] : 0.0f;
            const float p = w[(size_t)c * k * k + ky * k + kx] * v;
            acc = acc + p;
          }
        out[((size_t)c * oh + y) * ow + x] = acc;
      }
  return out;
}

}  // namespace convref

#endif
