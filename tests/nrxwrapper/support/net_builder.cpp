#include "support/net_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace nrx_test {

using hpc::nrxwrapper::Net;
using hpc::nrxwrapper::NetModel;
using hpc::nrxwrapper::NetModelOptions;
using hpc::nrxwrapper::Tensor;

NetBuilder& NetBuilder::input(const std::string& name, const std::vector<int64_t>& dims) {
  description_.add_input(name);
  caffe::BlobShape* shape = description_.add_input_shape();
  for (int64_t d : dims) shape->add_dim(d);
  return *this;
}

NetBuilder& NetBuilder::inputDim(const std::string& name, int32_t n, int32_t c, int32_t h,
                                 int32_t w) {
  description_.add_input(name);
  description_.add_input_dim(n);
  description_.add_input_dim(c);
  description_.add_input_dim(h);
  description_.add_input_dim(w);
  return *this;
}

caffe::LayerParameter& NetBuilder::layer(const std::string& name, const std::string& type,
                                         const std::vector<std::string>& bottoms,
                                         const std::vector<std::string>& tops) {
  caffe::LayerParameter* l = description_.add_layer();
  l->set_name(name);
  l->set_type(type);
  for (const auto& b : bottoms) l->add_bottom(b);
  for (const auto& t : tops) l->add_top(t);
  return *l;
}

NetBuilder& NetBuilder::weights(const std::string& layerName,
                                const std::vector<std::vector<float>>& blobs) {
  caffe::LayerParameter* l = weights_.add_layer();
  l->set_name(layerName);
  for (const auto& d : description_.layer())
    if (d.name() == layerName) l->set_type(d.type());
  for (const auto& blob : blobs) {
    caffe::BlobProto* b = l->add_blobs();
    for (float v : blob) b->add_data(v);
  }
  return *this;
}

EngineNet NetBuilder::build(const BuildOptions& options) const {
  EngineNet e;
  NetModelOptions mo;
  mo.threadCount = options.threadCount;
  e.model = std::make_unique<NetModel>(mo);
  if (!options.convAlgorithms.empty()) e.model->setConvAlgorithms(options.convAlgorithms);
  if (options.convAlgorithmPolicy >= 0) e.model->convAlgorithmPolicy = options.convAlgorithmPolicy;
  if (!e.model->init(description_, weights_)) return e;
  e.net = std::make_unique<Net>();
  e.net->setOutputSpecified(options.outputSpecified);
  for (const auto& k : options.keptBlobs) e.net->keptBlobNames.insert(k);
  if (!e.net->loadNetModel(e.model.get(), {}, {})) return e;
  if (options.prepare) e.net->prepare(false);
  e.ok = true;
  return e;
}

void fill(Tensor* t, const std::vector<float>& v) {
  if (!t || !t->memory || !t->memory->data || v.size() * 4 > t->memory->bytes)
    throw std::logic_error("fill: tensor without room");
  std::memcpy(t->memory->data, v.data(), v.size() * sizeof(float));
}

std::vector<float> values(const Tensor* t) {
  if (!t || !t->floatData()) return {};
  return std::vector<float>(t->floatData(), t->floatData() + t->desc.count);
}

StderrCapture::StderrCapture() { testing::internal::CaptureStderr(); }

StderrCapture::~StderrCapture() {
  if (active_) testing::internal::GetCapturedStderr();
}

std::string StderrCapture::text() {
  if (active_) {
    text_ += testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
  }
  return text_;
}

}  // namespace nrx_test
