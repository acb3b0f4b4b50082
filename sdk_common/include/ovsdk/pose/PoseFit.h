// The arithmetic behind the head-pose estimators, over plain point arrays: the least-squares
// similarity fit, the 106-to-21 point reduction and the conversions of network outputs into
// angles. Each keeps the precision its estimator fixes (see the functions).
#ifndef OVSDK_POSE_POSE_FIT_H
#define OVSDK_POSE_POSE_FIT_H

#include <ovfaceunlock.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace posesdk {

// The similarity x' = a x + b y + tx, y' = a y - b x + ty.
template <typename T>
struct Similarity {
  T a = 0, b = 0, tx = 0, ty = 0;
};

// Least-squares fit of the similarity that maps src[i] onto dst[i] (n points each): the 2n x 4
// system (x, y, 1, 0 | m.x) and (y, -x, 0, 1 | m.y) solved through a thin singular value
// decomposition, in float or in double. False when n < 1, a point is not finite, or the
// solution is not finite.
bool FitSimilarityF(const cv_pointf_t* src, const cv_pointf_t* dst, size_t n, Similarity<float>* s);
bool FitSimilarityD(const cv_pointf_t* src, const cv_pointf_t* dst, size_t n,
                    Similarity<double>* s);

// The reference shape of the 21-point estimator: 21 points in a 128 x 128 frame.
extern const cv_pointf_t kReference21[21];

// Reduces 106 landmarks to the 21 points of the reference layout (pairs averaged in float).
void Reduce106To21(const cv_pointf_t* p106, cv_pointf_t* p21);

// The 106-point estimator's angles from the fitted rotation (a, b) and the network's three
// outputs o: yaw -o1, pitch -o0, roll -(o2 + atan2(b, a)), in degrees through 3.1415925f, in
// float. False (out untouched) when a^2 + b^2 is 0 or a value is not finite.
bool PoseAngles106(float a, float b, const float* o, float* out);

// The 21-point estimator's angles: o0 and o1 in degrees and the in-plane angle -atan2(b, a)
// (acos of a / |(a, b)|, |(a, b)| rounded to float), through 3.14159f. False (out untouched)
// as above.
bool PoseAngles21(double a, double b, const float* o, float* out);

}  // namespace posesdk

#endif
