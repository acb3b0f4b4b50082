/*
 * Checks the similarity, affine and perspective fits and the line-pair morph against answers
 * obtained another way: a closed form in double, Eigen's solvers, or a map chosen beforehand.
 * Seeded random sets make the similarity runs repeatable. Matrices are nine row-major floats that
 * take source points to destination points. Argument order differs between the fits:
 * estimateSimilarityFromPoints takes the target first, while the affine and perspective fits take
 * the source first. Several refusal checks fill the output with a marker value beforehand to show
 * that it is left alone.
 */
#include "AffineTransform2D.h"
#include "ImageResize.h"

// GCC 12 reports a false over-read inside Eigen's fixed-size umeyama code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <ov_test.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace imgbase;

namespace {

std::vector<cv_pointf_t> toPts(const std::vector<float>& xy) {
  // The list holds x and y alternately; an odd last value is dropped by the division.
  std::vector<cv_pointf_t> p(xy.size() / 2);
  for (size_t i = 0; i < p.size(); ++i) p[i] = {xy[2 * i], xy[2 * i + 1]};
  return p;
}

// Closed-form least-squares similarity x' = a x + b y + tx, y' = -b x + a y + ty, in double.
struct Sim {
  double a, b, tx, ty;
};
// Both sets are centred on their means, which separates a and b from the translation. For
// (0,0)->(0,0) and (1,0)->(0,1) the sums are num_a = 0, num_b = -0.5 and den = 0.5, so a = 0 and b
// = -1. The source needs two distinct points, or den is 0.
Sim closedForm(const std::vector<float>& s, const std::vector<float>& d) {
  const size_t n = s.size() / 2;
  double mx = 0, my = 0, Mx = 0, My = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += s[2 * i];
    my += s[2 * i + 1];
    Mx += d[2 * i];
    My += d[2 * i + 1];
  }
  mx /= n;
  my /= n;
  Mx /= n;
  My /= n;
  double num_a = 0, num_b = 0, den = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = s[2 * i] - mx, y = s[2 * i + 1] - my, X = d[2 * i] - Mx, Y = d[2 * i + 1] - My;
    num_a += x * X + y * Y;
    num_b += y * X - x * Y;
    den += x * x + y * y;
  }
  Sim r{num_a / den, num_b / den, 0, 0};
  // The translation is whatever carries the source mean onto the destination mean once a and b are
  // applied.
  r.tx = Mx - r.a * mx - r.b * my;
  r.ty = My + r.b * mx - r.a * my;
  return r;
}

// A noisy similarity image of a random point set, coordinates of face-crop size.
void makeSet(ov::test::Rng& rng, int n, std::vector<float>& s, std::vector<float>& d) {
  const float ang = rng.uniform(-1.0f, 1.0f), sc = rng.uniform(0.3f, 3.0f);
  const float a = sc * std::cos(ang), b = sc * std::sin(ang);
  const float tx = rng.uniform(-200, 200), ty = rng.uniform(-200, 200);
  s.resize(2 * n);
  d.resize(2 * n);
  for (int i = 0; i < n; ++i) {
    const float x = rng.uniform(0, 640), y = rng.uniform(0, 480);
    s[2 * i] = x;
    s[2 * i + 1] = y;
    // The noise of up to 2 pixels makes three or more pairs inconsistent, so the tests compare
    // least-squares optima and not exact maps.
    d[2 * i] = a * x + b * y + tx + rng.uniform(-2, 2);
    d[2 * i + 1] = -b * x + a * y + ty + rng.uniform(-2, 2);
  }
}

void expectNearRel(double want, float got, double scale, const char* what) {
  // The error is measured against a caller-supplied scale and not against want itself, because a
  // coefficient such as b can lie near zero, where a relative test would be meaningless.
  EXPECT_NEAR(got, want, 1e-4 * scale) << what;
}

}  // namespace

