/*
 * Turns per-anchor scores and box deltas on a feature map into a ranked list of image-space boxes.
 * Both parsers fill the same settings and hand them to the kernel descriptors; calculate then
 * shapes the top and builds the anchor set, which must exist before the first forward. The forward
 * reads no descriptor and works from the parameter's own fields: it collects candidates, ranks
 * them, suppresses overlaps and reshapes the top to the rows that remain. A setting changed after
 * parsing therefore has to change in both the field and testDesc.
 */
#include "nrxwrapper/layers/rpnproposal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// Used when the description lists no values; 3 ratios by 3 scales give 9 anchors per map position.
const std::vector<int32_t> kDefaultScales = {4, 8, 16};
const std::vector<float> kDefaultRatios = {0.5f, 1.0f, 2.0f};

// Nearest integer, halves away from zero.
double rnd(double v) { return std::round(v); }

// position indexes the candidate boxes, so ranking moves these small pairs and leaves the boxes in
// place.
struct ScoredIndex {
  float score;
  uint32_t position;
};

// Corners are inclusive, so a side measures x2 - x1 + 1.
struct Box {
  float x1, y1, x2, y2;
};

// Intersection over union with inclusive corners. (0,0,9,9) and (5,0,14,9) share 5 * 10 = 50 out
// of 100 + 100 - 50 = 150, which gives 0.333.
float iou(const Box& a, const Box& b) {
  const float ix1 = std::max(a.x1, b.x1), iy1 = std::max(a.y1, b.y1);
  const float ix2 = std::min(a.x2, b.x2), iy2 = std::min(a.y2, b.y2);
  // Strictly less: boxes that meet in a single column still share a strip of width 1.
  if (ix2 < ix1 || iy2 < iy1) return 0.0f;
  const float inter = (ix2 - ix1 + 1.0f) * (iy2 - iy1 + 1.0f);
  auto area = [](const Box& r) {
    if (r.x2 < r.x1 || r.y2 < r.y1) return 0.0f;
    return (r.x2 - r.x1 + 1.0f) * (r.y2 - r.y1 + 1.0f);
  };
  const float uni = area(a) + area(b) - inter;
  if (uni <= 0.0f) return 0.0f;
  return inter / uni;
}

}  // namespace

// Rounding happens at each stage and is part of the result. Stride 16, ratio 0.5, scale 8: the
// area is 256, ws = round(22.63) = 23, hs = round(11.5) = 12, the half sides are 91.5 and 47.5,
// and around centre 8 the anchor becomes (-84, -40, 100, 56).
std::vector<AnchorBox> buildAnchors(int32_t featStride, const std::vector<float>& ratios,
                                    const std::vector<int32_t>& scales) {
  std::vector<AnchorBox> out;
  out.reserve(ratios.size() * scales.size());
  // 64-bit before the float conversion: the stride comes from the description.
  const float base = static_cast<float>(int64_t(featStride) - 1) + 1.0f;
  const float area = base * base;
  const double centre = static_cast<float>(0.0 + double(base) * 0.5);
  for (float r : ratios) {
    const float ws = static_cast<float>(rnd(std::sqrt(double(area / r))));
    const float hs = static_cast<float>(rnd(double(ws * r)));
    for (int32_t scale : scales) {
      const float t = static_cast<float>(scale);
      const double dx = 0.5 * double(t * ws - 1.0f);
      const double dy = 0.5 * double(hs * t - 1.0f);
      out.push_back({static_cast<float>(rnd(centre - dx)), static_cast<float>(rnd(centre - dy)),
                     static_cast<float>(rnd(dx + centre)), static_cast<float>(rnd(dy + centre))});
    }
  }
  return out;
}

RpnProposalParameter::RpnProposalParameter() = default;

void RpnProposalParameter::setDescriptors(int32_t trainPre, int32_t trainPost, int32_t trainMin,
                                          float trainNms) {
  // The descriptor's post-NMS count is the build-time row count: a count of 0 or less means
  // "no limit" to the forward, which shapes its top itself, so the build time asks for none.
  checkStatus(kl_rpn_proposal_desc_set(testDesc, rpn_pre_nms_top_n, std::max(rpn_post_nms_top_n, 0),
                                       static_cast<float>(rpn_min_size), rpn_nms_thresh));
  checkStatus(kl_rpn_proposal_desc_set(trainDesc, trainPre, trainPost, static_cast<float>(trainMin),
                                       trainNms));
}

