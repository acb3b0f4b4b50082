/*
 * Warps images by 2 x 3 affine matrices with bilinear interpolation and writes a border value
 * where the source pixels are not all available. The matrix maps input positions to output
 * positions, so buildSampling inverts it and records four source indices and weights for each
 * output position. With a single bottom the matrix comes from the settings and init builds these
 * tables once; with two, forward rebuilds them for each image from bottom 1. calculate and init
 * take sizes and input checks from the same helper.
 */
#include "nrxwrapper/layers/ext/affine_trans_layer.h"

#include <cmath>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/ext/ext_common.h"
#include "nrxwrapper/tokenparser.h"

using hpc::nrxwrapper::Tensor;
using hpc::nrxwrapper::TokenTree;

namespace {

struct Shape {
  int32_t outW, outH, batch;
};

// Output size and batch, after refusing what would read outside the settings or the inputs:
// a matrix of fewer than six values, or per-image matrices that bottom 1 or bottom 0 lack.
Shape outputShape(const AffineTransParameter& p, const std::vector<Tensor*>& bottoms) {
  const Tensor& image = *bottoms[0];
  Shape s{};
  // The configured size counts only when both sides are positive: output_w 100 with output_h 0
  // falls back to the input's width and height.
  const bool sized = p.output_w > 0 && p.output_h > 0;
  s.outW = sized ? p.output_w : static_cast<int32_t>(image.w());
  s.outH = sized ? p.output_h : static_cast<int32_t>(image.h());
  if (bottoms.size() >= 2) {
    const Tensor& mats = *bottoms[1];
    // Widened to 64 bits so that the product with 6 cannot wrap.
    if (uint64_t(mats.desc.count) < uint64_t(mats.n()) * 6)
      nrx_ext::refuse("AffineTrans: bottom 1 must hold six floats per image");
    if (image.n() < mats.n())
      nrx_ext::refuse("AffineTrans: bottom 0 has fewer images than matrices");
    // The matrices set the batch: five images with two matrices give two output images, made from
    // the first two inputs.
    s.batch = static_cast<int32_t>(mats.n());
  } else {
    if (p.affine_mat.size() < 6) nrx_ext::refuse("AffineTrans: affine_mat needs six values");
    s.batch = static_cast<int32_t>(image.n());
  }
  hpc::nrxwrapper::requireCount({s.outW, s.outH, image.c(), s.batch});
  // Nine tables of one 4-byte entry per output position.
  hpc::nrxwrapper::requireCount({s.outW, s.outH}, 36);
  return s;
}

template <typename T>
void sizeTo(std::vector<T>& v, size_t n) {
  if (v.size() != n) v.resize(n);
}

}  // namespace

void AffineTransParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  // Without the block the members keep the values they had, whereas the token parser resets them.
  if (!layer.has_affine_trans_param()) return;
  const caffe::AffineTransParameter& p = layer.affine_trans_param();
  affine_mat.assign(p.affine_mat().begin(), p.affine_mat().end());
  if (p.has_output_h()) output_h = static_cast<int32_t>(p.output_h());
  if (p.has_output_w()) output_w = static_cast<int32_t>(p.output_w());
  if (p.has_border_value()) border_value = p.border_value();
}

void AffineTransParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = hpc::nrxwrapper::tokenBlock(tree, "affine_trans_param");
  if (!block.getInt("output_h", output_h)) output_h = 0;
  if (!block.getInt("output_w", output_w)) output_w = 0;
  if (!block.getFloat("border_value", border_value)) border_value = 0.0f;
  std::vector<float> values;
  // The matrix is written as a repeated key, so its values are gathered in file order. An entry
  // that is not a number is skipped, which can leave fewer than the six values outputShape asks
  // for.
  for (const TokenTree::Entry& e : block.entries) {
    float v = 0.0f;
    if (e.first == "affine_mat" && e.second.asFloat(v)) values.push_back(v);
  }
  affine_mat = std::move(values);
}

void AffineTransParameter::calculate() {
  const Shape s = outputShape(*this, bottoms);
  tops[0]->reshape(static_cast<uint32_t>(s.outW), static_cast<uint32_t>(s.outH), bottoms[0]->c(),
                   static_cast<uint32_t>(s.batch));
}

void AffineTrans::init() {
  const auto* p = paramAs<AffineTransParameter>();
  const Tensor& image = *bottoms[0];
  const Shape s = outputShape(*p, bottoms);
  inW = static_cast<int32_t>(image.w());
  inH = static_cast<int32_t>(image.h());
  outW = s.outW;
  outH = s.outH;
  batch = s.batch;
  const size_t positions = size_t(outW) * size_t(outH);
  // Tables along one axis need one entry per column or row; those below need one per output
  // position.
  for (auto* v : {&gridX, &shiftX, &srcXFromX, &srcYFromX}) sizeTo(*v, size_t(outW));
  for (auto* v : {&gridY, &shiftY, &srcXFromY, &srcYFromY}) sizeTo(*v, size_t(outH));
  for (auto* v : {&weight00, &weight01, &weight10, &weight11}) sizeTo(*v, positions);
  for (auto* v : {&index00, &index01, &index10, &index11}) sizeTo(*v, positions);
  sizeTo(inside, positions);
  for (int32_t i = 0; i < outW; ++i) gridX[i] = static_cast<float>(i);
  for (int32_t i = 0; i < outH; ++i) gridY[i] = static_cast<float>(i);
  // Has to follow the sizes, tables and grids above, since buildSampling reads them all.
  if (bottoms.size() == 1) buildSampling(p->affine_mat.data());
  tops[0]->reshape(static_cast<uint32_t>(outW), static_cast<uint32_t>(outH), image.c(),
                   static_cast<uint32_t>(batch));
}

