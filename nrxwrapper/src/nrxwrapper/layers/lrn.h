// "LRN": local response normalisation across neighbouring channels or within a square window
// of one channel.
#ifndef NRXWRAPPER_LAYERS_LRN_H
#define NRXWRAPPER_LAYERS_LRN_H

#include "kl/norm_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/memory.h"

namespace hpc::nrxwrapper {

class LRNParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override;

  KernelDescriptor<LRNDesc, kl_lrn_desc_create, kl_lrn_desc_destroy> desc;

 private:
  void setDescriptor(uint32_t region, int64_t localSize, float alpha, float beta, float k);
};

class LRN : public Layer {
 public:
  void init() override;
  void forward() override;

  // The operator's scale buffer; the second scratch area is the shared workspace.
  MemoryBlock ownWorkspace;
};

}  // namespace hpc::nrxwrapper

#endif
