// Network-input preparation: widen bytes to floats, standardise to zero mean and unit sample
// standard deviation.
#ifndef IMGBASE_STANDARDIZE_H
#define IMGBASE_STANDARDIZE_H

#include "CImageRef.h"

namespace imgbase {

void convertU8ToFloat(const uint8_t* src, float* dst, int width, int height);
void standardizeVector(float* x, int n);
// Converts src row by row into dst (packed float rows), then standardises width * height
// floats. A destination smaller than the source is left alone.
void standardizeFloatImage(const CImageRef<unsigned char>& src, CImageRef<float>& dst);

}  // namespace imgbase

#endif
