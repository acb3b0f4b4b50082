#include "support/test_layers.h"

#include <cstring>

#include "nrxwrapper/layer_registry.h"

namespace nrx_test {

using hpc::nrxwrapper::Layer;
using hpc::nrxwrapper::LayerParameter;
using hpc::nrxwrapper::LayerRegistry;
using hpc::nrxwrapper::Tensor;

std::vector<std::string>& callLog() {
  static std::vector<std::string> log;
  return log;
}

uint32_t DynamicParameter::nextWidth = 1;
uint32_t WeightsParameter::needed = 0;
std::vector<std::vector<float>> WeightsParameter::loaded;

void CopyParameter::calculate() {
  for (Tensor* t : tops) {
    if (bottoms.empty())
      t->reshape(1, 1, 1, 1);
    else if (t != bottoms[0])
      t->reshapeLike(*bottoms[0]);
  }
}

void WeightsParameter::loadWeights(const float* w) { loaded.emplace_back(w, w + needed); }

void ConvParameter::calculate() {
  givenAlgorithm = algorithm;
  givenPolicy = algorithmPolicy;
  if (algorithm == kNoAlgorithm) algorithm = 2;
  for (Tensor* t : tops) t->reshapeLike(*bottoms[0]);
}

namespace {

class CopyLayer : public Layer {
 public:
  void init() override {
    callLog().push_back(param->name + ":init");
    for (Tensor* t : tops) {
      if (bottoms.empty())
        t->reshape(1, 1, 1, 1);
      else if (t != bottoms[0])
        t->reshapeLike(*bottoms[0]);
    }
    workspaceBytes = 64;
  }
  void reshape() override {
    callLog().push_back(param->name + ":reshape");
    Layer::reshape();
  }
  void forward() override {
    callLog().push_back(param->name + ":forward");
    for (Tensor* t : tops) {
      if (bottoms.empty())
        t->floatData()[0] = 0.0f;
      else if (t != bottoms[0])
        std::memcpy(t->floatData(), bottoms[0]->floatData(), bottoms[0]->desc.bytes);
    }
  }
};

class DynamicLayer : public CopyLayer {
 public:
  void init() override {
    CopyLayer::init();
    workspaceBytes = 64u * tops[0]->desc.dims[0];
  }
  void forward() override {
    callLog().push_back(param->name + ":forward");
    Tensor* t = tops[0];
    const uint32_t w = DynamicParameter::nextWidth;
    const bool changed = t->desc.dims[0] != w;
    t->reshape(w, 1, 1, 1);
    for (uint32_t i = 0; i < w; ++i) t->floatData()[i] = float(i);
    t->shapeChanged = changed;
  }
};

Layer* newCopy() { return new CopyLayer(); }
Layer* newDynamic() { return new DynamicLayer(); }
LayerParameter* newCopyParameter() { return new CopyParameter(); }
LayerParameter* newDynamicParameter() { return new DynamicParameter(); }
LayerParameter* newWeightsParameter() { return new WeightsParameter(); }
LayerParameter* newConvParameter() { return new ConvParameter(); }

}  // namespace

void registerTestLayers() {
  LayerRegistry& r = LayerRegistry::instance();
  r.registerLayerCreator("TestCopy", &newCopy, 0);
  r.registerParameterCreator("TestCopy", &newCopyParameter, 0);
  r.registerLayerCreator("TestDynamic", &newDynamic, 0);
  r.registerParameterCreator("TestDynamic", &newDynamicParameter, 0);
  r.registerLayerCreator("TestWeights", &newCopy, 0);
  r.registerParameterCreator("TestWeights", &newWeightsParameter, 0);
  r.registerParameterCreator("TestConv", &newConvParameter, 0);
}

}  // namespace nrx_test
