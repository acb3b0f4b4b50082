// Test descriptions built over the generated messages (the lite runtime has no text form):
//
//   NetBuilder b;
//   b.input("data", {1, 3, 4, 4});
//   b.layer("conv1", "Convolution", {"data"}, {"c1"}).mutable_convolution_param()->...;
//   b.weights("conv1", {weightFloats, biasFloats});
//   EngineNet e = b.build();   // NetModel::init, Net::loadNetModel, Net::prepare
#ifndef NRXWRAPPER_TEST_NET_BUILDER_H
#define NRXWRAPPER_TEST_NET_BUILDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "caffe.pb.h"
#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"

namespace nrx_test {

// A model and a net built on it (members in this order, so the net is destroyed first).
struct EngineNet {
  std::unique_ptr<hpc::nrxwrapper::NetModel> model;
  std::unique_ptr<hpc::nrxwrapper::Net> net;
  bool ok = false;  // NetModel::init and Net::loadNetModel succeeded
  hpc::nrxwrapper::Tensor* tensor(const std::string& name) const {
    return net ? net->getTensorByName(name) : nullptr;
  }
};

struct BuildOptions {
  bool outputSpecified = true;
  std::vector<std::string> keptBlobs;
  bool prepare = true;  // run Net::prepare(false) after loading
  int32_t threadCount = 1;
  std::string convAlgorithms;        // handed to NetModel::setConvAlgorithms when not empty
  int32_t convAlgorithmPolicy = -1;  // NetModel::convAlgorithmPolicy when not negative
};

class NetBuilder {
 public:
  explicit NetBuilder(const std::string& name = "test") { description_.set_name(name); }

  // input + input_shape; dims in description order (n, c, h, w), 1 to 4 of them.
  NetBuilder& input(const std::string& name, const std::vector<int64_t>& dims);
  // input + four input_dim values (n, c, h, w).
  NetBuilder& inputDim(const std::string& name, int32_t n, int32_t c, int32_t h, int32_t w);

  // Adds a layer; the returned message stays valid until the next layer() call.
  caffe::LayerParameter& layer(const std::string& name, const std::string& type,
                               const std::vector<std::string>& bottoms,
                               const std::vector<std::string>& tops);

  // One weight layer with these blobs (type taken from the description layer of that name).
  NetBuilder& weights(const std::string& layerName, const std::vector<std::vector<float>>& blobs);

  caffe::NetParameter& description() { return description_; }
  caffe::NetParameter& weightMessage() { return weights_; }

  // Builds a model (init with both messages) and, when that works, a net on it.
  EngineNet build(const BuildOptions& options = BuildOptions()) const;

 private:
  caffe::NetParameter description_;
  caffe::NetParameter weights_;
};

// Copies floats into a tensor of a built net (which must have memory).
void fill(hpc::nrxwrapper::Tensor* t, const std::vector<float>& values);
// The tensor's floats (desc.count of them).
std::vector<float> values(const hpc::nrxwrapper::Tensor* t);

// Captures standard error while alive; text() returns what was written so far.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();

 private:
  bool active_ = true;
  std::string text_;
};

}  // namespace nrx_test

#endif
