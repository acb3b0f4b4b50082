// Double-precision recurrences of "SLLSTM" and "SLGRNN" and a runner that builds the layer
// from the text form with random weights and inputs, shared by their tests.
#ifndef NRXWRAPPER_TEST_RECURRENT_REFERENCE_H
#define NRXWRAPPER_TEST_RECURRENT_REFERENCE_H

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ov_test.h"
#include "support/text_net.h"

namespace nrx_test {

struct RecurrentCase {
  uint32_t T, N, D, H;
  bool markers;
  bool statics;
};

inline std::ostream& operator<<(std::ostream& os, const RecurrentCase& c) {
  return os << "T" << c.T << " N" << c.N << " D" << c.D << " H" << c.H
            << (c.markers ? " markers" : "") << (c.statics ? " static" : "");
}

// y (T, N, H) from x (T, N, D), markers (T, N) or empty, static (N, D) or empty, and the
// weights as the layer stores them: Wh (G·H rows of H), bias, Wx (G·H rows of D), Ws.
inline std::vector<double> recurrentReference(bool lstm, const RecurrentCase& c,
                                              const std::vector<float>& x,
                                              const std::vector<float>& markers,
                                              const std::vector<float>& statics,
                                              const std::vector<float>& w) {
  const uint32_t G = lstm ? 4 : 3, H = c.H, D = c.D, N = c.N, GH = G * H;
  const float* Wh = w.data();
  const float* bias = Wh + GH * H;
  const float* Wx = bias + GH;
  const float* Ws = Wx + GH * D;
  auto sig = [](double v) { return 1.0 / (std::exp(-v) + 1.0); };
  std::vector<double> y(size_t(c.T) * N * H), cell(size_t(c.T) * N * H);
  for (uint32_t t = 0; t < c.T; ++t)
    for (uint32_t n = 0; n < N; ++n) {
      const bool carry = t > 0 && (markers.empty() || markers[t * N + n] > 0.0f);
      std::vector<double> hPrev(H, 0.0), cPrev(H, 0.0);
      if (carry)
        for (uint32_t j = 0; j < H; ++j) {
          hPrev[j] = y[((t - 1) * N + n) * H + j];
          cPrev[j] = cell[((t - 1) * N + n) * H + j];
        }
      std::vector<double> in(GH), rec(GH);
      for (uint32_t r = 0; r < GH; ++r) {
        double a = bias[r];
        for (uint32_t k = 0; k < D; ++k) a += double(x[(t * N + n) * D + k]) * Wx[r * D + k];
        if (!statics.empty())
          for (uint32_t k = 0; k < D; ++k) a += double(statics[n * D + k]) * Ws[r * D + k];
        double b = 0.0;
        for (uint32_t k = 0; k < H; ++k) b += hPrev[k] * Wh[r * H + k];
        in[r] = a;
        rec[r] = b;
      }
      for (uint32_t j = 0; j < H; ++j) {
        double h;
        if (lstm) {
          const double i = sig(in[j] + rec[j]), f = sig(in[H + j] + rec[H + j]),
                       o = sig(in[2 * H + j] + rec[2 * H + j]),
                       g = std::tanh(in[3 * H + j] + rec[3 * H + j]);
          const double cc = cPrev[j] * f + g * i;
          cell[(t * N + n) * H + j] = cc;
          h = o * std::tanh(cc);
        } else {
          const double z = sig(in[j] + rec[j]), r = sig(in[H + j] + rec[H + j]);
          const double m = std::tanh(in[2 * H + j] + r * rec[2 * H + j]);
          h = m * (1.0 - z) + z * hPrev[j];
        }
        y[(t * N + n) * H + j] = h;
      }
    }
  return y;
}

// Builds a one-layer network of the type from text, runs it and compares with the reference.
inline void checkRecurrentLayer(const char* type, bool lstm, const RecurrentCase& c,
                                uint32_t seed) {
  const uint32_t G = lstm ? 4 : 3, GH = G * c.H;
  ov::test::Rng rng(seed);
  const std::vector<float> x = rng.floats(size_t(c.T) * c.N * c.D);
  std::vector<float> markers, statics;
  if (c.markers) {
    // Stream 0 restarts at step 2 (and step 0 always starts from zero); the others carry on.
    markers.assign(size_t(c.T) * c.N, 1.0f);
    for (uint32_t n = 0; n < c.N; ++n) markers[n] = -float(c.T);
    if (c.T > 2) markers[2 * c.N] = 0.0f;
  }
  if (c.statics) statics = rng.floats(size_t(c.N) * c.D);
  const std::vector<float> w =
      rng.floats(size_t(GH) * c.H + GH + size_t(GH) * c.D * (c.statics ? 2 : 1), -0.6f, 0.6f);

  std::ostringstream text;
  text << "input: x input_shape { dim: " << c.T << " dim: " << c.N << " dim: " << c.D
       << " dim: 1 }\n";
  if (c.markers || c.statics)
    text << "input: m input_shape { dim: 1 dim: 1 dim: " << c.T << " dim: " << c.N << " }\n";
  if (c.statics)
    text << "input: s input_shape { dim: 1 dim: 1 dim: " << c.N << " dim: " << c.D << " }\n";
  text << "layer { name: rnn type: " << type << " bottom: x";
  if (c.markers || c.statics) text << " bottom: m";
  if (c.statics) text << " bottom: s";
  text << " top: y recurrent_param { num_output: " << c.H << " } }\n";
  EngineNet e = buildFromText(text.str(), {{"rnn", w}});
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.model->params[0]->getWeightCount(), w.size());
  fill(e.tensor("x"), x);
  if (c.markers || c.statics)
    fill(e.tensor("m"), c.markers ? markers : std::vector<float>(size_t(c.T) * c.N, 1.0f));
  if (c.statics) fill(e.tensor("s"), statics);
  e.net->forward();
  const std::vector<float> y = values(e.tensor("y"));
  const std::vector<double> ref =
      recurrentReference(lstm, c, x, c.markers ? markers : std::vector<float>(), statics, w);
  ASSERT_EQ(y.size(), ref.size());
  for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], ref[i], 2e-5) << "element " << i;
}

}  // namespace nrx_test

#endif
