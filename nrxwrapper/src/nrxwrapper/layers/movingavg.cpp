#include "nrxwrapper/layers/movingavg.h"

#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const MovingAvgDesc* desc, const Tensor& bottom, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_moving_avg_output_shape(desc, &bottom.desc, rank, dims);
  });
  checkStatus(kl_moving_avg_check(desc, &bottom.desc, &top.desc));
}

}  // namespace

void MovingAvgParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::MovingAvgParameter& p = layer.movingavg_param();
  checkStatus(kl_moving_avg_desc_set(descriptor, p.has_decay() ? p.decay() : 1.0f));
}

void MovingAvgParameter::parseFromTokens(const TokenTree& tree) {
  float decay = 1.0f;
  tokenBlock(tree, "movingavg_param").getFloat("decay", decay);
  checkStatus(kl_moving_avg_desc_set(descriptor, decay));
}

void MovingAvgParameter::calculate() { shapeAndCheck(descriptor, *bottoms[0], *tops[0]); }

void MovingAvg::init() {
  shapeAndCheck(paramAs<MovingAvgParameter>()->descriptor, *bottoms[0], *tops[0]);
}

void MovingAvg::forward() { std::fputs("MovingAvg has not supported in ARM\n", stderr); }

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(MovingAvg, MovingAvg)
NRX_DEFINE_PARAMETER_CREATOR(MovingAvg, MovingAvgParameter)
