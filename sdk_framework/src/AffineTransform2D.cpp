// Transform estimation on Eigen: fixed-size full-pivot LU for the exactly determined systems,
// Jacobi SVD least squares otherwise. No centring or scaling of the points.
#include "AffineTransform2D.h"

#include "CImageRef.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>

namespace imgbase {
namespace {

using RowFn = void (*)(float x, float y, float X, float Y, float* xrow, float* yrow);

void similarityRows(float x, float y, float, float, float* xr, float* yr) {
  xr[0] = x;
  xr[1] = y;
  xr[2] = 1.0f;
  xr[3] = 0.0f;
  yr[0] = y;
  yr[1] = -x;
  yr[2] = 0.0f;
  yr[3] = 1.0f;
}
void affineRows(float x, float y, float, float, float* xr, float* yr) {
  xr[0] = x;
  xr[1] = y;
  xr[2] = 1.0f;
  xr[3] = 0.0f;
  xr[4] = 0.0f;
  xr[5] = 0.0f;
  yr[0] = 0.0f;
  yr[1] = 0.0f;
  yr[2] = 0.0f;
  yr[3] = x;
  yr[4] = y;
  yr[5] = 1.0f;
}
void perspectiveRows(float x, float y, float X, float Y, float* xr, float* yr) {
  xr[0] = x;
  xr[1] = y;
  xr[2] = 1.0f;
  xr[3] = 0.0f;
  xr[4] = 0.0f;
  xr[5] = 0.0f;
  xr[6] = -(x * X);
  xr[7] = -(y * X);
  yr[0] = 0.0f;
  yr[1] = 0.0f;
  yr[2] = 0.0f;
  yr[3] = x;
  yr[4] = y;
  yr[5] = 1.0f;
  yr[6] = -(x * Y);
  yr[7] = -(y * Y);
}

// Fills A (2n x P) and r: X equations first, then Y equations, each in point order.
template <typename MatA, typename VecR, typename Pt>
void buildSystem(MatA& A, VecR& r, int n, int P, RowFn rows, Pt src, Pt dst) {
  float xr[8], yr[8];
  for (int i = 0; i < n; ++i) {
    float x, y, X, Y;
    src(i, &x, &y);
    dst(i, &X, &Y);
    rows(x, y, X, Y, xr, yr);
    for (int j = 0; j < P; ++j) {
      A(i, j) = xr[j];
      A(n + i, j) = yr[j];
    }
    r(i) = X;
    r(n + i) = Y;
  }
}

template <typename Pt>
Eigen::VectorXf leastSquares(int n, int P, RowFn rows, Pt src, Pt dst) {
  Eigen::MatrixXf A = Eigen::MatrixXf::Zero(2 * n, P);
  Eigen::VectorXf r(2 * n);
  buildSystem(A, r, n, P, rows, src, dst);
  // The SVD is not defined on values that are not finite (it may read outside its singular
  // values then): such points fit no transform, and every coefficient is NaN.
  if (!A.allFinite() || !r.allFinite())
    return Eigen::VectorXf::Constant(P, std::numeric_limits<float>::quiet_NaN());
  Eigen::JacobiSVD<Eigen::MatrixXf> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  return svd.solve(r);
}

// Exactly determined system of size P = 2n: solution and whether the LU has full rank.
template <int P, typename Pt>
bool exactSolve(RowFn rows, Pt src, Pt dst, Eigen::Matrix<float, P, 1>& u) {
  Eigen::Matrix<float, P, P> A;
  Eigen::Matrix<float, P, 1> r;
  buildSystem(A, r, P / 2, P, rows, src, dst);
  // Pivoting skips values that are not finite, so a finite answer would hide them.
  if (!A.allFinite() || !r.allFinite()) {
    u.setConstant(std::numeric_limits<float>::quiet_NaN());
    return false;
  }
  Eigen::FullPivLU<Eigen::Matrix<float, P, P>> lu(A);
  u = lu.solve(r);
  return lu.rank() == P;
}

struct VecPts {
  const std::vector<cv_pointf_t>* v;
  void operator()(int i, float* x, float* y) const {
    *x = (*v)[static_cast<size_t>(i)].x;
    *y = (*v)[static_cast<size_t>(i)].y;
  }
};
struct PackedPts {
  const float* p;
  void operator()(int i, float* x, float* y) const {
    *x = p[2 * i];
    *y = p[2 * i + 1];
  }
};

void writeSimilarity(float a, float b, float tx, float ty, float* M) {
  M[0] = a;
  M[1] = b;
  M[2] = tx;
  M[3] = -b;
  M[4] = a;
  M[5] = ty;
  M[6] = 0.0f;
  M[7] = 0.0f;
  M[8] = 1.0f;
}

// Inverse of a general 3x3 matrix by cofactors and the reciprocal of the determinant.
void invert3x3(const float* m, float* inv) {
  const float c00 = m[4] * m[8] - m[5] * m[7];
  const float c01 = m[5] * m[6] - m[3] * m[8];
  const float c02 = m[3] * m[7] - m[4] * m[6];
  const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  const float id = 1.0f / det;
  inv[0] = c00 * id;
  inv[1] = (m[2] * m[7] - m[1] * m[8]) * id;
  inv[2] = (m[1] * m[5] - m[2] * m[4]) * id;
  inv[3] = c01 * id;
  inv[4] = (m[0] * m[8] - m[2] * m[6]) * id;
  inv[5] = (m[2] * m[3] - m[0] * m[5]) * id;
  inv[6] = c02 * id;
  inv[7] = (m[1] * m[6] - m[0] * m[7]) * id;
  inv[8] = (m[0] * m[4] - m[1] * m[3]) * id;
}

}  // namespace

void estimateSimilarityFromPoints(const std::vector<cv_pointf_t>& target,
                                  const std::vector<cv_pointf_t>& source, float* M) {
  const size_t n = target.size();
  // An empty or oversized list, or a source shorter than the target, leaves M alone.
  if (M == nullptr || n < 1 || source.size() < n || n > (1u << 24)) return;
  Eigen::VectorXf u =
      leastSquares(static_cast<int>(n), 4, similarityRows, VecPts{&source}, VecPts{&target});
  writeSimilarity(u(0), u(1), u(2), u(3), M);
}

void estimateSimilarity2D(const float* src, const float* dst, int n, float* M, float* Minv) {
  if (src == nullptr || dst == nullptr || M == nullptr || Minv == nullptr || n < 1 || n > (1 << 24))
    return;
  float a, b, tx, ty;
  if (n == 2) {
    Eigen::Matrix<float, 4, 1> u;
    exactSolve<4>(similarityRows, PackedPts{src}, PackedPts{dst}, u);  // no rank test
    a = u(0);
    b = u(1);
    tx = u(2);
    ty = u(3);
  } else {
    Eigen::VectorXf u = leastSquares(n, 4, similarityRows, PackedPts{src}, PackedPts{dst});
    a = u(0);
    b = u(1);
    tx = u(2);
    ty = u(3);
  }
  writeSimilarity(a, b, tx, ty, M);
  invert3x3(M, Minv);
}

bool estimateAffine2D(const std::vector<cv_pointf_t>& src, const std::vector<cv_pointf_t>& dst,
                      float* M, int npt) {
  if (npt == 0) npt = static_cast<int>(src.size());
  IMGFW_ASSERT(src.size() == dst.size() && npt >= 3 && static_cast<size_t>(npt) <= src.size(),
               "src.size() == dst.size() && npt >= 3 && npt <= src.size()");
  if (M == nullptr) return false;
  if (npt == 3) {
    Eigen::Matrix<float, 6, 1> u;
    if (!exactSolve<6>(affineRows, VecPts{&src}, VecPts{&dst}, u)) return false;
    for (int i = 0; i < 6; ++i) M[i] = u(i);
  } else {
    Eigen::VectorXf u = leastSquares(npt, 6, affineRows, VecPts{&src}, VecPts{&dst});
    if (!u.allFinite()) return false;
    for (int i = 0; i < 6; ++i) M[i] = u(i);
  }
  M[6] = 0.0f;
  M[7] = 0.0f;
  M[8] = 1.0f;
  return true;
}

bool estimatePerspective2D(const std::vector<cv_pointf_t>& src, const std::vector<cv_pointf_t>& dst,
                           float* M, int npt) {
  if (npt == 0) npt = static_cast<int>(src.size());
  IMGFW_ASSERT(src.size() == dst.size() && npt >= 4 && static_cast<size_t>(npt) <= src.size(),
               "src.size() == dst.size() && npt >= 4 && npt <= src.size()");
  if (M == nullptr) return false;
  if (npt == 4) {
    Eigen::Matrix<float, 8, 1> u;
    if (!exactSolve<8>(perspectiveRows, VecPts{&src}, VecPts{&dst}, u)) return false;
    for (int i = 0; i < 8; ++i) M[i] = u(i);
  } else {
    Eigen::VectorXf u = leastSquares(npt, 8, perspectiveRows, VecPts{&src}, VecPts{&dst});
    if (!u.allFinite()) return false;
    for (int i = 0; i < 8; ++i) M[i] = u(i);
  }
  M[8] = 1.0f;
  return true;
}

void morphPointByLinePairs(const std::vector<LineSegment>& first,
                           const std::vector<LineSegment>& second, const PointD& X,
                           PointD& result) {
  const size_t n = first.size() < second.size() ? first.size() : second.size();
  double sx = 0.0, sy = 0.0, sw = 0.0;
  if (n == 0) {
    result = {0.0, 0.0};
    return;
  }
  for (size_t k = 0; k < n; ++k) {
    const LineSegment& a = first[k];
    const LineSegment& b = second[k];
    const double dx = a.qx - a.px, dy = a.qy - a.py;
    const double ex = b.qx - b.px, ey = b.qy - b.py;
    const double len2 = dx * dx + dy * dy;
    const double u = ((X.x - a.px) * dx + (X.y - a.py) * dy) / (len2 + 0.0001);
    const double cross = (X.x - a.px) * dy - (X.y - a.py) * dx;
    const double s = std::sqrt(len2 + 0.0001) + 0.0001;
    const double v = cross / s / std::sqrt(ex * ex + ey * ey);
    const double mx = b.px + u * ex + v * ey;
    const double my = b.py + u * ey - v * ex;
    double e = 0.0;
    if (u > 1.0)
      e = s * (u - 1.0);
    else if (u < 0.0)
      e = -u * s;
    const double h = std::fabs(cross) / std::sqrt(len2);
    const double w = std::pow(std::pow(len2, 0.25) / (h + 0.5 + e), 4.0);
    sx += w * mx;
    sy += w * my;
    sw += w;
  }
  result = {sx / (sw + 1e-6), sy / (sw + 1e-6)};
}

void morphPointsByLinePairs(const int* rect, const LineSegment* first, const LineSegment* second,
                            unsigned n, const std::vector<cv_pointf_t>& input,
                            std::vector<cv_pointf_t>& output) {
  if (n == 0 || rect == nullptr || first == nullptr || second == nullptr || input.size() < n)
    return;
  if (output.size() < n) output.resize(n);
  const double x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  std::vector<LineSegment> a = {
      {x, y, x, y + h}, {x, y, x + w, y}, {x + w, y, x + w, y + h}, {x, y + h, x + w, y + h}};
  std::vector<LineSegment> b = a;
  a.insert(a.end(), first, first + n);
  b.insert(b.end(), second, second + n);
  for (unsigned i = 0; i < n; ++i) {
    PointD r;
    morphPointByLinePairs(a, b, PointD{input[i].x, input[i].y}, r);
    output[i].x = static_cast<float>(r.x);
    output[i].y = static_cast<float>(r.y);
  }
}

}  // namespace imgbase