TEST(TransformSimilarity, LeastSquaresMatchesClosedFormAndUmeyama) {
  ov::test::Rng rng(31);
  for (int n : {3, 5, 21, 106}) {
    for (int rep = 0; rep < 4; ++rep) {
      std::vector<float> s, d;
      makeSet(rng, n, s, d);
      const Sim want = closedForm(s, d);
      float M[9], Minv[9], F[9];
      estimateSimilarity2D(s.data(), d.data(), n, M, Minv);
      estimateSimilarityFromPoints(toPts(d), toPts(s), F);  // target first
      // ab is the size of the scale-rotation part. An error in a or b is multiplied by coordinates
      // of up to 640 before it reaches the translation, so t includes 640 * ab.
      const double ab = std::hypot(want.a, want.b), t = std::hypot(want.tx, want.ty) + 640 * ab;
      for (const float* R : {M, F}) {
        expectNearRel(want.a, R[0], ab, "a");
        expectNearRel(want.b, R[1], ab, "b");
        expectNearRel(-want.b, R[3], ab, "-b");
        expectNearRel(want.a, R[4], ab, "a");
        expectNearRel(want.tx, R[2], t, "tx");
        expectNearRel(want.ty, R[5], t, "ty");
        EXPECT_EQ(R[6], 0.0f);
        EXPECT_EQ(R[7], 0.0f);
        EXPECT_EQ(R[8], 1.0f);
      }
      Eigen::Matrix2Xd es(2, n), ed(2, n);
      for (int i = 0; i < n; ++i) {
        es.col(i) << s[2 * i], s[2 * i + 1];
        ed.col(i) << d[2 * i], d[2 * i + 1];
      }
      // Passing true asks umeyama for the scale as well; without it the result would be a rigid
      // motion and could not match a and b.
      const Eigen::Matrix3d U = Eigen::umeyama(es, ed, true);
#pragma GCC diagnostic pop
      expectNearRel(U(0, 0), M[0], ab, "umeyama a");
      expectNearRel(U(0, 1), M[1], ab, "umeyama b");
      expectNearRel(U(1, 0), M[3], ab, "umeyama -b");
      expectNearRel(U(0, 2), M[2], t, "umeyama tx");
      expectNearRel(U(1, 2), M[5], t, "umeyama ty");
    }
  }
}

TEST(TransformSimilarity, TwoPairsAreExactAndInverseHolds) {
  ov::test::Rng rng(32);
  for (int rep = 0; rep < 10; ++rep) {
    std::vector<float> s, d;
    makeSet(rng, 2, s, d);
    float M[9], Minv[9];
    // A similarity has four unknowns and two pairs give four equations, so even the noisy pairs
    // must be hit exactly, up to rounding.
    estimateSimilarity2D(s.data(), d.data(), 2, M, Minv);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(M[0] * s[2 * i] + M[1] * s[2 * i + 1] + M[2], d[2 * i], 2e-3);
      EXPECT_NEAR(M[3] * s[2 * i] + M[4] * s[2 * i + 1] + M[5], d[2 * i + 1], 2e-3);
    }
    // Eigen stores matrices by column unless told otherwise, so the row-major map is needed to
    // read M and Minv the right way round.
    Eigen::Matrix3f A = Eigen::Map<Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(M);
    Eigen::Matrix3f B = Eigen::Map<Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(Minv);
    EXPECT_TRUE((A * B).isApprox(Eigen::Matrix3f::Identity(), 1e-4f)) << A * B;
  }
  // (0,0)->(0,0), (1,0)->(0,1): a = 0, b = -1.
  const float s[4] = {0, 0, 1, 0}, d[4] = {0, 0, 0, 1};
  float M[9], Minv[9];
  estimateSimilarity2D(s, d, 2, M, Minv);
  const float want[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(M[i], want[i], 1e-6) << i;
}

