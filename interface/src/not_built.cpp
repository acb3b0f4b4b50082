// Exported functions whose algorithms are not in the library yet: each refuses with
// CV_ERR_UNSUPPORTED and touches none of its arguments.
#include <ovfaceunlock.h>

extern "C" {

cv_result cv_face_create_detector(DetectorHandle**, const char*, const char*, int) {
  return CV_ERR_UNSUPPORTED;
}
void cv_face_destroy_detector(DetectorHandle*) {}
cv_result cv_face_detect(DetectorHandle*, const unsigned char*, cv_pixel_format, int, int, int, int,
                         cv_detected_face_t**, int*) {
  return CV_ERR_UNSUPPORTED;
}
cv_result cv_face_detect_get_threshold(DetectorHandle*, float*) { return CV_ERR_UNSUPPORTED; }
cv_result cv_face_detect_set_threshold(DetectorHandle*, float) { return CV_ERR_UNSUPPORTED; }
void cv_face_release_detector_result(cv_detected_face_t*, int) {}

cv_result cv_face_ocular_create(OcularHandle**, const char*, const char*) {
  return CV_ERR_UNSUPPORTED;
}
void cv_face_ocular_destroy(OcularHandle*) {}
cv_result cv_face_ocular_set_config(OcularHandle*, int, int, int*) { return CV_ERR_UNSUPPORTED; }
void cv_face_ocular_detect_reset(OcularHandle*) {}
cv_result cv_face_ocular_detect_with_rect(OcularHandle*, const unsigned char*, cv_pixel_format, int,
                                          int, int, cv_rect_t, float*, int) {
  return CV_ERR_UNSUPPORTED;
}
cv_result cv_face_ocular_detect_with_rect_multiframe(OcularHandle*, const unsigned char*,
                                                     cv_pixel_format, int, int, int, cv_rect_t,
                                                     cv_eye_status_t*, int) {
  return CV_ERR_UNSUPPORTED;
}

cv_result cv_face_hackness_create(HacknessHandle**, const char*) { return CV_ERR_UNSUPPORTED; }
void cv_face_hackness_destroy(HacknessHandle*) {}
cv_result cv_face_hackness_reset(HacknessHandle*) { return CV_ERR_UNSUPPORTED; }
cv_result cv_face_hackness_detect(HacknessHandle*, const unsigned char*, cv_pixel_format, int, int,
                                  int, const cv_detected_face_t*, float*, int) {
  return CV_ERR_UNSUPPORTED;
}
cv_result cv_face_hackness_detect_with_landmarks(HacknessHandle*, const unsigned char*,
                                                 cv_pixel_format, int, int, int, cv_landmarks_t,
                                                 float*, int) {
  return CV_ERR_UNSUPPORTED;
}

}  // extern "C"
