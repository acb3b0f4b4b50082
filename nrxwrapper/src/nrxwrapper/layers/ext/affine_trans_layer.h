// "AffineTrans": warps each image through a 2 x 3 matrix (from the settings, or one per image
// from a second input) into an output of a configured size, bilinearly, with a border value
// where a source point has no complete 2 x 2 neighbourhood.
#ifndef NRXWRAPPER_LAYERS_EXT_AFFINE_TRANS_LAYER_H
#define NRXWRAPPER_LAYERS_EXT_AFFINE_TRANS_LAYER_H

#include <cstdint>
#include <vector>

#include "nrxwrapper/layer.h"

class AffineTransParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const hpc::nrxwrapper::TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "AffineTrans"; }
  hpc::nrxwrapper::LayerArity arity() const override {
    return {1, hpc::nrxwrapper::LayerArity::kAnyCount, 1, 1};
  }

  int32_t output_h = 0;
  int32_t output_w = 0;
  float border_value = 0.0f;
  std::vector<float> affine_mat;  // m0..m5, row-major, used with one bottom
};

class AffineTrans : public hpc::nrxwrapper::Layer {
 public:
  void init() override;
  void forward() override;
  // The sampling tables of one matrix m0..m5 (which maps input points to output points).
  void buildSampling(const float* m);

  int32_t outH = 0;
  int32_t outW = 0;
  int32_t inH = 0;
  int32_t inW = 0;
  int32_t batch = 0;
  std::vector<float> gridX, gridY;
  std::vector<float> shiftX, shiftY;
  std::vector<float> srcXFromX, srcYFromX, srcXFromY, srcYFromY;
  std::vector<float> weight00, weight01, weight10, weight11;
  std::vector<uint8_t> inside;
  std::vector<int32_t> index00, index01, index10, index11;
};

#endif
