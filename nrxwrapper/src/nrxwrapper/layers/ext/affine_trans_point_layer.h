// "AffineTransPoint": maps each sample's points (interleaved x, y) through a 2 x 3 matrix or
// its inverse; the matrix comes from the settings or, per sample, from a second input.
#ifndef NRXWRAPPER_LAYERS_EXT_AFFINE_TRANS_POINT_LAYER_H
#define NRXWRAPPER_LAYERS_EXT_AFFINE_TRANS_POINT_LAYER_H

#include <vector>

#include "nrxwrapper/layer.h"

class AffineTransPointParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const hpc::nrxwrapper::TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "AffineTransPoint"; }
  hpc::nrxwrapper::LayerArity arity() const override {
    return {1, hpc::nrxwrapper::LayerArity::kAnyCount, 1, 1};
  }
  // Each point is read whole before it is written.
  bool allowsInPlace() const override { return true; }

  std::vector<float> affine_mat;
  bool inverse = false;
};

class AffineTransPoint : public hpc::nrxwrapper::Layer {
 public:
  void init() override;
  void forward() override;
};

#endif
