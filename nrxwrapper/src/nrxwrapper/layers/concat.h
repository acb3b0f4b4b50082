// "Concat": the bottoms joined along one axis.
#ifndef NRXWRAPPER_LAYERS_CONCAT_H
#define NRXWRAPPER_LAYERS_CONCAT_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

// Joins several bottoms along one axis: the parameter parses and holds that axis, and the layer
// keeps lists of input descriptors and data pointers. Those lists hold raw pointers and own
// nothing, so what they point at must outlive them.
class ConcatParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  LayerArity arity() const override;

  // Caffe counts from the outermost axis, so its channel axis 1 of a 4-D blob is 2 here.
  uint32_t axis = 0;  // innermost first: 0 = w, 1 = h, 2 = c, 3 = n
};

class Concat : public Layer {
 public:
  void init() override;
  void forward() override;

  uint32_t inputCount = 0;
  std::vector<const TensorDesc*> inputDescs;
  std::vector<const void*> inputData;

 private:
  void fillInputs();
};

}  // namespace hpc::nrxwrapper

#endif
