// "MovingAvg": parsed, shaped and checked; no computation on this platform (the top keeps
// what it holds).
#ifndef NRXWRAPPER_LAYERS_MOVINGAVG_H
#define NRXWRAPPER_LAYERS_MOVINGAVG_H

#include "kl/shape_only_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

class MovingAvgParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "MovingAvg"; }
  bool writesTops() const override { return false; }
  bool allowsInPlace() const override { return true; }

  KernelDescriptor<MovingAvgDesc, kl_moving_avg_desc_create, kl_moving_avg_desc_destroy> descriptor;
};

class MovingAvg : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
