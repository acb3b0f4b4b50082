#include "nrxwrapper/layers/prelu.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using nrx_test::NetBuilder;

// In place on its bottom, as the face networks use it: one slope per channel or one for all.
TEST(PReLU, SlopesPerChannelOrShared) {
  for (bool shared : {false, true}) {
    NetBuilder b;
    b.input("data", {1, 3, 1, 2});
    b.layer("p", "PReLU", {"data"}, {"data"}).mutable_prelu_param()->set_channel_shared(shared);
    std::vector<float> slopes = shared ? std::vector<float>{0.5f} : std::vector<float>{0.5f, 2, -1};
    b.weights("p", {slopes});
    auto e = b.build();
    ASSERT_TRUE(e.ok) << shared;
    EXPECT_EQ(e.model->params.at(0)->getWeightCount(), shared ? 1u : 3u);
    nrx_test::fill(e.tensor("data"), {-2, 3, -2, 3, -2, 3});
    e.net->forward();
    EXPECT_EQ(nrx_test::values(e.tensor("data")), shared
                                                      ? (std::vector<float>{-1, 3, -1, 3, -1, 3})
                                                      : (std::vector<float>{-1, 3, -4, 3, 2, 3}));
  }
}

// The slopes were sized for the model's channels; a net fed more channels must not read past
// them.
TEST(PReLU, RefusesAnInputWithOtherChannels) {
  NetBuilder b;
  b.input("data", {1, 2, 2, 2});
  b.layer("p", "PReLU", {"data"}, {"out"});
  b.weights("p", {{0.1f, 0.2f}});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  hpc::nrxwrapper::Net other;
  ASSERT_TRUE(other.loadNetModel(e.model.get(), {}, {}));
  other.getInputTensors()[0]->reshape(2, 2, 5, 1);
  EXPECT_THROW(other.prepare(false), std::runtime_error);
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(PReLUOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  for (bool shared : {false, true}) {
    oracle::OracleNet net;
    net.addInput("data", 2, 16, 5, 6);
    oracle::addPReLU(net, "p", "data", "out", 16, shared);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << shared;
  }
}
#endif

}  // namespace
