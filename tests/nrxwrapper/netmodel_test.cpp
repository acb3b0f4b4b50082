#include "nrxwrapper/netmodel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/shape_guard.h"
#include "support/net_builder.h"
#include "support/test_layers.h"

namespace hpc::nrxwrapper {
namespace {

using nrx_test::NetBuilder;
using nrx_test::StderrCapture;

NetModelOptions defaults() { return NetModelOptions(); }

void expectDims(const Tensor* t, uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->desc.dims[0], w);
  EXPECT_EQ(t->desc.dims[1], h);
  EXPECT_EQ(t->desc.dims[2], c);
  EXPECT_EQ(t->desc.dims[3], n);
}

TEST(NetModel, ConstructionKeepsOnlyFloatAndRefusesBadThreadCounts) {
  NetModelOptions o;
  o.dataType = 111;
  StderrCapture err;
  NetModel m(o);
  EXPECT_EQ(m.dataType, 101);
  EXPECT_NE(err.text().find("Warning: float element is supported.\n"), std::string::npos);
  EXPECT_EQ(m.convAlgorithmPolicy, 2);
  EXPECT_NE(m.kernelHandle, nullptr);
  o.threadCount = 0;
  try {
    NetModel bad(o);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[6.7.1.Jun  8 2018.19:01:30] nrx error code: 7\n");
  }
}

TEST(NetModel, InputShapesFromInputDimAndInputShape) {
  {
    NetBuilder b;
    b.inputDim("data", 1, 3, 224, 224);
    NetModel m(defaults());
    ASSERT_TRUE(m.initWithoutWeights(b.description()));
    ASSERT_EQ(m.inputTensors.size(), 1u);
    EXPECT_EQ(m.inputTensors[0]->name, "data");
    expectDims(m.inputTensors[0], 224, 224, 3, 1);
    EXPECT_EQ(m.inputTensors[0]->memory, nullptr);  // shape only
  }
  struct Case {
    std::vector<int64_t> dims;
    uint32_t w, h, c, n;
  } cases[] = {{{1, 10}, 1, 1, 10, 1},
               {{2, 3, 5}, 1, 5, 3, 2},
               {{7}, 1, 1, 1, 7},
               {{2, 3, 4, 5}, 5, 4, 3, 2},
               {{0x100000002LL}, 1, 1, 1, 2}};
  for (const Case& c : cases) {
    NetBuilder b;
    b.input("x", c.dims);
    NetModel m(defaults());
    ASSERT_TRUE(m.initWithoutWeights(b.description()));
    expectDims(m.findTensor("x"), c.w, c.h, c.c, c.n);
  }
  // Neither input_dim nor input_shape: no tensors and no error.
  NetBuilder b;
  b.description().add_input("a");
  b.description().add_input("b");
  NetModel m(defaults());
  EXPECT_TRUE(m.initWithoutWeights(b.description()));
  EXPECT_TRUE(m.inputTensors.empty());
}

TEST(NetModel, MemoryDataTopsBecomeInputs) {
  NetBuilder b;
  auto& l = b.layer("in", "MemoryData", {"ignored"}, {"img", "aux"});
  auto* p = l.mutable_memory_data_param();
  p->set_batch_size(2);
  p->set_channels(3);
  p->set_height(4);
  p->set_width(5);
  b.layer("d", "Data", {}, {"empty"});
  NetModel m(defaults());
  ASSERT_TRUE(m.initWithoutWeights(b.description()));
  ASSERT_EQ(m.inputTensors.size(), 3u);
  expectDims(m.findTensor("aux"), 5, 4, 3, 2);
  expectDims(m.findTensor("empty"), 0, 0, 0, 0);
  EXPECT_TRUE(m.params.empty());
}

struct Refusal {
  const char* what;
  void (*build)(NetBuilder&);
  const char* message;
};

class NetModelRefusal : public testing::TestWithParam<Refusal> {};

// Every refusal prints its line, returns false and leaves the model empty (so it can be
// initialised again).
TEST_P(NetModelRefusal, PrintsAndReturnsFalse) {
  NetBuilder b;
  b.input("data", {1, 2, 3, 4});
  GetParam().build(b);
  NetModel m(defaults());
  StderrCapture err;
  EXPECT_FALSE(m.init(b.description(), b.weightMessage()));
  const std::string text = err.text();
  EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
  EXPECT_TRUE(m.params.empty());
  EXPECT_TRUE(m.inputTensors.empty());
  EXPECT_TRUE(m.blobTensors.empty());
  NetBuilder ok;
  ok.input("data", {1});
  EXPECT_TRUE(m.init(ok.description(), ok.weightMessage()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetModelRefusal,
    testing::Values(
        Refusal{"DimAndShape", [](NetBuilder& b) { b.inputDim("x", 1, 1, 1, 1); },
                "input_dim and input_shape cannot stay together.\n"},
        Refusal{"DimCount",
                [](NetBuilder& b) {
                  b.description().clear_input_shape();
                  b.description().add_input("second");
                  for (int v : {1, 2, 3, 4}) b.description().add_input_dim(v);
                },
                "input_dim_size must be four times of input_size.\n"},
        Refusal{"ShapeCount", [](NetBuilder& b) { b.description().add_input("second"); },
                "input_size must equal to input_shape_size.\n"},
        Refusal{"FiveDims",
                [](NetBuilder& b) {
                  b.input("five", {1, 1, 1, 1, 1});
                },
                "dim size IS NOT SUPPORTED. input name: five dim size: 5\n"},
        Refusal{"ZeroDims", [](NetBuilder& b) { b.input("none", {}); },
                "dim size IS NOT SUPPORTED. input name: none dim size: 0\n"},
        Refusal{"NegativeDim",
                [](NetBuilder& b) {
                  b.input("neg", {1, -3, 2, 2});
                },
                "input shape refused. input name: neg"},
        Refusal{"NegativeInputDim",
                [](NetBuilder& b) {
                  b.description().clear_input_shape();
                  b.description().clear_input();
                  b.inputDim("neg", 1, 1, -1, 1);
                },
                "input shape refused. input name: neg"},
        Refusal{"HugeDims",
                [](NetBuilder& b) {
                  b.input("big", {65536, 65536, 1, 1});
                },
                "input shape refused. input name: big"},
        Refusal{"HugeMemoryData",
                [](NetBuilder& b) {
                  auto* p = b.layer("m", "MemoryData", {}, {"t"}).mutable_memory_data_param();
                  p->set_width(0xFFFFFFFFu);
                  p->set_height(1);
                  p->set_channels(1);
                  p->set_batch_size(1);
                },
                "input shape refused. Layer info: MemoryData m"},
        Refusal{"Unregistered",
                [](NetBuilder& b) { b.layer("h", "HeatMap2Coord", {"data"}, {"o"}); },
                "Parameter HeatMap2Coord is not registered!\n"},
        Refusal{"LayerOnlyString", [](NetBuilder& b) { b.layer("s", "Slgrnn", {"data"}, {"o"}); },
                "Parameter Slgrnn is not registered!\n"},
        Refusal{"UnknownBottom",
                [](NetBuilder& b) {
                  b.layer("early", "ReLU", {"late"}, {"x"});
                  b.layer("later", "ReLU", {"data"}, {"late"});
                },
                "An input blob of a layer must be an output blob of another layer, or an input "
                "of net. Layer info: ReLU early\n"},
        Refusal{"TooFewBottoms", [](NetBuilder& b) { b.layer("r", "ReLU", {}, {"o"}); },
                "which its type does not take. Layer info: ReLU r"},
        Refusal{"TooFewTops", [](NetBuilder& b) { b.layer("s", "Softmax", {"data"}, {}); },
                "which its type does not take. Layer info: Softmax s"},
        Refusal{"TooManyBottoms",
                [](NetBuilder& b) {
                  b.layer("r", "ReLU", {"data", "data"}, {"o"});
                },
                "which its type does not take. Layer info: ReLU r"},
        Refusal{"ForeignTop",
                [](NetBuilder& b) {
                  b.layer("a", "ReLU", {"data"}, {"x"});
                  b.layer("b", "ReLU", {"data"}, {"x"});
                },
                "A top blob must be new or one of the layer's own bottoms. Layer info: ReLU b "
                "top: x\n"},
        Refusal{"TopOverwritesInput", [](NetBuilder& b) { b.layer("a", "TestCopy", {}, {"data"}); },
                "A top blob must be new or one of the layer's own bottoms"},
        Refusal{"InPlaceSoftmax",
                [](NetBuilder& b) { b.layer("s", "Softmax", {"data"}, {"data"}); },
                "The layer type cannot run in place. Layer info: Softmax s top: data\n"},
        Refusal{"TopTwice",
                [](NetBuilder& b) {
                  b.layer("c", "TestCopy", {"data"}, {"data", "data"});
                },
                "A top blob is named twice"},
        Refusal{"WeightCountDiffers",
                [](NetBuilder& b) {
                  nrx_test::WeightsParameter::needed = 3;
                  b.layer("w", "TestWeights", {"data"}, {"o"});
                  b.weights("w", {{1, 2}});
                },
                "Model size(in floats) given: 2 does not equal to 3 (calculated by nrx).layer "
                "info: TestWeights w\nNetModel init setNetModel false\n"},
        Refusal{"WeightsMissing",
                [](NetBuilder& b) {
                  nrx_test::WeightsParameter::needed = 3;
                  b.layer("w", "TestWeights", {"data"}, {"o"});
                },
                "Model not found in caffemodel, but it needs 3 (in floats calculated by "
                "nrx).layer info: TestWeights w\nNetModel init setNetModel false\n"},
        Refusal{"WeightsGivenForNone",
                [](NetBuilder& b) {
                  nrx_test::WeightsParameter::needed = 0;
                  b.layer("w", "TestWeights", {"data"}, {"o"});
                  b.weights("w", {{1}});
                },
                "Model size(in floats) given: 1 does not equal to 0"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST(NetModel, RefusalsOfSetNetworkAlsoNameTheStep) {
  NetBuilder b;
  b.layer("h", "HeatMap2Coord", {}, {"o"});
  NetModel m(defaults());
  StderrCapture err;
  EXPECT_FALSE(m.init(b.description(), b.weightMessage()));
  EXPECT_NE(err.text().find("NetModel init setNetwork false\n"), std::string::npos);
}

TEST(NetModel, SecondInitIsRefused) {
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("r", "ReLU", {"data"}, {"r"});
  NetModel m(defaults());
  ASSERT_TRUE(m.init(b.description(), b.weightMessage()));
  StderrCapture err;
  EXPECT_FALSE(m.init(b.description(), b.weightMessage()));
  EXPECT_FALSE(m.initWithoutWeights(b.description()));
  EXPECT_NE(err.text().find("The model has already been initialized.\n"), std::string::npos);
  EXPECT_EQ(m.params.size(), 1u);
  m.release();
  EXPECT_TRUE(m.params.empty());
  EXPECT_TRUE(m.init(b.description(), b.weightMessage()));
}

TEST(NetModel, InPlaceLayersShareTheirTensorAndLookupsFindFirstMatches) {
  NetBuilder b;
  b.input("data", {1, 4});
  b.layer("r1", "ReLU", {"data"}, {"x"});
  b.layer("r2", "ReLU", {"x"}, {"x"});
  b.layer("r3", "ReLU", {"x"}, {"y"});
  NetModel m(defaults());
  ASSERT_TRUE(m.initWithoutWeights(b.description()));
  EXPECT_EQ(m.blobTensors.size(), 2u);
  EXPECT_EQ(m.params[1]->bottoms[0], m.params[1]->tops[0]);
  EXPECT_EQ(m.getLayerParameterIndex("r3"), 2);
  EXPECT_EQ(m.getLayerParameterIndex("r"), -1);
  EXPECT_EQ(m.getLayerParameterByName("r2"), m.params[1]);
  EXPECT_EQ(m.getLayerParameterByName("R2"), nullptr);
  EXPECT_EQ(m.findTensor("data"), m.inputTensors[0]);
  EXPECT_EQ(m.findTensor("nope"), nullptr);
  std::unique_ptr<Tensor> own(m.createTensor("t", 2, 3, 4, 5));
  EXPECT_EQ(own->name, "t");
  expectDims(own.get(), 2, 3, 4, 5);
}

TEST(NetModel, WeightsAreMatchedByNameInBlobOrder) {
  nrx_test::WeightsParameter::loaded.clear();
  nrx_test::WeightsParameter::needed = 5;
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("w1", "TestWeights", {"data"}, {"a"});
  b.layer("w2", "TestWeights", {"a"}, {"b"});
  b.weights("unused", {{9}});
  b.weights("w2", {{20, 21}, {22, 23, 24}});
  b.weights("w1", {{10, 11, 12, 13, 14}});
  b.weights("w1", {{99}});  // only the first layer of a name counts
  NetModel m(defaults());
  ASSERT_TRUE(m.init(b.description(), b.weightMessage()));
  ASSERT_EQ(nrx_test::WeightsParameter::loaded.size(), 2u);
  EXPECT_EQ(nrx_test::WeightsParameter::loaded[0], (std::vector<float>{10, 11, 12, 13, 14}));
  EXPECT_EQ(nrx_test::WeightsParameter::loaded[1], (std::vector<float>{20, 21, 22, 23, 24}));

  // No weights needed: a weight layer without blobs loads an empty array, a missing one none.
  nrx_test::WeightsParameter::loaded.clear();
  nrx_test::WeightsParameter::needed = 0;
  NetBuilder z;
  z.input("data", {1});
  z.layer("w1", "TestWeights", {"data"}, {"a"});
  z.layer("w2", "TestWeights", {"a"}, {"b"});
  z.weights("w1", {});
  NetModel mz(defaults());
  ASSERT_TRUE(mz.init(z.description(), z.weightMessage()));
  EXPECT_EQ(nrx_test::WeightsParameter::loaded.size(), 1u);
}

TEST(NetModel, ConvolutionAlgorithmBytes) {
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("A", "TestConv", {"data"}, {"a"});
  b.layer("r", "ReLU", {"a"}, {"a"});
  b.layer("B", "TestConv", {"a"}, {"b"});
  NetModel m(defaults());
  EXPECT_EQ(m.getConvAlgorithms(), std::string("\x06\x07\x00\x01", 4));
  m.convAlgorithmPolicy = 8;
  m.setConvAlgorithms(std::string("\x06\x07", 2));  // too short: ignored
  EXPECT_TRUE(m.convAlgorithms.empty());
  m.setConvAlgorithms(std::string("\x06\x07\x00\x01\x03\x07\x08", 7));  // three for two layers
  ASSERT_TRUE(m.initWithoutWeights(b.description()));
  auto* a = dynamic_cast<nrx_test::ConvParameter*>(m.params[0]);
  auto* c = dynamic_cast<nrx_test::ConvParameter*>(m.params[2]);
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a->givenAlgorithm, ConvAlgorithmParameter::kNoAlgorithm);
  EXPECT_EQ(a->givenPolicy, 8u);
  EXPECT_EQ(m.getConvAlgorithms(), std::string("\x06\x07\x00\x01\x02\x02", 6));

  // Matching count: each Convolution gets its byte, and the string round-trips.
  m.release();
  m.setConvAlgorithms(std::string("\x06\x07\x00\x01\x03\x07", 6));
  ASSERT_TRUE(m.initWithoutWeights(b.description()));
  a = dynamic_cast<nrx_test::ConvParameter*>(m.params[0]);
  c = dynamic_cast<nrx_test::ConvParameter*>(m.params[2]);
  EXPECT_EQ(a->givenAlgorithm, 3u);
  EXPECT_EQ(c->givenAlgorithm, 7u);
  EXPECT_EQ(m.getConvAlgorithms(), std::string("\x06\x07\x00\x01\x03\x07", 6));
}

TEST(NetModel, SerialisedFormIsOneSizeWord) {
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("r", "ReLU", {"data"}, {"r"});
  NetModel m(defaults());
  ASSERT_TRUE(m.initWithoutWeights(b.description()));
  EXPECT_EQ(m.getSerializedSize(), 4u);
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_TRUE(m.serializeParameters(buf));
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1] | buf[2] | buf[3], 0);
  EXPECT_TRUE(m.deserializeParameters(buf));
}

TEST(NetModel, ThrowingParseLeavesNothingBuilt) {
  NetBuilder b;
  b.input("data", {1, 2});
  b.layer("r", "ReLU", {"data"}, {"r"});
  b.layer("s", "Softmax", {"r"}, {"s"}).mutable_softmax_param()->set_axis(9);
  NetModel m(defaults());
  EXPECT_THROW(m.init(b.description(), b.weightMessage()), std::runtime_error);
  EXPECT_TRUE(m.params.empty());
  EXPECT_TRUE(m.blobTensors.empty());
  EXPECT_TRUE(m.inputTensors.empty());
}

TEST(NetModel, HundredThousandLayersBuildInLinearTime) {
  NetBuilder b;
  b.input("data", {1, 1, 1, 4});
  std::string prev = "data";
  for (int i = 0; i < 100000; ++i) {
    const std::string top = "t" + std::to_string(i);
    b.layer("l" + std::to_string(i), "ReLU", {prev}, {top});
    prev = top;
  }
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.net->layers.size(), 100000u);
  EXPECT_EQ(e.net->blocks.size(), 2u);
  nrx_test::fill(e.net->getInputTensors()[0], {-1, 2, -3, 4});
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.net->getOutputTensors()[0]), (std::vector<float>{0, 2, 0, 4}));
}

