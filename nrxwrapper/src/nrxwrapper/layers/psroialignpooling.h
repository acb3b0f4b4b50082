// "PSROIAlignPooling": per region, the position-sensitive average of bilinear samples inside
// each (unrounded) bin of a group_size x group_size grid.
#ifndef NRXWRAPPER_LAYERS_PSROIALIGNPOOLING_H
#define NRXWRAPPER_LAYERS_PSROIALIGNPOOLING_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class PSROIAlignPoolingParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "PSROIAlignPooling"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  float spatial_scale = 0.0f;
  int32_t output_dim = 0;
  int32_t group_size = 0;
  int32_t sample_num = 1;
};

class PSROIAlignPooling : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
