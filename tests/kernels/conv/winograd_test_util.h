// References and runners shared by the Winograd and dilated convolution tests.
#ifndef TESTS_KERNELS_WINOGRAD_UTIL_H
#define TESTS_KERNELS_WINOGRAD_UTIL_H

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kl/conv.h"
#include "kl/conv_winograd.h"
#include "ov_test.h"

namespace wgtest {

struct Conv {
  int Cin, Cout, H, W, kh, kw, sh, sw, ph, pw, dh, dw;
  int outH() const { return (H + 2 * ph - ((kh - 1) * dh + 1)) / sh + 1; }
  int outW() const { return (W + 2 * pw - ((kw - 1) * dw + 1)) / sw + 1; }
  std::string str() const {
    char b[160];
    snprintf(b, sizeof b, "Cin %d Cout %d H %d W %d k %dx%d s %d,%d p %d,%d d %d,%d", Cin, Cout, H,
             W, kh, kw, sh, sw, ph, pw, dh, dw);
    return b;
  }
};

// Double-precision correlation with zero padding; absSum gets the sum of |w * x| plus |bias|
// per output, the scale of the rounding error any float algorithm may make.
inline void referenceDouble(const Conv& s, const float* in, const float* w, const float* bias,
                            std::vector<double>* out, std::vector<double>* absSum) {
  const int oh = s.outH(), ow = s.outW();
  out->assign((size_t)s.Cout * oh * ow, 0.0);
  absSum->assign(out->size(), 0.0);
  for (int o = 0; o < s.Cout; ++o)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        double acc = 0, mag = 0;
        for (int c = 0; c < s.Cin; ++c)
          for (int ky = 0; ky < s.kh; ++ky)
            for (int kx = 0; kx < s.kw; ++kx) {
              const int iy = y * s.sh + ky * s.dh - s.ph, ix = x * s.sw + kx * s.dw - s.pw;
              if (iy < 0 || iy >= s.H || ix < 0 || ix >= s.W) continue;
              const double p = (double)w[(((size_t)o * s.Cin + c) * s.kh + ky) * s.kw + kx] *
                               in[((size_t)c * s.H + iy) * s.W + ix];
              acc += p;
              mag += std::fabs(p);
            }
        const size_t i = ((size_t)o * oh + y) * ow + x;
        (*out)[i] = acc + bias[o];
        (*absSum)[i] = mag + std::fabs(bias[o]);
      }
}

// Float correlation summed from 0 in (channel, kernel row, kernel column) order with padding
// read as 0, then the bias: the order of the direct kernels.
inline std::vector<float> referenceOrdered(const Conv& s, const float* in, const float* w,
                                           const float* bias) {
  const int oh = s.outH(), ow = s.outW();
  std::vector<float> out((size_t)s.Cout * oh * ow);
  for (int o = 0; o < s.Cout; ++o)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        float acc = 0.0f;
        for (int c = 0; c < s.Cin; ++c)
          for (int ky = 0; ky < s.kh; ++ky)
            for (int kx = 0; kx < s.kw; ++kx) {
              const int iy = y * s.sh + ky * s.dh - s.ph, ix = x * s.sw + kx * s.dw - s.pw;
              const float v = (iy >= 0 && iy < s.H && ix >= 0 && ix < s.W)
                                  ? in[((size_t)c * s.H + iy) * s.W + ix]
                                  : 0.0f;
              const float p = w[(((size_t)o * s.Cin + c) * s.kh + ky) * s.kw + kx] * v;
              acc = acc + p;
            }
        out[((size_t)o * oh + y) * ow + x] = acc + bias[o];
      }
  return out;
}

inline void fillNaN(void* p, size_t bytes) {
  float* f = static_cast<float*>(p);
  for (size_t i = 0; i < bytes / 4; ++i) f[i] = std::numeric_limits<float>::quiet_NaN();
}

struct Data {
  std::vector<float> in, w, bias;
  Data(const Conv& s, uint32_t seed) {
    ov::test::Rng rng(seed);
    in = rng.floats((size_t)s.Cin * s.H * s.W);
    w = rng.floats((size_t)s.Cout * s.Cin * s.kh * s.kw);
    bias = rng.floats(s.Cout);
  }
};

// Every output within tol * (sum of |w * x| + |bias|) of the double reference, and finite.
inline ::testing::AssertionResult withinTolerance(const Conv& s, const Data& d, const float* got,
                                                  double tol) {
  std::vector<double> want, mag;
  referenceDouble(s, d.in.data(), d.w.data(), d.bias.data(), &want, &mag);
  for (size_t i = 0; i < want.size(); ++i) {
    const double err = std::fabs((double)got[i] - want[i]);
    if (!std::isfinite(got[i]) || err > tol * mag[i])
      return ::testing::AssertionFailure()
             << s.str() << ": output " << i << " is " << got[i] << ", want " << want[i]
             << " (error " << err << ", bound " << tol * mag[i] << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace wgtest

#endif
