// The predictor versions an anti-spoofing handle tries, newest first.
#ifndef OV_LIVE_GENERAL_FACE_PREDICTOR_CANDIDATES_H
#define OV_LIVE_GENERAL_FACE_PREDICTOR_CANDIDATES_H

#include <vector>

#include "live/general_face_predictor.h"

namespace live {

std::vector<GeneralFacePredictorFactory> GeneralFacePredictorCandidates();

}  // namespace live

#endif
