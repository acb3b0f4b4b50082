// "ROIAlignPooling": per region and bin, the maximum of S x S bilinear samples taken inside the
// bin, without rounding the region to whole cells.
#ifndef NRXWRAPPER_LAYERS_ROIALIGNPOOLING_H
#define NRXWRAPPER_LAYERS_ROIALIGNPOOLING_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ROIAlignPoolingParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ROIAlignPooling"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  uint32_t pooled_w = 0;
  uint32_t pooled_h = 0;
  float spatial_scale = 1.0f;
  int32_t sample_num = 1;
};

class ROIAlignPooling : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
