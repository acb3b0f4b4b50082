// The face region of a 106-point landmark set as a GRAY8 mask: the jaw contour closed over the
// forehead by two spline arcs meeting above the nose bridge; and the polyline helpers behind it.
#ifndef OV_LIVE_FACE_MASK_H
#define OV_LIVE_FACE_MASK_H

#include <ovfaceunlock.h>

#include <vector>

#include "live/point.h"

namespace live {

// The polygon the mask fills: 33 contour points, then the two forehead arcs (51 vertices).
// Empty unless there are exactly 106 points.
std::vector<Point2f> faceMaskPolygon(const cv_landmarks_t* landmarks);

// Draws 255 inside the face into mask (GRAY8, the image's size, rows width bytes apart).
// -1, mask untouched, unless the record holds exactly 106 points and mask is such an image.
int buildFaceMask(const cv_landmarks_t* landmarks, cv_image_t* mask);

// n points along the natural cubic spline (parameterised by chord length) through the control
// points, evenly spaced along the densely sampled curve. Empty for no points or n < 1.
std::vector<Point2f> interpolateCurve(const std::vector<Point2f>& control, int n);

// n points evenly spaced along the polyline, its first and last points kept. Empty for no points
// or n < 1; n copies of the first point for a polyline of length 0.
std::vector<Point2f> resamplePolyline(const std::vector<Point2f>& points, int n);

// x' = M[0] x + M[1] y + M[2], y' = M[3] x + M[4] y + M[5].
std::vector<Point2f> transformPoints(const float M[6], const std::vector<Point2f>& points);

// The polyline mapped by the similarity that takes its first point to p and its last to q
// (least squares by QR). Empty for fewer than two points or coinciding ends.
std::vector<Point2f> fitPolylineEnds(const std::vector<Point2f>& points, const Point2f& p,
                                     const Point2f& q);

}  // namespace live

#endif
