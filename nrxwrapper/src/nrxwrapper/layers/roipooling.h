// "ROIPooling": the maximum of each grid cell of each channel over a list of regions, computed
// by the operator library.
#ifndef NRXWRAPPER_LAYERS_ROIPOOLING_H
#define NRXWRAPPER_LAYERS_ROIPOOLING_H

#include <cstdint>

#include "kl/roi_pooling.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class ROIPoolingParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ROIPooling"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<ROIPoolingDesc, kl_roi_pooling_desc_create, kl_roi_pooling_desc_destroy> desc;
};

class ROIPooling : public Layer {
 public:
  void init() override;
  void forward() override;

  // One 32-bit index per output element: where each maximum came from.
  MemoryBlock indexBlock;
};

}  // namespace hpc::nrxwrapper

#endif
