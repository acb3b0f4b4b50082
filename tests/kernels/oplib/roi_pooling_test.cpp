// ROIPooling against a reference loop written from the bin formulas; hostile ROI rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kl/roi_pooling.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

// Reference max pooling of one bin set; returns (value, index) per output element.
void reference(const Tensor& in, const std::vector<float>& rois, uint32_t R, uint32_t PW,
               uint32_t PH, float scale, std::vector<float>& val, std::vector<int>& idx) {
  const int W = int(in.w()), H = int(in.h()), C = int(in.c()), N = int(in.n());
  const size_t nr = rois.size() / R;
  val.assign(nr * C * PH * PW, 0.0f);
  idx.assign(val.size(), -1);
  for (size_t n = 0; n < nr; ++n) {
    const float* r = &rois[n * R];
    if (!(r[0] > -1.0f && r[0] < float(N))) continue;
    bool nan = false;
    for (int k = 1; k < 5; ++k) nan = nan || std::isnan(r[k]);
    if (nan) continue;
    int b = int(r[0]);
    auto sc = [&](float v) {
      return double(std::round(std::max(-1073741824.0f, std::min(1073741824.0f, scale * v))));
    };
    double x1 = sc(r[1]), y1 = sc(r[2]), x2 = sc(r[3]), y2 = sc(r[4]);
    float bh = float(std::max(y2 - y1 + 1, 1.0)) / PH, bw = float(std::max(x2 - x1 + 1, 1.0)) / PW;
    for (int c = 0; c < C; ++c)
      for (uint32_t ph = 0; ph < PH; ++ph)
        for (uint32_t pw = 0; pw < PW; ++pw) {
          auto cl = [](double v, int hi) { return int(std::min(std::max(v, 0.0), double(hi))); };
          int hs = cl(std::floor(ph * bh) + y1, H), he = cl(std::ceil((ph + 1) * bh) + y1, H);
          int ws = cl(std::floor(pw * bw) + x1, W), we = cl(std::ceil((pw + 1) * bw) + x1, W);
          size_t o = ((n * C + c) * PH + ph) * PW + pw;
          if (he <= hs || we <= ws) continue;
          float best = -std::numeric_limits<float>::max();
          int bi = -1;
          for (int h = hs; h < he; ++h)
            for (int w = ws; w < we; ++w) {
              float v = in.f()[in.index(w, h, c, b)];
              if (v > best) best = v, bi = h * W + w;
            }
          val[o] = best;
          idx[o] = bi;
        }
  }
}

struct Roi {
  ROIPoolingDesc* d = nullptr;
  KernelHandle* handle = nullptr;
  Roi(uint32_t pw, uint32_t ph, float s) {
    kl_roi_pooling_desc_create(&d);
    EXPECT_EQ(kl_roi_pooling_desc_set(d, pw, ph, s), KL_STATUS_SUCCESS);
    kl_handle_create(&handle, 1);
  }
  ~Roi() {
    kl_roi_pooling_desc_destroy(d);
    kl_handle_destroy(handle);
  }
};

