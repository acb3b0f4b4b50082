/*
 * Builds one described network twice, as an engine model and as an OpenCV dnn network, feeds both
 * the same seeded floats and compares the resulting blobs by name. The add functions append a
 * layer and write its settings into both descriptions, together with the shapes of its weights.
 * makeData turns those shapes into values, which buildEngine and openCvNet then both read. Values
 * are matched to layers and inputs by position, so the network must not change between makeData
 * and the two builds. agreesWithOpenCv drives this path once, and agreesForEveryConvAlgorithm
 * repeats it for each algorithm id.
 */
#include "dnn_oracle.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"

namespace ov::test::oracle {

namespace nrx = hpc::nrxwrapper;

// The reference lets the caller change the value range, which starts at -1 to 1. It points into
// the vector, so the next addInput may invalidate it.
OracleInput& OracleNet::addInput(const std::string& name, int n, int c, int h, int w) {
  inputs.push_back(OracleInput{name, n, c, h, w});
  return inputs.back();
}

// Fills only what both runtimes share; type-specific settings and weights are added afterwards.
// The reference points into the vector, so finish with one layer before adding the next.
OracleLayer& OracleNet::addLayer(const std::string& type, const std::string& name,
                                 const std::vector<std::string>& bottoms,
                                 const std::vector<std::string>& tops) {
  layers.emplace_back();
  OracleLayer& l = layers.back();
  l.engine.set_name(name);
  l.engine.set_type(type);
  for (const auto& b : bottoms) l.engine.add_bottom(b);
  for (const auto& t : tops) l.engine.add_top(t);
  l.cvType = type;
  return l;
}

// Needs an earlier addLayer, since it takes the last layer. The order of the calls becomes the
// order of the blobs in both runtimes, so a convolution must add its kernel before its bias.
OracleNet& OracleNet::weight(std::vector<int> shape, float lo, float hi) {
  layers.back().weights.push_back(WeightSpec{std::move(shape), lo, hi});
  return *this;
}

// Each extent is widened before the multiplication, so the product is formed in size_t: {8, 4, 3,
// 3} gives 288. An empty shape gives 1 and a zero extent gives 0.
static size_t countOf(const std::vector<int>& shape) {
  size_t n = 1;
  for (int d : shape) n *= static_cast<size_t>(d);
  return n;
}

// One generator serves all draws in a fixed order, weights layer by layer and then inputs.
// Inserting a layer with weights therefore shifts every value drawn after it, even with the same
// seed.
OracleData makeData(const OracleNet& net, uint32_t seed) {
  Rng rng(seed);
  OracleData data;
  for (const auto& l : net.layers) {
    // A layer without weights still gets an empty entry, so that weights[i] belongs to layers[i].
    data.weights.emplace_back();
    for (const auto& w : l.weights)
      data.weights.back().push_back(rng.floats(countOf(w.shape), w.lo, w.hi));
  }
  for (const auto& in : net.inputs)
    data.inputs.push_back(rng.floats(countOf({in.n, in.c, in.h, in.w}), in.lo, in.hi));
  return data;
}

// Carries structure only; the weights travel in the message from engineWeights. Names and shapes
// of the inputs are parallel lists, each shape written as n, c, h, w.
caffe::NetParameter engineDescription(const OracleNet& net) {
  caffe::NetParameter d;
  d.set_name("oracle");
  for (const auto& in : net.inputs) {
    d.add_input(in.name);
    caffe::BlobShape* s = d.add_input_shape();
    for (int v : {in.n, in.c, in.h, in.w}) s->add_dim(v);
  }
  for (const auto& l : net.layers) *d.add_layer() = l.engine;
  return d;
}

// Layers without weights are skipped, so a position here is not a layer index: with stem,
// stem_relu and dw, dw is layer 2 but entry 1. Each entry therefore carries its layer's name and
// type.
caffe::NetParameter engineWeights(const OracleNet& net, const OracleData& data) {
  caffe::NetParameter w;
  for (size_t i = 0; i < net.layers.size(); ++i) {
    if (net.layers[i].weights.empty()) continue;
    caffe::LayerParameter* l = w.add_layer();
    l->set_name(net.layers[i].engine.name());
    l->set_type(net.layers[i].engine.type());
    for (const auto& blob : data.weights[i]) {
      // Only the flat values are stored, without a shape, so their order has to be the one
      // WeightSpec describes, outermost extent first.
      caffe::BlobProto* b = l->add_blobs();
      for (float v : blob) b->add_data(v);
    }
  }
  return w;
}

namespace {

// The place in OpenCV's graph where a blob is produced: a layer id and which of that layer's
// outputs it is.
struct Pin {
  int layer;
  int output;
};

std::map<std::string, Pin> openCvPins(const OracleNet& net) {
  std::map<std::string, Pin> pins;
  for (size_t i = 0; i < net.inputs.size(); ++i) pins[net.inputs[i].name] = Pin{0, int(i)};
  return pins;
}

}  // namespace

// Blob names map to (layer id, output index); id 0 is OpenCV's input layer.
static void buildOpenCv(const OracleNet& net, const OracleData& data, cv::dnn::Net* out) {
  // Always holds the latest producer of each blob name while the layers are added in order.
  std::map<std::string, Pin> pins = openCvPins(net);
  std::vector<std::string> names;
  // Same order as in openCvPins, so that input i really is output i of layer 0.
  for (const auto& in : net.inputs) names.push_back(in.name);
  out->setInputsNames(names);
  for (size_t i = 0; i < net.layers.size(); ++i) {
    const OracleLayer& l = net.layers[i];
    // A skipped layer records no pin. A later OpenCV layer that reads a blob produced only here
    // ends in the unknown blob error below.
    if (l.engineOnly) continue;
    {
      cv::dnn::LayerParams p = l.cv;
      p.name = l.engine.name();
      p.type = l.cvType;
      p.blobs.clear();
      for (size_t b = 0; b < l.weights.size(); ++b) {
        // The Mat header needs a non-const pointer but is only read. The clone gives the network
        // its own copy, so it does not depend on the lifetime of data.
        cv::Mat m(l.weights[b].shape, CV_32F, const_cast<float*>(data.weights[i][b].data()));
        p.blobs.push_back(m.clone());
      }
      int id = out->addLayer(p.name, p.type, p);
      // Input k of the layer is bottom k; this order decides the layout of a concat and which
      // coefficient a sum applies.
      for (int k = 0; k < l.engine.bottom_size(); ++k) {
        auto it = pins.find(l.engine.bottom(k));
        if (it == pins.end())
          throw std::runtime_error("oracle: unknown blob " + l.engine.bottom(k));
        out->connect(it->second.layer, it->second.output, id, k);
      }
      // Done after connecting, because a layer may write the blob it reads. stem_relu first
      // connects to the convolution behind "stem" and then takes over that name, so later readers
      // get the rectified values.
      for (int t = 0; t < l.engine.top_size(); ++t) pins[l.engine.top(t)] = Pin{id, t};
    }
  }
}

cv::dnn::Net openCvNet(const OracleNet& net, const OracleData& data, bool fusion) {
  // This setting is global to OpenCV, not to this network, and stays in force after the return.
  cv::setNumThreads(1);
  cv::dnn::Net cvNet;
  buildOpenCv(net, data, &cvNet);
  cvNet.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  cvNet.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  cvNet.enableFusion(fusion);
  for (size_t i = 0; i < net.inputs.size(); ++i) {
    const OracleInput& in = net.inputs[i];
    std::vector<int> shape{in.n, in.c, in.h, in.w};
    cv::Mat m(shape, CV_32F, const_cast<float*>(data.inputs[i].data()));
    cvNet.setInput(m.clone(), in.name);
  }
  return cvNet;
}

// OpenCV is asked for layers, not blobs, so each name is first translated to a layer and an output
// index. Network inputs have no producing layer and throw.
Blobs openCvBlobs(const OracleNet& net, cv::dnn::Net& cvNet,
                  const std::vector<std::string>& names) {
  // The layer (by name) and output index that last wrote each blob.
  std::map<std::string, std::pair<std::string, int>> producer;
  for (const auto& l : net.layers) {
    if (l.engineOnly) continue;
    // A later writer replaces an earlier one, so "stem" means the output of stem_relu. For a slice
    // with tops head and rest, "rest" becomes output 1 of that slice.
    for (int t = 0; t < l.engine.top_size(); ++t) producer[l.engine.top(t)] = {l.engine.name(), t};
  }
  std::vector<cv::String> layerNames;
  std::vector<int> outputIndex;
  for (const auto& n : names) {
    auto it = producer.find(n);
    if (it == producer.end()) throw std::runtime_error("oracle: OpenCV has no layer output " + n);
    layerNames.push_back(it->second.first);
    outputIndex.push_back(it->second.second);
  }
  std::vector<std::vector<cv::Mat>> outs;
  // Returns all outputs of each requested layer. Two blobs of one layer request it twice, which
  // keeps outs parallel to names.
  cvNet.forward(outs, layerNames);
  Blobs result;
  for (size_t i = 0; i < names.size(); ++i) {
    const cv::Mat& m = outs.at(i).at(size_t(outputIndex[i]));
    // The pointer range below is valid only for unbroken float data. A failed check throws a
    // cv::Exception, which agreesWithOpenCv reports as a failure.
    CV_Assert(m.isContinuous() && m.type() == CV_32F);
    const float* p = m.ptr<float>();
    result[names[i]].assign(p, p + m.total());
  }
  return result;
}

// The special members are defined here because the header only declares Net, and destroying a
// unique_ptr needs the complete type.
EngineRun::EngineRun() = default;
EngineRun::~EngineRun() {
  // The net was loaded from a raw pointer to the model, so it goes first.
  net.reset();
  model.reset();
}
EngineRun::EngineRun(EngineRun&&) noexcept = default;
EngineRun& EngineRun::operator=(EngineRun&&) noexcept = default;

// Returns with one forward pass already done, so engineBlobs can be called at once.
EngineRun buildEngine(const OracleNet& net, const OracleData& data, const EngineOptions& options) {
  EngineRun run;
  nrx::NetModelOptions mo{};
  mo.dataType = KL_DATA_FLOAT32;
  mo.threadCount = options.threads;
  run.model = std::make_shared<nrx::NetModel>(mo);
  // The policy and any per-layer string are set before init is given the layers.
  run.model->convAlgorithmPolicy = options.convPolicy;
  if (!options.convAlgorithms.empty()) run.model->setConvAlgorithms(options.convAlgorithms);
  if (!run.model->init(engineDescription(net), engineWeights(net, data)))
    throw std::runtime_error("oracle: the engine refused the network");
  run.net = std::make_unique<nrx::Net>();
  if (!run.net->loadNetModel(run.model.get(), {}, {}))
    throw std::runtime_error("oracle: the net could not be loaded");
  run.net->prepare(false);
  runEngine(run, data);
  return run;
}

// Inputs are paired by position, up to the shorter of the two lists. A differing element count
// throws before that input is copied.
void runEngine(EngineRun& run, const OracleData& data) {
  const auto& inputs = run.net->getInputTensors();
  for (size_t i = 0; i < inputs.size() && i < data.inputs.size(); ++i) {
    if (inputs[i]->desc.count != data.inputs[i].size())
      throw std::runtime_error("oracle: input size differs for " + inputs[i]->name);
    inputs[i]->copyFrom(data.inputs[i].data());
  }
  run.net->forward();
}

// The values are copied out, so the result stays unchanged when the engine runs again.
Blobs engineBlobs(const EngineRun& run, const std::vector<std::string>& names) {
  Blobs result;
  auto take = [&](const nrx::Tensor* t) {
    const float* p = t->floatData();
    result[t->name].assign(p, p + t->desc.count);
  };
  if (names.empty()) {
    for (const nrx::Tensor* t : run.net->getOutputTensors()) take(t);
  } else {
    for (const auto& n : names) {
      const nrx::Tensor* t = run.net->getTensorByName(n);
      if (!t) throw std::runtime_error("oracle: the engine has no blob " + n);
      take(t);
    }
  }
  return result;
}

::testing::AssertionResult blobsAgree(const Blobs& expected, const Blobs& actual,
                                      double tolerance) {
  // The expected side drives the comparison: extra blobs in actual are ignored, and an empty
  // expected map succeeds.
  for (const auto& [name, want] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) return ::testing::AssertionFailure() << "no blob " << name;
    const auto& got = it->second;
    if (got.size() != want.size())
      return ::testing::AssertionFailure()
             << name << ": " << got.size() << " values, expected " << want.size();
    for (size_t i = 0; i < want.size(); ++i) {
      double a = got[i], b = want[i];
      // The limit is absolute for small values and relative for large ones: with 1e-4, an expected
      // 0.01 allows 1e-4 and an expected 50 allows 5e-3. The negated test makes a NaN fail, since
      // comparisons with NaN are false.
      if (!(std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b))))
        return ::testing::AssertionFailure() << name << "[" << i << "] = " << a << ", OpenCV " << b
                                             << " (tolerance " << tolerance << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult agreesWithOpenCv(const OracleNet& net, const OracleOptions& options) {
  OracleData data = makeData(net, options.seed);
  EngineRun run;
  try {
    run = buildEngine(net, data, options.engine);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "engine: " << e.what();
  }
  // The blobs taken from the engine decide what OpenCV is asked for, so by default the engine's
  // outputs are compared.
  Blobs ours = engineBlobs(run, options.outputs);
  std::vector<std::string> names;
  for (const auto& kv : ours) names.push_back(kv.first);
  cv::dnn::Net cvNet = openCvNet(net, data);
  Blobs theirs;
  try {
    theirs = openCvBlobs(net, cvNet, names);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "OpenCV: " << e.what();
  }
  // OpenCV is the expected side, so its values set the scale of the tolerance.
  return blobsAgree(theirs, ours, options.tolerance);
}

const std::vector<int>& convAlgorithmIds() {
  static const std::vector<int> ids{2, 3, 6, 7, 8};
  return ids;
}

std::string convAlgorithmString(size_t count, uint8_t id) {
  // The length is explicit because the third byte is zero, where a plain C string would end. The
  // entries per layer start at index 4: count 3 and id 6 give seven bytes, the last three being 6.
  std::string s("\x06\x07\x00\x01", 4);
  s.append(count, static_cast<char>(id));
  return s;
}

::testing::AssertionResult agreesForEveryConvAlgorithm(const OracleNet& net,
                                                       const OracleOptions& options,
                                                       std::map<int, int>* used) {
  // Layers present only in the engine count too, as the engine's network contains them. Five
  // convolutions give a string of nine bytes.
  size_t convs = 0;
  for (const auto& l : net.layers) convs += l.engine.type() == "Convolution" ? 1 : 0;
  for (int id : convAlgorithmIds()) {
    // A fresh copy per id, so each one starts from the caller's tolerance.
    OracleOptions o = options;
    o.engine.convAlgorithms = convAlgorithmString(convs, static_cast<uint8_t>(id));
    // Only ever loosens: 1e-4 becomes 1e-3 by default, while a caller's 1e-2 stays.
    if (id >= 6) o.tolerance = std::max(o.tolerance, o.winogradTolerance);
    ::testing::AssertionResult r = agreesWithOpenCv(net, o);
    // Stops at the first failing id, so used then covers only the ids before it.
    if (!r) return ::testing::AssertionFailure() << "algorithm " << id << ": " << r.message();
    if (used) {
      // agreesWithOpenCv keeps its run to itself, so the model is built again from the same seed
      // to read which algorithms it chose. Counts are added to what the map already holds, and an
      // id that no layer ran with gets no entry.
      OracleData data = makeData(net, o.seed);
      EngineRun run = buildEngine(net, data, o.engine);
      std::string chosen = run.model->getConvAlgorithms();
      for (size_t k = 4; k < chosen.size(); ++k)
        if (static_cast<uint8_t>(chosen[k]) == id) ++(*used)[id];
    }
  }
  return ::testing::AssertionSuccess();
}

OracleLayer& addConvolution(OracleNet& net, const std::string& name, const std::string& bottom,
                            const std::string& top, int inChannels, const ConvSpec& s) {
  OracleLayer& l = net.addLayer("Convolution", name, {bottom}, {top});
  caffe::ConvolutionParameter* p = l.engine.mutable_convolution_param();
  p->set_num_output(uint32_t(s.num_output));
  p->set_kernel_h(uint32_t(s.kernel_h));
  p->set_kernel_w(uint32_t(s.kernel_w));
  p->set_stride_h(uint32_t(s.stride_h));
  p->set_stride_w(uint32_t(s.stride_w));
  p->set_pad_h(uint32_t(s.pad_h));
  p->set_pad_w(uint32_t(s.pad_w));
  // The engine's dilation fields stay unset for an undilated kernel, while OpenCV is given the
  // value either way.
  if (s.dilation_h != 1 || s.dilation_w != 1) {
    p->set_hole_h(uint32_t(s.dilation_h));
    p->set_hole_w(uint32_t(s.dilation_w));
  }
  p->set_group(uint32_t(s.group));
  p->set_bias_term(s.bias);
  l.cv.set("num_output", s.num_output);
  l.cv.set("kernel_h", s.kernel_h);
  l.cv.set("kernel_w", s.kernel_w);
  l.cv.set("stride_h", s.stride_h);
  l.cv.set("stride_w", s.stride_w);
  l.cv.set("pad_h", s.pad_h);
  l.cv.set("pad_w", s.pad_w);
  l.cv.set("dilation_h", s.dilation_h);
  l.cv.set("dilation_w", s.dilation_w);
  l.cv.set("group", s.group);
  l.cv.set("bias_term", s.bias);
  // Each filter sees only its group's channels, so inChannels must be a multiple of group. Eight
  // inputs and outputs with 3x3 kernels give {8, 4, 3, 3} for group 2 and {8, 1, 3, 3} for group
  // 8.
  net.weight({s.num_output, inChannels / s.group, s.kernel_h, s.kernel_w});
  if (s.bias) net.weight({s.num_output}, -0.1f, 0.1f);
  return l;
}

OracleLayer& addPooling(OracleNet& net, const std::string& name, const std::string& bottom,
                        const std::string& top, const PoolSpec& s) {
  OracleLayer& l = net.addLayer("Pooling", name, {bottom}, {top});
  caffe::PoolingParameter* p = l.engine.mutable_pooling_param();
  p->set_pool(s.max ? caffe::PoolingParameter::MAX : caffe::PoolingParameter::AVE);
  // Decides whether a partial last window counts: size 9 with kernel 2, stride 2 and no padding
  // gives 5 outputs with ceil and 4 without.
  p->set_ceil_mode(s.ceil);
  l.cv.set("pool", s.max ? "max" : "ave");
  l.cv.set("ceil_mode", s.ceil);
  // The window is the whole plane, so the spec's kernel, stride and padding are left out of both
  // descriptions.
  if (s.global) {
    p->set_global_pooling(true);
    l.cv.set("global_pooling", true);
    return l;
  }
  p->set_kernel_h(uint32_t(s.kernel_h));
  p->set_kernel_w(uint32_t(s.kernel_w));
  p->set_stride_h(uint32_t(s.stride_h));
  p->set_stride_w(uint32_t(s.stride_w));
  p->set_pad_h(uint32_t(s.pad_h));
  p->set_pad_w(uint32_t(s.pad_w));
  l.cv.set("kernel_h", s.kernel_h);
  l.cv.set("kernel_w", s.kernel_w);
  l.cv.set("stride_h", s.stride_h);
  l.cv.set("stride_w", s.stride_w);
  l.cv.set("pad_h", s.pad_h);
  l.cv.set("pad_w", s.pad_w);
  return l;
}

OracleLayer& addInnerProduct(OracleNet& net, const std::string& name, const std::string& bottom,
                             const std::string& top, int inputs, int outputs) {
  OracleLayer& l = net.addLayer("InnerProduct", name, {bottom}, {top});
  l.engine.mutable_inner_product_param()->set_num_output(uint32_t(outputs));
  l.cv.set("num_output", outputs);
  l.cv.set("bias_term", true);
  // Everything after n is flattened, so inputs must equal c * h * w of the bottom blob; after
  // global pooling that is just c. Bias and axis are spelled out for OpenCV only, and the engine's
  // message leaves them unset.
  l.cv.set("axis", 1);
  net.weight({outputs, inputs});
  net.weight({outputs}, -0.1f, 0.1f);
  return l;
}

OracleLayer& addReLU(OracleNet& net, const std::string& name, const std::string& bottom,
                     const std::string& top, float negativeSlope) {
  OracleLayer& l = net.addLayer("ReLU", name, {bottom}, {top});
  if (negativeSlope != 0.0f) {
    l.engine.mutable_relu_param()->set_negative_slope(negativeSlope);
    l.cv.set("negative_slope", negativeSlope);
  }
  return l;
}

OracleLayer& addPReLU(OracleNet& net, const std::string& name, const std::string& bottom,
                      const std::string& top, int channels, bool shared) {
  OracleLayer& l = net.addLayer("PReLU", name, {bottom}, {top});
  l.engine.mutable_prelu_param()->set_channel_shared(shared);
  // One slope for all channels or one per channel. The shared flag goes to the engine only; for
  // OpenCV the blob's length is the only difference. The range includes negative slopes.
  net.weight({shared ? 1 : channels}, -0.5f, 0.5f);
  return l;
}

OracleLayer& addEltwise(OracleNet& net, const std::string& name,
                        const std::vector<std::string>& bottoms, const std::string& top,
                        const std::string& operation, const std::vector<float>& coefficients) {
  OracleLayer& l = net.addLayer("Eltwise", name, bottoms, {top});
  caffe::EltwiseParameter* p = l.engine.mutable_eltwise_param();
  if (operation == "PROD") {
    p->set_operation(caffe::EltwiseParameter::PROD);
    l.cv.set("operation", "prod");
  } else if (operation == "MAX") {
    p->set_operation(caffe::EltwiseParameter::MAX);
    l.cv.set("operation", "max");
  } else {
    // Any operation other than PROD and MAX ends up as a sum.
    p->set_operation(caffe::EltwiseParameter::SUM);
    l.cv.set("operation", "sum");
  }
  if (!coefficients.empty()) {
    // One coefficient per bottom, in the same order: {1, -0.5} on stem and pw gives stem - 0.5 *
    // pw.
    for (float c : coefficients) p->add_coeff(c);
    l.cv.set("coeff", cv::dnn::DictValue::arrayReal(coefficients.data(), int(coefficients.size())));
  }
  return l;
}

OracleLayer& addConcat(OracleNet& net, const std::string& name,
                       const std::vector<std::string>& bottoms, const std::string& top, int axis) {
  OracleLayer& l = net.addLayer("Concat", name, bottoms, {top});
  l.engine.mutable_concat_param()->set_axis(axis);
  l.cv.set("axis", axis);
  return l;
}

OracleLayer& addSlice(OracleNet& net, const std::string& name, const std::string& bottom,
                      const std::vector<std::string>& tops, int axis,
                      const std::vector<int>& points) {
  OracleLayer& l = net.addLayer("Slice", name, {bottom}, tops);
  caffe::SliceParameter* p = l.engine.mutable_slice_param();
  p->set_axis(axis);
  // Points are the indices where a new top begins, so there is one fewer than tops: 8 channels cut
  // at 4 give channels 0 to 3 and 4 to 7.
  for (int v : points) p->add_slice_point(uint32_t(v));
  l.cv.set("axis", axis);
  if (!points.empty())
    l.cv.set("slice_point", cv::dnn::DictValue::arrayInt(points.data(), int(points.size())));
  else
    l.cv.set("num_split", int(tops.size()));
  return l;
}

OracleLayer& addSoftmax(OracleNet& net, const std::string& name, const std::string& bottom,
                        const std::string& top, int axis) {
  OracleLayer& l = net.addLayer("Softmax", name, {bottom}, {top});
  l.engine.mutable_softmax_param()->set_axis(axis);
  l.cv.set("axis", axis);
  return l;
}

OracleLayer& addSigmoid(OracleNet& net, const std::string& name, const std::string& bottom,
                        const std::string& top) {
  return net.addLayer("Sigmoid", name, {bottom}, {top});
}

OracleLayer& addInterp(OracleNet& net, const std::string& name, const std::string& bottom,
                       const std::string& top, int height, int width, int zoom) {
  OracleLayer& l = net.addLayer("Interp", name, {bottom}, {top});
  caffe::InterpParameter* p = l.engine.mutable_interp_param();
  // Only one form is written to both descriptions, so a zoom factor and an explicit size never
  // compete. A zoom of zero or less selects the size.
  if (zoom > 0) {
    p->set_zoom_factor(zoom);
    l.cv.set("zoom_factor", zoom);
  } else {
    p->set_height(height);
    p->set_width(width);
    l.cv.set("height", height);
    l.cv.set("width", width);
  }
  return l;
}

}  // namespace ov::test::oracle
