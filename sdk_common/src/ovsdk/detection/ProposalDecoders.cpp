#include "ovsdk/detection/ProposalDecoders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace ovsdk::detection {
namespace {

// A (1, c, h, w) blob that holds at least c * h * w values; ok is false otherwise.
struct BlobView {
  const float* data = nullptr;
  int64_t c = 0;
  int64_t h = 0;
  int64_t w = 0;
  bool ok = false;

  explicit BlobView(const protector::ShadowBlob& b) {
    if (b.shape.size() != 4 || b.data == nullptr) return;
    if (b.shape[0] < 1 || b.shape[1] < 0 || b.shape[2] < 0 || b.shape[3] < 0) return;
    c = b.shape[1];
    h = b.shape[2];
    w = b.shape[3];
    int64_t values = 0;
    ok = !__builtin_mul_overflow(c * h, w, &values) && values <= static_cast<int64_t>(b.count);
    data = b.data;
  }
  float at(int64_t ch, int64_t y, int64_t x) const { return data[(ch * h + y) * w + x]; }
};

// Maps scaled-image coordinates back to the working image and clamps them to [1, W] x [1, H]
// (a NaN coordinate becomes 1).
struct MapBack {
  float sx;
  float sy;
  float W;
  float H;
  static float clamp(float v, float limit) {
    if (!(v >= 1.0f)) return 1.0f;
    return v > limit ? limit : v;
  }
  void apply(CandidateBox& b) const {
    b.left = clamp(1.0f + (b.left - 1.0f) * sx, W);
    b.right = clamp(1.0f + (b.right - 1.0f) * sx, W);
    b.top = clamp(1.0f + (b.top - 1.0f) * sy, H);
    b.bottom = clamp(1.0f + (b.bottom - 1.0f) * sy, H);
  }
};

// False for a scaled side below 2 pixels, whose mapping ratio would divide by zero.
bool makeMapBack(const DecodeSizes& z, MapBack* m) {
  if (!(z.Ws >= 2.0f) || !(z.Hs >= 2.0f)) return false;
  m->sx = (z.W - 1.0f) / (z.Ws - 1.0f);
  m->sy = (z.H - 1.0f) / (z.Hs - 1.0f);
  m->W = z.W;
  m->H = z.H;
  return true;
}

CandidateBox anchorBox(const DetectorSettings& s, size_t g, size_t a, int64_t x, int64_t y) {
  const std::vector<float>& anchor = s.anchors[g][a];
  const float ox = static_cast<float>(x * static_cast<int64_t>(s.stride_x[g]));
  const float oy = static_cast<float>(y * static_cast<int64_t>(s.stride_y[g]));
  CandidateBox b;
  b.left = ox + anchor[0];
  b.top = oy + anchor[1];
  b.right = ox + anchor[2];
  b.bottom = oy + anchor[3];
  return b;
}

void correct(CandidateBox& b, const BlobView& offsets, int64_t a, int64_t y, int64_t x) {
  applyBoxDeltas(b, offsets.at(4 * a + 0, y, x), offsets.at(4 * a + 1, y, x),
                 offsets.at(4 * a + 2, y, x), offsets.at(4 * a + 3, y, x));
}

// The anchor count of group 0, or 0 when the settings cannot serve the given group count.
size_t anchorCount(const DetectorSettings& s, size_t groups) {
  if (groups == 0 || s.anchors.size() < groups || s.stride_x.size() < groups ||
      s.stride_y.size() < groups || s.anchors[0].empty()) {
    return 0;
  }
  const size_t A = s.anchors[0].size();
  for (size_t g = 0; g < groups; ++g) {
    if (s.anchors[g].size() < A) return 0;
    for (size_t a = 0; a < A; ++a) {
      if (s.anchors[g][a].size() < 4) return 0;
    }
  }
  return A;
}

// Greedy suppression fed candidates in descending score order, one at a time: a candidate is
// kept unless a kept one of its label overlaps it by more than the threshold. Only kept
// candidates suppress, so what has been kept never depends on the candidates still to come.
class GreedySuppression {
 public:
  GreedySuppression(float threshold, bool over_smaller)
      : threshold_(threshold), over_smaller_(over_smaller) {}

