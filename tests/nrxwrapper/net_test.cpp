#include "nrxwrapper/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "caffe.pb.h"
#include "nrxwrapper/layer_registry.h"
#include "support/net_builder.h"
#include "support/test_layers.h"

namespace hpc::nrxwrapper {
namespace {

using nrx_test::BuildOptions;
using nrx_test::EngineNet;
using nrx_test::NetBuilder;
using nrx_test::StderrCapture;

// Index of t's block in the net's block list (-1 for none).
int blockOf(const EngineNet& e, const std::string& blob) {
  const Tensor* t = e.tensor(blob);
  if (!t || !t->memory) return -1;
  const auto& b = e.net->blocks;
  auto it = std::find(b.begin(), b.end(), t->memory);
  return it == b.end() ? -2 : static_cast<int>(it - b.begin());
}

NetBuilder chainOfFive() {
  NetBuilder b;
  b.input("data", {1, 2, 3, 3});
  std::string prev = "data";
  for (int i = 1; i <= 5; ++i) {
    const std::string top = "c" + std::to_string(i);
    b.layer("conv" + std::to_string(i), "TestCopy", {prev}, {top});
    prev = top;
  }
  return b;
}

TEST(NetBuild, FiveLayerChainNeedsTwoBlocks) {
  EngineNet e = chainOfFive().build();
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.net->getInputTensors().size(), 1u);
  EXPECT_EQ(e.net->getInputTensors()[0]->name, "data");
  EXPECT_EQ(e.net->blocks.size(), 2u);
  const int want[] = {0, 1, 0, 1, 0, 1};
  const char* blobs[] = {"data", "c1", "c2", "c3", "c4", "c5"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(blockOf(e, blobs[i]), want[i]) << blobs[i];
  ASSERT_EQ(e.net->getOutputTensors().size(), 1u);
  EXPECT_EQ(e.net->getOutputTensors()[0]->name, "c5");
  EXPECT_EQ(e.net->firstDynamicLayer, 5);
  for (const Tensor* t : e.net->tensors) EXPECT_TRUE(t->sharedMemory);
}

TEST(NetBuild, WithoutOutputSpecifiedEveryBlobHasItsOwnBlock) {
  BuildOptions o;
  o.outputSpecified = false;
  EngineNet e = chainOfFive().build(o);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.net->blocks.size(), 6u);
  EXPECT_TRUE(e.net->freeBlocks.empty());
  e.net->setOutputSpecified(true);  // too late: no effect
  EXPECT_FALSE(e.net->outputSpecified);
}

TEST(NetBuild, AKeptBlobNeverReturnsItsBlock) {
  BuildOptions o;
  o.keptBlobs = {"c2"};
  EngineNet e = chainOfFive().build(o);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.net->blocks.size(), 3u);
  EXPECT_EQ(blockOf(e, "c2"), 0);
  EXPECT_EQ(blockOf(e, "c3"), 1);
  EXPECT_EQ(blockOf(e, "c4"), 2);
  EXPECT_EQ(blockOf(e, "c5"), 1);
}

TEST(NetBuild, InPlaceAndAliasingLayersTakeNoBlock) {
  NetBuilder b;
  b.input("data", {1, 2, 3, 3});
  b.layer("conv1", "TestCopy", {"data"}, {"c1"});
  b.layer("relu", "ReLU", {"c1"}, {"c1"});
  b.layer("shape", "Reshape", {"c1"}, {"r"});
  b.layer("conv2", "TestCopy", {"r"}, {"c2"});
  b.layer("conv3", "TestCopy", {"c2"}, {"c3"});
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.net->layers[1]->bottoms[0], e.net->layers[1]->tops[0]);
  // The reshaped top uses c1's block, which is lent and never comes back: c2 reuses data's
  // block and c3 needs a third one.
  EXPECT_EQ(blockOf(e, "c1"), 1);
  EXPECT_EQ(blockOf(e, "r"), 1);
  EXPECT_EQ(blockOf(e, "c2"), 0);
  EXPECT_EQ(blockOf(e, "c3"), 2);
  EXPECT_EQ(e.net->getTensorByName("c1"), e.net->layers[0]->tops[0]);
}

TEST(NetBuild, OutputsAreInBlobNameOrderAndRepeatedBottomsReturnOnce) {
  NetBuilder b;
  b.input("x", {1, 4});
  b.layer("two", "TestCopy", {"x", "x"}, {"prob"});
  b.layer("one", "TestCopy", {"x"}, {"bbox"});
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.net->getOutputTensors().size(), 2u);
  EXPECT_EQ(e.net->getOutputTensors()[0]->name, "bbox");
  EXPECT_EQ(e.net->getOutputTensors()[1]->name, "prob");
  // x returns once, after its last reader.
  EXPECT_EQ(std::count(e.net->freeBlocks.begin(), e.net->freeBlocks.end(), e.tensor("x")->memory),
            1);
}

TEST(NetBuild, LayerWithoutBottomsHasNoInputsAndIsAnOutput) {
  NetBuilder b;
  b.layer("src", "TestCopy", {}, {"only"});
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_TRUE(e.net->getInputTensors().empty());
  ASSERT_EQ(e.net->getOutputTensors().size(), 1u);
  EXPECT_EQ(e.net->getOutputTensors()[0]->name, "only");
}

