// Record layouts of the C interface. The 32-bit ARM sizes are the ABI the service is built
// against; 64-bit hosts keep the same field order with natural pointer sizes.
#include <ovfaceunlock.h>

#include <cstddef>

namespace {
constexpr bool kIlp32 = sizeof(void*) == 4;
}

static_assert(sizeof(cv_pixel_format) == 4, "cv_pixel_format is a 32-bit enumeration");
static_assert(sizeof(cv_image_t) == (kIlp32 ? 28 : 32), "cv_image_t size");
static_assert(offsetof(cv_image_t, stride) == (kIlp32 ? 16 : 20), "cv_image_t.stride");
static_assert(sizeof(cv_rect_t) == 16 && sizeof(cv_pointf_t) == 8 && sizeof(cv_point3f_t) == 12,
              "small records");
static_assert(sizeof(cv_landmarks_ext_t) == (kIlp32 ? 44 : 56), "cv_landmarks_ext_t size");
static_assert(sizeof(cv_landmarks_t) == (kIlp32 ? 40 : 56), "cv_landmarks_t size");
static_assert(offsetof(cv_landmarks_t, score) == (kIlp32 ? 16 : 24), "cv_landmarks_t.score");
static_assert(offsetof(cv_landmarks_t, ext) == (kIlp32 ? 24 : 32), "cv_landmarks_t.ext");
static_assert(sizeof(cv_detected_face_t) == (kIlp32 ? 80 : 96), "cv_detected_face_t size");
static_assert(offsetof(cv_detected_face_t, id) == 36, "cv_detected_face_t.id");
static_assert(offsetof(cv_detected_face_t, landmarks) == 40, "cv_detected_face_t.landmarks");
static_assert(sizeof(cv_feature_header_t) == 12, "cv_feature_header_t size");
static_assert(sizeof(QualityFilterConfig) == 12, "QualityFilterConfig size");
static_assert(sizeof(cv_eye_status_t) == 8, "cv_eye_status_t size");