TEST(TransformSimilarity, DegenerateInputsStaySafe) {
  // Two equal source points: no failure; all-equal points: a = b = 0 and a non-finite
  // inverse, which a warp must treat as uncovered everywhere.
  const float s2[4] = {3, 3, 3, 3}, d2[4] = {1, 2, 5, 6};
  float M[9], Minv[9];
  // Only the return of this call is tested; its result is overwritten by the three-point fit
  // below.
  estimateSimilarity2D(s2, d2, 2, M, Minv);
  const float s3[6] = {4, 4, 4, 4, 4, 4}, d3[6] = {0, 0, 0, 0, 0, 0};
  estimateSimilarity2D(s3, d3, 3, M, Minv);
  EXPECT_NEAR(M[0], 0.0f, 1e-6);
  EXPECT_NEAR(M[1], 0.0f, 1e-6);
  // A uniform source leaves two legal results, the border 33 or the pixel value 200, wherever a
  // sample falls. The destination starts at 1, so a pixel left unwritten by the first warp fails
  // too.
  std::vector<uint8_t> src(16 * 16, 200), dst(8 * 8, 1);
  CImageRef<uint8_t> si(src.data(), 16, 16), di(dst.data(), 8, 8);
  const uint8_t border = 33;
  for (const float* m : {static_cast<const float*>(M), static_cast<const float*>(Minv)}) {
    warpImageGray8(si, di, m, &border);
    for (uint8_t v : dst) EXPECT_TRUE(v == 33 || v == 200);
  }
  // Nothing to fit: M is left alone.
  float keep[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  estimateSimilarity2D(s2, d2, 0, keep, Minv);
  estimateSimilarityFromPoints({}, {}, keep);
  estimateSimilarityFromPoints(toPts({1, 2, 3, 4}), toPts({1, 2}), keep);  // source too short
  for (float v : keep) EXPECT_EQ(v, 7.0f);
  // Target equal to source gives the identity.
  float I[9];
  auto pts = toPts({10, 20, 30, 25, 17, 90, 64, 3});
  estimateSimilarityFromPoints(pts, pts, I);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(I[i], id[i], 1e-4) << i;
}

// Points that are not finite fit nothing: every coefficient is NaN (no read outside the
// solver's state), and the fits that report success refuse.
TEST(TransformFits, NonFinitePointsFitNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf}) {
    for (int n : {2, 3, 5}) {
      std::vector<float> src = {1, 2, 30, 4, 15, 25, 7, 40, 33, 9}, dst = src;
      // Index 2 is the x of the second point, so the bad value is among the points used even for n
      // = 2. dst was copied beforehand and stays finite.
      src[2] = bad;
      float M[9], Minv[9];
      estimateSimilarity2D(src.data(), dst.data(), n, M, Minv);
      // The check asks for one non-finite entry somewhere in M, not for all nine to be non-finite.
      bool finite = true;
      for (float v : M) finite = finite && std::isfinite(v);
      EXPECT_FALSE(finite) << n;
    }
    std::vector<cv_pointf_t> src = toPts({1, 2, 30, 4, 15, 25, 7, 40, 33, 9}), dst = src;
    src[1].y = bad;
    float M[9];
    estimateSimilarityFromPoints(dst, src, M);
    EXPECT_FALSE(std::isfinite(M[0]));
    EXPECT_FALSE(estimateAffine2D(src, dst, M, 5));
    EXPECT_FALSE(estimatePerspective2D(src, dst, M, 5));
  }
}