TEST(NetBuild, InputsFollowTheModelsInputOrder) {
  NetBuilder b;
  b.input("first", {1, 2});
  b.input("second", {1, 2});
  b.layer("a", "TestCopy", {"second", "first"}, {"o"});
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.net->getInputTensors().size(), 2u);
  EXPECT_EQ(e.net->getInputTensors()[0]->name, "first");
  EXPECT_EQ(e.net->getInputTensors()[1]->name, "second");
}

TEST(NetLoad, NullSecondAndEmptySelectionsFail) {
  NetModel model{NetModelOptions()};
  ASSERT_TRUE(model.initWithoutWeights(chainOfFive().description()));
  Net a;
  EXPECT_FALSE(a.loadNetModel(nullptr, {}, {}));
  {
    StderrCapture err;
    EXPECT_FALSE(a.loadNetModel(&model, {}, {"conv3"}));  // an output but no begin layer
  }
  EXPECT_FALSE(a.loadNetModel(&model, {}, {}));  // already loaded
  Net b;
  StderrCapture err;
  EXPECT_FALSE(b.loadNetModel(&model, {"missing"}, {}));
  EXPECT_NE(err.text().find("missing is not found.\n"), std::string::npos);
  EXPECT_TRUE(b.layers.empty());
}

TEST(NetLoad, SelectsTheLayersBetweenBeginAndOutputs) {
  // data -> conv1 -> c1 -> conv2 -> c2 -> conv3 -> c3, and side: c1 -> side -> s
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("conv1", "TestCopy", {"data"}, {"c1"});
  b.layer("conv2", "TestCopy", {"c1"}, {"c2"});
  b.layer("side", "TestCopy", {"c1"}, {"s"});
  b.layer("conv3", "TestCopy", {"c2"}, {"c3"});
  NetModel model{NetModelOptions()};
  ASSERT_TRUE(model.initWithoutWeights(b.description()));

  auto names = [](const Net& n) {
    std::vector<std::string> v;
    for (const Layer* l : n.layers) v.push_back(l->param->name);
    return v;
  };
  {
    Net n;  // begin only: everything reachable forward
    ASSERT_TRUE(n.loadNetModel(&model, {"conv2"}, {}));
    EXPECT_EQ(names(n), (std::vector<std::string>{"conv2", "conv3"}));
    ASSERT_EQ(n.getInputTensors().size(), 1u);
    EXPECT_EQ(n.getInputTensors()[0]->name, "c1");
  }
  {
    Net n;  // the output prunes the side branch
    ASSERT_TRUE(n.loadNetModel(&model, {"conv1", "conv1"}, {"conv3"}));
    EXPECT_EQ(names(n), (std::vector<std::string>{"conv1", "conv2", "conv3"}));
  }
  {
    Net n;  // a blob leads on to its nearest reader only; side is reached through nothing
    ASSERT_TRUE(n.loadNetModel(&model, {"conv1"}, {}));
    EXPECT_EQ(names(n), (std::vector<std::string>{"conv1", "conv2", "conv3"}));
  }
  {
    Net n;  // an output the begin layers cannot reach is reported, the rest is built
    StderrCapture err;
    ASSERT_TRUE(n.loadNetModel(&model, {"conv2"}, {"conv3", "side", "nothing"}));
    EXPECT_EQ(names(n), (std::vector<std::string>{"conv2", "conv3"}));
    const std::string text = err.text();
    EXPECT_NE(text.find("Output layer specified: side cannot infered by begs specified.\n"),
              std::string::npos);
    EXPECT_NE(text.find("nothing is not found.\n"), std::string::npos);
  }
}

// A parameter whose type string has no layer creator.
class NoLayerParameter : public nrx_test::CopyParameter {
 public:
  const char* getTypeName() const override { return "TestNoLayer"; }
};
LayerParameter* newNoLayerParameter() { return new NoLayerParameter(); }

TEST(NetBuild, MissingLayerCreatorThrowsAndTheNetCanBeDestroyed) {
  LayerRegistry::instance().registerParameterCreator("TestNoLayer", &newNoLayerParameter, 0);
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("ok", "TestCopy", {"data"}, {"a"});
  b.layer("none", "TestNoLayer", {"a"}, {"b"});
  NetModel model{NetModelOptions()};
  ASSERT_TRUE(model.initWithoutWeights(b.description()));
  Net n;
  try {
    n.loadNetModel(&model, {}, {});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "[6.7.1.Jun  8 2018.19:01:30] Cannot create layer. Layer type: TestNoLayer\n");
  }
  EXPECT_EQ(n.layers.size(), 1u);
}

TEST(NetRun, StaticNetRunsEveryLayerOnceInOrder) {
  EngineNet e = chainOfFive().build();
  ASSERT_TRUE(e.ok);
  EXPECT_GE(e.net->workspace.bytes, 64u);
  for (const Layer* l : e.net->layers) EXPECT_EQ(l->workspace, &e.net->workspace);
  Tensor* in = e.net->getInputTensors()[0];
  std::vector<float> v(18);
  for (int i = 0; i < 18; ++i) v[i] = float(i) - 9.0f;
  nrx_test::fill(in, v);
  nrx_test::callLog().clear();
  e.net->forward();
  EXPECT_EQ(nrx_test::callLog(),
            (std::vector<std::string>{"conv1:forward", "conv2:forward", "conv3:forward",
                                      "conv4:forward", "conv5:forward"}));
  EXPECT_EQ(nrx_test::values(e.net->getOutputTensors()[0]), v);
  nrx_test::callLog().clear();
  e.net->forwardFromTo(3, 1);  // from > to: nothing
  EXPECT_TRUE(nrx_test::callLog().empty());
  StderrCapture err;
  e.net->forwardFromTo(3, 99);  // past the end: runs to the last layer
  EXPECT_EQ(nrx_test::callLog(), (std::vector<std::string>{"conv4:forward", "conv5:forward"}));
  EXPECT_NE(err.text().find("past the last layer"), std::string::npos);
  EXPECT_EQ(e.net->getLayerByName("conv3"), e.net->layers[2]);
  EXPECT_EQ(e.net->getLayerByName("conv"), nullptr);
  EXPECT_EQ(e.net->getTensorByName("nope"), nullptr);
}

