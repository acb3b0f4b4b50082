// Arithmetic shared by the predictors: softmax, the score of one network output, and 8-bit
// images as planar float blobs.
#ifndef OV_LIVE_BLOB_H
#define OV_LIVE_BLOB_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <vector>

namespace live {

class ScoreMapper;

// v becomes exp(v - (max + ln sum exp(v - max))). Nothing for null or empty.
void softmaxInPlace(std::vector<float>* values);

// The score of one configured output: optional softmax, the value at score_index, then the
// table when one is given. -8 when score_index lies outside values (score untouched).
int scoreOutputValues(std::vector<float> values, bool external_softmax, int score_index,
                      const ScoreMapper* score_map, float* score);

// Interleaved (y, x, c) values to planar (c, y, x), value for value.
void interleavedToPlanar(const uint8_t* src, int channels, int height, int width, float* dst);
void interleavedToPlanar(const float* src, int channels, int height, int width, float* dst);

// Standardises n values in place: the mean summed in single precision, each squared deviation
// added in double with the running sum rounded to single after every step, divided by n;
// std = sqrt(var) + 0.00001 (added in double, rounded to single).
void standardizePlane(float* values, int n);

// GRAY8 or BGR888 image (rows at its stride, 0 meaning packed; padded rows give the packed
// image's values) into planar floats, optionally standardised channel by channel. 0, or -8 for
// another format, a null image or a size that does not fit.
int imageToPlanarBlob(const cv_image_t* image, std::vector<float>* blob, bool standardise);

}  // namespace live

#endif
