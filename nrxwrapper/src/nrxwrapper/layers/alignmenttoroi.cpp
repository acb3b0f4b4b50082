#include "nrxwrapper/layers/alignmenttoroi.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// 106 points as (x, y) pairs.
constexpr uint64_t kLandmarkValues = 212;

void shapeTops(const Tensor& landmarks, const std::vector<Tensor*>& tops) {
  // Every image must hold the 212 values the boxes are read from.
  if (uint64_t(landmarks.w()) * landmarks.h() * landmarks.c() < kLandmarkValues)
    throw std::invalid_argument("AlignmentToROI: The bottom must hold 212 values per image");
  for (Tensor* t : tops) t->reshape(1, 1, 5, landmarks.n());
}

struct Box {
  float x1, y1, s;
};

// Row i of a box: whole numbers, left and upper edges raised to 0, right and lower edges capped.
// Truncation stays in float, so landmarks that are NaN or out of any integer range pass through
// as NaN or as their own value instead of being converted; the pooling types refuse such rows.
void writeRow(float* row, uint32_t i, const Box& b, int32_t maxWidth, int32_t maxHeight) {
  const float mw = static_cast<float>(maxWidth), mh = static_cast<float>(maxHeight);
  float x2 = b.x1 + b.s, y2 = b.y1 + b.s;
  if (x2 > mw) x2 = mw;
  if (y2 > mh) y2 = mh;
  row[0] = static_cast<float>(i);
  row[1] = b.x1 < 0.0f ? 0.0f : std::trunc(b.x1);
  row[2] = b.y1 < 0.0f ? 0.0f : std::trunc(b.y1);
  row[3] = std::trunc(x2);
  row[4] = std::trunc(y2);
}

Box eyeBox(const float* p, int xa0, int xa1, int xb0, int xb1, int yTop, int yBottom,
           float eyeScale) {
  auto x = [p](int k) { return p[2 * k]; };
  auto y = [p](int k) { return p[2 * k + 1]; };
  const float xa = std::min(x(xa0), x(xa1)), xb = std::min(x(xb0), x(xb1));
  const float width = xb - xa, height = y(yBottom) - y(yTop);
  const float size = width > height ? width : height;
  const float s = static_cast<float>(double(size) * (double(eyeScale) * 1.2));
  return {(xa + xb) * 0.5f - s * 0.5f, (y(yTop) + y(yBottom)) * 0.5f - s * 0.5f, s};
}

}  // namespace

void AlignmentToRoiParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::AlignmentToROIParameter& p = layer.alignment_to_roi_param();
  mouth_scale = p.mouth_scale();
  eye_scale = p.eye_scale();
  max_width = p.max_width();
  max_height = p.max_height();
}

void AlignmentToRoiParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "alignment_to_roi_param");
  if (!block.getFloat("mouth_scale", mouth_scale)) mouth_scale = 1.0f;
  if (!block.getFloat("eye_scale", eye_scale)) eye_scale = 1.0f;
  if (!block.getInt("max_width", max_width)) max_width = 256;
  if (!block.getInt("max_height", max_height)) max_height = 256;
}

void AlignmentToRoiParameter::calculate() {
  if (bottoms.size() != 1)
    throw std::invalid_argument("AlignmentToROI: The number of bottoms must be 1");
  if (tops.size() != 3) throw std::invalid_argument("AlignmentToROI: The number of tops must be 3");
  shapeTops(*bottoms[0], tops);
}

void AlignmentToRoi::init() { shapeTops(*bottoms[0], tops); }

void AlignmentToRoi::forward() {
  const auto* p = paramAs<AlignmentToRoiParameter>();
  const Tensor& landmarks = *bottoms[0];
  const size_t perImage = size_t(landmarks.w()) * landmarks.h() * landmarks.c();
  const float* in = landmarks.floatData();
  float* mouth = tops[0]->floatData();
  float* eye1 = tops[1]->floatData();
  float* eye2 = tops[2]->floatData();
  for (uint32_t i = 0; i < landmarks.n(); ++i) {
    const float* pt = in + size_t(i) * perImage;
    auto x = [pt](int k) { return pt[2 * k]; };
    auto y = [pt](int k) { return pt[2 * k + 1]; };
    const float width = x(90) - x(84), height = y(93) - y(87);
    const float size = width > height ? width : height;
    const float s = p->mouth_scale * (size * 1.5f);
    const Box m{(x(84) + x(90)) * 0.5f - s * 0.5f, (y(87) + y(93)) * 0.5f - s * 0.5f, s};
    writeRow(mouth + 5 * size_t(i), i, m, p->max_width, p->max_height);
    writeRow(eye1 + 5 * size_t(i), i, eyeBox(pt, 33, 52, 37, 55, 35, 73, p->eye_scale),
             p->max_width, p->max_height);
    writeRow(eye2 + 5 * size_t(i), i, eyeBox(pt, 38, 58, 42, 61, 40, 76, p->eye_scale),
             p->max_width, p->max_height);
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(AlignmentToRoi, hpc::nrxwrapper::AlignmentToRoi)
NRX_DEFINE_PARAMETER_CREATOR(AlignmentToRoi, hpc::nrxwrapper::AlignmentToRoiParameter)