TEST(NetRun, EmptyNetDoesNothing) {
  NetBuilder b;
  b.input("data", {1});
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  e.net->forward();
  e.net->forwardFromTo(0, 0);
  EXPECT_TRUE(e.net->layers.empty());
}

TEST(NetRun, LayersAfterADynamicShapeReinitialiseWhenTheirInputChanged) {
  NetBuilder b;
  b.input("data", {1, 1, 1, 2});
  b.layer("l0", "TestCopy", {"data"}, {"a"});
  b.layer("l1", "TestCopy", {"a"}, {"b"});
  b.layer("dyn", "TestDynamic", {"b"}, {"d"});
  b.layer("l3", "TestCopy", {"d"}, {"e"});
  b.layer("l4", "TestCopy", {"e"}, {"f"});
  nrx_test::DynamicParameter::nextWidth = 2;
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.net->firstDynamicLayer, 2);
  nrx_test::fill(e.net->getInputTensors()[0], {1, 2});

  nrx_test::callLog().clear();
  e.net->forward();  // same width as prepared: nobody reshapes
  EXPECT_EQ(nrx_test::callLog(),
            (std::vector<std::string>{"l0:forward", "l1:forward", "dyn:forward", "l3:forward",
                                      "l4:forward"}));

  nrx_test::DynamicParameter::nextWidth = 40;
  nrx_test::callLog().clear();
  e.net->forward();
  EXPECT_EQ(
      nrx_test::callLog(),
      (std::vector<std::string>{"l0:forward", "l1:forward", "dyn:forward", "l3:reshape", "l3:init",
                                "l3:forward", "l4:reshape", "l4:init", "l4:forward"}));
  EXPECT_EQ(e.tensor("f")->desc.dims[0], 40u);
  EXPECT_EQ(nrx_test::values(e.tensor("f"))[39], 39.0f);
  EXPECT_TRUE(e.tensor("e")->shapeChanged);

  // Same width again: the flags clear and nobody reshapes.
  nrx_test::callLog().clear();
  e.net->forward();
  EXPECT_EQ(
      std::count(nrx_test::callLog().begin(), nrx_test::callLog().end(), std::string("l4:reshape")),
      0);
  EXPECT_FALSE(e.tensor("e")->shapeChanged);

  // A run that starts after the dynamic layer still checks.
  nrx_test::callLog().clear();
  e.net->forwardFromTo(3, 4);
  EXPECT_EQ(nrx_test::callLog(), (std::vector<std::string>{"l3:forward", "l4:forward"}));
}

TEST(NetRun, PrepareAfterTheInputGrewReallocatesOnlyWhatMustGrow) {
  EngineNet e = chainOfFive().build();
  ASSERT_TRUE(e.ok);
  Tensor* in = e.net->getInputTensors()[0];
  const uint32_t before = in->memory->bytes;
  in->reshape(6, 6, 2, 1);
  EXPECT_GT(in->memory->bytes, before);
  e.net->prepare(false);
  EXPECT_EQ(e.tensor("c5")->desc.count, 72u);
  EXPECT_GE(e.tensor("c5")->memory->bytes, 288u);
  e.net->prepare(true);  // drops and regrows everything
  EXPECT_GE(e.tensor("c5")->memory->bytes, 288u);
}

}  // namespace
}  // namespace hpc::nrxwrapper

namespace hpc::nrxwrapper {
namespace {

// Two inputs through input_shape: data (1, 2, 2, 3) and scores (2, 5).
//   split(data) -> s1, s2; relu(s1) in place; reshape(s1 -> (1, 12)); softmax -> p12
//   softmax(s2) over channels -> pc; softmax(scores) -> ps
TEST(NetEndToEnd, DescriptionAndWeightsRunAgainstADoubleReference) {
  NetBuilder b("pair");
  b.input("data", {1, 2, 2, 3});
  b.input("scores", {2, 5});
  b.layer("split", "Split", {"data"}, {"s1", "s2"});
  b.layer("relu", "ReLU", {"s1"}, {"s1"}).mutable_relu_param()->set_negative_slope(0.5f);
  auto* shape = b.layer("flat", "Reshape", {"s1"}, {"r"}).mutable_reshape_param()->mutable_shape();
  shape->add_dim(0);
  shape->add_dim(-1);
  b.layer("p12", "Softmax", {"r"}, {"p12"});
  b.layer("pc", "Softmax", {"s2"}, {"pc"});
  b.layer("ps", "Softmax", {"scores"}, {"ps"});
  b.weights("not-in-the-description", {{1, 2, 3}});
  BuildOptions o;
  o.keptBlobs = {"s2"};
  EngineNet e = b.build(o);
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.net->getInputTensors().size(), 2u);
  EXPECT_EQ(e.net->getInputTensors()[0]->name, "data");
  EXPECT_EQ(e.net->getInputTensors()[1]->name, "scores");
  ASSERT_EQ(e.net->getOutputTensors().size(), 3u);
  EXPECT_EQ(e.net->getOutputTensors()[0]->name, "p12");
  EXPECT_EQ(e.net->getOutputTensors()[1]->name, "pc");
  EXPECT_EQ(e.net->getOutputTensors()[2]->name, "ps");

