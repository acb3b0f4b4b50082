// Independent oracle for engine networks: OpenCV's dnn module.
//
// A test describes a small network once (layers with the engine's description sub-message and
// the matching OpenCV layer settings, weight blob shapes, inputs). The harness draws random
// weights and inputs from a seed, builds the network both as an engine NetModel/Net (from a
// description and a weight message) and as a cv::dnn::Net through its layer API, runs both on
// the same floats and compares the outputs.
//
// Memory orders agree: an engine tensor (w, h, c, n) is an OpenCV NCHW blob, and a weight blob
// of OpenCV shape (O, I/g, kh, kw) is the engine's (kw, kh, I/g, O). Only the host build with
// OpenCV's dnn module has this harness (OV_HAVE_DNN_ORACLE).
#ifndef OV_TESTS_NRXWRAPPER_DNN_ORACLE_H
#define OV_TESTS_NRXWRAPPER_DNN_ORACLE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/dnn.hpp>

#include "caffe.pb.h"

namespace hpc::nrxwrapper {
class NetModel;
class Net;
}  // namespace hpc::nrxwrapper

namespace ov::test::oracle {

// One weight blob: extents outermost first (the OpenCV / Caffe blob shape) and the range its
// uniform random values come from.
struct WeightSpec {
  std::vector<int> shape;
  float lo = -1.0f;
  float hi = 1.0f;
};

// One layer, described for both runtimes. addLayer fills the engine message's name, type,
// bottoms and tops and sets cvType to the same type string; the test adds the type's
// sub-message to `engine`, OpenCV's settings to `cv` and the weight blobs.
struct OracleLayer {
  caffe::LayerParameter engine;
  std::string cvType;
  cv::dnn::LayerParams cv;
  std::vector<WeightSpec> weights;
  // Present only in the engine's network (e.g. a layer OpenCV lacks, checked otherwise).
  bool engineOnly = false;
};

struct OracleInput {
  std::string name;
  int n, c, h, w;
  float lo = -1.0f;
  float hi = 1.0f;
};

class OracleNet {
 public:
  OracleInput& addInput(const std::string& name, int n, int c, int h, int w);
  OracleLayer& addLayer(const std::string& type, const std::string& name,
                        const std::vector<std::string>& bottoms,
                        const std::vector<std::string>& tops);
  // Adds a weight blob to the last layer added.
  OracleNet& weight(std::vector<int> shape, float lo = -1.0f, float hi = 1.0f);

