// Shared pieces of the bilateral-grid types "Slicing", "BilateralSlicing" and
// "BilateralSlice": their settings and the two lookup rules. The guide is (W, H, 1, N); the
// grid (gw, gh, D · coefficient_len, N) holds coefficient k at depth z in channel
// z · coefficient_len + k; the top is (W, H, coefficient_len, N).
#ifndef NRXWRAPPER_LAYERS_BILATERAL_GRID_H
#define NRXWRAPPER_LAYERS_BILATERAL_GRID_H

#include <cstdint>

#include "nrxwrapper/tensor.h"
#include "nrxwrapper/tokenparser.h"

namespace caffe {
class SlicingParameter;
}  // namespace caffe

namespace hpc::nrxwrapper {

// A negative scale or depth asks for one derived from the shapes.
struct SlicingSettings {
  int32_t coefficient_len = 1;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  int32_t offset_z = 0;
  float scale_x = -1.0f;
  float scale_y = -1.0f;
  float depth_d = -1.0f;

  void readCaffe(const caffe::SlicingParameter& p);
  // Block "slicing_param"; a missing key keeps the current value.
  void readTokens(const TokenTree& layerTree);
};

// The lookups read the guide as one channel per sample and grid sample n for guide sample n;
// refuses (engine error 7) tensors that do not have that form or a grid without a depth level.
void requireSliceable(const Tensor& guide, const Tensor& grid, int32_t coefficientLen);

// Grid corners at integer positions, trilinear, cells past the grid skipped; top zeroed first.
void sliceAtCorners(const Tensor& guide, const Tensor& grid, Tensor& top, const SlicingSettings& s);

// Grid centres at half-integer positions, indices clamped to the grid, smoothed depth weight.
void sliceAtCentres(const Tensor& guide, const Tensor& grid, Tensor& top, uint32_t coefficientLen,
                    float sx, float sy);

}  // namespace hpc::nrxwrapper

#endif
