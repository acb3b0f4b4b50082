// Cutting the network input out of a frame by its landmarks: a crop around the landmark box and
// a warp of the eyes and mouth onto a three-point template. Outputs are new images owned by the
// caller (null on failure).
#ifndef OV_LIVE_FACE_CROP_H
#define OV_LIVE_FACE_CROP_H

#include <ovfaceunlock.h>

#include <vector>

#include "live/point.h"

namespace live {

// The crop window of the landmark box: {left, top, right, bottom}, right and bottom exclusive
// and clamped to width - 1 and height - 1. -1 for no points or a denominator below 1.
int cropWindowByLandmarkBox(const cv_point3f_t* points, int count, int image_width,
                            int image_height, float width_factor, int aspect_denominator,
                            int aspect_numerator, cv_rect_t* window);

// 0, -1 for an empty or unusable window, -6 for a source neither GRAY8 nor BGR888.
int cropFaceByLandmarkBox(const cv_image_t* image, const cv_landmarks_t* landmarks,
                          float width_factor, int aspect_denominator, int aspect_numerator,
                          cv_image_t** output);

// The three template points for face length L and offset, and the landmarks' eye centres and
// mouth midpoint (106 or 21 points). The latter returns false for other counts.
void threePointTemplate(float face_len, int offset_x, int offset_y, cv_pointf_t out[3]);
bool threePointSource(const cv_landmarks_t* landmarks, cv_pointf_t out[3]);

// 0, or -1 for a count other than 21 or 106, a face length of 0 or below, an output side
// outside 1..4096, source points that all coincide, or an argument the warp refuses.
int warpFaceByThreePoints(const cv_image_t* image, const cv_landmarks_t* landmarks, float face_len,
                          int offset_x, int offset_y, int output_width, int output_height,
                          int warp_mode, cv_image_t** output);

// (x, y) of every point; empty for a null record, no points, a count outside 21..106, or no
// point with a positive x or y.
std::vector<Point2f> landmarksToPoints(const cv_landmarks_t* landmarks);

}  // namespace live

#endif
