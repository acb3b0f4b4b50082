#include "nrxwrapper/layer.h"

#include <algorithm>

namespace hpc::nrxwrapper {

LayerParameter::~LayerParameter() = default;
void LayerParameter::parseFromCaffe(const caffe::LayerParameter&) {}
void LayerParameter::parseFromTokens(const TokenTree&) {}
uint32_t LayerParameter::getSerializedSize() const { return 0; }
void LayerParameter::serialize(uint8_t*) const {}
void LayerParameter::deserialize(const uint8_t*) {}
void LayerParameter::loadWeights(const float*) {}
uint32_t LayerParameter::getWeightCount() const { return 0; }
const char* LayerParameter::getTypeName() const { return "LayerParameter"; }
bool LayerParameter::hasDynamicShape() const { return false; }
LayerArity LayerParameter::arity() const { return {1, 1, 1, 1}; }
bool LayerParameter::allowsInPlace() const { return false; }
bool LayerParameter::writesTops() const { return true; }

bool LayerParameter::hasBottomIndex(int32_t i) const {
  return std::find(aliasedBottoms.begin(), aliasedBottoms.end(), i) != aliasedBottoms.end();
}

bool LayerParameter::hasTopIndex(int32_t i) const {
  return std::find(aliasedTops.begin(), aliasedTops.end(), i) != aliasedTops.end();
}

Layer::~Layer() = default;
void Layer::setup() {}
void Layer::reshape() { init(); }

bool Layer::hasChangedInput() const {
  for (const Tensor* t : bottoms)
    if (t->shapeChanged) return true;
  return false;
}

void Layer::clearOutputChanged() {
  for (Tensor* t : tops) t->shapeChanged = false;
}

bool Layer::canRunWithNext(const Layer&) const { return false; }

void Layer::forwardWithNext(Layer& next) {
  forward();
  next.forward();
}

}  // namespace hpc::nrxwrapper
