// Contrast-limited adaptive histogram equalisation of packed 8-bit grey images, in place.
#ifndef IMGBASE_CLAHE_H
#define IMGBASE_CLAHE_H

#include <cstdint>

namespace imgbase {

struct ClaheParams {
  uint32_t regionsX;  // contextual regions across
  uint32_t regionsY;  // regions down
  uint32_t bins;      // histogram bins per region; 0 selects 128 (written back)
  float clipLimit;    // clip factor; 1.0 leaves the image alone, <= 0 means no clipping
};

// Returns 0. A grid the image cannot fill (a width that is not a multiple of regionsX, a side
// smaller than its region count, no regions), fewer than 2 bins, or a clip limit too low to
// place the excess leaves the image unchanged.
int applyClahe(ClaheParams& params, uint8_t* image, uint32_t width, uint32_t height);

}  // namespace imgbase

#endif
