// "Transpose": the four dims permuted; top dim k is bottom dim order[k] (innermost first).
#ifndef NRXWRAPPER_LAYERS_TRANSPOSE_H
#define NRXWRAPPER_LAYERS_TRANSPOSE_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"
#include "nrxwrapper/memory.h"

namespace hpc::nrxwrapper {

class TransposeParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "Transpose"; }

  int32_t order[4] = {0, 0, 0, 0};

 private:
  // The description's permutation (outermost first); anything but a permutation of the four
  // axes is refused.
  void setOrder(const std::vector<int32_t>& dims);
};

class Transpose : public Layer {
 public:
  void init() override;
  void forward() override;

  // Bottom strides, top strides, then the order: twelve 32-bit words.
  MemoryBlock indexRecord;
};

}  // namespace hpc::nrxwrapper

#endif
