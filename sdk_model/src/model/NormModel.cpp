#include "model/NormModel.h"

#include <algorithm>
#include <cstdio>

#include "ov_model.pb.h"

namespace protector {

bool NormModel::init() {
  knots.clear();
  values.clear();
  if (!model_file->has_score_normalization_param()) return false;
  const ov_model::ScoreNormalizationParameter& p = model_file->score_normalization_param();
  knots.assign(p.knots().begin(), p.knots().end());
  values.assign(p.values().begin(), p.values().end());
  if (knots.size() != values.size()) {
    // Mapping uses the pairs both tables hold; the rest of the longer table is never read.
    std::fprintf(stderr, "score normaliser %s: %zu knots but %zu values, using %zu pairs\n",
                 model_file->name().c_str(), knots.size(), values.size(),
                 std::min(knots.size(), values.size()));
  }
  return true;
}

void NormModel::Map(float& score) const {
  const size_t n = std::min(knots.size(), values.size());
  if (n == 0) return;
  const float* k = knots.data();
  const float* v = values.data();
  if (score < k[0]) {
    score = v[0];
    return;
  }
  if (score > k[n - 1]) {
    score = v[n - 1];
    return;
  }
  for (size_t i = 1; i < n; ++i) {
    if (score < k[i]) {
      float t = (score - k[i - 1]) * (v[i] - v[i - 1]);
      t = t / (k[i] - k[i - 1]);
      score = v[i - 1] + t;
      return;
    }
  }
  if (score == k[n - 1]) score = v[n - 1];  // also a single knot; a NaN stays as it is
}

}  // namespace protector
