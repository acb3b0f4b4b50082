// "BilateralSlice": the centre-cell grid lookup of "BilateralSlicing" with optional fixed
// scales, computed without the operator library. Bottoms: guide, grid.
#ifndef NRXWRAPPER_LAYERS_BILATERALSLICE_H
#define NRXWRAPPER_LAYERS_BILATERALSLICE_H

#include "nrxwrapper/layer.h"
#include "nrxwrapper/layers/bilateral_grid.h"

namespace hpc::nrxwrapper {

class BilateralSliceParameter : public LayerParameter, public SlicingSettings {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "BilateralSlice"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }
};

class BilateralSlice : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
