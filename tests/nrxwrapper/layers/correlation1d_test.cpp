// "Correlation1D" against a plain loop over horizontal displacements.
#include "nrxwrapper/layers/correlation1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "caffe.pb.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#include "support/text_net.h"

namespace {

// One parameter set, read by both reference() and text(), so the loop and the net get the same
// settings. The batch size is not a field because text() fixes it at 1.
struct Corr1dCase {
  uint32_t W, H, C, pad, kernel, maxDisplacement, stride1, stride2;
  int32_t singleDirection, padShift;
  bool absolute;
};

// GoogleTest prints a failing case through this operator and finds it by argument-dependent
// lookup, so it has to stay in the struct's namespace.
std::ostream& operator<<(std::ostream& os, const Corr1dCase& c) {
  return os << c.W << "x" << c.H << "x" << c.C << " pad" << c.pad << " k" << c.kernel << " md"
            << c.maxDisplacement << " s" << c.stride1 << "/" << c.stride2 << " single"
            << c.singleDirection << " shift" << c.padShift << (c.absolute ? " abs" : "");
}

// Works in coordinates of a zero-padded image, which at() maps back to the input. The output size
// is returned through the last three arguments.
std::vector<double> reference(const Corr1dCase& c, const std::vector<float>& a,
                              const std::vector<float>& b, uint32_t& outW, uint32_t& outH,
                              uint32_t& outC) {
  // Signed copies, because padding offsets and negative displacements take coordinates below zero,
  // where uint32_t would wrap.
  const int W = int(c.W), H = int(c.H), C = int(c.C), pad = int(c.pad), k = int(c.kernel);
  const int md = int(c.maxDisplacement), s1 = int(c.stride1), s2 = int(c.stride2);
  const int border = md + (k - 1) / 2, r = md / s2;
  // padShift takes columns from the left padding while the width formula keeps the total of 2 *
  // pad. Rows get only (k - 1) / 2 of padding, enough to centre the kernel, as nothing is
  // displaced vertically.
  const int left = pad - c.padShift, top = (k - 1) / 2;
  outW = uint32_t(std::ceil(float(W + 2 * pad - 2 * border) / float(s1)));
  outH = uint32_t(std::ceil(float(H) / float(s1)));
  outC = uint32_t(c.singleDirection ? r + 1 : 2 * r + 1);
  const int s = c.singleDirection ? 0 : -r;
  auto at = [&](const std::vector<float>& v, int ch, int y, int x) -> double {
    x -= left;
    y -= top;
    if (x < 0 || y < 0 || x >= W || y >= H) return 0.0;
    return v[(size_t(ch) * H + y) * W + x];
  };
  std::vector<double> out(size_t(outW) * outH * outC);
  for (int ch = 0; ch < int(outC); ++ch)
    for (int y = 0; y < int(outH); ++y)
      for (int x = 0; x < int(outW); ++x) {
        // Single direction starts at 0, otherwise at -r. With maxDisplacement 4 and stride2 2, r
        // is 2: one-sided channels read 0, 2, 4 and two-sided ones -4, -2, 0, 2, 4.
        const int dx = (ch + s) * s2;
        double sum = 0.0;
        for (int cc = 0; cc < C; ++cc)
          for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
              const int X = x * s1 + md + i, Y = y * s1 + j;
              const double u = at(a, cc, Y, X), v = at(b, cc, Y, X + dx);
              sum += c.absolute ? std::fabs(u - v) : u * v;
            }
        // The divisor is the full window, so padded zeros count towards the mean at the edges.
        out[(size_t(ch) * outH + y) * outW + x] = sum / (k * k * C);
      }
  return out;
}

