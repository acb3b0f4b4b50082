// "Convolution": 2-D convolution with groups, dilation and a bias, computed by the operator
// library with an algorithm chosen once per model (stored ids, timing or sizing).
#ifndef NRXWRAPPER_LAYERS_CONVOLUTION_H
#define NRXWRAPPER_LAYERS_CONVOLUTION_H

#include <cstdint>

#include "kl/ops_conv.h"
#include "nrxwrapper/conv_algorithm.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

// Bits of ConvParameter::algorithmPolicy.
enum : uint32_t {
  kConvPolicyTimeOnce = 2,   // time every eligible id once
  kConvPolicyTimeTwice = 4,  // one warm-up, then the sum of two timed runs
  kConvPolicySmallest = 8,   // smallest workspace plus packed size, no runs
};
constexpr uint32_t kConvAlgorithmIm2col = 2;
constexpr uint32_t kConvAlgorithmDirect = 3;

class ConvParameter : public ConvAlgorithmParameter {
 public:
  ConvParameter();
  ~ConvParameter() override;
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override;

  MemoryBlock packedWeights;
  ConvDesc* convDesc = nullptr;
  Tensor weights{false};
  Tensor bias{false};
  uint32_t kernel_w = 0;
  uint32_t kernel_h = 0;
  uint32_t num_output = 0;
  uint32_t group = 0;
  bool bias_term = false;

 private:
  void setDescriptor(uint32_t padH, uint32_t padW, uint32_t strideH, uint32_t strideW,
                     uint32_t dilationH, uint32_t dilationW);
  void chooseAlgorithm();
};

class Conv : public Layer {
 public:
  ~Conv() override;
  // Shapes the top, picks the id and prepares the forward for these shapes.
  void init() override;
  void forward() override;
  // A ReLU or leaky ReLU in place on this layer's only top runs in the convolution's stores.
  bool canRunWithNext(const Layer& next) const override;
  void forwardWithNext(Layer& next) override;

  uint32_t algorithm = kConvAlgorithmIm2col;

 private:
  // The forward prepared by the last init: this layer's own (the model's parameter, shared by
  // nets on other threads, is never written at run time). Without one, or for shapes other
  // than the prepared ones, the forward runs the operator's full checks.
  ConvPlan* plan = nullptr;
  bool planned = false;
};

}  // namespace hpc::nrxwrapper

#endif
