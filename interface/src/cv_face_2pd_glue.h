// Dual-pixel handle glue: a holder of the dual-pixel adapter made from a model pack, its
// release, and one scoring call. Nothing here is exported; no exception leaves these functions.
#ifndef OV_INTERFACE_CV_FACE_2PD_GLUE_H
#define OV_INTERFACE_CV_FACE_2PD_GLUE_H

#include <ovfaceunlock.h>

#include "live/general_face_predictor.h"

namespace protector {
class ModelPack;
}

// -1 for a null argument; otherwise the adapter's Init code (out written only on 0). The
// holder owns everything it loaded: the pack may be unloaded afterwards.
int cv_common_2pd_create(protector::ModelPack* pack, live::PredictorHolder** out);
// Frees a holder of either family; null is ignored.
void cv_common_predictor_holder_release(live::PredictorHolder* holder);
// -2 for a null holder (or one without a dual-pixel adapter), -1 for a null score; otherwise
// the predictor's code, the combined score written only on 0.
int cv_common_2pd_detect(live::PredictorHolder* holder, const cv_image_t* color,
                         const cv_image_t* left, const cv_image_t* right, const cv_image_t* depth,
                         const cv_landmarks_t* color_landmarks,
                         const cv_landmarks_t* left_landmarks, const void* reserved, float* score);

#endif