// Building a model holds no more than the net bound at any time: declared shapes, weights and
// the convolution timing's blocks are counted before they are made, and a model over the bound
// is refused with the engine's error. The blocks' own count measures what was made.
class ModelMemoryBound : public testing::Test {
 protected:
  static constexpr uint64_t kBound = 256 << 10;
  void SetUp() override { setNetByteLimit(kBound); }
  void TearDown() override { setTensorByteLimit(kMaxTensorBytes); }

  enum Outcome { kBuilt, kRefused, kThrew };
  struct Build {
    Outcome outcome;
    uint64_t peak;  // the most the blocks held on top of what they held before
    std::string err;
  };
  static Build build(NetBuilder& b, int32_t policy) {
    const uint64_t before = MemoryBlock::liveBytes();
    MemoryBlock::resetPeakBytes();
    Build r{kBuilt, 0, ""};
    {
      StderrCapture err;
      NetModel m(defaults());
      m.convAlgorithmPolicy = policy;
      try {
        r.outcome = m.init(b.description(), b.weightMessage()) ? kBuilt : kRefused;
      } catch (const std::runtime_error& e) {
        r.outcome = kThrew;
        r.err = e.what();
      }
      r.err += err.text();
    }
    r.peak = MemoryBlock::peakBytes() - before;
    return r;
  }
};

