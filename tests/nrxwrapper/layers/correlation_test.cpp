// "Correlation" against a plain loop over displacements, windows and channels.
#include "nrxwrapper/layers/correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "caffe.pb.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#include "support/text_net.h"

namespace {

// Extents, batch size N and filter settings of one case. pad and maxDisplacement apply to both
// axes here, so reference() pads and shrinks rows just as it does columns.
struct CorrCase {
  uint32_t W, H, C, N, pad, kernel, maxDisplacement, stride1, stride2;
  bool absolute;
};

std::ostream& operator<<(std::ostream& os, const CorrCase& c) {
  return os << c.W << "x" << c.H << "x" << c.C << "x" << c.N << " pad" << c.pad << " k" << c.kernel
            << " md" << c.maxDisplacement << " s" << c.stride1 << "/" << c.stride2
            << (c.absolute ? " abs" : "");
}

// For each displacement (q, p), in steps of stride2, averages a k x k window of a against the
// displaced window of b, by product or absolute difference. The output size is returned through
// the last three arguments.
std::vector<double> reference(const CorrCase& c, const std::vector<float>& a,
                              const std::vector<float>& b, uint32_t& outW, uint32_t& outH,
                              uint32_t& outC) {
  const int W = int(c.W), H = int(c.H), C = int(c.C), pad = int(c.pad), k = int(c.kernel);
  const int md = int(c.maxDisplacement), s1 = int(c.stride1), s2 = int(c.stride2);
  // Integer division drops a displacement that is not a whole step: maxDisplacement 3 with stride2
  // 2 would give r = 1 and a 3 x 3 grid.
  const int border = md + (k - 1) / 2, r = md / s2, grid = 2 * r + 1;
  // Each side loses the displacement plus half the kernel, and ceil keeps a last partial step: 11
  // columns with pad 3, kernel 3 and displacement 2 leave 11, which stride1 2 turns into 6.
  outW = uint32_t(std::ceil(float(W + 2 * pad - 2 * border) / float(s1)));
  outH = uint32_t(std::ceil(float(H + 2 * pad - 2 * border) / float(s1)));
  outC = uint32_t(grid * grid);
  // Takes coordinates in the padded image; outside the input it reads 0, which stands for the
  // padding without storing it.
  auto at = [&](const std::vector<float>& v, int n, int ch, int y, int x) -> double {
    x -= pad;
    y -= pad;
    if (x < 0 || y < 0 || x >= W || y >= H) return 0.0;
    return v[((size_t(n) * C + ch) * H + y) * W + x];
  };
  std::vector<double> out(size_t(outW) * outH * outC * c.N);
  for (int n = 0; n < int(c.N); ++n)
    for (int q = -r; q <= r; ++q)
      for (int p = -r; p <= r; ++p)
        for (int y = 0; y < int(outH); ++y)
          for (int x = 0; x < int(outW); ++x) {
            double sum = 0.0;
            for (int ch = 0; ch < C; ++ch)
              for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i) {
                  // The md offset keeps the largest negative shift inside the padded image: r * s2
                  // is at most md, so X + p * s2 does not fall below 0.
                  const int X = x * s1 + md + i, Y = y * s1 + md + j;
                  const double u = at(a, n, ch, Y, X), v = at(b, n, ch, Y + q * s2, X + p * s2);
                  sum += c.absolute ? std::fabs(u - v) : u * v;
                }
            // Horizontal displacement varies fastest. With r = 2 the grid is 5, so (q, p) = (0, 0)
            // lands in channel 12 and (1, -2) in channel 15.
            const int ch = (q + r) * grid + (p + r);
            out[((size_t(n) * outC + ch) * outH + y) * outW + x] = sum / (k * k * C);
          }
  return out;
}

std::string text(const CorrCase& c) {
  std::ostringstream s;
  for (const char* in : {"a", "b"})
    s << "input: " << in << " input_shape { dim: " << c.N << " dim: " << c.C << " dim: " << c.H
      << " dim: " << c.W << " }\n";
  s << "layer { name: corr type: Correlation bottom: a bottom: b top: y correlation_param { "
    << "pad: " << c.pad << " kernel_size: " << c.kernel
    << " max_displacement: " << c.maxDisplacement << " stride_1: " << c.stride1
    << " stride_2: " << c.stride2
    << " correlation_type: " << (c.absolute ? "ABSOLUTE_DIFFERENCE" : "MULTIPLY") << " } }";
  return s.str();
}

