// Planar transforms from point correspondences: similarity, affine and perspective fits, and
// a point morph by pairs of line segments. Results are row-major 3x3 matrices.
#ifndef IMGBASE_AFFINETRANSFORM2D_H
#define IMGBASE_AFFINETRANSFORM2D_H

#include <ovfaceunlock.h>

#include <vector>

namespace imgbase {

// Least-squares similarity mapping source onto target (target first).
void estimateSimilarityFromPoints(const std::vector<cv_pointf_t>& target,
                                  const std::vector<cv_pointf_t>& source, float* M);

// Similarity mapping src onto dst (packed x, y arrays of n points) and its inverse.
void estimateSimilarity2D(const float* src, const float* dst, int n, float* M, float* Minv);

// Affine / perspective fits; npt 0 means all points. False (M untouched) for a singular
// exactly determined system.
bool estimateAffine2D(const std::vector<cv_pointf_t>& src, const std::vector<cv_pointf_t>& dst,
                      float* M, int npt);
bool estimatePerspective2D(const std::vector<cv_pointf_t>& src, const std::vector<cv_pointf_t>& dst,
                           float* M, int npt);

// A line segment: start point P, then end point Q.
struct LineSegment {
  double px, py, qx, qy;
};

struct PointD {
  double x, y;
};

// Maps the first n input points from the frame of the first lines to that of the second,
// anchored by the four edges of rect (x, y, width, height).
void morphPointsByLinePairs(const int* rect, const LineSegment* first, const LineSegment* second,
                            unsigned n, const std::vector<cv_pointf_t>& input,
                            std::vector<cv_pointf_t>& output);
void morphPointByLinePairs(const std::vector<LineSegment>& first,
                           const std::vector<LineSegment>& second, const PointD& point,
                           PointD& result);

}  // namespace imgbase

#endif