  bool offer(const CandidateBox& bj) {
    const float area_j = (bj.right - bj.left + 1.0f) * (bj.bottom - bj.top + 1.0f);
    for (size_t k = 0; k < kept_.size(); ++k) {
      ++pairs_;
      const CandidateBox& bi = kept_[k];
      if (bi.label != bj.label) continue;
      const float iw = std::min(bi.right, bj.right) - std::max(bi.left, bj.left) + 1.0f;
      const float ih = std::min(bi.bottom, bj.bottom) - std::max(bi.top, bj.top) + 1.0f;
      if (iw > 0.0f && ih > 0.0f) {
        const float inter = iw * ih;
        const float area_i = areas_[k];
        const float overlap = over_smaller_ ? std::max(inter / area_j, inter / area_i)
                                            : inter / (area_i + area_j - inter);
        if (overlap > threshold_) return false;
      }
    }
    kept_.push_back(bj);
    areas_.push_back(area_j);
    return true;
  }
  size_t keptCount() const { return kept_.size(); }
  uint64_t pairs() const { return pairs_; }
  std::vector<CandidateBox> take() { return std::move(kept_); }

 private:
  float threshold_;
  bool over_smaller_;
  std::vector<CandidateBox> kept_;
  std::vector<float> areas_;
  uint64_t pairs_ = 0;
};

// The records the pass's output writes (the writer's own rule).
bool written(const CandidateBox& c) { return isWrittenBox(c); }

// Suppression and cut of the single-group and all-in-one decoders, fed the decoded proposals
// in order: at most rpn_aft_topk kept ones, and none after output_capacity of them are written.
// Proposals are decoded only while it is not full, as no later one could be kept.
class ProposalCut {
 public:
  ProposalCut(const DetectorSettings& s, size_t output_capacity)
      : nms_(s.rpn_nms, false),
        limit_(s.rpn_aft_topk > 0 ? static_cast<size_t>(s.rpn_aft_topk) : 0),
        capacity_(output_capacity) {}
  bool full() const { return nms_.keptCount() >= limit_ || written_ >= capacity_; }
  void offer(const CandidateBox& b) {
    if (nms_.offer(b) && written(b)) ++written_;
  }
  std::vector<CandidateBox> take() { return nms_.take(); }

 private:
  GreedySuppression nms_;
  size_t limit_;
  size_t capacity_;
  size_t written_ = 0;
};

// The largest value of (p0, p3, p2, p1), the earlier position winning ties.
int32_t orientationOf(const BlobView& orient, int64_t A, int64_t a, int64_t y, int64_t x) {
  const float p[4] = {orient.at(0 * A + a, y, x), orient.at(3 * A + a, y, x),
                      orient.at(2 * A + a, y, x), orient.at(1 * A + a, y, x)};
  int32_t best = 0;
  for (int32_t k = 1; k < 4; ++k) {
    if (p[k] > p[best]) best = k;
  }
  return best;
}

// Grid extents shared by the multi-group decoders: per group the offset blob's grid; false when
// a group's blobs do not fit the anchor count or the indices would not fit 32 bits.
struct MultiGrid {
  int64_t maxH = 0;
  int64_t maxW = 0;
  std::vector<bool> usable;
};

bool anchorIndexFits(int64_t groups, int64_t maxH, int64_t maxW, int64_t A) {
  int64_t total = 0;
  return !__builtin_mul_overflow(groups * A, maxH * maxW, &total) && total <= INT32_MAX &&
         maxH <= INT32_MAX && maxW <= INT32_MAX && groups * A <= INT32_MAX &&
         maxH * maxW <= INT32_MAX;
}

int64_t heapBound(const DetectorSettings& s) {
  return static_cast<int64_t>(s.rpn_pre_topk) * static_cast<int64_t>(s.rpn_output_count);
}

// A heap of at most bound entries whose top is the lowest under `lower`: an entry that would be
// removed right after its insertion is not inserted. Drained in descending order with ties as
// popping would give them (the caller's order is total).
template <typename T, typename Lower>
class BoundedHeap {
 public:
  BoundedHeap(int64_t bound, Lower lower) : bound_(bound), lower_(lower) {}
  void push(const T& v) {
    if (bound_ <= 0) return;
    if (static_cast<int64_t>(items_.size()) == bound_) {
      if (!lower_(items_.front(), v)) return;  // v would be the new top and go at once
      std::pop_heap(items_.begin(), items_.end(), greater());
      items_.back() = v;
    } else {
      items_.push_back(v);
    }
    std::push_heap(items_.begin(), items_.end(), greater());
  }
  std::vector<T> drainDescending() {
    std::sort(items_.begin(), items_.end(), greater());
    return std::move(items_);
  }