class CorrelationAgainstLoop : public testing::TestWithParam<CorrCase> {};

}  // namespace

TEST_P(CorrelationAgainstLoop, Matches) {
  const CorrCase& c = GetParam();
  ov::test::Rng rng(5);
  const size_t n = size_t(c.W) * c.H * c.C * c.N;
  const std::vector<float> a = rng.floats(n), b = rng.floats(n);
  uint32_t ow, oh, oc;
  const std::vector<double> ref = reference(c, a, b, ow, oh, oc);
  nrx_test::EngineNet e = nrx_test::buildFromText(text(c));
  ASSERT_TRUE(e.ok);
  const hpc::nrxwrapper::Tensor* y = e.tensor("y");
  EXPECT_EQ(y->w(), ow);
  EXPECT_EQ(y->h(), oh);
  EXPECT_EQ(y->c(), oc);
  EXPECT_EQ(y->n(), c.N);
  nrx_test::fill(e.tensor("a"), a);
  nrx_test::fill(e.tensor("b"), b);
  e.net->forward();
  const std::vector<float> got = nrx_test::values(y);
  // The shape checks above let the test go on, so this one must stop it before ref is indexed past
  // its end.
  ASSERT_EQ(got.size(), ref.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-5) << i;
}

// By the formulas in reference() the outputs are 9x7x25, 6x4x9, 6x6x9 and 5x2x25. The first case
// has a batch of two; the last rounds 13 / 3 up to 5.
INSTANTIATE_TEST_SUITE_P(Cases, CorrelationAgainstLoop,
                         testing::Values(CorrCase{9, 7, 3, 2, 2, 1, 2, 1, 1, false},
                                         CorrCase{11, 8, 2, 1, 3, 3, 2, 2, 2, false},
                                         CorrCase{8, 8, 4, 1, 1, 3, 1, 1, 1, true},
                                         CorrCase{13, 6, 1, 1, 4, 1, 4, 3, 2, false}));

TEST(Correlation, OutputShapeFromTheDescription) {
  // pad 10, kernel 1, displacement 10, strides 1 and 2 on 48 x 32: 121 channels, same extent.
  nrx_test::NetBuilder b;
  b.input("a", {1, 2, 32, 48});
  b.input("b", {1, 2, 32, 48});
  caffe::CorrelationParameter* p =
      b.layer("corr", "Correlation", {"a", "b"}, {"y"}).mutable_correlation_param();
  p->set_pad(10);
  p->set_kernel_size(1);
  p->set_max_displacement(10);
  // Displacements go from -10 to 10 in steps of 2, which is 11 per axis and 11 * 11 channels.
  p->set_stride_2(2);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  const hpc::nrxwrapper::Tensor* y = e.tensor("y");
  EXPECT_EQ(y->w(), 48u);
  EXPECT_EQ(y->h(), 32u);
  EXPECT_EQ(y->c(), 121u);
}

// Each text must fail while the net is being initialised, before a forward() call. In the border
// case the width is 4 - 2 * 2 = 0, and with a zero stride_2 the step count maxDisplacement /
// stride2 is undefined.
TEST(Correlation, RefusesWhatTheOperatorCannotRead) {
  const char* cases[] = {
      // input 1 smaller than input 0: the operator reads it with input 0's sizes
      "input: a input_shape { dim: 1 dim: 1 dim: 8 dim: 8 }\n"
      "input: b input_shape { dim: 1 dim: 1 dim: 8 dim: 7 }\n"
      "layer { name: c type: Correlation bottom: a bottom: b top: y "
      "correlation_param { kernel_size: 1 max_displacement: 1 } }",
      // the border leaves no output
      "input: a input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
      "input: b input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
      "layer { name: c type: Correlation bottom: a bottom: b top: y "
      "correlation_param { kernel_size: 1 max_displacement: 2 } }",
      // a zero stride
      "input: a input_shape { dim: 1 dim: 1 dim: 8 dim: 8 }\n"
      "input: b input_shape { dim: 1 dim: 1 dim: 8 dim: 8 }\n"
      "layer { name: c type: Correlation bottom: a bottom: b top: y "
      "correlation_param { kernel_size: 1 max_displacement: 1 stride_2: 0 } }",
  };
  for (const char* t : cases) {
    // A new model per text, so nothing from a failed initialisation reaches the next one.
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(t), std::runtime_error) << t;
  }
}
