// "PSROIPooling": per region, the average of each grid cell over a channel chosen by the cell's
// position. Shaped and checked by the operator library, computed here.
#ifndef NRXWRAPPER_LAYERS_PSROIPOOLING_H
#define NRXWRAPPER_LAYERS_PSROIPOOLING_H

#include <cstdint>

#include "kl/roi_pooling.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class PSROIPoolingParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "PSROIPooling"; }
  LayerArity arity() const override { return {2, 2, 1, 1}; }

  KernelDescriptor<PSROIPoolingDesc, kl_psroi_pooling_desc_create, kl_psroi_pooling_desc_destroy>
      desc;
  uint32_t output_dim = 0;
  uint32_t group_size = 0;
  float spatial_scale = 0.0f;

 private:
  void store(int32_t outputDim, int32_t groupSize, float scale);
};

class PSROIPooling : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
