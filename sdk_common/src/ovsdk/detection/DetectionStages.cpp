#include "ovsdk/detection/DetectionStages.h"

#include <algorithm>
#include <cmath>

#include "ov/float_to_int.h"
#include "ov/neon.h"
#include "ovsdk/detection/DetectionVashmire.h"
#include "ovsdk/detection/ProposalDecoders.h"

namespace ovsdk::detection {
namespace {

// Values of a blob, or 0 when it has no data.
int64_t valueCount(const protector::ShadowBlob& b) {
  return b.data != nullptr && b.count > 0 ? b.count : 0;
}

// Product of dimensions 1 to 3 (one candidate's row), or 0 for a shape that is not 4-D.
int64_t rowLength(const protector::ShadowBlob& b) {
  if (b.shape.size() != 4) return 0;
  int64_t n = 1;
  for (size_t i = 1; i < 4; ++i) {
    if (b.shape[i] < 0) return 0;
    n *= b.shape[i];
  }
  return n;
}

int32_t evenDown(int32_t v) { return v - (v & 1); }

}  // namespace

int32_t brightnessMean(const uint8_t* pixels, int64_t n) {
  if (pixels == nullptr || n < 1) return 0;
  uint64_t sum = 0;
  int64_t i = 0;
  // 16-byte blocks; the 32-bit lanes take at most 1020 per block, so they are emptied into the
  // 64-bit total every 2^20 blocks.
  while (n - i >= 16) {
    uint32x4_t acc = vdupq_n_u32(0);
    const int64_t blocks = std::min<int64_t>((n - i) / 16, int64_t(1) << 20);
    for (int64_t k = 0; k < blocks; ++k, i += 16) {
      acc = vpadalq_u16(acc, vpaddlq_u8(vld1q_u8(pixels + i)));
    }
    const uint64x2_t pairs = vpaddlq_u32(acc);
    sum += vgetq_lane_u64(pairs, 0) + vgetq_lane_u64(pairs, 1);
  }
  for (; i < n; ++i) sum += pixels[i];
  return static_cast<int32_t>(sum / static_cast<uint64_t>(n));
}

int32_t equalizeIfDark(uint8_t* pixels, int32_t n, int32_t threshold, int32_t threshold2) {
  const int32_t mean = brightnessMean(pixels, n);
  if (!(mean < threshold)) return -1;
  equalizeHistogram(pixels, n);
  return mean < threshold2 ? 2 : 1;
}

ScaleTarget scaleTarget(const std::string& resize_type, int32_t a, int32_t b, int32_t W, int32_t H,
                        int32_t format) {
  ScaleTarget t;
  if (W < 1 || H < 1) return t;
  const double m = std::min(W, H);
  const double M = std::max(W, H);
  float r = 1.0f;
  double ws = W;
  double hs = H;
  t.resize = resize_type != "none";
  if (resize_type == "default" || resize_type == "fix_range") {
    r = resize_type == "fix_range" || a > m ? static_cast<float>(a / m) : 1.0f;
    if (M * static_cast<double>(r) > b) r = static_cast<float>(b / M);
    ws = static_cast<double>(static_cast<float>(W) * r);
    hs = static_cast<double>(static_cast<float>(H) * r);
  } else if (resize_type == "fix_width") {
    r = static_cast<float>(static_cast<double>(b) / W);
    ws = b;
    hs = static_cast<double>(static_cast<float>(H) * r);
  }
  if (!(r > 0.0f) || !std::isfinite(r)) return t;
  // Sizes are bounded before any conversion: no side above the larger of the limit and the
  // working image's own longer side.
  const double limit = std::max<double>(kMaxScaledSide, M);
  if (!(ws <= limit && hs <= limit)) return t;
  if (!(ws >= 0.0 && hs >= 0.0)) return t;
  uint32_t w = static_cast<uint32_t>(ws);
  uint32_t h = static_cast<uint32_t>(hs);
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  if (t.resize &&
      (format == CV_PIX_FMT_YUV420P || format == CV_PIX_FMT_NV12 || format == CV_PIX_FMT_NV21)) {
    w &= ~1u;
    h &= ~1u;
  }
  if (w < 2 || h < 2) return t;
  t.usable = true;
  t.ratio = r;
  t.width = static_cast<int32_t>(w);
  t.height = static_cast<int32_t>(h);
  return t;
}

std::vector<CandidateBox> refineDetOutputs(const DetectorSettings& s, int32_t image_width,
                                           int32_t image_height,
                                           std::vector<CandidateBox> candidates,
                                           const protector::ShadowBlob& offsets,
                                           const protector::ShadowBlob& scores) {
  std::vector<CandidateBox> none;
  if (offsets.shape.size() != 4 || scores.shape.size() != 4) return none;
  const int64_t Cb = offsets.shape[1];
  const int64_t C = scores.shape[1];
  if (C < 2 || Cb < 4 * C) return none;
  // Never more regions than candidates, nor than either output holds rows for.
  int64_t regions = std::min<int64_t>(offsets.shape[0], static_cast<int64_t>(candidates.size()));
  regions = std::min(regions, valueCount(offsets) / Cb);
  regions = std::min(regions, valueCount(scores) / C);
  if (regions < 0) regions = 0;
  std::vector<bool> has_class(candidates.size(), true);
  const float W = static_cast<float>(image_width);
  const float H = static_cast<float>(image_height);
  for (int64_t i = 0; i < regions; ++i) {
    CandidateBox& c = candidates[static_cast<size_t>(i)];
    const float* row = scores.data + i * C;
    float best = -1.0f;
    int64_t cls = -1;
    for (int64_t k = 1; k < C; ++k) {
      if (row[k] > best) {
        best = row[k];
        cls = k;
      }
    }
    if (cls < 0) {  // no class scored above -1: nothing to take the offsets of
      has_class[static_cast<size_t>(i)] = false;
      continue;
    }
    const float* d = offsets.data + i * Cb + 4 * cls;
    applyBoxDeltas(c, d[0] * s.detection_stds[0], d[1] * s.detection_stds[1],
                   d[2] * s.detection_stds[2], d[3] * s.detection_stds[3]);
    c.label = static_cast<int32_t>(cls);
    c.orientation = static_cast<int32_t>(cls - 1);
    c.score = best;
    if (c.left <= 0.0f) c.left = 0.0f;
    if (c.top <= 0.0f) c.top = 0.0f;
    if (c.right >= W) c.right = W;
    if (c.bottom >= H) c.bottom = H;
  }
  const float thr =
      thresholdForLevel(s.equalize_level, s.det_thres, s.det_thres_low, s.det_thres_low2);
  std::vector<CandidateBox> kept;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (has_class[i] && candidates[i].score >= thr) kept.push_back(candidates[i]);
  }
  std::stable_sort(kept.begin(), kept.end(), candidateBefore);
  std::vector<int32_t> order;
  suppressNonMaxima(kept, static_cast<int32_t>(kept.size()), s.det_nms, order, true);
  std::vector<CandidateBox> result;
  result.reserve(order.size());
  for (int32_t i : order) result.push_back(kept[static_cast<size_t>(i)]);
  return result;
}

