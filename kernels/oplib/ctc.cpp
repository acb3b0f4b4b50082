// CTC decoding over marked sequences.
#include "kl/ctc.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <queue>
#include <vector>

#include "op_util.h"

using namespace kl::detail;

namespace {

bool markerType(DataTypeCode t) { return t == KL_DATA_FLOAT64 || t == KL_DATA_FLOAT32; }

KernelStatus shapesFit(const TensorDesc* m, const TensorDesc* p, const TensorDesc* l) {
  if (m->rank != 2 || p->rank != 3 || l->rank != 2) return KL_STATUS_BAD_PARAM;
  if (m->dims[0] != l->dims[0] || m->dims[1] != l->dims[1]) return KL_STATUS_BAD_PARAM;
  if (p->dims[1] != m->dims[0] || p->dims[2] != m->dims[1]) return KL_STATUS_BAD_PARAM;
  if (!markerType(m->dataType) || p->dataType != m->dataType || l->dataType != m->dataType)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Where one decoded label goes: rows from the sequence's first frame down, in one column.
struct Sink {
  float* labels;
  float* frames;
  float* scores;
  size_t B, col, row;
  void emit(float label, float frame, float score) {
    const size_t i = row * B + col;
    labels[i] = label;
    if (frames) frames[i] = frame;
    if (scores) scores[i] = score;
    ++row;
  }
};

// Probabilities of one sequence: frame i, class k.
struct Frames {
  const float* base;
  size_t B, K;
  float at(size_t i, size_t k) const { return base[i * B * K + k]; }
};

void greedy(const Frames& f, size_t L, Sink& out) {
  int32_t prev = 0;
  float runScore = 0.0f;
  size_t runFrame = 0;
  for (size_t i = 0; i < L; ++i) {
    float best = -1.0f;
    int32_t label = -1;
    for (size_t k = 0; k < f.K; ++k)
      if (f.at(i, k) > best) best = f.at(i, k), label = int32_t(k);
    if (label == prev) {
      if (label != 0 && best > runScore) runScore = best, runFrame = i;
    } else {
      if (prev != 0) out.emit(float(prev), float(runFrame), runScore);
      runFrame = i;
      runScore = best;
      prev = label;
    }
  }
  if (prev != 0) out.emit(float(prev), float(runFrame), runScore);
}

void thresholdedRuns(const Frames& f, size_t L, float threshold, Sink& out) {
  float best = -1.0f;
  int32_t label = -1;
  bool inRun = false;
  for (size_t i = 0; i < L; ++i) {
    if (f.at(i, 0) >= threshold) {
      if (inRun) out.emit(float(label), float(i), best);
      inRun = false;
      best = -1.0f;
      label = -1;
      continue;
    }
    inRun = true;
    for (size_t k = 1; k < f.K; ++k)
      if (f.at(i, k) > best) best = f.at(i, k), label = int32_t(k);
  }
  if (inRun) out.emit(float(label), float(L - 1), best);
}

struct Prefix {
  std::vector<int32_t> labels;
  std::vector<float> gb, gn;
  float complete = 0.0f, extension = 0.0f;
};

// Best labelling of frames [0, n) of f by prefix search; labels appended to out.
void prefixSearch(const Frames& f, size_t first, size_t n, std::vector<int32_t>& result) {
  auto y = [&](size_t k, size_t s) { return f.at(first + s, k); };
  std::vector<int32_t> cand;
  for (size_t k = 1; k < f.K; ++k)
    for (size_t s = 0; s < n; ++s)
      if (y(k, s) > 0.0001f) {
        cand.push_back(int32_t(k));
        break;
      }
  std::vector<Prefix> pool;
  pool.emplace_back();
  {
    Prefix& e = pool[0];
    e.gb.resize(n);
    e.gn.assign(n, 0.0f);
    e.gb[0] = y(0, 0);
    for (size_t s = 1; s < n; ++s) e.gb[s] = e.gb[s - 1] * y(0, s);
    e.complete = e.gb[n - 1];
    e.extension = 1.0f - e.complete;
  }
  auto cmp = [&pool](size_t a, size_t b) { return pool[a].extension < pool[b].extension; };
  std::priority_queue<size_t, std::vector<size_t>, decltype(cmp)> heap(cmp);
  size_t best = 0, current = 0;
  float remaining = pool[0].extension;
  while (remaining > pool[best].complete) {
    const Prefix cur = pool[current];  // the pool grows below
    for (int32_t k : cand) {
      Prefix child;
      child.labels = cur.labels;
      child.labels.push_back(k);
      child.gn.resize(n);
      child.gb.resize(n);
      const bool empty = cur.labels.empty();
      const bool repeat = !empty && cur.labels.back() == k;
      child.gn[0] = empty ? y(k, 0) : 0.0f;
      child.gb[0] = 0.0f;
      float total = child.gn[0];
      for (size_t s = 1; s < n; ++s) {
        const float a = repeat ? cur.gb[s - 1] : cur.gb[s - 1] + cur.gn[s - 1];
        child.gn[s] = y(k, s) * (a + child.gn[s - 1]);
        child.gb[s] = y(0, s) * (child.gb[s - 1] + child.gn[s - 1]);
        total = total + a * y(k, s);
      }
      child.complete = child.gn[n - 1] + child.gb[n - 1];
      child.extension = total - child.complete;
      remaining = remaining - child.extension;
      const bool better = child.complete > pool[best].complete;
      const bool worthExtending = child.extension > (better ? child.complete : pool[best].complete);
      if (better || worthExtending) {
        pool.push_back(std::move(child));
        const size_t id = pool.size() - 1;
        if (better) best = id;
        if (worthExtending) heap.push(id);
      }
      if (remaining <= pool[best].complete) break;
    }
    if (heap.empty()) break;
    current = heap.top();
    heap.pop();
    remaining = pool[current].extension;
  }
  result.insert(result.end(), pool[best].labels.begin(), pool[best].labels.end());
}

void runsPrefixSearch(const Frames& f, size_t L, float threshold, Sink& out) {
  std::vector<int32_t> labels;
  size_t i = 0;
  while (i < L) {
    if (f.at(i, 0) >= threshold) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < L && f.at(end, 0) < threshold) ++end;
    labels.clear();
    prefixSearch(f, i, end - i, labels);
    for (int32_t k : labels) {
      out.labels[out.row * out.B + out.col] = float(k);
      ++out.row;
    }
    i = end;
  }
}

}  // namespace