// m holds two rows of three, with the shifts in m[2] and m[5]. The shift is subtracted first and
// the inverted 2 x 2 part applied after it. For m = {2, 0, 1, 0, 2, 0}, d is 4 and xx is 0.5, so
// output column 4 reads from source column (4 - 1) * 0.5 = 1.5.
void AffineTrans::buildSampling(const float* m) {
  const float d = m[0] * m[4] - m[1] * m[3];
  const float xx = m[4] / d, yx = -m[3] / d, xy = -m[1] / d, yy = m[0] / d;
  // A source coordinate is a column part plus a row part, so the products are worked out once per
  // column and once per row, and only added for each position.
  for (int32_t x = 0; x < outW; ++x) {
    shiftX[x] = gridX[x] - m[2];
    srcXFromX[x] = shiftX[x] * xx;
    srcYFromX[x] = shiftX[x] * yx;
  }
  for (int32_t y = 0; y < outH; ++y) {
    shiftY[y] = gridY[y] - m[5];
    srcXFromY[y] = shiftY[y] * xy;
    srcYFromY[y] = shiftY[y] * yy;
  }
  // The neighbourhood test runs on the floored coordinates as floats: a singular matrix (or a
  // NaN in it) makes them NaN or infinite, which tests false, so no such value is converted
  // and every position takes the border value.
  const double lastX = double(inW) - 1.0, lastY = double(inH) - 1.0;
  for (int32_t y = 0; y < outH; ++y)
    for (int32_t x = 0; x < outW; ++x) {
      const size_t k = size_t(y) * size_t(outW) + size_t(x);
      const float u = srcXFromX[x] + srcXFromY[y];
      const float v = srcYFromX[x] + srcYFromY[y];
      const float fx0 = std::floor(u), fy0 = std::floor(v);
      // The right and lower neighbours must exist too. An input 4 wide accepts floors 0 to 2, so u
      // = 3.0 takes the border value. Doubles hold the limits exactly where a float could round a
      // large size.
      const bool in = fx0 >= 0.0f && fy0 >= 0.0f && double(fx0) < lastX && double(fy0) < lastY;
      inside[k] = in ? 1 : 0;
      // Skipped positions keep old or initial indices and weights, so these may only be read where
      // inside is set.
      if (!in) continue;
      const int32_t x0 = static_cast<int32_t>(fx0), y0 = static_cast<int32_t>(fy0);
      const float fx = u - fx0, fy = v - fy0;
      // With inW 4, x0 1 and y0 2, the four indices are 9, 10, 13 and 14. For fx 0.5 and fy 0.25
      // the weights are 0.375, 0.375, 0.125 and 0.125, which add up to 1.
      index00[k] = y0 * inW + x0;
      index01[k] = index00[k] + 1;
      index10[k] = index00[k] + inW;
      index11[k] = index01[k] + inW;
      weight00[k] = (1.0f - fx) * (1.0f - fy);
      weight01[k] = fx * (1.0f - fy);
      weight10[k] = fy * (1.0f - fx);
      weight11[k] = fx * fy;
    }
}

void AffineTrans::forward() {
  const auto* p = paramAs<AffineTransParameter>();
  const Tensor& image = *bottoms[0];
  const uint32_t C = image.c();
  const size_t inPlane = size_t(inW) * size_t(inH), outPlane = size_t(outW) * size_t(outH);
  const float* in = image.floatData();
  float* out = tops[0]->floatData();
  const float border = p->border_value;
  for (int32_t b = 0; b < batch; ++b) {
    // The tables are members overwritten for each image, so images cannot be processed in parallel
    // on one layer.
    if (bottoms.size() >= 2) buildSampling(bottoms[1]->floatData() + 6 * size_t(b));
    for (uint32_t c = 0; c < C; ++c) {
      // Planes lie channel by channel within each image: image 1, channel 2 of three channels
      // starts at plane 5. All channels of an image share the same tables.
      const float* src = in + (size_t(b) * C + c) * inPlane;
      float* dst = out + (size_t(b) * C + c) * outPlane;
      for (size_t k = 0; k < outPlane; ++k)
        dst[k] = inside[k] ? src[index01[k]] * weight01[k] + src[index00[k]] * weight00[k] +
                                 src[index10[k]] * weight10[k] + src[index11[k]] * weight11[k]
                           : border;
    }
  }
}

NRX_DEFINE_LAYER_CREATOR(AffineTrans, ::AffineTrans)
NRX_DEFINE_PARAMETER_CREATOR(AffineTrans, ::AffineTransParameter)
