// "Deconvolution": 2-D transposed convolution with a bias (one group), computed by the operator
// library as a matrix product into columns and a scatter back into the output.
#ifndef NRXWRAPPER_LAYERS_DECONVOLUTION_H
#define NRXWRAPPER_LAYERS_DECONVOLUTION_H

#include <cstdint>

#include "kl/ops_conv.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class DeconvParameter : public LayerParameter {
 public:
  DeconvParameter();
  ~DeconvParameter() override;
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;

  Tensor weights{false};  // (kernel_w, kernel_h, num_output, input channels)
  Tensor bias{false};     // (num_output)
  ConvDesc* convDesc = nullptr;
  uint32_t kernel_w = 0;
  uint32_t kernel_h = 0;
  uint32_t num_output = 0;
  uint32_t group = 0;
  bool bias_term = false;

 private:
  void setDescriptor(uint32_t padH, uint32_t padW, uint32_t strideH, uint32_t strideW);
};

class Deconv : public Layer {
 public:
  void init() override;
  void forward() override;

  // The operator's algorithm word from the workspace query. Kept per layer: nets sharing the
  // parameter may run init on different threads.
  uint32_t algorithm = 0;
};

}  // namespace hpc::nrxwrapper

#endif
