// The similarity fits of the head-pose estimators. Eigen lives in this unit alone (build time).
#include "ovsdk/pose/PoseFit.h"

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace posesdk {
namespace {

template <typename Scalar>
bool fitSimilarity(const cv_pointf_t* src, const cv_pointf_t* dst, size_t n,
                   Similarity<Scalar>* s) {
  using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
  using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;
  if (n < 1 || src == nullptr || dst == nullptr || s == nullptr) return false;
  const Eigen::Index N = Eigen::Index(n);
  Matrix A(2 * N, 4);
  Vector rhs(2 * N);
  for (Eigen::Index i = 0; i < N; ++i) {
    const cv_pointf_t p = src[i], m = dst[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(m.x) || !std::isfinite(m.y))
      return false;
    const Scalar x = Scalar(p.x), y = Scalar(p.y);
    A(i, 0) = x;
    A(i, 1) = y;
    A(i, 2) = 1;
    A(i, 3) = 0;
    rhs(i) = Scalar(m.x);
    A(N + i, 0) = y;
    A(N + i, 1) = -x;
    A(N + i, 2) = 0;
    A(N + i, 3) = 1;
    rhs(N + i) = Scalar(m.y);
  }
  Eigen::JacobiSVD<Matrix> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  // Points that are all alike leave the rotation and scale undetermined (rank 2): the
  // least-squares answer would then be the minimum-norm one, which is no pose.
  if (svd.rank() < 4) return false;
  const Vector x = svd.solve(rhs);
  if (!x.allFinite()) return false;
  s->a = x(0);
  s->b = x(1);
  s->tx = x(2);
  s->ty = x(3);
  return true;
}

}  // namespace

bool FitSimilarityF(const cv_pointf_t* src, const cv_pointf_t* dst, size_t n,
                    Similarity<float>* s) {
  return fitSimilarity<float>(src, dst, n, s);
}

bool FitSimilarityD(const cv_pointf_t* src, const cv_pointf_t* dst, size_t n,
                    Similarity<double>* s) {
  return fitSimilarity<double>(src, dst, n, s);
}

}  // namespace posesdk
