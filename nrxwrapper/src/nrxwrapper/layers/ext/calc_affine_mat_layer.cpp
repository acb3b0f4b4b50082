#include "nrxwrapper/layers/ext/calc_affine_mat_layer.h"

#include <Eigen/SVD>
#include <cmath>
#include <limits>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/ext/ext_common.h"
#include "nrxwrapper/tokenparser.h"

using hpc::nrxwrapper::Tensor;
using hpc::nrxwrapper::TokenTree;

namespace {

// Reports of the text form, as the log gives them.
constexpr const char* kReportSource = "sdk_model/src/NRX_ext/calc_affine_mat_layer";
constexpr nrx_ext::Report kLandmarkX{56, "landmark_x get value failed"};
constexpr nrx_ext::Report kLandmarkY{65, "landmark_y get value failed"};

size_t pointCount(const Tensor& t) { return (size_t(t.w()) * t.h() * t.c()) / 2; }

// Every point of a sample is matched with a reference point: both lists must be long enough.
void checkReferences(const std::vector<float>& x, const std::vector<float>& y, size_t n) {
  if (x.size() < n || y.size() < n)
    nrx_ext::refuse("CalcAffineMat: landmark_x and landmark_y need a value for every point");
}

void readList(const TokenTree& block, const char* key, const nrx_ext::Report& failure,
              std::vector<float>& out) {
  const uint32_t n = block.count(key);
  for (uint32_t i = 0; i < n; ++i) {
    float v = 0.0f;
    if (!block.getFloatAt(key, i, v)) {
      nrx_ext::reportError(kReportSource, failure);
      v = 0.0f;
    }
    out.push_back(v);
  }
}

}  // namespace

void fitSimilarity(const float* points, size_t n, const float* rx, const float* ry, float t[4]) {
  // The least-squares solution of an empty system is 0.
  if (n == 0) {
    t[0] = t[1] = t[2] = t[3] = 0.0f;
    return;
  }
  const Eigen::Index rows = static_cast<Eigen::Index>(2 * n);
  Eigen::MatrixXf A(rows, 4);
  Eigen::VectorXf r(rows);
  for (size_t i = 0; i < n; ++i) {
    const float px = points[2 * i], py = points[2 * i + 1];
    const Eigen::Index a = static_cast<Eigen::Index>(i), b = static_cast<Eigen::Index>(n + i);
    A(a, 0) = px;
    A(a, 1) = py;
    A(a, 2) = 1.0f;
    A(a, 3) = 0.0f;
    r(a) = rx[i];
    A(b, 0) = py;
    A(b, 1) = -px;
    A(b, 2) = 0.0f;
    A(b, 3) = 1.0f;
    r(b) = ry[i];
  }
  // The decomposition reports, but does not solve, a matrix that is not finite.
  if (!A.allFinite() || !r.allFinite()) {
    t[0] = t[1] = t[2] = t[3] = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  const Eigen::JacobiSVD<Eigen::MatrixXf> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::VectorXf s = svd.solve(r);
  for (int k = 0; k < 4; ++k) t[k] = s(k);
}

void CalcAffineMatParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::CalcAffineMatParameter& p = layer.calc_affine_mat_param();
  landmark_x.assign(p.landmark_x().begin(), p.landmark_x().end());
  landmark_y.assign(p.landmark_y().begin(), p.landmark_y().end());
}

void CalcAffineMatParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = hpc::nrxwrapper::tokenBlock(tree, "calc_affine_mat_param");
  readList(block, "landmark_x", kLandmarkX, landmark_x);
  readList(block, "landmark_y", kLandmarkY, landmark_y);
}

void CalcAffineMatParameter::calculate() {
  checkReferences(landmark_x, landmark_y, pointCount(*bottoms[0]));
  tops[0]->reshape(3, 2, 1, bottoms[0]->n());
}

void CalcAffineMat::init() {
  const auto* p = paramAs<CalcAffineMatParameter>();
  landmark_x = p->landmark_x;
  landmark_y = p->landmark_y;
  checkReferences(landmark_x, landmark_y, pointCount(*bottoms[0]));
  tops[0]->reshape(3, 2, 1, bottoms[0]->n());
}

void CalcAffineMat::forward() {
  const Tensor& points = *bottoms[0];
  const size_t n = pointCount(points);
  const float* in = points.floatData();
  float* out = tops[0]->floatData();
  for (uint32_t b = 0; b < points.n(); ++b) {
    float t[4];
    fitSimilarity(in + 2 * n * b, n, landmark_x.data(), landmark_y.data(), t);
    float* m = out + 6 * size_t(b);
    m[0] = t[0];
    m[1] = t[1];
    m[2] = t[2];
    m[3] = -t[1];
    m[4] = t[0];
    m[5] = t[3];
  }
}

NRX_DEFINE_LAYER_CREATOR(CalcAffineMat, ::CalcAffineMat)
NRX_DEFINE_PARAMETER_CREATOR(CalcAffineMat, ::CalcAffineMatParameter)