// The test settings must be in the members before setDescriptors runs, because it reads them from
// there; the training settings travel as arguments and go only into trainDesc.
void RpnProposalParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::RpnProposalLayerParameter& p = layer.rpn_proposal_param();
  const auto& test = p.test_desc_param();
  const auto& train = p.train_desc_param();
  rpn_pre_nms_top_n = test.rpn_pre_nms_top_n();
  rpn_post_nms_top_n = test.rpn_post_nms_top_n();
  rpn_min_size = test.rpn_min_size();
  rpn_nms_thresh = test.rpn_nms_thresh();
  setDescriptors(train.rpn_pre_nms_top_n(), train.rpn_post_nms_top_n(), train.rpn_min_size(),
                 train.rpn_nms_thresh());
  feat_stride = p.feat_stride();
  allowed_border = p.allowed_border();
  score = p.score();
  withOutSoftmax = p.withoutsoftmax();
  anchor_scales.assign(p.anchor_scales().begin(), p.anchor_scales().end());
  anchor_ratios.assign(p.anchor_ratios().begin(), p.anchor_ratios().end());
  if (anchor_scales.empty()) anchor_scales = kDefaultScales;
  if (anchor_ratios.empty()) anchor_ratios = kDefaultRatios;
}

void RpnProposalParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "rpn_proposal_param");
  const TokenTree test = tokenBlock(block, "test_desc_param");
  const TokenTree train = tokenBlock(block, "train_desc_param");
  rpn_pre_nms_top_n = 6000;
  rpn_post_nms_top_n = 300;
  rpn_min_size = 16;
  rpn_nms_thresh = 0.7f;
  test.getInt("rpn_pre_nms_top_n", rpn_pre_nms_top_n);
  test.getInt("rpn_post_nms_top_n", rpn_post_nms_top_n);
  test.getInt("rpn_min_size", rpn_min_size);
  test.getFloat("rpn_nms_thresh", rpn_nms_thresh);
  int32_t trainPre = 12000, trainPost = 2000, trainMin = 16;
  float trainNms = 0.7f;
  train.getInt("rpn_pre_nms_top_n", trainPre);
  train.getInt("rpn_post_nms_top_n", trainPost);
  train.getInt("rpn_min_size", trainMin);
  train.getFloat("rpn_nms_thresh", trainNms);
  setDescriptors(trainPre, trainPost, trainMin, trainNms);
  block.getInt("feat_stride", feat_stride);
  block.getInt("allowed_border", allowed_border);
  block.getFloat("score", score);
  block.getBool("withOutSoftmax", withOutSoftmax);
  // Cleared first so that the list holds only this block's values; if no entry can be read, the
  // defaults below apply.
  anchor_scales.clear();
  for (uint32_t i = 0, n = block.count("anchor_scales"); i < n; ++i) {
    int32_t v = 0;
    if (block.getIntAt("anchor_scales", i, v)) anchor_scales.push_back(v);
  }
  anchor_ratios.clear();
  for (uint32_t i = 0, n = block.count("anchor_ratios"); i < n; ++i) {
    float v = 0.0f;
    if (block.getFloatAt("anchor_ratios", i, v)) anchor_ratios.push_back(v);
  }
  if (anchor_scales.empty()) anchor_scales = kDefaultScales;
  if (anchor_ratios.empty()) anchor_ratios = kDefaultRatios;
}

void RpnProposalParameter::shapeTops(const std::vector<Tensor*>& bots,
                                     const std::vector<Tensor*>& outs) const {
  const uint64_t ratioCount = anchor_ratios.size(), scaleCount = anchor_scales.size();
  // Checked before both counts are narrowed to the 32-bit arguments of the shape call.
  require(ratioCount <= UINT32_MAX && scaleCount <= UINT32_MAX);
  uint32_t rank = 0, dims[4] = {}, anchorDims[4] = {};
  checkStatus(kl_rpn_proposal_output_shape(&bots[0]->desc, testDesc, uint32_t(ratioCount),
                                           uint32_t(scaleCount), &rank, dims, anchorDims));
  outs[0]->reshapeDims(dims);
  checkStatus(kl_rpn_proposal_check(testDesc, &bots[0]->desc, &bots[1]->desc, &bots[2]->desc,
                                    &outs[0]->desc));
  // The forward reads 2A score and 4A delta channels over the score map's grid, and three
  // image values (height, width, scale) from the first element of channels 0..2.
  const uint64_t a = ratioCount * scaleCount;
  const Tensor& s = *bots[0];
  const Tensor& d = *bots[1];
  const Tensor& info = *bots[2];
  // The delta map may be larger than the score map but not smaller: the forward walks the score
  // grid and indexes both, with a separate row width and plane size for each.
  require(s.n() >= 1 && d.n() >= 1 && uint64_t(s.c()) >= 2 * a && uint64_t(d.c()) >= 4 * a &&
          d.w() >= s.w() && d.h() >= s.h());
  require(info.w() >= 1 && info.h() >= 1 && info.c() >= 3 && info.n() >= 1);
}

