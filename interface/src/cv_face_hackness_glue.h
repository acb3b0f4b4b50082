// Glue of the anti-spoofing family: the predictor holder behind a handle, built from a model
// pack, reset, run on one frame and face, and destroyed. Nothing here is exported; no exception
// leaves these functions.
#ifndef OV_INTERFACE_CV_FACE_HACKNESS_GLUE_H
#define OV_INTERFACE_CV_FACE_HACKNESS_GLUE_H

#include <ovfaceunlock.h>

#include "live/general_face_predictor.h"

namespace protector {
class ModelPack;
}

// The heap record behind an anti-spoofing handle. The pack is held only while the handle is
// being built; a handle given to the caller holds its predictor alone.
struct HacknessHandle {
  live::PredictorHolder* holder;
  protector::ModelPack* model;
};

// -1 for a null argument, -8 when no predictor version can run from the pack (whatever its
// Init returned), -3 when memory runs out; 0 with the new holder in *holder.
int cv_common_hackness_create(protector::ModelPack* pack, live::PredictorHolder** holder);
void cv_common_hackness_destroy(live::PredictorHolder* holder);
int cv_common_hackness_reset(live::PredictorHolder* holder);
// Sets the image on the predictor, then scores the face: -2 null holder, -1 null image (or,
// after the image was set, null landmarks or score); else the predictor's code, the first score
// written on success only.
int cv_common_hackness_detect(live::PredictorHolder* holder, const cv_image_t* image,
                              const cv_landmarks_t* landmarks, float* score);
// Scores the face on the image set last.
int cv_common_hackness_predict(live::PredictorHolder* holder, const cv_landmarks_t* landmarks,
                               float* score);
int cv_common_hackness_release_nets(live::PredictorHolder* holder);

// A point of a width x height frame in the coordinates of that frame turned upright for the
// orientation (2: by 90, 4: by 180, 8: by 270 degrees; any other value leaves it); z stays.
void hacknessTurnPoint(int orientation, int width, int height, cv_point3f_t* point);

#endif
