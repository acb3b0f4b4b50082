// DetectionOutput: box decoding, per-class greedy suppression and the per-image cap.
#include "kl/detection_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "op_util.h"

using namespace kl::detail;

struct DetectionOutputDesc {
  int32_t num_classes;
  int32_t background_label_id;
  float nms_threshold;
  int32_t top_k;
  int32_t keep_top_k;
  float confidence_threshold;
};

namespace {

struct Box {
  float xmin, ymin, xmax, ymax;
};

float boxArea(const Box& b) {
  if (b.xmin > b.xmax || b.ymax < b.ymin) return 0.0f;
  return (b.xmax - b.xmin) * (b.ymax - b.ymin);
}

float overlap(const Box& a, const Box& b) {
  if (b.xmin > a.xmax || a.xmin > b.xmax || a.ymax < b.ymin || b.ymax < a.ymin) return 0.0f;
  const float iw = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
  const float ih = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
  if (!(iw > 0.0f && ih > 0.0f)) return 0.0f;
  const float inter = iw * ih;
  return inter / (boxArea(a) + boxArea(b) - inter);
}

float clamp01(float v) {
  if (v > 1.0f) return 1.0f;
  if (v < 0.0f) return 0.0f;
  return v;
}

Box decode(const float* prior, const float* var, const float* off) {
  const float pw = prior[2] - prior[0], ph = prior[3] - prior[1];
  const float pcx = (prior[0] + prior[2]) * 0.5f, pcy = (prior[1] + prior[3]) * 0.5f;
  const float cx = (var[0] * off[0]) * pw + pcx;
  const float cy = (var[1] * off[1]) * ph + pcy;
  const float w = static_cast<float>(std::exp(static_cast<double>(var[2] * off[2])) * pw);
  const float h = static_cast<float>(std::exp(static_cast<double>(var[3] * off[3])) * ph);
  Box b;
  b.xmin = static_cast<float>(static_cast<double>(cx) - static_cast<double>(w) * 0.5);
  b.xmax = static_cast<float>(static_cast<double>(cx) + static_cast<double>(w) * 0.5);
  b.ymin = static_cast<float>(static_cast<double>(cy) - static_cast<double>(h) * 0.5);
  b.ymax = static_cast<float>(static_cast<double>(cy) + static_cast<double>(h) * 0.5);
  return b;
}

// The sizes the forward reads, from the descriptors alone. The location and confidence
// tensors come from network outputs whose shapes a model pack chooses: they must hold
// N x P x 4 and N x P x C floats, the prior tensor 8 x P, and the output R rows of 7.
KernelStatus sizesFit(const DetectionOutputDesc* d, const TensorDesc* loc, const TensorDesc* conf,
                      const TensorDesc* prior, const TensorDesc* out) {
  if (d->num_classes <= 0) return KL_STATUS_BAD_PARAM;
  if (loc->rank < 2 || prior->rank < 2 || out->rank < 3) return KL_STATUS_BAD_PARAM;
  const uint64_t N = loc->dims[1], P = prior->dims[0] / 4, C = uint64_t(d->num_classes);
  if (uint64_t(loc->count) < N * P * 4 || uint64_t(conf->count) < N * P * C ||
      uint64_t(prior->count) < P * 8)
    return KL_STATUS_BAD_PARAM;
  if (uint64_t(out->count) < uint64_t(out->dims[1]) * 7) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

struct Scored {
  float score;
  int32_t prior;
};

}  // namespace

extern "C" {

KernelStatus kl_detection_output_desc_create(DetectionOutputDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<DetectionOutputDesc*>(std::calloc(1, sizeof(DetectionOutputDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *out = d;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_detection_output_desc_destroy(DetectionOutputDesc* desc) {
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_detection_output_desc_set(DetectionOutputDesc* desc, int32_t num_classes,
                                          int32_t background_label_id, float nms_threshold,
                                          int32_t top_k, int32_t keep_top_k,
                                          float confidence_threshold) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  *desc = {num_classes, background_label_id, nms_threshold,
           top_k,       keep_top_k,          confidence_threshold};
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_detection_output_desc_get(const DetectionOutputDesc* desc, int32_t* num_classes,
                                          int32_t* background_label_id, float* nms_threshold,
                                          int32_t* top_k, int32_t* keep_top_k,
                                          float* confidence_threshold) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  if (num_classes) *num_classes = desc->num_classes;
  if (background_label_id) *background_label_id = desc->background_label_id;
  if (nms_threshold) *nms_threshold = desc->nms_threshold;
  if (top_k) *top_k = desc->top_k;
  if (keep_top_k) *keep_top_k = desc->keep_top_k;
  if (confidence_threshold) *confidence_threshold = desc->confidence_threshold;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_detection_output_desc_copy(const DetectionOutputDesc* src,
                                           DetectionOutputDesc* dst) {
  if (!src || !dst) return KL_STATUS_BAD_PARAM;
  *dst = *src;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_detection_output_check(const DetectionOutputDesc* desc, const TensorDesc* location,
                                       const TensorDesc* confidence, const TensorDesc* prior,
                                       const TensorDesc* output) {
  if (!desc || !location || !confidence || !prior || !output) return KL_STATUS_BAD_PARAM;
  if (desc->num_classes == 0 || desc->top_k == 0 || desc->keep_top_k == 0)
    return KL_STATUS_BAD_PARAM;
  if (!(desc->nms_threshold > 0.0f) || !(desc->confidence_threshold > 0.0f))
    return KL_STATUS_BAD_PARAM;
  if (prior->rank < 2 || prior->dims[1] != 2) return KL_STATUS_BAD_PARAM;
  if (output->dims[0] != 7) return KL_STATUS_BAD_PARAM;
  return sizesFit(desc, location, confidence, prior, output);
}

KernelStatus kl_detection_output_forward_check(const KernelHandle* handle,
                                               const DetectionOutputDesc* desc,
                                               const TensorDesc* location,
                                               const TensorDesc* confidence,
                                               const TensorDesc* prior, const TensorDesc* output) {
  if (!handle || !desc || !location || !confidence || !prior || !output) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_detection_output_forward(KernelHandle* /*handle*/, const DetectionOutputDesc* desc,
                                         const TensorDesc* location_desc, const void* location_data,
                                         const TensorDesc* confidence_desc,
                                         const void* confidence_data, const TensorDesc* prior_desc,
                                         const void* prior_data, TensorDesc* output_desc,
                                         void* output_data) {
  if (!desc || !location_desc || !confidence_desc || !prior_desc || !output_desc)
    return KL_STATUS_BAD_PARAM;
  if (confidence_desc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (output_desc->rank < 3 || output_desc->dims[0] != 7) return KL_STATUS_BAD_PARAM;
  if (KernelStatus st = sizesFit(desc, location_desc, confidence_desc, prior_desc, output_desc))
    return st;

  const uint32_t N = location_desc->dims[1];
  const uint32_t P = prior_desc->dims[0] / 4;
  const uint32_t C = static_cast<uint32_t>(desc->num_classes);
  const uint32_t R = output_desc->dims[1];
  if ((N > 0 && P > 0 && (!location_data || !confidence_data || !prior_data)) ||
      (R > 0 && !output_data))
    return KL_STATUS_BAD_PARAM;
  const float* loc = static_cast<const float*>(location_data);
  const float* conf = static_cast<const float*>(confidence_data);
  const float* pri = static_cast<const float*>(prior_data);
  float* out = static_cast<float*>(output_data);

  // Per image: the kept (class, prior) pairs in output order and the decoded boxes.
  struct Kept {
    int32_t cls, prior;
  };
  uint64_t total = 0;
  uint32_t written = 0;
  try {
    std::vector<Box> boxes;
    std::vector<Scored> cand;
    std::vector<Kept> kept;
    std::vector<std::vector<int32_t>> perClass(C);
    // First pass counts, and writes rows as they come: rows go out image by image, which is
    // the order of the loop.
    const bool decodeAny = desc->background_label_id != -1;
    for (uint32_t n = 0; n < N && decodeAny; ++n) {
      boxes.resize(P);
      for (uint32_t p = 0; p < P; ++p)
        boxes[p] = decode(pri + size_t(4) * p, pri + size_t(4) * P + size_t(4) * p,
                          loc + (size_t(n) * P + p) * 4);
      const float* sc = conf + size_t(n) * P * C;
      uint64_t imageTotal = 0;
      for (uint32_t c = 0; c < C; ++c) {
        perClass[c].clear();
        if (int32_t(c) == desc->background_label_id) continue;
        cand.clear();
        for (uint32_t p = 0; p < P; ++p) {
          const float s = sc[size_t(p) * C + c];
          if (s > desc->confidence_threshold) cand.push_back({s, int32_t(p)});
        }
        std::stable_sort(cand.begin(), cand.end(),
                         [](const Scored& a, const Scored& b) { return a.score > b.score; });
        if (desc->top_k >= 0 && cand.size() > size_t(desc->top_k)) cand.resize(desc->top_k);
        for (const Scored& s : cand) {
          bool keep = true;
          for (int32_t k : perClass[c])
            if (overlap(boxes[s.prior], boxes[k]) > desc->nms_threshold) {
              keep = false;
              break;
            }
          if (keep) perClass[c].push_back(s.prior);
        }
        imageTotal += perClass[c].size();
      }
      kept.clear();
      if (desc->keep_top_k >= 0 && imageTotal > uint64_t(desc->keep_top_k)) {
        struct Triple {
          float score;
          int32_t cls, prior;
        };
        std::vector<Triple> all;
        all.reserve(imageTotal);
        for (uint32_t c = 0; c < C; ++c)
          for (int32_t p : perClass[c]) all.push_back({sc[size_t(p) * C + c], int32_t(c), p});
        std::sort(all.begin(), all.end(),
                  [](const Triple& a, const Triple& b) { return a.score > b.score; });
        all.resize(desc->keep_top_k);
        std::stable_sort(all.begin(), all.end(),
                         [](const Triple& a, const Triple& b) { return a.cls < b.cls; });
        for (const Triple& t : all) kept.push_back({t.cls, t.prior});
      } else {
        for (uint32_t c = 0; c < C; ++c)
          for (int32_t p : perClass[c]) kept.push_back({int32_t(c), p});
      }
      total += kept.size();
      for (const Kept& k : kept) {
        if (written >= R) break;
        float* row = out + size_t(written) * 7;
        const Box& b = boxes[k.prior];
        row[0] = static_cast<float>(n);
        row[1] = static_cast<float>(k.cls);
        row[2] = sc[size_t(k.prior) * C + k.cls];
        row[3] = clamp01(b.xmin);
        row[4] = clamp01(b.ymin);
        row[5] = clamp01(b.xmax);
        row[6] = clamp01(b.ymax);
        ++written;
      }
    }
  } catch (const std::bad_alloc&) {
    return KL_STATUS_ALLOC_FAILED;
  }
  output_desc->dims[2] = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