std::string text(const Corr1dCase& c) {
  std::ostringstream s;
  for (const char* in : {"a", "b"})
    s << "input: " << in << " input_shape { dim: 1 dim: " << c.C << " dim: " << c.H
      << " dim: " << c.W << " }\n";
  s << "layer { name: corr type: Correlation1D bottom: a bottom: b top: y correlation_param { "
    << "pad: " << c.pad << " kernel_size: " << c.kernel
    << " max_displacement: " << c.maxDisplacement << " stride_1: " << c.stride1
    << " stride_2: " << c.stride2 << " single_direction: " << c.singleDirection
    << " pad_shift: " << c.padShift
    << " correlation_type: " << (c.absolute ? "ABSOLUTE_DIFFERENCE" : "MULTIPLY") << " } }";
  return s.str();
}

class Correlation1dAgainstLoop : public testing::TestWithParam<Corr1dCase> {};

}  // namespace

TEST_P(Correlation1dAgainstLoop, Matches) {
  const Corr1dCase& c = GetParam();
  ov::test::Rng rng(9);
  const size_t n = size_t(c.W) * c.H * c.C;
  const std::vector<float> a = rng.floats(n), b = rng.floats(n);
  uint32_t ow, oh, oc;
  const std::vector<double> ref = reference(c, a, b, ow, oh, oc);
  nrx_test::EngineNet e = nrx_test::buildFromText(text(c));
  ASSERT_TRUE(e.ok);
  const hpc::nrxwrapper::Tensor* y = e.tensor("y");
  ASSERT_EQ(y->w(), ow);
  ASSERT_EQ(y->h(), oh);
  ASSERT_EQ(y->c(), oc);
  nrx_test::fill(e.tensor("a"), a);
  nrx_test::fill(e.tensor("b"), b);
  e.net->forward();
  const std::vector<float> got = nrx_test::values(y);
  ASSERT_EQ(got.size(), ref.size());
  // Index i is (ch * outH + y) * outW + x, so in the first 12 x 5 case 60 is the first value of
  // channel 1.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-5) << i;
}

// Output sizes W x H x C by the loop's formulas: 12x5x7, 10x5x3, 5x3x5 and 9x3x3. The pad shift in
// the third leaves 2 columns of left padding instead of 3.
INSTANTIATE_TEST_SUITE_P(Cases, Correlation1dAgainstLoop,
                         testing::Values(Corr1dCase{12, 5, 3, 3, 1, 3, 1, 1, 0, 0, false},
                                         Corr1dCase{12, 5, 2, 4, 3, 4, 1, 2, 1, 0, false},
                                         Corr1dCase{10, 6, 2, 3, 3, 2, 2, 1, 0, 1, true},
                                         Corr1dCase{9, 3, 1, 2, 1, 2, 1, 1, 1, 0, false}));

TEST(Correlation1d, DisplacementCountsAndDescriptionFields) {
  // max_displacement 40, stride_2 1: 41 channels one-sided, 81 both ways.
  for (int single : {1, 0}) {
    nrx_test::NetBuilder b;
    b.input("a", {1, 1, 4, 100});
    b.input("b", {1, 1, 4, 100});
    caffe::CorrelationParameter* p =
        b.layer("corr", "Correlation1D", {"a", "b"}, {"y"}).mutable_correlation_param();
    // Padding equal to the displacement cancels the border for kernel 1: 100 + 80 - 80 keeps the
    // width at 100.
    p->set_pad(40);
    p->set_kernel_size(1);
    p->set_max_displacement(40);
    p->set_single_direction(single);
    nrx_test::EngineNet e = b.build();
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.tensor("y")->c(), single ? 41u : 81u);
    EXPECT_EQ(e.tensor("y")->w(), 100u);
  }
  // An even kernel is refused by the check.
  nrx_test::NetBuilder b;
  b.input("a", {1, 1, 4, 16});
  b.input("b", {1, 1, 4, 16});
  caffe::CorrelationParameter* p =
      b.layer("corr", "Correlation1D", {"a", "b"}, {"y"}).mutable_correlation_param();
  // The displacement of 2 takes at most 4 of the 16 columns, so the size alone gives no reason to
  // refuse.
  p->set_kernel_size(2);
  p->set_max_displacement(2);
  EXPECT_THROW(b.build(), std::runtime_error);
}