void RpnProposalParameter::calculate() {
  shapeTops(bottoms, tops);
  anchors = buildAnchors(feat_stride, anchor_ratios, anchor_scales);
}

// Gives the top its build-time shape again for the current inputs. The anchors stay as calculate
// left them, since they depend on stride, ratios and scales and not on the map size.
void RpnProposal::init() { paramAs<RpnProposalParameter>()->shapeTops(bottoms, tops); }

// Only the first batch element is read: no index below adds a batch offset.
void RpnProposal::forward() {
  const RpnProposalParameter& p = *paramAs<RpnProposalParameter>();
  Tensor& top = *tops[0];
  float threshold = p.score;
  if (p.withOutSoftmax) {
    // The logit below is infinite at 0 and 1. The return comes before the top is touched, so its
    // shape and data stay as they were.
    if (p.score == 0.0f || p.score == 1.0f) {
      std::fputs("RPN without softmax NOT SUPPORTED score equal 0 or 1.\n", stderr);
      return;
    }
    // For two classes, softmax(fg) >= s is the same as fg - bg >= ln(s / (1 - s)), so raw scores
    // can be compared without computing the softmax. A score of 0.7 gives a threshold of about
    // 0.847.
    threshold = -std::log(1.0f / p.score - 1.0f);
  }
  // Taken before the reshape at the end, which is compared against it to tell whether the row
  // count changed the shape.
  const TensorDesc start = top.desc;
  const bool changedAtStart = top.shapeChanged;

  const Tensor& scores = *bottoms[0];
  const Tensor& deltas = *bottoms[1];
  const Tensor& info = *bottoms[2];
  const uint32_t W = scores.w(), H = scores.h();
  const size_t A = p.anchors.size();
  // init refused maps too small for the anchor set; the anchors come from the model.
  require(uint64_t(scores.c()) >= 2 * uint64_t(A) && uint64_t(deltas.c()) >= 4 * uint64_t(A));
  const float* sc = scores.floatData();
  const float* dl = deltas.floatData();
  const float* im = info.floatData();
  const size_t plane = size_t(W) * H;
  const size_t dPlane = size_t(deltas.w()) * deltas.h();
  const size_t infoPlane = size_t(info.w()) * info.h();

  std::vector<Box> cand;
  std::vector<ScoredIndex> pairs;
  if (plane > 0 && A > 0) {
    const float imH = im[0], imW = im[infoPlane], imScale = im[2 * infoPlane];
    // The small addend keeps a size stored just below an integer from losing a pixel: 599.99995
    // truncates to 600, and the last valid column is 599.
    const float xmax = static_cast<float>(std::trunc(double(imW) + 0.0001)) - 1.0f;
    const float ymax = static_cast<float>(std::trunc(double(imH) + 0.0001)) - 1.0f;
    // The minimum side is given at original scale, so it is multiplied by the image scale: 16 at
    // scale 1.5 asks for 24, less a small tolerance for rounding.
    const double minSide = double(static_cast<float>(p.rpn_min_size) * imScale) - 0.0001;
    const int64_t stride = p.feat_stride;
    auto clip = [](float v, float hi) { return std::max(std::min(v, hi), 0.0f); };
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        for (size_t a = 0; a < A; ++a) {
          const size_t at = size_t(x) + size_t(W) * y;
          // Channels 0..A-1 hold the background scores and A..2A-1 the foreground scores.
          const float fg = sc[at + plane * (A + a)];
          const float bg = sc[at + plane * a];
          // Written as negated comparisons so that a NaN score is dropped too; a NaN in the list
          // would break the ordering the sort needs.
          if (p.withOutSoftmax ? !(fg - bg >= threshold) : !(fg > threshold)) continue;
          // Each anchor owns four consecutive delta channels: dx, dy, dw, dh.
          const size_t dAt = size_t(x) + size_t(deltas.w()) * y + dPlane * 4 * a;
          const float dx = dl[dAt], dy = dl[dAt + dPlane];
          const float dw = dl[dAt + 2 * dPlane], dh = dl[dAt + 3 * dPlane];
          const AnchorBox& an = p.anchors[a];
          // The product is formed in 64 bits, so a large stride cannot overflow before the
          // conversion to float.
          const float sx = static_cast<float>(int64_t(x) * stride);
          const float sy = static_cast<float>(int64_t(y) * stride);
          const float ax1 = sx + an.x1, ax2 = sx + an.x2;
          const float ay1 = sy + an.y1, ay2 = sy + an.y2;
          const float bw = (ax2 - ax1) + 1.0f, bh = (ay2 - ay1) + 1.0f;
          // The offsets move the centre in units of the anchor's size, and the exponentials scale
          // its sides. With zero deltas an anchor spanning -84..100 has width 185 and centre 8.5,
          // so its edges come out as -84 and 101 before clipping.
          const float cx = static_cast<float>(double(ax1) + 0.5 * double(bw));
          const float cy = static_cast<float>(double(ay1) + 0.5 * double(bh));
          const float pcx = cx + bw * dx, pcy = cy + bh * dy;
          const float pw = static_cast<float>(double(bw) * std::exp(double(dw)));
          const float ph = static_cast<float>(double(bh) * std::exp(double(dh)));
          Box b;
          b.x1 = clip(static_cast<float>(double(pcx) - 0.5 * double(pw)), xmax);
          b.x2 = clip(static_cast<float>(double(pcx) + 0.5 * double(pw)), xmax);
          b.y1 = clip(static_cast<float>(double(pcy) - 0.5 * double(ph)), ymax);
          b.y2 = clip(static_cast<float>(double(pcy) + 0.5 * double(ph)), ymax);
          // The sides are measured after clipping, so a box mostly outside the image can fail
          // here. The negated form also drops boxes with NaN corners.
          if (!(double(b.x2 - b.x1 + 1.0f) >= minSide && double(b.y2 - b.y1 + 1.0f) >= minSide))
            continue;
          pairs.push_back({fg, static_cast<uint32_t>(cand.size())});
          cand.push_back(b);
        }
  }

  // Pre-NMS: the N largest by (score, position), highest first. Keys are unique, so this is
  // the set and order a bounded min-heap leaves.
  size_t keepN = pairs.size();
  // A limit of 0 or less keeps every candidate.
  if (p.rpn_pre_nms_top_n > 0) keepN = std::min(keepN, size_t(p.rpn_pre_nms_top_n));
  auto higher = [](const ScoredIndex& l, const ScoredIndex& r) {
    return l.score > r.score || (l.score == r.score && l.position > r.position);
  };
  std::partial_sort(pairs.begin(), pairs.begin() + keepN, pairs.end(), higher);
  pairs.resize(keepN);

  const size_t limit = p.rpn_post_nms_top_n > 0 ? size_t(p.rpn_post_nms_top_n) : keepN;
  // One bit per ranked candidate, set while it is still alive; 33 candidates need 2 words. Spare
  // bits in the last word stay set, but both loops stop at keepN.
  std::vector<uint32_t> keep((keepN + 31) / 32, 0xFFFFFFFFu);
  std::vector<uint32_t> kept;
  // Going from the highest score down, a live box is kept and clears the later ones it overlaps.
  // Suppressed boxes clear nothing, and an overlap equal to the threshold survives. Reaching the
  // limit ends the search.
  for (size_t i = 0; i < keepN && kept.size() < limit; ++i) {
    if (!(keep[i / 32] >> (i % 32) & 1u)) continue;
    kept.push_back(static_cast<uint32_t>(i));
    const Box& bi = cand[pairs[i].position];
    for (size_t j = i + 1; j < keepN; ++j)
      if ((keep[j / 32] >> (j % 32) & 1u) && iou(bi, cand[pairs[j].position]) > p.rpn_nms_thresh)
        keep[j / 32] &= ~(1u << (j % 32));
  }

  // Reshaped before the data pointer is taken, as the row count is only known now; with no
  // survivors the count is 0 and the loop writes nothing.
  top.reshape(1, 1, 6, static_cast<uint32_t>(kept.size()));
  float* out = top.floatData();
  for (size_t k = 0; k < kept.size(); ++k) {
    const ScoredIndex& s = pairs[kept[k]];
    const Box& b = cand[s.position];
    float* row = out + 6 * k;
    row[0] = 0.0f;
    row[1] = b.x1;
    row[2] = b.y1;
    row[3] = b.x2;
    row[4] = b.y2;
    row[5] = s.score;
  }
  // A re-initialisation before this pass may already have changed the shape that the next
  // layers were set up with; such a change stands even when the count returns to it.
  top.shapeChanged = changedAtStart || !kl_tensor_desc_equal(&start, &top.desc);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(RpnProposal, hpc::nrxwrapper::RpnProposal)
NRX_DEFINE_PARAMETER_CREATOR(RpnProposal, hpc::nrxwrapper::RpnProposalParameter)
