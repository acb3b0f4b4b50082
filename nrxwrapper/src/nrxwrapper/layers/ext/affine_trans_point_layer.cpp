#include "nrxwrapper/layers/ext/affine_trans_point_layer.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/ext/ext_common.h"
#include "nrxwrapper/tokenparser.h"

using hpc::nrxwrapper::Tensor;
using hpc::nrxwrapper::TokenTree;

namespace {

// Reports of the text form, as the log gives them.
constexpr const char* kReportSource = "sdk_model/src/NRX_ext/affine_trans_point_layer";
constexpr nrx_ext::Report kAffineMat{54, "affine_mat get value failed"};

// Refuses what would read outside the matrix source or leave a value unmapped: fewer than six
// matrix values, fewer than six floats per sample in bottom 1, an odd value count per sample.
void checkInputs(const AffineTransPointParameter& p, const std::vector<Tensor*>& bottoms,
                 const Tensor* top) {
  const Tensor& points = *bottoms[0];
  // In place over the points only: the matrices must stay as they are.
  for (size_t k = 1; k < bottoms.size(); ++k)
    if (bottoms[k] == top) nrx_ext::refuse("AffineTransPoint: only bottom 0 can be its top");
  if ((uint64_t(points.w()) * points.h() * points.c()) % 2 != 0)
    nrx_ext::refuse("AffineTransPoint: a sample must hold whole (x, y) pairs");
  if (bottoms.size() >= 2) {
    if (uint64_t(bottoms[1]->desc.count) < uint64_t(points.n()) * 6)
      nrx_ext::refuse("AffineTransPoint: bottom 1 must hold six floats per sample");
  } else if (p.affine_mat.size() < 6) {
    nrx_ext::refuse("AffineTransPoint: affine_mat needs six values");
  }
}

}  // namespace

void AffineTransPointParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  if (!layer.has_affine_trans_point_param()) return;
  const caffe::AffineTransPointParameter& p = layer.affine_trans_point_param();
  affine_mat.assign(p.affine_mat().begin(), p.affine_mat().end());
  inverse = p.inverse();
}

void AffineTransPointParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = hpc::nrxwrapper::tokenBlock(tree, "affine_trans_point_param");
  if (!block.getBool("inverse", inverse)) inverse = false;
  const uint32_t n = block.count("affine_mat");
  for (uint32_t i = 0; i < n; ++i) {
    float v = 0.0f;
    if (!block.getFloatAt("affine_mat", i, v)) {
      nrx_ext::reportError(kReportSource, kAffineMat);
      v = 0.0f;
    }
    affine_mat.push_back(v);
  }
}

void AffineTransPointParameter::calculate() {
  checkInputs(*this, bottoms, tops[0]);
  tops[0]->reshapeLike(*bottoms[0]);
}

void AffineTransPoint::init() {
  checkInputs(*paramAs<AffineTransPointParameter>(), bottoms, tops[0]);
  tops[0]->reshapeLike(*bottoms[0]);
}

void AffineTransPoint::forward() {
  const auto* p = paramAs<AffineTransPointParameter>();
  const Tensor& points = *bottoms[0];
  const size_t P = (size_t(points.w()) * points.h() * points.c()) / 2;
  const float* in = points.floatData();
  float* out = tops[0]->floatData();
  for (uint32_t b = 0; b < points.n(); ++b) {
    const float* m =
        bottoms.size() >= 2 ? bottoms[1]->floatData() + 6 * size_t(b) : p->affine_mat.data();
    const float* src = in + 2 * P * b;
    float* dst = out + 2 * P * b;
    if (!p->inverse) {
      for (size_t i = 0; i < P; ++i) {
        const float x = src[2 * i], y = src[2 * i + 1];
        dst[2 * i] = (y * m[1] + x * m[0]) + m[2];
        dst[2 * i + 1] = (y * m[4] + x * m[3]) + m[5];
      }
    } else {
      const float r = 1.0f / (m[0] * m[4] - m[1] * m[3]);
      const float a = m[4] * r, bb = -(m[1] * r), c = -(m[3] * r), d = m[0] * r;
      for (size_t i = 0; i < P; ++i) {
        const float dx = src[2 * i] - m[2], dy = src[2 * i + 1] - m[5];
        dst[2 * i] = bb * dy + a * dx;
        dst[2 * i + 1] = d * dy + c * dx;
      }
    }
  }
}

NRX_DEFINE_LAYER_CREATOR(AffineTransPoint, ::AffineTransPoint)
NRX_DEFINE_PARAMETER_CREATOR(AffineTransPoint, ::AffineTransPointParameter)
