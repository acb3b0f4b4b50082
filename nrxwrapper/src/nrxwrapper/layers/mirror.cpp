#include "nrxwrapper/layers/mirror.h"

#include "nrxwrapper/layer_types.h"
#include "ov/neon.h"

namespace hpc::nrxwrapper {

namespace {

void shapeTop(const Tensor& x, Tensor& y) { y.reshape(x.w(), x.h(), x.c(), x.n()); }

}  // namespace

void MirrorParameter::calculate() { shapeTop(*bottoms[0], *tops[0]); }

void Mirror::init() { shapeTop(*bottoms[0], *tops[0]); }

void Mirror::forward() {
  const Tensor& x = *bottoms[0];
  const size_t w = x.w();
  const size_t rows = size_t(x.h()) * x.c() * x.n();
  if (rows < 1 || w == 0) return;
  const float* in = x.floatData();
  float* out = tops[0]->floatData();
  for (size_t r = 0; r < rows; ++r) {
    const float* src = in + r * w;
    float* dst = out + r * w;
    size_t j = 0;
    // Four at a time: the last four of the source, lanes reversed.
    for (; j + 4 <= w; j += 4) {
      const float32x4_t v = vrev64q_f32(vld1q_f32(src + w - 4 - j));
      vst1q_f32(dst + j, vcombine_f32(vget_high_f32(v), vget_low_f32(v)));
    }
    for (; j < w; ++j) dst[j] = src[w - 1 - j];
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Mirror, hpc::nrxwrapper::Mirror)
NRX_DEFINE_PARAMETER_CREATOR(Mirror, hpc::nrxwrapper::MirrorParameter)