TEST(RoiPooling, MatchesReferenceIncludingHostileRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ov::test::Rng rng(3);
  Tensor in(13, 9, 3, 2);
  rng.fill_floats(in.f(), in.desc.count, -2.0f, 2.0f);
  in.f()[5] = in.f()[6];  // equal maxima: the first wins
  const uint32_t R = 6;   // sixth value of a row is never read
  std::vector<float> rows = {
      0,    0,     0,      25,    17,    99,
      1,    4,     2,      20,    14,    99,  // whole map, part of image 1
      0,    7,     7,      6,     6,     99,
      1,    10.2f, 3,      10.4f, 3.1f,  99,  // x2 < x1; sub-cell ROI
      0,    100,   100,    140,   120,   99,
      -1,   0,     0,      10,    10,    99,  // outside; bad batch
      2,    0,     0,      10,    10,    99,
      nan,  0,     0,      10,    10,    99,  // batch past N; NaN batch
      0,    nan,   0,      10,    10,    99,
      1,    -inf,  -1e30f, inf,   1e30f, 99,  // NaN and huge corners
      1.9f, 2.5f,  2.5f,   9.5f,  7.5f,  99,  // truncated batch index, halves rounded away
  };
  for (auto [pw, ph, scale] :
       {std::tuple{3u, 2u, 0.5f}, std::tuple{2u, 4u, 1.0f}, std::tuple{5u, 5u, 0.25f}}) {
    Roi r(pw, ph, scale);
    TensorDesc rd{};
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, R, uint32_t(rows.size() / R), &rd);
    uint32_t rank = 0, dims[6] = {};
    ASSERT_EQ(kl_roi_pooling_output_shape(r.d, &in.desc, &rd, &rank, dims), KL_STATUS_SUCCESS);
    Tensor out(dims[0], dims[1], dims[2], dims[3]);
    ASSERT_EQ(kl_roi_pooling_check(r.d, &in.desc, &rd, &out.desc), KL_STATUS_SUCCESS);
    uint32_t vb = 0, ib = 0;
    ASSERT_EQ(kl_roi_pooling_workspace_size(r.handle, r.d, &in.desc, &rd, &out.desc, &vb, &ib),
              KL_STATUS_SUCCESS);
    ASSERT_EQ(vb, out.desc.count * 4);
    ov::test::GuardedBuffer val(vb), idx(ib);
    std::vector<float> wantV;
    std::vector<int> wantI;
    reference(in, rows, R, pw, ph, scale, wantV, wantI);
    for (auto [alpha, beta] : {std::pair{1.0f, 0.0f}, std::pair{2.0f, 0.5f}}) {
      out.fillValue(beta == 0.0f ? nan : 3.0f);  // NaN must not leak through beta 0
      ASSERT_EQ(kl_roi_pooling_forward(r.handle, r.d, &alpha, &in.desc, in.f(), &rd, rows.data(),
                                       &beta, &out.desc, out.f(), val.data(), idx.data()),
                KL_STATUS_SUCCESS);
      for (size_t i = 0; i < out.desc.count; ++i) {
        ASSERT_EQ(out.f()[i], beta == 0.0f ? alpha * wantV[i] : beta * 3.0f + alpha * wantV[i])
            << i;
        ASSERT_EQ(idx.as<int32_t>()[i], wantI[i]) << i;
      }
    }
  }
}

