// Detection and pose glue of the detector family: detector and pose estimator create, run and
// destroy, the face
// square and eye distance from landmarks, the detection pack's model flags, the aligner option
// setter and the landmark smoother. Nothing here is exported; no exception leaves these
// functions.
#ifndef OV_INTERFACE_CV_FACE_DETECT_GLUE_H
#define OV_INTERFACE_CV_FACE_DETECT_GLUE_H

#include <ovfaceunlock.h>

#include <vector>

#include "ovsdk/Common/AlignerBase.h"
#include "ovsdk/detection/DetectionVashmire.h"
#include "ovsdk/pose/PoseBase.h"

namespace protector {
class ModelPack;
}

// The heap record behind a detector handle. The packs are held only while the handle is being
// built; a handle given to the caller holds its three objects alone. size_config is the low 8
// bits of the size option given at creation.
struct DetectorHandle {
  ovsdk::DetectorBase* detector;
  ovsdk::AlignerBase* aligner;
  posesdk::PoseBase* pose;
  float threshold;
  int size_config;
  protector::ModelPack* detect_model;
  protector::ModelPack* align_model;
  protector::ModelPack* pose_model;
};

// -1 for a null argument; -8 when the detector cannot be built from the pack (the out value is
// null then).
int cv_common_detection_vashmire_create(protector::ModelPack* pack, ovsdk::DetectorBase** out);
// The loader's code when the pack cannot be loaded; the pack is unloaded again in every case.
int cv_common_detection_vashmire_create_from_path(const char* path, ovsdk::DetectorBase** out);
// At most 256 faces per run. A run that finds nothing gives a null array and a count of 0.
int cv_common_detection_vashmire_detect(ovsdk::DetectorBase* detector, const cv_image_t* image,
                                        DetectedFaceBox** boxes, int* count);
void cv_common_detection_release_result(DetectedFaceBox* boxes, int count);
int get_detector_threshold(ovsdk::DetectorBase* detector, float* out);
void cv_common_detection_vashmire_destroy(ovsdk::DetectorBase* detector);

// Pose estimators from 106 (Pose_106) or 21 points (Pose_21): -1 for a null argument, -8 when
// the estimator cannot be built from the pack (the out value is not written then).
int cv_common_calcpose_create(protector::ModelPack* pack, posesdk::PoseBase** out);
int cv_common_calcpose_create_from_path(const char* path, posesdk::PoseBase** out);
int cv_common_calcpose_21_create(protector::ModelPack* pack, posesdk::PoseBase** out);
int cv_common_calcpose_21_create_from_path(const char* path, posesdk::PoseBase** out);
// Yaw, pitch and the in-plane angle in degrees into angles[0..2]; the estimator's -1 for a
// point count it was not built for or points that fix no pose.
int cv_common_calcpose_get_pose(posesdk::PoseBase* pose, const cv_pointf_t* points, int count,
                                float* angles);
void cv_common_calcpose_destroy(posesdk::PoseBase* pose);

// 21 or 106 points: the distance between the two eye points.
int cv_common_utils_eye_distance(const cv_pointf_t* points, int count, float* out);
// 106, 21 or 5 points: the face square fitted to the eyes and the mouth centre.
int cv_common_utils_points_to_rect(const cv_pointf_t* points, int count, cv_rect_t* out);

// Bit 1: a detection pack of a known family; bit 2: its "parameters" has "det"; bit 4: its
// "rpn" settings ask for orientation output.
int cv_common_detection_get_model_flags(protector::ModelPack* pack, int* flags);

// Type 1: the top-layer flag (0 or 1, anything else 0); type 2: the realignment threshold in
// thousandths (above 1000: the default 0.02, reported as 20).
int cv_common_alignment_occlusion_set_config(ovsdk::AlignerBase* aligner, int type, unsigned value,
                                             int* applied);

// The smoother's state: the last two smoothed outputs and raw inputs, oldest first.
struct LandmarkHistory {
  std::vector<std::vector<cv_pointf_t>> outputs;
  std::vector<std::vector<cv_pointf_t>> inputs;
};
// Steadies points from frame to frame: the first two frames pass unchanged; later ones are
// averaged with the position predicted from the last two outputs, unless a point moved too far.
void smooth_landmarks(LandmarkHistory& history, std::vector<cv_pointf_t>& points);

#endif