 private:
  // std heaps keep the greatest on top: "greater" under the reversed order puts the lowest there.
  auto greater() const {
    return [this](const T& a, const T& b) { return lower_(b, a); };
  }
  int64_t bound_;
  Lower lower_;
  std::vector<T> items_;
};

}  // namespace

std::vector<CandidateBox> decodeSingleGroupBlobs(const DetectorSettings& s,
                                                 const std::vector<protector::ShadowBlob>& outputs,
                                                 const DecodeSizes& sizes, size_t output_capacity) {
  std::vector<CandidateBox> none;
  MapBack map{};
  if (!makeMapBack(sizes, &map)) return none;
  const size_t A = anchorCount(s, 1);
  const size_t wanted = s.rpn_output_orientation ? 3 : 2;
  if (A == 0 || outputs.size() < wanted) return none;
  const BlobView offsets(outputs[0]);
  const BlobView scores(outputs[1]);
  if (!offsets.ok || !scores.ok) return none;
  const int64_t Hg = offsets.h;
  const int64_t Wg = offsets.w;
  const int64_t a_count = static_cast<int64_t>(A);
  if (offsets.c < 4 * a_count || scores.c < 2 * a_count || scores.h != Hg || scores.w != Wg) {
    return none;
  }
  BlobView orient(outputs[0]);
  if (s.rpn_output_orientation) {
    orient = BlobView(outputs[2]);
    if (!orient.ok || orient.c < 4 * a_count || orient.h != Hg || orient.w != Wg) return none;
  }
  const int64_t entries = Wg * Hg * a_count;
  if (entries > INT32_MAX) return none;

  std::vector<ScoredIndex> ranked;
  ranked.reserve(static_cast<size_t>(entries));
  for (int64_t x = 0; x < Wg; ++x) {
    for (int64_t y = 0; y < Hg; ++y) {
      for (int64_t a = 0; a < a_count; ++a) {
        ranked.push_back(
            {scores.at(a_count + a, y, x), static_cast<int32_t>((x * Hg + y) * a_count + a)});
      }
    }
  }
  std::sort(ranked.begin(), ranked.end(), scoredIndexBefore);
  const size_t K =
      std::min(static_cast<size_t>(static_cast<uint32_t>(s.rpn_pre_topk)), ranked.size());

  ProposalCut cut(s, output_capacity);
  for (size_t i = 0; i < K && !cut.full(); ++i) {
    const int64_t index = ranked[i].index;
    const int64_t a = index % a_count;
    const int64_t cell = index / a_count;
    const int64_t y = cell % Hg;
    const int64_t x = cell / Hg;
    CandidateBox b = anchorBox(s, 0, static_cast<size_t>(a), x, y);
    bool keep = true;
    if (s.rpn_drop_boxes_runoff_image) {
      const float Ws = sizes.Ws;
      const float Hs = sizes.Hs;
      if (b.left < 0 || b.left > Ws || b.right < 0 || b.right > Ws || b.top < 0 || b.top > Hs ||
          b.bottom < 0 || b.bottom > Hs) {
        keep = false;
      }
    }
    correct(b, offsets, a, y, x);
    map.apply(b);
    b.score = ranked[i].score;
    b.label = 0;
    b.orientation = s.rpn_output_orientation ? orientationOf(orient, a_count, a, y, x) : -1;
    if (b.score < s.rpn_thres) keep = false;
    if (keep) cut.offer(b);
  }
  return cut.take();
}