bool refineCropRect(const CandidateBox& c, int32_t image_width, int32_t image_height,
                    cv_rect_t* rect) {
  cv_rect_t r{};
  if (!ov::truncToInt(c.left, &r.left) || !ov::truncToInt(c.top, &r.top) ||
      !ov::truncToInt(c.right, &r.right) || !ov::truncToInt(c.bottom, &r.bottom)) {
    return false;
  }
  if (r.left < 0 || r.top < 0 || r.right > image_width || r.bottom > image_height ||
      r.right <= r.left || r.bottom <= r.top) {
    return false;
  }
  *rect = r;
  return true;
}

std::vector<CandidateBox> refineCropOutputs(const Stage2Settings& s,
                                            const std::vector<CandidateBox>& candidates,
                                            const std::vector<bool>& filled,
                                            const protector::ShadowBlob* offsets,
                                            const protector::ShadowBlob& scores) {
  const int64_t score_row = rowLength(scores);
  const int64_t score_values = valueCount(scores);
  int64_t offset_row = 0;
  int64_t offset_values = 0;
  if (offsets != nullptr) {
    offset_row = rowLength(*offsets);
    offset_values = valueCount(*offsets);
  }
  std::vector<CandidateBox> kept;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i);
    if (i >= filled.size() || !filled[i] || score_row < 2 || k * score_row + 1 >= score_values) {
      continue;
    }
    const float sc = scores.data[k * score_row + 1];
    if (!(sc > s.score_threshold && sc >= s.nms_threshold)) continue;
    CandidateBox c = candidates[i];
    c.score = sc;
    if (offset_row >= 8 && k * offset_row + 7 < offset_values) {
      const float* d = offsets->data + k * offset_row + 4;
      const double w = static_cast<double>(c.right) - c.left;
      const double h = static_cast<double>(c.bottom) - c.top;
      const double cx = c.left + 0.5 * w;
      const double cy = c.top + 0.5 * h;
      const double dx = s.offset_means[1] + static_cast<double>(d[0]) * s.offset_stds[1];
      const double dy = s.offset_means[3] + static_cast<double>(d[1]) * s.offset_stds[3];
      const double dw = s.offset_means[5] + static_cast<double>(d[2]) * s.offset_stds[5];
      const double dh = s.offset_means[7] + static_cast<double>(d[3]) * s.offset_stds[7];
      const double ncx = cx + dx * w;
      const double ncy = cy + dy * h;
      const double nw = w * std::exp(dw);
      const double nh = h * std::exp(dh);
      c.left = static_cast<float>(ncx - 0.5 * nw);
      c.right = static_cast<float>(ncx + 0.5 * nw);
      c.top = static_cast<float>(ncy - 0.5 * nh);
      c.bottom = static_cast<float>(ncy + 0.5 * nh);
    }
    kept.push_back(c);
  }
  std::stable_sort(kept.begin(), kept.end(), candidateBefore);
  std::vector<CandidateBox> accepted;
  for (const CandidateBox& c : kept) {
    bool overlaps = false;
    for (const CandidateBox& a : accepted) {
      if (boxOverlapMax(c, a) > s.overlap_threshold) {
        overlaps = true;
        break;
      }
    }
    if (!overlaps) accepted.push_back(c);
  }
  return accepted;
}