extern "C" {

KernelStatus kl_ctc_check(const TensorDesc* markers, const TensorDesc* probabilities,
                          const TensorDesc* labels) {
  if (!markers || !probabilities || !labels) return KL_STATUS_BAD_PARAM;
  return shapesFit(markers, probabilities, labels);
}

KernelStatus kl_ctc_forward_check(const KernelHandle* handle, const TensorDesc* markers,
                                  const TensorDesc* probabilities, const TensorDesc* labels) {
  if (!handle || !markers || !probabilities || !labels) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_ctc_forward(KernelHandle* /*handle*/, int32_t mode, float threshold,
                            const TensorDesc* markers_desc, const void* markers_data,
                            const TensorDesc* probabilities_desc, const void* probabilities_data,
                            const TensorDesc* labels_desc, void* labels_data, void* frames_data,
                            void* scores_data) {
  if (!markers_desc || !probabilities_desc || !labels_desc) return KL_STATUS_BAD_PARAM;
  if (markers_desc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The frame loops index all three tensors from the probabilities' extents.
  if (!descConsistent(markers_desc) || !descConsistent(probabilities_desc) ||
      !descConsistent(labels_desc))
    return KL_STATUS_BAD_PARAM;
  if (KernelStatus st = shapesFit(markers_desc, probabilities_desc, labels_desc)) return st;
  const size_t K = probabilities_desc->dims[0], B = probabilities_desc->dims[1],
               T = probabilities_desc->dims[2];
  // An unknown mode decodes nothing: say so instead of returning a blank result.
  if (mode < 0 || mode > 2) return KL_STATUS_NOT_SUPPORTED;
  if (B * T == 0) return KL_STATUS_SUCCESS;
  if (K == 0 || !markers_data || !probabilities_data || !labels_data) return KL_STATUS_BAD_PARAM;

  const float* m = static_cast<const float*>(markers_data);
  const float* p = static_cast<const float*>(probabilities_data);
  float* labels = static_cast<float*>(labels_data);
  for (size_t i = 0; i < B * T; ++i) labels[i] = -1.0f;

  try {
    for (size_t b = 0; b < B; ++b) {
      size_t t = 0;
      while (t < T && m[t * B + b] != 0.0f) {
        // A length is a negative whole count of frames that fits in the column; anything
        // else (NaN, a positive marker, a huge value) cannot match its run.
        const double len = -static_cast<double>(m[t * B + b]);
        size_t run = 1;
        while (t + run < T && m[(t + run) * B + b] == 1.0f) ++run;
        if (!(len >= 1.0 && len <= double(T)) || size_t(len) != run) {
          std::fputs("equence length should be equal\n", stderr);
          return KL_STATUS_BAD_SEQUENCE;
        }
        const size_t L = run;
        Frames f{p + t * B * K + b * K, B, K};
        Sink out{labels, static_cast<float*>(frames_data), static_cast<float*>(scores_data), B, b,
                 t};
        switch (mode) {
          case 0:
            greedy(f, L, out);
            break;
          case 1:
            thresholdedRuns(f, L, threshold, out);
            break;
          default:
            runsPrefixSearch(f, L, threshold, out);
            break;
        }
        t += L;
      }
    }
  } catch (const std::bad_alloc&) {
    return KL_STATUS_ALLOC_FAILED;
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
