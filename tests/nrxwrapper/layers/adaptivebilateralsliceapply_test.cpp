// "AdaptiveBilateralSliceApply" against a plain loop of its per-pixel affine lookup, and the
// shapes it refuses.
#include "nrxwrapper/layers/adaptivebilateralsliceapply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "caffe.pb.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#include "support/text_net.h"

namespace {

struct Shape {
  int W, H, C, N, gw, gh, D;
};

std::string text(const Shape& s, int depth, int guideW) {
  std::ostringstream t;
  auto in = [&](const char* name, int n, int c, int h, int w) {
    t << "input: " << name << " input_shape { dim: " << n << " dim: " << c << " dim: " << h
      << " dim: " << w << " }\n";
  };
  in("grid", s.N, (s.C + 1) * s.C * s.D, s.gh, s.gw);
  in("guide", s.N, 1, s.H, guideW);
  in("offset", s.N, 1, s.gh, s.gw);
  in("scale", s.N, 1, s.gh, s.gw);
  in("image", s.N, s.C, s.H, s.W);
  t << "layer { name: a type: AdaptiveBilateralSliceApply bottom: grid bottom: guide "
       "bottom: offset bottom: scale bottom: image top: y depth_d: "
    << depth << " }";
  return t.str();
}

std::vector<double> reference(const Shape& s, const std::vector<float>& grid,
                              const std::vector<float>& guide, const std::vector<float>& offset,
                              const std::vector<float>& scale, const std::vector<float>& image) {
  std::vector<double> out(size_t(s.W) * s.H * s.C * s.N);
  const double sx = float(s.gw) / float(s.W), sy = float(s.gh) / float(s.H);
  for (int n = 0; n < s.N; ++n)
    for (int c = 0; c < s.C; ++c)
      for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
          const double u = (x + 0.5) * sx, v = (y + 0.5) * sy;
          const double g = guide[(size_t(n) * s.H + y) * s.W + x];
          double result = 0.0;
          for (int k = 0; k <= s.C; ++k) {
            double A = 0.0;
            for (int gx = int(std::floor(u - 0.5)); gx <= int(std::floor(u - 0.5)) + 1; ++gx)
              for (int gy = int(std::floor(v - 0.5)); gy <= int(std::floor(v - 0.5)) + 1; ++gy) {
                const double wx = std::max(1 - std::fabs(gx + 0.5 - u), 0.0);
                const double wy = std::max(1 - std::fabs(gy + 0.5 - v), 0.0);
                const int cx = std::clamp(gx, 0, s.gw - 1), cy = std::clamp(gy, 0, s.gh - 1);
                const size_t cell = (size_t(n) * s.gh + cy) * s.gw + cx;
                const double o = offset[cell];
                const double sc = scale[cell] > 0.001f ? scale[cell] : 0.001f;
                const double t = (g - o) / sc;
                for (int gz = int(std::floor(t - 0.5)); gz <= int(std::floor(t - 0.5)) + 1; ++gz) {
                  const double wz =
                      std::max(1 - std::sqrt((gz + 0.5 - t) * (gz + 0.5 - t) + 1e-8), 0.0);
                  const int cz = std::clamp(gz, 0, s.D - 1);
                  const size_t ch = (size_t(n) * (s.C + 1) * s.C + size_t(k) * s.C + c) * s.D + cz;
                  A += wx * wy * wz * grid[(ch * s.gh + cy) * s.gw + cx];
                }
              }
            result += k < s.C ? A * image[((size_t(n) * s.C + k) * s.H + y) * s.W + x] : A;
          }
          out[((size_t(n) * s.C + c) * s.H + y) * s.W + x] = result;
        }
  return out;
}

}  // namespace

TEST(AdaptiveBilateralSliceApply, MatchesThePerPixelLoop) {
  for (const Shape& s : {Shape{8, 6, 3, 1, 4, 3, 4}, Shape{5, 5, 1, 2, 5, 5, 2}}) {
    nrx_test::EngineNet e = nrx_test::buildFromText(text(s, s.D, s.W));
    ASSERT_TRUE(e.ok);
    ov::test::Rng rng(12);
    const size_t cells = size_t(s.gw) * s.gh * s.N;
    const std::vector<float> grid = rng.floats(cells * (s.C + 1) * s.C * s.D);
    const std::vector<float> guide = rng.floats(size_t(s.W) * s.H * s.N, 0.0f, 1.0f);
    std::vector<float> offset = rng.floats(cells, -0.2f, 0.2f);
    std::vector<float> scale = rng.floats(cells, 0.1f, 0.4f);
    scale[0] = -1.0f;  // at most 0.001 counts as 0.001
    const std::vector<float> image = rng.floats(size_t(s.W) * s.H * s.C * s.N);
    nrx_test::fill(e.tensor("grid"), grid);
    nrx_test::fill(e.tensor("guide"), guide);
    nrx_test::fill(e.tensor("offset"), offset);
    nrx_test::fill(e.tensor("scale"), scale);
    nrx_test::fill(e.tensor("image"), image);
    e.net->forward();
    const std::vector<double> ref = reference(s, grid, guide, offset, scale, image);
    const std::vector<float> got = nrx_test::values(e.tensor("y"));
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 2e-5) << i;
  }
}

TEST(AdaptiveBilateralSliceApply, RefusesDepthsAndInputsItCannotRead) {
  const Shape s{4, 4, 3, 1, 2, 2, 8};  // C = 3, D = 8: 96 grid channels
  // The description's default depth is -1; a guide narrower than the image.
  for (const std::string& t : {text(s, -1, 4), text(s, 0, 4), text(s, 8, 3), text(s, 4, 4)}) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(t), std::runtime_error) << t;
  }
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_TRUE(model.initFromText(text(s, 8, 4)));
  EXPECT_EQ(model.params[0]->tops[0]->c(), 3u);

  // From the description the depth is slicing_param's depth_d (default -1: refused).
  nrx_test::NetBuilder b;
  b.input("grid", {1, 96, 2, 2});
  b.input("guide", {1, 1, 4, 4});
  b.input("offset", {1, 1, 2, 2});
  b.input("scale", {1, 1, 2, 2});
  b.input("image", {1, 3, 4, 4});
  caffe::LayerParameter& l = b.layer("a", "AdaptiveBilateralSliceApply",
                                     {"grid", "guide", "offset", "scale", "image"}, {"y"});
  EXPECT_THROW(b.build(), std::runtime_error);
  l.mutable_slicing_param()->set_depth_d(8);
  EXPECT_TRUE(b.build().ok);
}
