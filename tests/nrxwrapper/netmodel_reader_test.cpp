// NetModel from the engine's own text form and weight stream: inputs, layers, weights by
// name, refusals, and the same network as the protobuf route, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#include "support/test_layers.h"
#include "support/text_net.h"

using namespace hpc::nrxwrapper;
using nrx_test::Records;
using nrx_test::StderrCapture;
using nrx_test::weightStream;

namespace {

std::vector<uint32_t> dimsOf(const Tensor* t) {
  return {t->desc.dims[0], t->desc.dims[1], t->desc.dims[2], t->desc.dims[3]};
}

struct Built {
  bool ok;
  std::string err;
  std::unique_ptr<NetModel> model;
};

Built fromText(const std::string& text) {
  Built b;
  b.model = std::make_unique<NetModel>(NetModelOptions());
  StderrCapture cap;
  b.ok = b.model->initFromText(text);
  b.err = cap.text();
  return b;
}

Built fromStrings(const std::string& text, const std::string& weights) {
  Built b;
  b.model = std::make_unique<NetModel>(NetModelOptions());
  StderrCapture cap;
  b.ok = b.model->initFromStrings(text, weights);
  b.err = cap.text();
  return b;
}

}  // namespace

TEST(NetModelReader, InputsFromInputDimInputShapeAndDataLayers) {
  Built b = fromText(
      "input: data input_dim: 1 input_dim: 3 input_dim: 32 input_dim: 32\n"
      "layer { name: \"d\" type: MemoryData top: m1 top: m2 }\n"
      "layer { name: d2 type: Data top: m3\n"
      "  memory_data_param { batch_size: 2 channels: 4 width: 7 } }\n");
  ASSERT_TRUE(b.ok) << b.err;
  ASSERT_EQ(b.model->inputTensors.size(), 4u);
  EXPECT_EQ(b.model->inputTensors[0]->name, "data");
  EXPECT_EQ(dimsOf(b.model->inputTensors[0]), (std::vector<uint32_t>{32, 32, 3, 1}));
  EXPECT_EQ(dimsOf(b.model->inputTensors[1]), (std::vector<uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(b.model->inputTensors[2]->name, "m2");
  EXPECT_EQ(dimsOf(b.model->inputTensors[3]), (std::vector<uint32_t>{7, 1, 4, 2}));
  EXPECT_TRUE(b.model->params.empty());

  b = fromText(
      "input: a input: b\n"
      "input_shape { dim: 1 dim: 8 }\n"
      "input_shape { dim: 2 dim: 3 dim: 5 dim: 7 dim: 9 }\n");
  ASSERT_TRUE(b.ok) << b.err;
  EXPECT_EQ(dimsOf(b.model->inputTensors[0]), (std::vector<uint32_t>{1, 1, 8, 1}));
  EXPECT_EQ(dimsOf(b.model->inputTensors[1]), (std::vector<uint32_t>{7, 5, 3, 2}));
}

struct TextRefusal {
  const char* what;
  const char* text;
  const char* message;
};

class NetModelReaderRefusal : public testing::TestWithParam<TextRefusal> {};

TEST_P(NetModelReaderRefusal, PrintsAndLeavesTheModelEmpty) {
  const TextRefusal& c = GetParam();
  Built b = fromText(c.text);
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
  EXPECT_TRUE(b.model->params.empty());
  EXPECT_TRUE(b.model->inputTensors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetModelReaderRefusal,
    testing::Values(
        TextRefusal{"syntax", "layer { name: a } }", "Cannot parse network from the given stream."},
        TextRefusal{"two inputs, one dim group",
                    "input: a input: b input_dim: 1 input_dim: 1 input_dim: 1 input_dim: 1",
                    "input_dim_size must be four times of input_size."},
        TextRefusal{"an input without dims", "input: a",
                    "input_dim_size must be four times of input_size."},
        TextRefusal{"dims and shapes",
                    "input: a input_dim: 1 input_dim: 1 input_dim: 1 input_dim: 1 "
                    "input_shape { dim: 1 }",
                    "input_dim and input_shape cannot stay together."},
        TextRefusal{"shape count", "input: a input: b input_shape { dim: 1 }",
                    "input_size must equal to input_shape_size."},
        TextRefusal{"negative dim", "input: a input_shape { dim: 1 dim: -3 }",
                    "input shape refused"},
        TextRefusal{"data layer past the size limit",
                    "layer { type: MemoryData top: m memory_data_param { width: 65536 "
                    "height: 65536 } }",
                    "input shape refused"},
        TextRefusal{"unregistered type",
                    "input: a input_shape { dim: 1 } layer { name: x type: Nonesuch bottom: a "
                    "top: y }",
                    "Parameter Nonesuch is not registered!"},
        TextRefusal{"layer-only type",
                    "input: a input_shape { dim: 1 } layer { name: x type: HeatMap2Coord "
                    "bottom: a top: y }",
                    "Parameter HeatMap2Coord is not registered!"},
        TextRefusal{"missing bottom",
                    "input: a input_shape { dim: 1 } layer { name: x type: ReLU bottom: b top: "
                    "y }",
                    "An input blob of a layer must be an output blob of another layer, or an "
                    "input of net. Layer info: ReLU x"},
        TextRefusal{"bottom count",
                    "input: a input_shape { dim: 1 } layer { name: x type: ReLU bottom: a "
                    "bottom: a top: y }",
                    "which its type does not take"},
        TextRefusal{"top rewrites another blob",
                    "input: a input: b input_shape { dim: 1 } input_shape { dim: 1 } "
                    "layer { name: x type: ReLU bottom: a top: b }",
                    "A top blob must be new or one of the layer's own bottoms"}),
    [](const testing::TestParamInfo<TextRefusal>& info) {
      std::string n;
      for (const char* p = info.param.what; *p; ++p) n += std::isalnum(*p) ? *p : '_';
      return n;
    });

TEST(NetModelReader, SecondInitIsRefusedOnEveryRoute) {
  const std::string text =
      "input: a input_shape { dim: 2 } layer { name: r type: ReLU "
      "bottom: a top: b }";
  Built b = fromText(text);
  ASSERT_TRUE(b.ok) << b.err;
  for (int route = 0; route < 3; ++route) {
    StderrCapture cap;
    bool ok = true;
    if (route == 0) ok = b.model->initFromText(text);
    if (route == 1) ok = b.model->initFromStrings(text, weightStream({}));
    if (route == 2) ok = b.model->init(caffe::NetParameter(), caffe::NetParameter());
    EXPECT_FALSE(ok);
    EXPECT_NE(cap.text().find("The model has already been initialized."), std::string::npos);
  }
  EXPECT_EQ(b.model->params.size(), 1u);
  EXPECT_EQ(b.model->inputTensors.size(), 1u);
}

TEST(NetModelReader, WeightsAreMatchedByName) {
  const std::string text =
      "input: a input_shape { dim: 1 }\n"
      "layer { name: w1 type: TestWeights bottom: a top: b }\n"
      "layer { name: w2 type: TestWeights bottom: b top: c }\n";
  nrx_test::WeightsParameter::needed = 2;
  nrx_test::WeightsParameter::loaded.clear();
  // Any order, extra records ignored, the first of two equal names used.
  Built b = fromStrings(
      text, weightStream({{"other", {9, 9, 9}}, {"w2", {3, 4}}, {"w1", {1, 2}}, {"w2", {5, 6}}}));
  ASSERT_TRUE(b.ok) << b.err;
  ASSERT_EQ(nrx_test::WeightsParameter::loaded.size(), 2u);
  EXPECT_EQ(nrx_test::WeightsParameter::loaded[0], (std::vector<float>{1, 2}));
  EXPECT_EQ(nrx_test::WeightsParameter::loaded[1], (std::vector<float>{3, 4}));

  struct Case {
    const char* what;
    std::string weights;
    const char* message;
  };
  const Case cases[] = {
      {"count", weightStream({{"w1", {1, 2}}, {"w2", {1, 2, 3}}}),
       "Model size(in floats) given: 3 does not equal to 2 (calculated by nrx).layer info: "
       "TestWeights w2"},
      {"missing", weightStream({{"w1", {1, 2}}}),
       "Model not found in caffemodel, but it needs 2 (in floats calculated by nrx).layer "
       "info: TestWeights w2"},
      {"stream", weightStream({{"w1", {1, 2}}}).substr(0, 20), "IO error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built f = fromStrings(text, c.weights);
    EXPECT_FALSE(f.ok);
    EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
    EXPECT_TRUE(f.model->params.empty());
  }

  // No weights needed: an empty record gives an empty array, no record gives no call.
  nrx_test::WeightsParameter::needed = 0;
  nrx_test::WeightsParameter::loaded.clear();
  b = fromStrings(text, weightStream({{"w1", {}}}));
  ASSERT_TRUE(b.ok) << b.err;
  EXPECT_EQ(nrx_test::WeightsParameter::loaded.size(), 1u);
}

TEST(NetModelReader, TextAndStreamGiveTheProtobufRouteBitForBit) {
  // x (1, D=3, N=2, T=4) -> SLLSTM (H=5) -> ReLU in place -> Softmax over the hidden units.
  ov::test::Rng rng(7);
  const std::vector<float> w = rng.floats(5 * 20 + 20 + 3 * 20, -0.5f, 0.5f);
  const std::vector<float> x = rng.floats(3 * 2 * 4);

  nrx_test::NetBuilder pb;
  pb.input("x", {4, 2, 3, 1});
  pb.layer("lstm", "SLLSTM", {"x"}, {"h"}).mutable_recurrent_param()->set_num_output(5);
  pb.layer("relu", "ReLU", {"h"}, {"h"});
  pb.layer("prob", "Softmax", {"h"}, {"p"}).mutable_softmax_param()->set_axis(2);
  pb.weights("lstm", {std::vector<float>(w.begin(), w.begin() + 100),
                      std::vector<float>(w.begin() + 100, w.end())});
  nrx_test::EngineNet a = pb.build();
  ASSERT_TRUE(a.ok);

  nrx_test::EngineNet t = nrx_test::buildFromText(
      "input: x input_shape { dim: 4 dim: 2 dim: 3 dim: 1 }\n"
      "layer { name: lstm type: SLLSTM bottom: x top: h recurrent_param { num_output: 5 } }\n"
      "layer { name: relu type: ReLU bottom: h top: h }\n"
      "layer { name: prob type: Softmax bottom: h top: p softmax_param { axis: 2 } }\n",
      {{"lstm", w}});
  ASSERT_TRUE(t.ok);

  for (nrx_test::EngineNet* e : {&a, &t}) {
    nrx_test::fill(e->tensor("x"), x);
    e->net->forward();
  }
  const std::vector<float> pa = nrx_test::values(a.tensor("p"));
  const std::vector<float> pt = nrx_test::values(t.tensor("p"));
  ASSERT_EQ(pa.size(), 5u * 2 * 4);
  ASSERT_EQ(pt.size(), pa.size());
  EXPECT_EQ(std::memcmp(pa.data(), pt.data(), pa.size() * 4), 0);
}