TEST(TransformAffine, ExactLeastSquaresAndRankTest) {
  const float A[6] = {1.2f, -0.3f, 14.0f, 0.4f, 0.9f, -7.0f};
  auto map = [&](const std::vector<float>& xy) {
    std::vector<float> o(xy.size());
    for (size_t i = 0; i < xy.size(); i += 2) {
      o[i] = A[0] * xy[i] + A[1] * xy[i + 1] + A[2];
      o[i + 1] = A[3] * xy[i] + A[4] * xy[i + 1] + A[5];
    }
    return o;
  };
  const std::vector<float> tri = {0, 0, 100, 10, 30, 80},
                           more = {0, 0, 100, 10, 30, 80, 55, 55, 5, 70};
  float M[9];
  ASSERT_TRUE(estimateAffine2D(toPts(tri), toPts(map(tri)), M, 0));  // npt 0: all three
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(M[i], A[i], 1e-3 * (std::fabs(A[i]) + 1)) << i;
  EXPECT_EQ(M[8], 1.0f);
  ASSERT_TRUE(estimateAffine2D(toPts(more), toPts(map(more)), M, 0));
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(M[i], A[i], 1e-3 * (std::fabs(A[i]) + 1)) << i;
  // npt = 3 with five points uses the first three: later pairs may be anything.
  auto bent = map(more);
  // Index 8 is the x of the fifth point, outside the first three, so M[2] must still come out as
  // 14.
  bent[8] += 50;
  ASSERT_TRUE(estimateAffine2D(toPts(more), toPts(bent), M, 3));
  EXPECT_NEAR(M[2], A[2], 1e-2);

  // Collinear sources: the exact system is singular and M stays as it was.
  const std::vector<float> line = {0, 0, 1, 1, 2, 2};
  float keep[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_FALSE(estimateAffine2D(toPts(line), toPts(map(line)), keep, 0));
  for (float v : keep) EXPECT_EQ(v, 5.0f);
  // One more pair: least squares, the minimum-norm solution (checked in double).
  const std::vector<float> line4 = {0, 0, 1, 1, 2, 2, 3, 3.5f};
  auto dst4 = map(line4);
  ASSERT_TRUE(estimateAffine2D(toPts(line4), toPts(dst4), M, 0));
  // The reference system has one row per coordinate: rows 0 to 3 hold the x equations and rows 4
  // to 7 the y equations. The order of the rows does not affect the least-squares solution.
  Eigen::MatrixXd S = Eigen::MatrixXd::Zero(8, 6);
  Eigen::VectorXd r(8);
  for (int i = 0; i < 4; ++i) {
    S.row(i) << line4[2 * i], line4[2 * i + 1], 1, 0, 0, 0;
    S.row(4 + i) << 0, 0, 0, line4[2 * i], line4[2 * i + 1], 1;
    r(i) = dst4[2 * i];
    r(4 + i) = dst4[2 * i + 1];
  }
  Eigen::VectorXd u = S.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(r);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(M[i], u(i), 1e-3 * (std::fabs(u(i)) + 1)) << i;

  // The three calls break different parts of one condition: npt 6 exceeds the five points, then
  // the sizes 5 and 3 differ, then npt 0 stands for just two points. The shorter patterns match
  // because the message prints the whole condition. The tests need a build in which that check is
  // active.
  EXPECT_DEATH(estimateAffine2D(toPts(more), toPts(map(more)), M, 6),
               "src.size\\(\\) == dst.size\\(\\) && npt >= 3 && npt <= src.size\\(\\)");
  EXPECT_DEATH(estimateAffine2D(toPts(more), toPts(tri), M, 3), "npt >= 3");
  EXPECT_DEATH(estimateAffine2D(toPts({0, 0, 1, 1}), toPts({0, 0, 1, 1}), M, 0), "npt >= 3");
}

TEST(TransformPerspective, ExactHomographyAndRankTest) {
  const std::vector<float> square = {0, 0, 100, 0, 100, 100, 0, 100};
  const std::vector<float> quad = {10, 5, 120, 20, 90, 130, -5, 95};
  float M[9];
  // Four pairs give eight equations for the eight unknowns that remain once M[8] is fixed at 1, so
  // the corners must be met exactly after dividing by w.
  ASSERT_TRUE(estimatePerspective2D(toPts(square), toPts(quad), M, 0));
  EXPECT_EQ(M[8], 1.0f);
  for (int i = 0; i < 4; ++i) {
    const float x = square[2 * i], y = square[2 * i + 1];
    const float w = M[6] * x + M[7] * y + M[8];
    EXPECT_NEAR((M[0] * x + M[1] * y + M[2]) / w, quad[2 * i], 1e-3);
    EXPECT_NEAR((M[3] * x + M[4] * y + M[5]) / w, quad[2 * i + 1], 1e-3);
  }
  // Least squares over more pairs of the same homography recovers it.
  std::vector<float> s = square, d = quad;
  for (float x : {25.0f, 70.0f})
    for (float y : {30.0f, 60.0f}) {
      // The four added targets are computed from M itself, so all eight pairs agree on one
      // homography and least squares has no residual to spread.
      const float w = M[6] * x + M[7] * y + M[8];
      s.insert(s.end(), {x, y});
      d.insert(d.end(), {(M[0] * x + M[1] * y + M[2]) / w, (M[3] * x + M[4] * y + M[5]) / w});
    }
  float L[9];
  ASSERT_TRUE(estimatePerspective2D(toPts(s), toPts(d), L, 0));
  // The small floor of 1e-2 keeps the test strict for M[6] and M[7], which are tiny; a larger one
  // would let wrong perspective terms pass.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(L[i], M[i], 1e-3 * (std::fabs(M[i]) + 1e-2)) << i;
  // Two identical pairs: singular, M untouched.
  const std::vector<float> dup = {0, 0, 100, 0, 100, 0, 0, 100};
  float keep[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  EXPECT_FALSE(estimatePerspective2D(toPts(dup), toPts(quad), keep, 0));
  for (float v : keep) EXPECT_EQ(v, 2.0f);
  EXPECT_DEATH(estimatePerspective2D(toPts(square), toPts(quad), M, 5), "npt >= 4");
}

TEST(TransformMorph, IdenticalLinesKeepPoints) {
  const int rect[4] = {0, 0, 100, 80};
  const LineSegment lines[2] = {{10, 10, 40, 20}, {60, 70, 90, 30}};
  const std::vector<cv_pointf_t> in = {{5, 5}, {50, 40}, {95, 75}};
  // The vector starts with one element, so the size check also shows that the call resizes its
  // output.
  std::vector<cv_pointf_t> out(1, cv_pointf_t{-1, -1});
  morphPointsByLinePairs(rect, lines, lines, 2, in, out);  // maps the first two points
  ASSERT_EQ(out.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // The 0.0001 regularisers of the weights keep this from being exact.
    EXPECT_NEAR(out[i].x, in[i].x, 1e-2);
    EXPECT_NEAR(out[i].y, in[i].y, 1e-2);
  }
  std::vector<cv_pointf_t> untouched = {{-1, -1}};
  // With no line pairs the output vector is neither resized nor written.
  morphPointsByLinePairs(rect, lines, lines, 0, in, untouched);
  EXPECT_EQ(untouched[0].x, -1.0f);
  // A translated second set moves a point near the lines by about the same offset.
  const LineSegment moved[2] = {{15, 10, 45, 20}, {65, 70, 95, 30}};
  const std::vector<cv_pointf_t> near = {{25, 15}, {75, 50}};
  morphPointsByLinePairs(rect, lines, moved, 2, near, out);
  // The lines move by 5 in x, so the point should follow by nearly that much: the result must lie
  // between 27 and 30.001.
  EXPECT_GT(out[0].x, 25.0f + 2.0f);
  EXPECT_LT(out[0].x, 25.0f + 5.0f + 1e-3f);
  PointD r;
  // With empty line lists the result is (0, 0) and not the input point (3, 4).
  morphPointByLinePairs({}, {}, PointD{3, 4}, r);
  EXPECT_EQ(r.x, 0.0);
  EXPECT_EQ(r.y, 0.0);
}
