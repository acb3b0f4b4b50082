// "CalcAffineMat": per sample, the similarity transform (rotation, uniform scale, translation)
// that carries the sample's points onto fixed reference points in the least-squares sense,
// written as a 2 x 3 matrix.
#ifndef NRXWRAPPER_LAYERS_EXT_CALC_AFFINE_MAT_LAYER_H
#define NRXWRAPPER_LAYERS_EXT_CALC_AFFINE_MAT_LAYER_H

#include <cstddef>
#include <vector>

#include "nrxwrapper/layer.h"

class CalcAffineMatParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const hpc::nrxwrapper::TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "CalcAffineMat"; }

  std::vector<float> landmark_x;
  std::vector<float> landmark_y;
};

class CalcAffineMat : public hpc::nrxwrapper::Layer {
 public:
  void init() override;
  void forward() override;

  std::vector<float> landmark_x;
  std::vector<float> landmark_y;
};

// The fit itself: t = (t0, t1, t2, t3) minimising the residual of
//   t0 x + t1 y + t2 = rx,  -t1 x + t0 y + t3 = ry
// over n points (interleaved x, y) and the first n reference values of rx and ry, solved by a
// thin singular value decomposition (minimum-norm when rank-deficient). Points or references
// that are not finite give four NaNs.
void fitSimilarity(const float* points, size_t n, const float* rx, const float* ry, float t[4]);

#endif