TEST(RoiPooling, DescriptorAndRefusals) {
  ROIPoolingDesc* d = nullptr;
  ASSERT_EQ(kl_roi_pooling_desc_create(&d), KL_STATUS_SUCCESS);
  struct Set {
    uint32_t w, h;
    float s;
    KernelStatus want;
  };
  for (Set s : {Set{0, 2, 1, 7}, Set{2, 0, 1, 7}, Set{2, 2, 0, 7}, Set{2, 2, -1, 7},
                Set{2, 2, std::nanf(""), 7}, Set{3, 2, 0.5f, 0}})
    EXPECT_EQ(kl_roi_pooling_desc_set(d, s.w, s.h, s.s), s.want);
  ROIPoolingDesc* e = nullptr;
  ASSERT_EQ(kl_roi_pooling_desc_create(&e), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_roi_pooling_desc_copy(d, e), KL_STATUS_SUCCESS);
  uint32_t w = 0, h = 0;
  float s = 0;
  ASSERT_EQ(kl_roi_pooling_desc_get(e, &w, &h, &s), KL_STATUS_SUCCESS);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(s, 0.5f);
  EXPECT_EQ(kl_roi_pooling_desc_get(e, &w, nullptr, &s), KL_STATUS_BAD_PARAM);

  Tensor in(4, 4, 2, 1), out(3, 2, 2, 1);
  TensorDesc rd{}, r4{};
  kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 5, 1, &rd);
  kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 4, 1, &r4);
  std::vector<float> rois = {0, 0, 0, 3, 3};
  KernelHandle* hd = nullptr;
  kl_handle_create(&hd, 1);
  std::vector<float> val(12), idx(12);
  float a = 1, b = 0;
  out.fillValue(9.0f);
  // A ROI row of four values, an output of the wrong size and a double input are refused.
  EXPECT_EQ(kl_roi_pooling_forward(hd, d, &a, &in.desc, in.f(), &r4, rois.data(), &b, &out.desc,
                                   out.f(), val.data(), idx.data()),
            KL_STATUS_BAD_PARAM);
  Tensor small(3, 1, 2, 1);
  EXPECT_EQ(kl_roi_pooling_forward(hd, d, &a, &in.desc, in.f(), &rd, rois.data(), &b, &small.desc,
                                   small.f(), val.data(), idx.data()),
            KL_STATUS_BAD_PARAM);
  TensorDesc dbl = in.desc;
  dbl.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_roi_pooling_forward(hd, d, &a, &dbl, in.f(), &rd, rois.data(), &b, &out.desc,
                                   out.f(), val.data(), idx.data()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(out.f()[0], 9.0f);
  EXPECT_EQ(kl_roi_pooling_check(d, &in.desc, &in.desc, &out.desc),
            KL_STATUS_BAD_PARAM);  // ROIs of rank 4
  TensorDesc rd64 = rd;
  rd64.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_roi_pooling_check(d, &in.desc, &rd64, &out.desc), KL_STATUS_BAD_PARAM);
  uint32_t vb = 77, ib = 77;
  EXPECT_EQ(kl_roi_pooling_workspace_size(hd, d, &in.desc, nullptr, &out.desc, &vb, &ib),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(vb, 77u);
  kl_handle_destroy(hd);
  kl_roi_pooling_desc_destroy(d);
  kl_roi_pooling_desc_destroy(e);
}

TEST(PsRoiPooling, ShapeAndChecks) {
  PSROIPoolingDesc* d = nullptr;
  ASSERT_EQ(kl_psroi_pooling_desc_create(&d), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_psroi_pooling_desc_set(d, 0, 7, 7, 0.0625f), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_psroi_pooling_desc_set(d, 21, 7, 7, 0.0f), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_psroi_pooling_desc_set(d, 21, 7, 7, 0.0625f), KL_STATUS_SUCCESS);
  Tensor in(10, 10, 21 * 49, 1), out(7, 7, 21, 5);
  TensorDesc rd{};
  kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 5, 5, &rd);
  uint32_t rank = 0, dims[6] = {};
  ASSERT_EQ(kl_psroi_pooling_output_shape(d, &in.desc, &rd, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{7, 7, 21, 5}));
  EXPECT_EQ(kl_psroi_pooling_check(d, &in.desc, &rd, &out.desc), KL_STATUS_SUCCESS);
  TensorDesc o64 = out.desc;
  o64.dataType = KL_DATA_FLOAT64;
  EXPECT_EQ(kl_psroi_pooling_check(d, &in.desc, &rd, &o64), KL_STATUS_BAD_PARAM);
  PSROIPoolingDesc* e = nullptr;
  ASSERT_EQ(kl_psroi_pooling_desc_create(&e), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_psroi_pooling_desc_copy(d, e), KL_STATUS_SUCCESS);
  uint32_t od = 0, pw = 0, ph = 0;
  float s = 0;
  ASSERT_EQ(kl_psroi_pooling_desc_get(e, &od, &pw, &ph, &s), KL_STATUS_SUCCESS);
  EXPECT_EQ(od, 21u);
  EXPECT_EQ(s, 0.0625f);
  kl_psroi_pooling_desc_destroy(d);
  kl_psroi_pooling_desc_destroy(e);
}

}  // namespace