// One convolution of zeros on an input of the given shape (n, c, h, w).
NetBuilder convNet(const std::vector<int64_t>& input, uint32_t out, uint32_t kernel, uint32_t pad) {
  NetBuilder b;
  b.input("data", input);
  caffe::ConvolutionParameter& p =
      *b.layer("conv", "Convolution", {"data"}, {"out"}).mutable_convolution_param();
  p.set_num_output(out);
  p.set_kernel_size(kernel);
  p.set_pad(pad);
  b.weights("conv", {std::vector<float>(size_t(out) * input[1] * kernel * kernel),
                     std::vector<float>(out)});
  return b;
}

TEST_F(ModelMemoryBound, OversizedModelsAreRefusedBeforeTheirBlocksAreMade) {
  struct Case {
    const char* what;
    std::vector<int64_t> input;
    uint32_t out, kernel, pad;
    int32_t policy;
    Outcome outcome;
  } cases[] = {
      {"input over the bound", {1, 1, 300, 300}, 1, 1, 0, 2, kRefused},
      {"top over the bound", {1, 1, 128, 128}, 8, 1, 0, 8, kThrew},
      {"weights and bias over the bound", {1, 256, 2, 2}, 256, 1, 0, 8, kThrew},
      // 100 KiB in and out: the timing's workspace for a 5x5 kernel does not fit beside them.
      {"timing blocks over the bound", {1, 1, 160, 160}, 1, 5, 2, 2, kThrew},
      {"timing blocks over the bound, timed twice", {1, 1, 160, 160}, 1, 5, 2, 4, kThrew},
      {"the same layer chosen by size", {1, 1, 160, 160}, 1, 5, 2, 8, kBuilt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetBuilder b = convNet(c.input, c.out, c.kernel, c.pad);
    const Build r = build(b, c.policy);
    EXPECT_EQ(r.outcome, c.outcome) << r.err;
    EXPECT_LE(r.peak, kBound);
    if (c.outcome == kRefused) {
      EXPECT_NE(r.err.find("input shape refused"), std::string::npos);
    }
    if (c.outcome == kThrew) {
      EXPECT_NE(r.err.find("Allocate memory failed"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("a net may hold 262144 bytes"), std::string::npos) << r.err;
    }
  }
}

// What the model's count keeps after building is what its parameters' blocks hold: the timing's
// blocks and the packing's workspace are given back, and so are the fully connected layer's
// raw weights, released once packed.
TEST_F(ModelMemoryBound, CountKeepsWhatTheParametersHold) {
  setNetByteLimit(kMaxNetBytes);
  NetBuilder b = convNet({1, 2, 8, 8}, 4, 3, 1);
  b.layer("fc", "InnerProduct", {"out"}, {"fc"}).mutable_inner_product_param()->set_num_output(3);
  b.weights("fc", {std::vector<float>(3 * 4 * 8 * 8, 0.25f), std::vector<float>(3)});
  for (int32_t policy : {0, 2, 4, 8}) {
    SCOPED_TRACE(policy);
    const uint64_t before = MemoryBlock::liveBytes();
    NetModel m(defaults());
    m.convAlgorithmPolicy = policy;
    ASSERT_TRUE(m.init(b.description(), b.weightMessage()));
    EXPECT_GT(m.heldBytes(), 0u);
    EXPECT_EQ(m.heldBytes(), MemoryBlock::liveBytes() - before);
    m.release();
    EXPECT_EQ(m.heldBytes(), 0u);
    EXPECT_EQ(MemoryBlock::liveBytes(), before);
  }
}

// The timing's blocks are given back when a layer's timing ends: with a bound of one and a half
// times what one layer's timing takes, a chain of four such layers builds.
TEST_F(ModelMemoryBound, TimingBlocksAreGivenBackAfterEachLayer) {
  auto chain = [](int layers) {
    NetBuilder b;
    b.input("data", {1, 1, 16, 16});
    std::string bottom = "data";
    for (int i = 0; i < layers; ++i) {
      const std::string name = "c" + std::to_string(i);
      caffe::ConvolutionParameter& p =
          *b.layer(name, "Convolution", {bottom}, {name}).mutable_convolution_param();
      p.set_num_output(1);
      p.set_kernel_size(1);
      b.weights(name, {{0.5f}, {0.0f}});
      bottom = name;
    }
    return b;
  };
  setNetByteLimit(kMaxNetBytes);
  NetBuilder one = chain(1);
  const Build single = build(one, 2);
  ASSERT_EQ(single.outcome, kBuilt) << single.err;
  const uint64_t bound = single.peak + single.peak / 2;
  setNetByteLimit(bound);
  NetBuilder four = chain(4);
  const Build r = build(four, 2);
  EXPECT_EQ(r.outcome, kBuilt) << r.err;
  EXPECT_LE(r.peak, bound);
}

}  // namespace
}  // namespace hpc::nrxwrapper