namespace {

MultiGrid groupGrid(const std::vector<GroupBlobs>& groups, size_t G, int64_t A,
                    int64_t first_channels_needed) {
  MultiGrid grid;
  grid.usable.assign(G, false);
  for (size_t g = 0; g < G; ++g) {
    const BlobView first(groups[g].first);
    const BlobView offsets(groups[g].second);
    if (!first.ok || !offsets.ok) continue;
    grid.maxH = std::max(grid.maxH, offsets.h);
    grid.maxW = std::max(grid.maxW, offsets.w);
    grid.usable[g] = offsets.c >= 4 * A && first.c >= first_channels_needed &&
                     first.h == offsets.h && first.w == offsets.w;
  }
  return grid;
}

// The box of one ranked anchor of the multi-group layouts: the index packs (group, x, y, anchor)
// as g * per_group + (x * maxH + y) * A + a; the anchor box corrected by its group's offsets and
// mapped back to the image.
CandidateBox boxAtIndex(const DetectorSettings& s, const std::vector<GroupBlobs>& groups,
                        const MultiGrid& grid, const MapBack& map, int64_t index, int64_t a_count) {
  const int64_t per_group = a_count * grid.maxH * grid.maxW;
  const int64_t g = index / per_group;
  const int64_t r = index % per_group;
  const int64_t x = r / (a_count * grid.maxH);
  const int64_t y = (r % (a_count * grid.maxH)) / a_count;
  const int64_t a = r % a_count;
  CandidateBox b = anchorBox(s, static_cast<size_t>(g), static_cast<size_t>(a), x, y);
  correct(b, BlobView(groups[static_cast<size_t>(g)].second), a, y, x);
  map.apply(b);
  return b;
}

}  // namespace

std::vector<CandidateBox> decodeAllInOneBlobs(const DetectorSettings& s,
                                              const std::vector<GroupBlobs>& groups,
                                              const DecodeSizes& sizes, size_t output_capacity) {
  std::vector<CandidateBox> none;
  MapBack map{};
  if (!makeMapBack(sizes, &map) || s.rpn_output_count < 1) return none;
  const size_t G = static_cast<size_t>(s.rpn_output_count);
  const size_t A = anchorCount(s, G);
  if (A == 0 || groups.size() < G) return none;
  const int64_t a_count = static_cast<int64_t>(A);
  const BlobView class0(groups[0].first);
  if (!class0.ok) return none;
  const int64_t C = class0.c / a_count;
  const MultiGrid grid = groupGrid(groups, G, a_count, C * a_count);
  if (!anchorIndexFits(static_cast<int64_t>(G), grid.maxH, grid.maxW, a_count)) return none;
  float t = s.rpn_thres;
  if (s.equalize_level == 1) t = s.rpn_thres_low;
  if (s.equalize_level == 2) t = s.rpn_thres_low2;

  const int64_t bound = heapBound(s);
  // Equal scores have no defined order here; the index breaks them so that runs repeat.
  auto lower = [](const ClassScoredIndex& a, const ClassScoredIndex& b) {
    return a.score < b.score || (a.score == b.score && a.index < b.index);
  };
  BoundedHeap<ClassScoredIndex, decltype(lower)> heap(bound, lower);
  const int64_t per_group = a_count * grid.maxH * grid.maxW;
  for (size_t g = 0; g < G; ++g) {
    if (!grid.usable[g]) continue;
    const BlobView cls(groups[g].first);
    for (int64_t x = 0; x < cls.w; ++x) {
      for (int64_t y = 0; y < cls.h; ++y) {
        for (int64_t a = 0; a < a_count; ++a) {
          float best = -1.0f;
          int32_t best_class = -1;
          for (int64_t c = 0; c < C; ++c) {
            const float v = cls.at(c * a_count + a, y, x);
            if (v > best) {
              best = v;
              best_class = static_cast<int32_t>(c);
            }
          }
          if (!(best >= t)) continue;
          const int64_t index =
              static_cast<int64_t>(g) * per_group + (x * grid.maxH + y) * a_count + a;
          heap.push({best, static_cast<int32_t>(index), best_class});
        }
      }
    }
  }
  const std::vector<ClassScoredIndex> ranked = heap.drainDescending();

  ProposalCut cut(s, output_capacity);
  for (size_t i = 0; i < ranked.size() && !cut.full(); ++i) {
    const ClassScoredIndex& e = ranked[i];
    CandidateBox b = boxAtIndex(s, groups, grid, map, e.index, a_count);
    b.score = e.score;
    b.label = 1;
    b.orientation = e.class_id;
    if (b.score < t) continue;
    cut.offer(b);
  }
  return cut.take();
}

