#include "nrxwrapper/layers/ext/channel_normalize_layer.h"

#include <cmath>
#include <cstring>

#include "nrxwrapper/layer_types.h"

using hpc::nrxwrapper::Tensor;

void ChannelNormalizeParameter::calculate() { tops[0]->reshapeLike(*bottoms[0]); }

void ChannelNormalize::init() { tops[0]->reshapeLike(*bottoms[0]); }

void ChannelNormalize::forward() {
  const Tensor& in = *bottoms[0];
  Tensor& out = *tops[0];
  const size_t m = size_t(in.w()) * in.h();
  const size_t planes = size_t(in.c()) * in.n();
  float* data = out.floatData();
  if (m == 0 || planes == 0) return;
  if (data != in.floatData()) std::memcpy(data, in.floatData(), m * planes * sizeof(float));
  const float count = static_cast<float>(m);
  for (size_t p = 0; p < planes; ++p) {
    float* v = data + p * m;
    float s = 0.0f, q = 0.0f;
    for (size_t i = 0; i < m; ++i) s += v[i];
    for (size_t i = 0; i < m; ++i) q += v[i] * v[i];
    const float mean = s / count;
    float var = q / count - mean * mean;
    // Rounding can take the variance of a (nearly) constant plane below 0; its deviation is 0.
    if (var < 0.0f) var = 0.0f;
    const float sd = std::sqrt(var);
    const float k = double(sd) < 1e-6 ? 1.0f : 1.0f / sd;
    for (size_t i = 0; i < m; ++i) v[i] = (v[i] - mean) * k;
  }
}

NRX_DEFINE_LAYER_CREATOR(ChannelNormalize, ::ChannelNormalize)
NRX_DEFINE_PARAMETER_CREATOR(ChannelNormalize, ::ChannelNormalizeParameter)
