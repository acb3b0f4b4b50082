#include "live/frame_predictor.h"

#include <cstddef>

namespace live {

int FramePredictorBase::PredictFlat(const Frame* frame, std::vector<float>* scores) {
  if (scores == nullptr) return -1;
  std::vector<std::vector<float>> results;
  const int rc = Predict(frame, &results);
  if (rc != 0) return rc;
  scores->resize(results.size());
  // A result vector without values gives 0 (the predictors of this family never return one).
  for (std::size_t i = 0; i < results.size(); ++i)
    (*scores)[i] = results[i].empty() ? 0.0f : results[i][0];
  return 0;
}

}  // namespace live
