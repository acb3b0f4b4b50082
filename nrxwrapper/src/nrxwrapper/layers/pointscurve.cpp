#include "nrxwrapper/layers/pointscurve.h"

#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

void shapeAndCheck(const PointsCurveParameter& p, const Tensor& bottom, Tensor& top) {
  reshapeByOperator(top, [&](uint32_t* rank, uint32_t* dims) {
    return kl_points_curve_output_shape(p.descriptor, &bottom.desc, rank, dims);
  });
  checkStatus(kl_points_curve_check(p.descriptor, &bottom.desc, &p.weights0.desc, &top.desc));
}

}  // namespace

void PointsCurveParameter::setDescriptor() {
  weights0.desc.dataType = static_cast<DataTypeCode>(dataType);
  weights1.desc.dataType = static_cast<DataTypeCode>(dataType);
  checkStatus(kl_points_curve_desc_set(descriptor, numpoints));
}

void PointsCurveParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PointsCurveParameter& p = layer.pointscurve_param();
  numpoints = p.has_numpoints() ? p.numpoints() : 1;
  setDescriptor();
}

void PointsCurveParameter::parseFromTokens(const TokenTree& tree) {
  int32_t n = 1;
  tokenBlock(tree, "pointscurve_param").getInt("numpoints", n);
  numpoints = static_cast<uint32_t>(n);
  setDescriptor();
}

void PointsCurveParameter::calculate() {
  const uint32_t C = bottoms[0]->desc.dims[2];
  weights0.reshape(numpoints, C, 1, 1);
  weights1.reshape(numpoints, C, 1, 1);
  shapeAndCheck(*this, *bottoms[0], *tops[0]);
}

uint32_t PointsCurveParameter::getWeightCount() const {
  return requireCount({int64_t(weights0.desc.count) + int64_t(weights1.desc.count)});
}

void PointsCurveParameter::loadWeights(const float* weights) {
  weights0.copyFrom(weights);
  weights1.copyFrom(weights + weights0.desc.count);
}

void PointsCurve::init() { shapeAndCheck(*paramAs<PointsCurveParameter>(), *bottoms[0], *tops[0]); }

void PointsCurve::forward() { std::fputs("PointsCurve has not supported in ARM", stderr); }

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(PointsCurve, PointsCurve)
NRX_DEFINE_PARAMETER_CREATOR(PointsCurve, PointsCurveParameter)
