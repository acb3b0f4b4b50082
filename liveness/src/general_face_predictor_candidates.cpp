#include "live/general_face_predictor_candidates.h"

#include "live/general_face_predictor_default.h"
#include "live/general_face_predictor_v7.h"
#include "live/general_face_predictor_v8.h"
#include "live/general_face_predictor_v9.h"

namespace live {

template <typename T>
static GeneralFacePredictorFactory factoryOf() {
  return [] { return std::static_pointer_cast<GeneralFacePredictorBase>(std::make_shared<T>()); };
}

std::vector<GeneralFacePredictorFactory> GeneralFacePredictorCandidates() {
  return {
      factoryOf<GeneralFacePredictorV9>(),
      factoryOf<GeneralFacePredictorV8>(),
      factoryOf<GeneralFacePredictorV7>(),
      // Last: packs without a known "config.json"; its Init result decides the create call.
      factoryOf<GeneralFacePredictorDefault>(),
  };
}

}  // namespace live
