/*
 * Chooses between two predictors in Init and passes later calls to the chosen one. The face data
 * layer predictor is tried first, and the default one takes over if its Init fails. Before Init,
 * predictions return CV_ERR_INVALID_ARG.
 */
#include "live/frame_predictor_antispoofing_adapter.h"

#include <ovfaceunlock.h>

#include "live/frame_predictor_antispoofing_default.h"
#include "live/frame_predictor_antispoofing_face_data_layer.h"

namespace live {

int FramePredictorAntispoofingAdapter::Init(protector::ModelPack* pack) {
  predictor.reset();
  predictor = std::make_shared<FramePredictorAntispoofingFaceDataLayer>();
  if (predictor->Init(pack) == 0) return 0;
  // The rejected predictor goes, with whatever it loaded, as the default one replaces it.
  predictor.reset();
  predictor = std::make_shared<FramePredictorAntispoofingDefault>();
  // If this fails too, predictor stays set, so later calls still reach the default one.
  return predictor->Init(pack);
}

int FramePredictorAntispoofingAdapter::PredictFlat(const Frame* frame, std::vector<float>* scores) {
  return predictor ? predictor->PredictFlat(frame, scores) : CV_ERR_INVALID_ARG;
}

int FramePredictorAntispoofingAdapter::Predict(const Frame* frame,
                                               std::vector<std::vector<float>>* results) {
  return predictor ? predictor->Predict(frame, results) : CV_ERR_INVALID_ARG;
}

}  // namespace live