  std::vector<float> data(12), scores(10);
  for (int i = 0; i < 12; ++i) data[i] = float(i % 5) - 2.5f + 0.1f * float(i);
  for (int i = 0; i < 10; ++i) scores[i] = float(i * i % 7) - 3.0f;
  for (int run = 0; run < 2; ++run) {  // inputs are refilled before every run
    nrx_test::fill(e.net->getInputTensors()[0], data);
    nrx_test::fill(e.net->getInputTensors()[1], scores);
    e.net->forward();

    // ReLU with slope 0.5 applies to the shared block, so s2 sees it too.
    std::vector<double> act(12);
    for (int i = 0; i < 12; ++i) act[i] = data[i] > 0 ? data[i] : 0.5 * data[i];
    auto softmax = [](const std::vector<double>& v) {
      double m = v[0], s = 0;
      for (double x : v) m = std::max(m, x);
      for (double x : v) s += std::exp(x - m);
      std::vector<double> y;
      for (double x : v) y.push_back(std::exp(x - m) / s);
      return y;
    };
    const auto p12 = nrx_test::values(e.tensor("p12"));
    const auto want12 = softmax(act);
    ASSERT_EQ(p12.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(p12[i], want12[i], 1e-6) << i;
    // Channel softmax of (1, 2, 2, 3): 2 values at stride 6 for each of the 6 positions.
    const auto pc = nrx_test::values(e.tensor("pc"));
    for (int pos = 0; pos < 6; ++pos) {
      const auto w = softmax({act[pos], act[6 + pos]});
      EXPECT_NEAR(pc[pos], w[0], 1e-6);
      EXPECT_NEAR(pc[6 + pos], w[1], 1e-6);
    }
    const auto ps = nrx_test::values(e.tensor("ps"));
    for (int s = 0; s < 2; ++s) {
      const auto w = softmax({scores[5 * s], scores[5 * s + 1], scores[5 * s + 2],
                              scores[5 * s + 3], scores[5 * s + 4]});
      for (int c = 0; c < 5; ++c) EXPECT_NEAR(ps[5 * s + c], w[c], 1e-6);
    }
  }
}

TEST(NetEndToEnd, ReuseGivesTheSameOutputsAsNoReuse) {
  auto run = [](bool reuse) {
    NetBuilder b;
    b.input("x", {1, 3, 2, 2});
    b.layer("r1", "ReLU", {"x"}, {"a"});
    b.layer("sm1", "Softmax", {"a"}, {"b"});
    b.layer("split", "Split", {"b"}, {"c", "d"});
    b.layer("sm2", "Softmax", {"c"}, {"e"}).mutable_softmax_param()->set_axis(0);
    b.layer("fl", "Flatten", {"d"}, {"f"});
    b.layer("dr", "Dropout", {"f"}, {"g"});
    b.layer("sm3", "Softmax", {"g"}, {"h"});
    BuildOptions o;
    o.outputSpecified = reuse;
    EngineNet e = b.build(o);
    EXPECT_TRUE(e.ok);
    nrx_test::fill(e.net->getInputTensors()[0], {1, -2, 3, 0.5f, 2, 2, -1, 4, 0, 1, 1, -3});
    e.net->forward();
    std::vector<float> out;
    for (const Tensor* t : e.net->getOutputTensors()) {
      auto v = nrx_test::values(t);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  };
  const auto a = run(true), b = run(false);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a, b);
}

// An Eltwise followed by a rectifier in place on its top runs as one pass: the whole forward
// must give the bytes of the layer-by-layer run (each one-layer range runs the layers apart),
// over values where the vector and scalar forms of the rectifiers differ (NaN, -0, subnormals)
// and a length whose last element takes the scalar tail; with two threads the pair runs apart.
TEST(NetFold, EltwiseAndRectifierInOnePassGiveTheLayerByLayerBytes) {
  for (int32_t threads : {1, 2}) {
    SCOPED_TRACE(threads);
    NetBuilder b;
    b.input("x", {1, 3, 5, 3});
    b.input("y", {1, 3, 5, 3});
    b.layer("e1", "Eltwise", {"x", "y"}, {"s"});
    b.layer("r1", "ReLU", {"s"}, {"s"});
    b.layer("e2", "Eltwise", {"s", "y"}, {"m"})
        .mutable_eltwise_param()
        ->set_operation(caffe::EltwiseParameter::MAX);
    b.layer("r2", "ReLU", {"m"}, {"m"}).mutable_relu_param()->set_negative_slope(0.1f);
    auto* e3 = b.layer("e3", "Eltwise", {"m", "x", "y"}, {"t"}).mutable_eltwise_param();
    for (float c : {0.5f, -1.0f, 3.0f}) e3->add_coeff(c);
    b.layer("r3", "ReLU", {"t"}, {"u"});  // not in place: runs apart
    BuildOptions o;
    o.outputSpecified = false;
    o.threadCount = threads;
    EngineNet e = b.build(o);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.net->layers.size(), 6u);
    EXPECT_TRUE(e.net->layers[0]->canRunWithNext(*e.net->layers[1]));
    EXPECT_TRUE(e.net->layers[2]->canRunWithNext(*e.net->layers[3]));
    EXPECT_FALSE(e.net->layers[4]->canRunWithNext(*e.net->layers[5]));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x(45), y(45);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = std::sin(0.7f * float(i)) * 3.0f;
      y[i] = std::cos(1.3f * float(i)) * 2.0f;
    }
    const float special[] = {-0.0f, 1e-40f, -1e-40f, nan, inf, -inf, 0.0f};
    for (size_t k = 0; k < 7; ++k) {
      x[5 * k] = special[k];
      y[5 * k + 1] = special[6 - k];
      x[44 - k] = special[k];  // the scalar tail and the last vector group
    }
    y[0] = 0.0f;
    y[44] = -0.0f;
    auto runAll = [&](bool apart) {
      nrx_test::fill(e.tensor("x"), x);
      nrx_test::fill(e.tensor("y"), y);
      if (apart) {
        for (uint32_t i = 0; i < e.net->layers.size(); ++i) e.net->forwardFromTo(i, i);
      } else {
        e.net->forward();
      }
      std::vector<float> all;
      for (const char* blob : {"s", "m", "t", "u"}) {
        auto v = nrx_test::values(e.tensor(blob));
        all.insert(all.end(), v.begin(), v.end());
      }
      return all;
    };
    const std::vector<float> apart = runAll(true), together = runAll(false);
    ASSERT_EQ(apart.size(), 4u * 45u);
    EXPECT_EQ(0, std::memcmp(apart.data(), together.data(), apart.size() * sizeof(float)));
  }
}