  std::vector<OracleInput> inputs;
  std::vector<OracleLayer> layers;
};

// Random values of one run: per layer its blobs, per input its data.
struct OracleData {
  std::vector<std::vector<std::vector<float>>> weights;  // [layer][blob]
  std::vector<std::vector<float>> inputs;                // [input]
};
OracleData makeData(const OracleNet& net, uint32_t seed);

// The engine's description and weight messages for the network.
caffe::NetParameter engineDescription(const OracleNet& net);
caffe::NetParameter engineWeights(const OracleNet& net, const OracleData& data);

// OpenCV's network (one thread, its own CPU backend, layer fusion as asked: off for
// comparisons, on for timing), inputs set.
cv::dnn::Net openCvNet(const OracleNet& net, const OracleData& data, bool fusion = false);

struct EngineOptions {
  int32_t convPolicy = 8;      // model-wide algorithm policy
  std::string convAlgorithms;  // handed to setConvAlgorithms when not empty
  int32_t threads = 1;
};

// An initialised engine model with one prepared net, inputs filled.
struct EngineRun {
  std::shared_ptr<hpc::nrxwrapper::NetModel> model;
  std::unique_ptr<hpc::nrxwrapper::Net> net;
  EngineRun();
  ~EngineRun();
  EngineRun(EngineRun&&) noexcept;
  EngineRun& operator=(EngineRun&&) noexcept;
};
// Builds and prepares; throws std::runtime_error when the model refuses the network.
EngineRun buildEngine(const OracleNet& net, const OracleData& data, const EngineOptions& options);
// Fills the inputs again and runs forward.
void runEngine(EngineRun& run, const OracleData& data);

// Outputs by blob name.
using Blobs = std::map<std::string, std::vector<float>>;
// The engine's outputs (or the named blobs) after runEngine.
Blobs engineBlobs(const EngineRun& run, const std::vector<std::string>& names = {});
// OpenCV's values of the named blobs after a forward pass.
Blobs openCvBlobs(const OracleNet& net, cv::dnn::Net& cvNet, const std::vector<std::string>& names);

// |a - b| <= tolerance * max(1, |b|) element by element, equal counts.
::testing::AssertionResult blobsAgree(const Blobs& expected, const Blobs& actual, double tolerance);

struct OracleOptions {
  uint32_t seed = 1;
  double tolerance = 1e-4;
  // Winograd transforms round differently from a direct sum: used for ids 6, 7 and 8.
  double winogradTolerance = 1e-3;
  EngineOptions engine;
  std::vector<std::string> outputs;  // blobs compared; empty: the engine's outputs
};

// One engine run against OpenCV.
::testing::AssertionResult agreesWithOpenCv(const OracleNet& net, const OracleOptions& options);

// The convolution algorithm ids the engine offers.
const std::vector<int>& convAlgorithmIds();

// Runs agreesWithOpenCv once per algorithm id: every Convolution layer is handed that id
// (layers for which it is not eligible fall back to the policy's choice). `used` receives, per
// id, how many layers actually ran with it.
::testing::AssertionResult agreesForEveryConvAlgorithm(const OracleNet& net,
                                                       const OracleOptions& options,
                                                       std::map<int, int>* used = nullptr);

// The algorithm string for `count` Convolution layers, all with one id.
std::string convAlgorithmString(size_t count, uint8_t id);

// Builders of common layers for both runtimes (settings as in the engine's description and in
// OpenCV's layer parameters, weight blobs in the engine's order).
struct ConvSpec {
  int num_output = 1;
  int kernel_h = 3, kernel_w = 3;
  int stride_h = 1, stride_w = 1;
  int pad_h = 0, pad_w = 0;
  int dilation_h = 1, dilation_w = 1;
  int group = 1;
  bool bias = true;
};
OracleLayer& addConvolution(OracleNet& net, const std::string& name, const std::string& bottom,
                            const std::string& top, int inChannels, const ConvSpec& spec);

struct PoolSpec {
  bool max = true;
  int kernel_h = 2, kernel_w = 2;
  int stride_h = 2, stride_w = 2;
  int pad_h = 0, pad_w = 0;
  bool global = false;
  bool ceil = true;
};
OracleLayer& addPooling(OracleNet& net, const std::string& name, const std::string& bottom,
                        const std::string& top, const PoolSpec& spec);

OracleLayer& addInnerProduct(OracleNet& net, const std::string& name, const std::string& bottom,
                             const std::string& top, int inputs, int outputs);
OracleLayer& addReLU(OracleNet& net, const std::string& name, const std::string& bottom,
                     const std::string& top, float negativeSlope = 0.0f);
OracleLayer& addPReLU(OracleNet& net, const std::string& name, const std::string& bottom,
                      const std::string& top, int channels, bool shared);
// operation: "SUM", "PROD" or "MAX"; coefficients only for SUM (empty: none given).
OracleLayer& addEltwise(OracleNet& net, const std::string& name,
                        const std::vector<std::string>& bottoms, const std::string& top,
                        const std::string& operation, const std::vector<float>& coefficients = {});
// axis as in the description (outermost first: 0 = n, 1 = c, 2 = h, 3 = w).
OracleLayer& addConcat(OracleNet& net, const std::string& name,
                       const std::vector<std::string>& bottoms, const std::string& top, int axis);
OracleLayer& addSlice(OracleNet& net, const std::string& name, const std::string& bottom,
                      const std::vector<std::string>& tops, int axis,
                      const std::vector<int>& points);
OracleLayer& addSoftmax(OracleNet& net, const std::string& name, const std::string& bottom,
                        const std::string& top, int axis = 1);
OracleLayer& addSigmoid(OracleNet& net, const std::string& name, const std::string& bottom,
                        const std::string& top);
// Resize to an explicit size (zoom 0) or by a zoom factor (height and width ignored).
OracleLayer& addInterp(OracleNet& net, const std::string& name, const std::string& bottom,
                       const std::string& top, int height, int width, int zoom = 0);

}  // namespace ov::test::oracle

#endif
