// The two bases of every layer type: the parameter (lives in the network model: settings,
// shapes, weights) and the layer (lives in a net: bound to real tensors, sets up and runs).
#ifndef NRXWRAPPER_LAYER_H
#define NRXWRAPPER_LAYER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kl/handle.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/tensor.h"

namespace caffe {
class LayerParameter;
}  // namespace caffe

namespace hpc::nrxwrapper {

class TokenTree;

// Bottom and top counts a type accepts (inclusive); kAnyCount for no upper bound.
struct LayerArity {
  static constexpr uint32_t kAnyCount = 0xFFFFFFFFu;
  uint32_t minBottoms;
  uint32_t maxBottoms;
  uint32_t minTops;
  uint32_t maxTops;
};

class LayerParameter {
 public:
  virtual ~LayerParameter();
  // Reads the type's settings; absent sub-messages read as their defaults.
  virtual void parseFromCaffe(const caffe::LayerParameter& layer);
  virtual void parseFromTokens(const TokenTree& tree);
  // Shapes the tops from the bottoms (model tensors) and fills the aliasing lists.
  virtual void calculate() = 0;
  virtual uint32_t getSerializedSize() const;
  virtual void serialize(uint8_t* buffer) const;
  virtual void deserialize(const uint8_t* buffer);
  // Weighted types copy getWeightCount() floats: weights first, then the bias. Counts come
  // from description values: compute them with requireCount (shape_guard.h).
  virtual void loadWeights(const float* weights);
  virtual uint32_t getWeightCount() const;
  // The type string; the net finds the layer creator under it.
  virtual const char* getTypeName() const;
  // True only for types whose output count is known after forward.
  virtual bool hasDynamicShape() const;
  // Counts the network model enforces before parsing. Default: one bottom, one top.
  virtual LayerArity arity() const;
  // Whether a top may be the very tensor of one of the bottoms (the kernel runs with output
  // equal to input, or the type only aliases). Default: no.
  virtual bool allowsInPlace() const;
  // False for types whose forward writes no top: the net gives such a top a zeroed block of
  // its own that no other tensor reuses, so it reads the same on every run and every net.
  virtual bool writesTops() const;

  bool hasBottomIndex(int32_t i) const;
  bool hasTopIndex(int32_t i) const;

  KernelHandle* handle = nullptr;
  std::string name;
  std::vector<Tensor*> bottoms;
  std::vector<Tensor*> tops;
  std::vector<int32_t> aliasedBottoms;
  std::vector<int32_t> aliasedTops;
  int32_t dataType = KL_DATA_FLOAT32;

 protected:
  LayerParameter() = default;
  LayerParameter(const LayerParameter&) = delete;
  LayerParameter& operator=(const LayerParameter&) = delete;
};

class Layer {
 public:
  virtual ~Layer();
  // Called once after param, bottoms and tops are set.
  virtual void setup();
  // Called before forward when an input changed shape; runs init.
  virtual void reshape();
  // Shapes the tops (growing their blocks), sets up the operator, stores workspaceBytes.
  virtual void init() = 0;
  // Computes the tops; workspace->data holds at least workspaceBytes bytes.
  virtual void forward() = 0;

  bool hasChangedInput() const;
  void clearOutputChanged();

  // Whether this layer computes next's result in its own output step, bit for bit the two
  // forwards (next works in place on this layer's only top). A net runs forwardWithNext instead
  // of the two forwards when both layers are in the run. Default: no.
  virtual bool canRunWithNext(const Layer& next) const;
  virtual void forwardWithNext(Layer& next);

  // The parameter as its own type.
  template <typename P>
  P* paramAs() const {
    return static_cast<P*>(param);
  }

  LayerParameter* param = nullptr;
  MemoryBlock* workspace = nullptr;
  uint32_t workspaceBytes = 0;
  std::vector<Tensor*> bottoms;
  std::vector<Tensor*> tops;

 protected:
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
};

}  // namespace hpc::nrxwrapper

#endif