// A convolution or fully connected layer followed by a rectifier in place on its top runs the
// rectifier in its output step: the whole forward gives the layer-by-layer bytes over outputs
// that hold NaN, infinities, signed zeros and subnormals, 1x1 and 3x3 layers, an output count
// that leaves the rectifier a scalar tail (the pair then runs apart inside the operator), one
// and two threads; the 3x3 layers on the engine's choice by shape (a timed choice would make
// the routes, and so the test, depend on the machine's load) and on Winograd F(2x2,3x3) and
// F(4x4,3x3).
TEST(NetFold, ProducerAndRectifierInOneStepGiveTheLayerByLayerBytes) {
  const std::string engineChoice, winograd23("\x06\x07\x00\x01\x03\x06\x03\x06", 8),
      winograd4x("\x06\x07\x00\x01\x03\x07\x03\x07", 8);
  for (int32_t threads : {1, 2})
    for (const std::string* algs : {&engineChoice, &winograd23, &winograd4x}) {
      SCOPED_TRACE(testing::Message()
                   << threads << " threads, conv ids " << (algs->empty() ? 0 : int((*algs)[5])));
      NetBuilder b;
      b.input("x", {1, 3, 6, 5});
      auto conv = [&](const char* name, const char* bottom, const char* top, uint32_t out,
                      uint32_t k, uint32_t pad, uint32_t cin) {
        auto* c = b.layer(name, "Convolution", {bottom}, {top}).mutable_convolution_param();
        c->set_num_output(out);
        c->set_kernel_size(k);
        c->set_pad(pad);
        std::vector<float> w(out * cin * k * k), bias(out);
        for (size_t i = 0; i < w.size(); ++i) w[i] = std::sin(0.9f * float(i)) * 0.7f;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float special[] = {-0.0f, 1e-40f, std::numeric_limits<float>::infinity(), nan};
        for (uint32_t o = 0; o < out; ++o) bias[o] = o < 4 ? special[o] : 0.1f * float(o);
        b.weights(name, {w, bias});
      };
      conv("c1", "x", "a", 4, 1, 0, 3);
      b.layer("r1", "ReLU", {"a"}, {"a"});
      conv("c2", "a", "b", 8, 3, 1, 4);
      b.layer("r2", "ReLU", {"b"}, {"b"}).mutable_relu_param()->set_negative_slope(0.1f);
      conv("c3", "b", "c", 3, 1, 0, 8);  // 90 outputs: the rectifier's scalar tail
      b.layer("r3", "ReLU", {"c"}, {"c"}).mutable_relu_param()->set_negative_slope(-2.0f);
      conv("c4", "c", "d", 4, 3, 1, 3);
      b.layer("r4", "ReLU", {"d"}, {"e"});  // not in place: runs apart
      auto fc = [&](const char* name, const char* bottom, const char* top, uint32_t out,
                    uint32_t in) {
        b.layer(name, "InnerProduct", {bottom}, {top})
            .mutable_inner_product_param()
            ->set_num_output(out);
        std::vector<float> w(out * in), bias(out);
        for (size_t i = 0; i < w.size(); ++i) w[i] = std::cos(0.3f * float(i)) * 0.2f;
        for (uint32_t o = 0; o < out; ++o)
          bias[o] = o == 1 ? std::numeric_limits<float>::infinity() : 0.5f - 0.2f * float(o);
        b.weights(name, {w, bias});
      };
      fc("f1", "e", "g", 8, 120);
      b.layer("r5", "ReLU", {"g"}, {"g"}).mutable_relu_param()->set_negative_slope(0.25f);
      fc("f2", "g", "h", 3, 8);  // 3 outputs: the rectifier's scalar tail
      b.layer("r6", "ReLU", {"h"}, {"h"});
      BuildOptions o;
      o.outputSpecified = false;
      o.threadCount = threads;
      o.convAlgorithms = *algs;
      o.convAlgorithmPolicy = 0;
      EngineNet e = b.build(o);
      ASSERT_TRUE(e.ok);
      if (!algs->empty()) {
        ASSERT_EQ(e.model->getConvAlgorithms(), *algs);
      }
      ASSERT_EQ(e.net->layers.size(), 12u);
      for (uint32_t i : {0u, 2u, 4u, 8u, 10u})
        EXPECT_TRUE(e.net->layers[i]->canRunWithNext(*e.net->layers[i + 1]));
      EXPECT_FALSE(e.net->layers[6]->canRunWithNext(*e.net->layers[7]));
      EXPECT_FALSE(e.net->layers[1]->canRunWithNext(*e.net->layers[2]));

      const float nan = std::numeric_limits<float>::quiet_NaN();
      const float inf = std::numeric_limits<float>::infinity();
      const float special[] = {-0.0f, 1e-40f, -1e-40f, nan, inf, -inf, 0.0f};
      std::vector<float> x(90);
      for (size_t i = 0; i < x.size(); ++i) x[i] = std::cos(1.1f * float(i)) * 2.0f;
      for (size_t k = 0; k < 7; ++k) {
        x[11 * k + 3] = special[k];
        x[89 - k] = special[6 - k];
      }
      auto runAll = [&](bool apart) {
        nrx_test::fill(e.tensor("x"), x);
        if (apart) {
          for (uint32_t i = 0; i < e.net->layers.size(); ++i) e.net->forwardFromTo(i, i);
        } else {
          e.net->forward();
        }
        std::vector<float> all;
        for (const char* blob : {"a", "b", "c", "d", "e", "g", "h"}) {
          auto v = nrx_test::values(e.tensor(blob));
          all.insert(all.end(), v.begin(), v.end());
        }
        return all;
      };
      const std::vector<float> apart = runAll(true), together = runAll(false);
      ASSERT_EQ(apart.size(), 120u + 240u + 90u + 120u + 120u + 8u + 3u);
      EXPECT_EQ(0, std::memcmp(apart.data(), together.data(), apart.size() * sizeof(float)));
    }
}

