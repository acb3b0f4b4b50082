// Exported functions whose algorithms are not in the library yet: each refuses with
// CV_ERR_UNSUPPORTED and touches none of its arguments.
#include <ovfaceunlock.h>

extern "C" {

cv_result cv_verify_create_handle(VerifyHandle**, const char*) { return CV_ERR_UNSUPPORTED; }
cv_result cv_verify_duplicate_handle(VerifyHandle*, VerifyHandle**) { return CV_ERR_UNSUPPORTED; }
void cv_verify_destroy_handle(VerifyHandle*) {}
int cv_verify_get_version(VerifyHandle*) { return CV_ERR_UNSUPPORTED; }
int cv_verify_get_feature_length(VerifyHandle*) { return CV_ERR_UNSUPPORTED; }
cv_result cv_verify_get_feature(VerifyHandle*, const unsigned char*, cv_pixel_format, int, int, int,
                                const cv_detected_face_t*, cv_feature_header_t**, unsigned int*) {
  return CV_ERR_UNSUPPORTED;
}
cv_result cv_verify_get_feature_with_landmarks(VerifyHandle*, const unsigned char*, cv_pixel_format,
                                               int, int, int, cv_landmarks_t, cv_feature_header_t**,
                                               unsigned int*) {
  return CV_ERR_UNSUPPORTED;
}
cv_result cv_verify_compare_feature(VerifyHandle*, const cv_feature_header_t*,
                                    const cv_feature_header_t*, float*) {
  return CV_ERR_UNSUPPORTED;
}
cv_result cv_verify_normalize_score(VerifyHandle*, float, float*) { return CV_ERR_UNSUPPORTED; }
cv_result cv_verify_serialize_feature(const cv_feature_header_t*, char*) {
  return CV_ERR_UNSUPPORTED;
}
cv_feature_header_t* cv_verify_deserialize_feature(const char*) { return nullptr; }
void cv_verify_release_feature(cv_feature_header_t*) {}

}  // extern "C"