std::vector<CandidateBox> decodeMultiGroupBlobs(const DetectorSettings& s,
                                                const std::vector<GroupBlobs>& groups,
                                                const DecodeSizes& sizes, size_t output_capacity) {
  std::vector<CandidateBox> none;
  MapBack map{};
  if (!makeMapBack(sizes, &map) || s.rpn_output_count < 1 || s.rpn_aft_topk <= 0) return none;
  const size_t G = static_cast<size_t>(s.rpn_output_count);
  const size_t A = anchorCount(s, G);
  if (A == 0 || groups.size() < G) return none;
  const int64_t a_count = static_cast<int64_t>(A);
  const MultiGrid grid = groupGrid(groups, G, a_count, 2 * a_count);
  if (!anchorIndexFits(static_cast<int64_t>(G), grid.maxH, grid.maxW, a_count)) return none;

  const int64_t bound = heapBound(s);
  // Top: the lowest score, and among equal scores the lowest index.
  auto lower = [](const ScoredIndex& a, const ScoredIndex& b) {
    return a.score < b.score || (a.score == b.score && a.index < b.index);
  };
  BoundedHeap<ScoredIndex, decltype(lower)> heap(bound, lower);
  const int64_t per_group = a_count * grid.maxH * grid.maxW;
  for (size_t g = 0; g < G; ++g) {
    if (!grid.usable[g]) continue;
    const BlobView cls(groups[g].first);
    for (int64_t x = 0; x < cls.w; ++x) {
      for (int64_t y = 0; y < cls.h; ++y) {
        for (int64_t a = 0; a < a_count; ++a) {
          const float v = cls.at(a_count + a, y, x);
          // NaN is skipped with the weak scores: it has no place in the ordering.
          if (!(static_cast<double>(v) >= 0.02)) continue;
          const int64_t index =
              static_cast<int64_t>(g) * per_group + (x * grid.maxH + y) * a_count + a;
          heap.push({v, static_cast<int32_t>(index)});
        }
      }
    }
  }
  const std::vector<ScoredIndex> ranked = heap.drainDescending();

  // Suppression with the size rule: a box too small to keep still suppresses its neighbours.
  // In score order a box stays unless an earlier box that stayed overlaps it, so boxes are
  // decoded only until rpn_aft_topk are kept, or output_capacity of them are written.
  const size_t limit = static_cast<size_t>(s.rpn_aft_topk);
  std::vector<CandidateBox> stayed;
  std::vector<CandidateBox> kept;
  size_t written_count = 0;
  for (size_t i = 0; i < ranked.size() && kept.size() < limit && written_count < output_capacity;
       ++i) {
    CandidateBox b = boxAtIndex(s, groups, grid, map, ranked[i].index, a_count);
    b.score = 0;
    b.label = 0;
    b.orientation = -1;
    bool suppressed = false;
    for (size_t k = 0; k < stayed.size() && !suppressed; ++k) {
      suppressed = boxIoU(stayed[k], b) > s.rpn_nms;
    }
    if (suppressed) continue;
    stayed.push_back(b);
    if (b.right - b.left + 1.0f > 8.0f && b.bottom - b.top + 1.0f > 8.0f) {
      kept.push_back(b);
      if (written(b)) ++written_count;
    }
  }
  return kept;
}

uint64_t suppressNonMaxima(const std::vector<CandidateBox>& candidates, int32_t n, float threshold,
                           std::vector<int32_t>& out, bool over_smaller, size_t keep_limit) {
  if (n < 1) return 0;
  const size_t count = std::min(static_cast<size_t>(n), candidates.size());
  GreedySuppression nms(threshold, over_smaller);
  for (size_t j = 0; j < count && nms.keptCount() < keep_limit; ++j) {
    if (nms.offer(candidates[j])) out.push_back(static_cast<int32_t>(j));
  }
  return nms.pairs();
}

}  // namespace ovsdk::detection