// A Scale followed by a rectifier in place on its top runs the rectifier in its scale step: the
// whole forward gives the layer-by-layer bytes with the multipliers as weights (with and without
// a bias) and as a second input, over values that hold NaN, infinities, signed zeros and
// subnormals, planes with a scalar tail, a count that leaves the rectifier a scalar tail (the pair
// then runs apart), one and two threads.
TEST(NetFold, ScaleAndRectifierInOneStepGiveTheLayerByLayerBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {-0.0f, 1e-40f, -1e-40f, nan, inf, -inf, 0.0f};
  for (int32_t threads : {1, 2}) {
    SCOPED_TRACE(threads);
    NetBuilder b;
    b.input("x", {1, 4, 3, 5});
    b.input("m", {1, 4, 1, 1});
    b.input("z", {1, 3, 5, 3});
    auto scale = [&](const char* name, std::vector<std::string> bottoms, const char* top, bool bias,
                     uint32_t channels) {
      b.layer(name, "Scale", bottoms, {top}).mutable_scale_param()->set_bias_term(bias);
      std::vector<std::vector<float>> w;
      std::vector<float> s(channels), t(channels);
      for (uint32_t c = 0; c < channels; ++c) {
        s[c] = c < 2 ? special[c + 2] : 0.5f - 0.4f * float(c);
        t[c] = c < 3 ? special[(c + 4) % 7] : 0.1f * float(c);
      }
      if (bottoms.size() == 1) w.push_back(s);
      if (bias) w.push_back(t);
      if (!w.empty()) b.weights(name, w);
    };
    scale("s1", {"x"}, "a", true, 4);
    b.layer("r1", "ReLU", {"a"}, {"a"});
    scale("s2", {"a"}, "a", false, 4);  // in place
    b.layer("r2", "ReLU", {"a"}, {"a"}).mutable_relu_param()->set_negative_slope(0.1f);
    scale("s3", {"x", "m"}, "c", true, 4);
    b.layer("r3", "ReLU", {"c"}, {"c"}).mutable_relu_param()->set_negative_slope(-2.0f);
    scale("s4", {"z"}, "d", true, 3);  // 45 outputs: the rectifier's scalar tail
    b.layer("r4", "ReLU", {"d"}, {"d"});
    scale("s5", {"c"}, "e", true, 4);
    b.layer("r5", "ReLU", {"e"}, {"f"});  // not in place: runs apart
    BuildOptions o;
    o.outputSpecified = false;
    o.threadCount = threads;
    EngineNet e = b.build(o);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.net->layers.size(), 10u);
    for (uint32_t i : {0u, 2u, 4u, 6u}) {
      EXPECT_TRUE(e.net->layers[i]->canRunWithNext(*e.net->layers[i + 1]));
    }
    EXPECT_FALSE(e.net->layers[8]->canRunWithNext(*e.net->layers[9]));
    EXPECT_FALSE(e.net->layers[1]->canRunWithNext(*e.net->layers[2]));

    std::vector<float> x(60), m(4), z(45);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.7f * float(i)) * 3.0f;
    for (size_t i = 0; i < z.size(); ++i) z[i] = std::cos(1.3f * float(i)) * 2.0f;
    for (size_t k = 0; k < 7; ++k) {
      x[7 * k + 1] = special[k];
      x[59 - k] = special[6 - k];  // a plane's scalar tail and the last vector group
      z[6 * k] = special[k];
    }
    m = {-1.5f, nan, 1e-39f, -0.0f};
    auto runAll = [&](bool apart) {
      nrx_test::fill(e.tensor("x"), x);
      nrx_test::fill(e.tensor("m"), m);
      nrx_test::fill(e.tensor("z"), z);
      if (apart) {
        for (uint32_t i = 0; i < e.net->layers.size(); ++i) e.net->forwardFromTo(i, i);
      } else {
        e.net->forward();
      }
      std::vector<float> all;
      for (const char* blob : {"a", "c", "d", "e", "f"}) {
        auto v = nrx_test::values(e.tensor(blob));
        all.insert(all.end(), v.begin(), v.end());
      }
      return all;
    };
    const std::vector<float> apart = runAll(true), together = runAll(false);
    ASSERT_EQ(apart.size(), 60u * 4u + 45u);
    EXPECT_EQ(0, std::memcmp(apart.data(), together.data(), apart.size() * sizeof(float)));
  }
}

}  // namespace
}  // namespace hpc::nrxwrapper

