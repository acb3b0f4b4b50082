#include "nrxwrapper/layers/binned_pooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

// Bins of one row of width w: window = stride = ceil(w / b), pad = (b * window - w + 1) / 2;
// the maximum, or the sum over the averaging area: the window clipped to the padded input
// (padded positions count as zeros, the kernels' rule).
std::vector<float> referenceRow(const std::vector<float>& x, uint32_t bins, bool max) {
  const int w = int(x.size());
  const int win = (w - 1 + int(bins)) / int(bins);
  const int pad = (int(bins) * win - w + 1) / 2;
  std::vector<float> out;
  for (uint32_t o = 0; o < bins; ++o) {
    const int windowStart = int(o) * win - pad;
    const int area = std::min(windowStart + win, w + pad) - windowStart;
    int start = std::max(windowStart, 0), end = std::min(windowStart + win, w);
    float m = -FLT_MAX;
    double sum = 0;
    for (int i = start; i < end; ++i) {
      m = std::max(m, x[size_t(i)]);
      sum += x[size_t(i)];
    }
    out.push_back(max ? m : float(sum / area));
  }
  return out;
}

TEST(PoolingSpecific, PoolsToTheBinCount) {
  for (int w : {12, 13, 7}) {
    for (bool max : {true, false}) {
      SCOPED_TRACE(testing::Message() << "width " << w << (max ? " max" : " ave"));
      NetBuilder b;
      b.input("data", {1, 1, 1, w});
      caffe::PoolingSpecificParameter* p =
          b.layer("ps", "PoolingSpecific", {"data"}, {"out"}).mutable_poolingspecific_param();
      p->set_pool(max ? caffe::PoolingSpecificParameter::MAX
                      : caffe::PoolingSpecificParameter::AVE);
      p->set_spe_w(4);
      p->set_spe_h(1);
      auto e = b.build();
      ASSERT_TRUE(e.ok);
      ov::test::Rng rng{static_cast<uint32_t>(w)};
      std::vector<float> x = rng.floats(size_t(w));
      nrx_test::fill(e.tensor("data"), x);
      e.net->forward();
      std::vector<float> got = nrx_test::values(e.tensor("out"));
      std::vector<float> want = referenceRow(x, 4, max);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
    }
  }
}

// A bin count of 0 would divide the input size: refused when the shapes are computed.
TEST(PoolingSpecific, RefusesZeroBins) {
  NetBuilder b;
  b.input("data", {1, 1, 4, 4});
  caffe::PoolingSpecificParameter* p =
      b.layer("ps", "PoolingSpecific", {"data"}, {"out"}).mutable_poolingspecific_param();
  p->set_pool(caffe::PoolingSpecificParameter::MAX);
  p->set_spe_w(0);
  p->set_spe_h(2);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
}

// Nets on one model with other input sizes keep windows of their own.
TEST(PoolingSpecific, WindowsBelongToEachNet) {
  NetBuilder b;
  b.input("data", {1, 1, 1, 4});
  caffe::PoolingSpecificParameter* p =
      b.layer("ps", "PoolingSpecific", {"data"}, {"out"}).mutable_poolingspecific_param();
  p->set_pool(caffe::PoolingSpecificParameter::MAX);
  p->set_spe_w(2);
  p->set_spe_h(1);
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  hpc::nrxwrapper::Net other;
  ASSERT_TRUE(other.loadNetModel(e.model.get(), {}, {}));
  other.getInputTensors()[0]->reshape(8, 1, 1, 1);
  other.prepare(false);
  nrx_test::fill(e.tensor("data"), {1, 5, 2, 3});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("out")), (std::vector<float>{5, 3}));
  nrx_test::fill(other.getTensorByName("data"), {1, 2, 3, 4, 9, 8, 7, 6});
  other.forward();
  EXPECT_EQ(nrx_test::values(other.getTensorByName("out")), (std::vector<float>{4, 9}));
}

}  // namespace
