// Alignment glue of the detection and eye-state families: aligner create and destroy, align by
// rectangles or from earlier landmarks into heap arrays of cv_landmarks_t, and their release.
// Nothing here is exported; no exception leaves these functions.
#ifndef OV_INTERFACE_CV_FACE_ALIGNMENT_GLUE_H
#define OV_INTERFACE_CV_FACE_ALIGNMENT_GLUE_H

#include <ovfaceunlock.h>

#include <vector>

#include "ovsdk/Common/AlignerBase.h"

namespace protector {
class ModelPack;
}

// -1 for a null argument; the aligner constructor's code when the pack cannot serve it.
int cv_common_alignment_deep_create(protector::ModelPack* pack, ovsdk::AlignerBase** aligner);
int cv_common_alignment_deep_create_from_path(const char* path, ovsdk::AlignerBase** aligner);
void cv_common_alignment_deep_destroy(ovsdk::AlignerBase* aligner);

int cv_common_alignment_occlusion_align_by_rect(ovsdk::AlignerBase* aligner,
                                                const cv_image_t* image, const cv_rect_t* rects,
                                                int count, cv_landmarks_t** out);
int cv_common_alignment_occlusion_align(ovsdk::AlignerBase* aligner, const cv_image_t* image,
                                        const cv_rect_t* rects, int count, int mode,
                                        cv_landmarks_t** out);
int cv_common_alignment_deep_align_by_pose(ovsdk::AlignerBase* aligner, const cv_image_t* image,
                                           const cv_landmarks_t* earlier, int count,
                                           cv_landmarks_t** out);
void cv_common_alignment_occlusion_release_result(cv_landmarks_t* landmarks, int count);
// Frees what one record points to (not the record itself) and nulls those pointers.
void cv_common_alignment_release_members(cv_landmarks_t& landmarks);

int cv_common_alignment_deep_get_point_count(ovsdk::AlignerBase* aligner, int* count, int);
int cv_common_alignment_deep_get_mean_pose(ovsdk::AlignerBase* aligner, cv_landmarks_t** out, int);

// A new array of one record per result (null for none). Throws std::bad_alloc, with nothing
// left allocated, when the heap runs out.
cv_landmarks_t* cv_common_alignment_make_result(const std::vector<ovsdk::AlignmentResult>& results);

#endif