namespace hpc::nrxwrapper {
namespace {

// Zero extents are legal shapes (empty tensors): building, preparing and running stay in
// bounds, or refuse with the engine's error.
TEST(NetHostile, ZeroExtentInputsRunOrRefuseCleanly) {
  for (const char* type : {"ReLU", "Softmax", "Flatten", "Dropout", "Split"}) {
    NetBuilder b;
    b.input("x", {0, 3, 2, 2});
    b.layer("l", type, {"x"}, {"y"});
    EngineNet e = b.build();
    ASSERT_TRUE(e.ok) << type;
    try {
      e.net->forward();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(e.tensor("y")->desc.count, 0u) << type;
  }
}

}  // namespace
}  // namespace hpc::nrxwrapper

namespace hpc::nrxwrapper {
namespace {

// Nets built on one model share its parameters and only read them: two nets run at once on
// two threads give the results of a lone run.
TEST(NetConcurrency, NetsOnOneModelRunSideBySide) {
  NetBuilder b;
  b.input("x", {2, 4, 3, 3});
  b.layer("relu", "ReLU", {"x"}, {"x"}).mutable_relu_param()->set_negative_slope(0.25f);
  b.layer("sm", "Softmax", {"x"}, {"p"});
  b.layer("flat", "Flatten", {"p"}, {"f"});
  NetModel model{NetModelOptions()};
  ASSERT_TRUE(model.init(b.description(), b.weightMessage()));
  std::vector<float> in(72);
  for (int i = 0; i < 72; ++i) in[i] = float((i * 37) % 23) - 11.0f;

  auto runOnce = [&](Net& net) {
    nrx_test::fill(net.getInputTensors()[0], in);
    net.forward();
    return nrx_test::values(net.getOutputTensors()[0]);
  };
  Net lone;
  ASSERT_TRUE(lone.loadNetModel(&model, {}, {}));
  lone.prepare(false);
  const std::vector<float> want = runOnce(lone);

  Net a, c;
  ASSERT_TRUE(a.loadNetModel(&model, {}, {}));
  ASSERT_TRUE(c.loadNetModel(&model, {}, {}));
  a.prepare(false);
  c.prepare(false);
  bool sameA = true, sameC = true;
  std::thread ta([&] {
    for (int i = 0; i < 200; ++i) sameA = sameA && runOnce(a) == want;
  });
  std::thread tc([&] {
    for (int i = 0; i < 200; ++i) sameC = sameC && runOnce(c) == want;
  });
  ta.join();
  tc.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameC);
}

}  // namespace
}  // namespace hpc::nrxwrapper

