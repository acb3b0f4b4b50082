// Eye-state glue of the eye-state family: the analyser's create, settings, reset and the two
// analyses of one aligned face, and the face rectangle turned into the upright frame. Nothing
// here is exported; no exception leaves these functions.
#ifndef OV_INTERFACE_CV_FACE_OCULAR_GLUE_H
#define OV_INTERFACE_CV_FACE_OCULAR_GLUE_H

#include <ovfaceunlock.h>

#include "ovsdk/EyeStateAnalyzer.h"

namespace protector {
class ModelPack;
}

// -1 for a null argument; -8 when the pack cannot serve the analyser (or the code of the
// exception its settings raise).
int cv_common_alignment_eyestate_create(protector::ModelPack* pack, ovsdk::EyeStateAnalyzer** out);
void cv_common_alignment_eyestate_destroy(ovsdk::EyeStateAnalyzer* analyser);
// Type 1 open threshold, 2 valid threshold (thousandths, 0..10000), 3 history length (0..5);
// the applied value goes through applied when it is not null.
int cv_common_alignment_eyestate_set_config(ovsdk::EyeStateAnalyzer* analyser, int type, int value,
                                            int* applied);
void cv_common_alignment_eyestate_reset(ovsdk::EyeStateAnalyzer* analyser);
// Open and valid scores of both eyes from the aligned record's crop frame; -4 when the
// analysis measured nothing (outputs untouched).
int cv_common_alignment_eyestate_align_quad(ovsdk::EyeStateAnalyzer* analyser,
                                            const cv_image_t* image,
                                            const cv_landmarks_ext_t* landmarks, float* left_open,
                                            float* left_valid, float* right_open,
                                            float* right_valid);
// The same, then the multi-frame verdicts (1 open, 0 not).
int cv_common_alignment_eyestate_align_quad_unlock(ovsdk::EyeStateAnalyzer* analyser,
                                                   const cv_image_t* image,
                                                   const cv_landmarks_ext_t* landmarks,
                                                   float* left_open, float* left_valid,
                                                   float* right_open, float* right_valid,
                                                   int* left_result, int* right_result);

// The caller's face rectangle in the frame turned upright (orientation 2, 4 or 8; others keep
// it), W and H being the caller's frame size. Wraps nothing: values outside the int32 range
// saturate.
cv_rect_t ocularUprightRect(cv_rect_t rect, int orientation, int W, int H);

#endif
