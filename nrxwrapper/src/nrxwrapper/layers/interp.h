// "Interp": bilinear resize with aligned corners to an explicit size, by a zoom or shrink
// factor, or to the size of a second input.
#ifndef NRXWRAPPER_LAYERS_INTERP_H
#define NRXWRAPPER_LAYERS_INTERP_H

#include <cstdint>

#include "kl/resample.h"
#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

// Sizing modes of the Interp descriptor.
enum : uint32_t { kInterpExplicit = 0, kInterpZoom = 1, kInterpShrink = 2 };

class InterpParameter : public LayerParameter {
 public:
  InterpParameter();
  ~InterpParameter() override;
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;
  // A second input gives the output size.
  LayerArity arity() const override { return {1, 2, 1, 1}; }

  InterpDesc* descriptor = nullptr;

 private:
  void setDescriptor(int32_t line, uint32_t specs, uint32_t mode, int32_t zoom, int32_t shrink,
                     int32_t width, int32_t height, int32_t padBegin, int32_t padEnd);
};

class Interp : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
