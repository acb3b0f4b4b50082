/*
 * Checks TanH run in place, with one blob as both bottom and top, against the standard library,
 * and compares it with OpenCV where that build option is on.
 */
#include "nrxwrapper/layers/tanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

// In place, computed in double and rounded once; large inputs saturate. A sub-message in the
// description is ignored.
TEST(TanH, ValuesInPlace) {
  nrx_test::NetBuilder b;
  b.input("data", {1, 1, 1, 5});
  b.layer("a", "TanH", {"data"}, {"data"}).mutable_tanh_param();
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  // Zero, both saturated ends and two ordinary values. At ±1000 the result rounds to exactly ±1,
  // so equality is tested without a tolerance.
  const std::vector<float> x{0.0f, -1000.0f, 1000.0f, 0.75f, -2.5f};
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const std::vector<float> out = nrx_test::values(e.tensor("data"));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(std::vector<float>(out.begin() + 1, out.begin() + 3),
            (std::vector<float>{-1.0f, 1.0f}));
  for (size_t i = 3; i < x.size(); ++i) {
    const float v = x[i];
    EXPECT_EQ(out[i], static_cast<float>(std::tanh(double(v)))) << i;
  }
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(TanHOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  oracle::OracleNet net;
  // addInput returns the new input, and inputs.back() reaches the same one to set the other end of
  // its range.
  net.addInput("data", 2, 3, 4, 5).lo = -6.0f;
  net.inputs.back().hi = 6.0f;
  net.addLayer("TanH", "a", {"data"}, {"out"});
  EXPECT_TRUE(oracle::agreesWithOpenCv(net, {}));
}
#endif

}  // namespace
