// "PointsCurve": parsed, shaped and checked, with a weighted curve per channel; no
// computation on this platform.
#ifndef NRXWRAPPER_LAYERS_POINTSCURVE_H
#define NRXWRAPPER_LAYERS_POINTSCURVE_H

#include "kl/shape_only_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class PointsCurveParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  const char* getTypeName() const override { return "PointsCurve"; }
  bool writesTops() const override { return false; }
  bool allowsInPlace() const override { return true; }

  KernelDescriptor<PointsCurveDesc, kl_points_curve_desc_create, kl_points_curve_desc_destroy>
      descriptor;
  Tensor weights0{false};  // (numpoints, C)
  Tensor weights1{false};  // (numpoints, C)
  uint32_t numpoints = 1;

 private:
  void setDescriptor();
};

class PointsCurve : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