namespace hpc::nrxwrapper {
namespace {

// A top that its layer never writes (the types without computation) reads zeros on a fresh
// net, on a second net of the model and on every later run, even where the block plan would
// otherwise hand it a block that an earlier or later tensor writes.
TEST(NetFaults, UnwrittenTopsReadZerosOnEveryNetAndRun) {
  NetBuilder b;
  b.input("x", {1, 2, 3, 3});
  b.layer("a", "TestCopy", {"x"}, {"a"});
  b.layer("b", "TestCopy", {"a"}, {"b"});
  b.layer("clip", "Clip", {"b"}, {"c"});
  b.layer("d", "TestCopy", {"c"}, {"d"});
  b.layer("e", "TestCopy", {"d"}, {"e"});
  NetModel model{NetModelOptions()};
  ASSERT_TRUE(model.init(b.description(), b.weightMessage()));
  std::vector<float> in(18);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i) + 1.0f;
  const std::vector<float> zeros(18, 0.0f);
  StderrCapture quiet;
  for (int n = 0; n < 2; ++n) {
    Net net;
    ASSERT_TRUE(net.loadNetModel(&model, {}, {}));
    net.prepare(false);
    for (int run = 0; run < 3; ++run) {
      nrx_test::fill(net.getInputTensors()[0], in);
      net.forward();
      EXPECT_EQ(nrx_test::values(net.getTensorByName("c")), zeros) << n << " " << run;
      EXPECT_EQ(nrx_test::values(net.getOutputTensors()[0]), zeros) << n << " " << run;
    }
  }
}

// What a net accepts must not depend on what it ran before: an empty input gets the same
// answer (refusal or run, and the same shapes) from a fresh net and from one that ran at a
// larger batch first.
TEST(NetFaults, EmptyInputsGetTheSameAnswerOnFreshAndReusedNets) {
  struct Outcome {
    bool threw = false;
    std::vector<uint32_t> counts;
    bool operator==(const Outcome& o) const { return threw == o.threw && counts == o.counts; }
  };
  auto run = [](Net& net, uint32_t w, uint32_t n) {
    Outcome o;
    try {
      Tensor* x = net.getInputTensors()[0];
      x->reshape(w, x->h(), x->c(), n);
      net.prepare(false);
      if (x->floatData()) nrx_test::fill(x, std::vector<float>(x->desc.count, 0.5f));
      net.forward();
    } catch (const std::runtime_error&) {
      o.threw = true;
    }
    for (const Tensor* t : net.getOutputTensors()) o.counts.push_back(t->desc.count);
    return o;
  };
  for (const char* type : {"ReLU", "Softmax", "Sigmoid", "Pooling", "Convolution", "TanH", "Concat",
                           "Power", "BatchNorm"}) {
    SCOPED_TRACE(type);
    NetBuilder b;
    b.input("x", {3, 2, 4, 4});
    caffe::LayerParameter& l = b.layer("l", type, {"x"}, {"y"});
    if (std::string(type) == "Pooling") {
      l.mutable_pooling_param()->set_kernel_size(2);
      l.mutable_pooling_param()->set_stride(2);
    }
    if (std::string(type) == "Convolution") {
      l.mutable_convolution_param()->set_num_output(2);
      l.mutable_convolution_param()->set_kernel_size(1);
      b.weights("l", {std::vector<float>(4, 0.25f), std::vector<float>(2, 0.5f)});
    }
    if (std::string(type) == "BatchNorm") {
      b.weights("l", {std::vector<float>(2, 0.0f), std::vector<float>(2, 1.0f), {1.0f}});
    }
    NetModel model{NetModelOptions()};
    ASSERT_TRUE(model.init(b.description(), b.weightMessage()));
    Net reused;
    ASSERT_TRUE(reused.loadNetModel(&model, {}, {}));
    reused.prepare(false);
    ASSERT_FALSE(run(reused, 4, 3).threw);
    for (uint32_t n : {0u, 3u}) {  // width 0 at batch 3, then batch 0 too
      SCOPED_TRACE(n);
      Net fresh;
      ASSERT_TRUE(fresh.loadNetModel(&model, {}, {}));
      const Outcome a = run(fresh, 0, n);
      EXPECT_TRUE(run(reused, 0, n) == a);
    }
  }
}

// What one net holds in blocks and workspace together is bounded: lowering the tensor limit
// lowers the bound with it, and a description whose tensors fit one by one but not together
// is refused with the engine's error before the net holds more than the bound.
class NetMemoryBound : public testing::Test {
 protected:
  void TearDown() override { setTensorByteLimit(kMaxTensorBytes); }
};

TEST_F(NetMemoryBound, DefaultAndLoweredBounds) {
  EXPECT_EQ(netByteLimit(), kMaxNetBytes);
  setTensorByteLimit(4096);
  EXPECT_EQ(netByteLimit(), 4096u * kNetBytesPerTensorLimit);
  setTensorByteLimit(uint64_t(1) << 40);
  EXPECT_EQ(tensorByteLimit(), kMaxTensorBytes);
  EXPECT_EQ(netByteLimit(), kMaxNetBytes);
}

TEST_F(NetMemoryBound, ManyLiveTensorsAreRefusedBeforeTheyPassTheBound) {
  setTensorByteLimit(4096);  // 1024 floats a tensor, 1 MiB a net
  for (int layers : {200, 300}) {
    SCOPED_TRACE(layers);
    NetBuilder b;
    b.input("x", {1, 1, 32, 32});
    std::vector<std::string> kept;
    for (int i = 0; i < layers; ++i) {
      kept.push_back("p" + std::to_string(i));
      b.layer(kept.back(), "Power", {"x"}, {kept.back()});
    }
    b.layer("sum", "Eltwise", kept, {"y"});
    BuildOptions o;
    o.prepare = false;
    EngineNet e = b.build(o);
    ASSERT_TRUE(e.ok);
    const bool fits = (layers + 2) * uint64_t(4096) <= netByteLimit();
    if (fits) {
      EXPECT_TRUE(e.net->prepare(false));
      nrx_test::fill(e.net->getInputTensors()[0], std::vector<float>(1024, 1.0f));
      e.net->forward();
      EXPECT_EQ(nrx_test::values(e.tensor("y")), std::vector<float>(1024, float(layers)));
    } else {
      StderrCapture err;
      EXPECT_THROW(e.net->prepare(false), std::runtime_error);
      EXPECT_NE(err.text().find("a net may hold"), std::string::npos);
    }
    EXPECT_LE(e.net->heldBytes(), netByteLimit());
  }
}

}  // namespace
}  // namespace hpc::nrxwrapper
