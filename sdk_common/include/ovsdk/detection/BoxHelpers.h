// Box records and small helpers of the detector: offsets applied to a box, two overlap
// measures, the orderings by score, histogram equalisation and the proposal-network input.
// Boxes have inclusive corners: a box from 10 to 19 is 10 pixels wide.
#ifndef OVSDK_DETECTION_BOX_HELPERS_H
#define OVSDK_DETECTION_BOX_HELPERS_H

#include <ovfaceunlock.h>

#include <cmath>
#include <cstdint>

#include "ov/float_to_int.h"

namespace ovsdk::detection {

// The detection pass's working box.
struct CandidateBox {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  float score = 0;
  int32_t label = 0;
  int32_t orientation = -1;
};

// Whether the pass's output writes a record for c: a finite score and every corner
// truncating inside the int range (a box may lie partly outside the image).
inline bool isWrittenBox(const CandidateBox& c) {
  int32_t v;
  return std::isfinite(c.score) && ov::truncToInt(c.left, &v) && ov::truncToInt(c.top, &v) &&
         ov::truncToInt(c.right, &v) && ov::truncToInt(c.bottom, &v);
}

struct ScoredIndex {
  float score;
  int32_t index;
};

struct ClassScoredIndex {
  float score;
  int32_t index;
  int32_t class_id;  // "class"
};

// a before b when a's score is greater (a NaN score sorts last, so the ordering stays strict).
inline bool scoreGreater(float a, float b) { return a > b || (a == a && b != b); }
inline bool scoredIndexBefore(const ScoredIndex& a, const ScoredIndex& b) {
  return scoreGreater(a.score, b.score);
}
inline bool candidateBefore(const CandidateBox& a, const CandidateBox& b) {
  return scoreGreater(a.score, b.score);
}

// box[4] = left, top, right, bottom; offsets dx, dy, dw, dh. Centre and size steps in single
// precision, exp and the corners in double, every result stored as float.
void applyBoxDeltas(float* box, const float* offsets);
void applyBoxDeltas(CandidateBox& box, float dx, float dy, float dw, float dh);

// Intersection over union; 0 when the union is not positive.
float boxIoU(const CandidateBox& a, const CandidateBox& b);
// Intersection over the smaller box's area; 0 when an area is not positive.
float boxOverlapMax(const CandidateBox& a, const CandidateBox& b);

// In place over n grey bytes; an odd last byte is left alone. Sums in 64 bits.
void equalizeHistogram(uint8_t* pixels, int32_t n);

// The normalised planar input of the proposal network for a packed GRAY8, BGR888 or NV21
// image: (p - mean[c]) / stdv[c] per plane. Returns the end of what was written, or null for
// another format (after the message "The imagetype of model is not supported."), a null or
// empty image, or an NV21 image of odd size.
float* imageToBlob(const cv_image_t& image, const float* mean, const float* stdv, float* out);

}  // namespace ovsdk::detection

#endif