void splitForFilter(const DetectorSettings& s, const std::vector<CandidateBox>& candidates,
                    std::vector<CandidateBox>* direct, std::vector<CandidateBox>* checked) {
  for (const CandidateBox& c : candidates) {
    if (c.score > s.det_thres_high) {
      direct->push_back(c);
    } else if (c.score > s.filter_low_thres) {
      checked->push_back(c);
    }
  }
}

bool filterCropRect(const CandidateBox& c, int32_t W, int32_t H, cv_rect_t* rect) {
  const float dx = (c.right - c.left) * 0.25f;
  const float dy = (c.bottom - c.top) * 0.25f;
  // Clamping before the truncation gives the same corners for every finite box and keeps
  // huge ones inside the int range.
  constexpr int32_t kFar = -(1 << 30);
  cv_rect_t r{};
  if (!ov::clampToInt(c.left - dx, 0, W - 1, &r.left) ||
      !ov::clampToInt(c.top - dy, 0, H - 1, &r.top) ||
      !ov::clampToInt(c.right + dx, kFar, W - 1, &r.right) ||
      !ov::clampToInt(c.bottom + dy, kFar, H - 1, &r.bottom)) {
    return false;
  }
  r.left = evenDown(r.left);
  r.top = evenDown(r.top);
  r.right = evenDown(r.right);
  r.bottom = evenDown(r.bottom);
  if (int64_t(r.right) - r.left <= 0 || int64_t(r.bottom) - r.top <= 0) return false;
  *rect = r;
  return true;
}

std::vector<CandidateBox> selectFiltered(const std::vector<CandidateBox>& direct,
                                         const std::vector<CandidateBox>& checked,
                                         const std::vector<bool>& filled,
                                         const protector::ShadowBlob* scores, float threshold) {
  std::vector<CandidateBox> result = direct;
  const int64_t values = scores != nullptr ? valueCount(*scores) : 0;
  for (size_t k = 0; k < checked.size(); ++k) {
    const int64_t at = 2 * static_cast<int64_t>(k) + 1;
    if (k >= filled.size() || !filled[k] || at >= values) continue;
    const float s = scores->data[at];
    if (s > threshold) {
      CandidateBox c = checked[k];
      c.score = s;
      result.push_back(c);
    }
  }
  return result;
}

uint32_t writeFaceBoxes(const std::vector<CandidateBox>& list, DetectedFaceBox* out,
                        uint32_t capacity) {
  uint32_t n = 0;
  if (out == nullptr) return 0;
  for (const CandidateBox& c : list) {
    if (n >= capacity) break;
    // A face partly outside the image keeps its box (the aligner cuts such faces); a corner
    // that no int can hold is no box at all, like a corner that is not finite.
    if (!isWrittenBox(c)) continue;
    DetectedFaceBox& o = out[n++];
    ov::truncToInt(c.left, &o.left);
    ov::truncToInt(c.top, &o.top);
    ov::truncToInt(c.right, &o.right);
    ov::truncToInt(c.bottom, &o.bottom);
    o.score = c.score;
    o.label = c.label;
    o.orientation = c.orientation;
    o.reserved[0] = 0;
    o.reserved[1] = 0;
  }
  return n;
}

}  // namespace ovsdk::detection
