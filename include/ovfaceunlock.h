/*
 * libovfaceunlock: face detection, landmarks, pose, eye state, quality, liveness and
 * verification for the face-unlock service. C interface; usable from C99 and C++.
 */
#ifndef OVFACEUNLOCK_H
#define OVFACEUNLOCK_H

#include <stdint.h>

#if defined(OV_BUILDING_LIBRARY)
#define CV_SDK_API __attribute__((visibility("default")))
#else
#define CV_SDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. Functions that return a value on success (a version, a feature length) use
 * negative codes for failures. */
typedef int cv_result;
#define CV_OK 0
#define CV_ERR_INVALID_ARG (-1)
#define CV_ERR_NULL_HANDLE (-2)
#define CV_ERR_OUT_OF_MEMORY (-3)
#define CV_ERR_FAILED (-4)
#define CV_ERR_PIXEL_FORMAT (-6)
#define CV_ERR_FILE_OPEN (-7) /* a model-pack file that cannot be opened */
#define CV_ERR_UNSUPPORTED (-8)
#define CV_ERR_ZIP (-25)        /* a zip-wrapped model pack that cannot be read */
#define CV_ERR_NO_SUBPACK (-26) /* a nested-pack entry that does not exist */
#define CV_ERR_CONFIG (-1000)

/* Codes of ovmobile_faceunlock_quality_detect: the face failed a quality filter. */
#define CV_QUALITY_ERR_ANGLE (-1010)
#define CV_QUALITY_ERR_DARK (-1011)
#define CV_QUALITY_ERR_BRIGHT (-1012)
#define CV_QUALITY_ERR_LOCATION (-1013)
#define CV_QUALITY_ERR_SIZE (-1014)
#define CV_QUALITY_ERR_MOUTH (-1015)
#define CV_QUALITY_ERR_OCCLUSION (-1016)
#define CV_QUALITY_ERR_BLUR (-1017)

/* In C++ the enumerations take int as their fixed underlying type, so any value a C caller
 * passes is a valid value of the type (the library refuses the unknown ones itself). */
#ifdef __cplusplus
#define CV_ENUM_BASE : int
#else
#define CV_ENUM_BASE
#endif

typedef enum cv_pixel_format CV_ENUM_BASE {
  CV_PIX_FMT_GRAY8 = 0,
  CV_PIX_FMT_YUV420P = 1,
  CV_PIX_FMT_NV12 = 2,
  CV_PIX_FMT_NV21 = 3,
  CV_PIX_FMT_BGRA8888 = 4,
  CV_PIX_FMT_BGR888 = 5,
  CV_PIX_FMT_RGBA8888 = 6,
  CV_PIX_FMT_RGB888 = 7,
  CV_PIX_FMT_GRAY16 = 8,
  CV_PIX_FMT_RGB565 = 9,
  CV_PIX_FMT_ABGR8888 = 10
} cv_pixel_format;

/* How a frame must be turned to stand upright (degrees as the rotation counts them). */
typedef enum cv_face_orientation CV_ENUM_BASE {
  CV_FACE_UP = 1,
  CV_FACE_LEFT = 2, /* turn by 90 */
  CV_FACE_DOWN = 4, /* turn by 180 */
  CV_FACE_RIGHT = 8 /* turn by 270 */
} cv_face_orientation;

/* Size option of a detector handle: the frame's longer side before detection. */
typedef enum cv_detect_size_config CV_ENUM_BASE {
  CV_DETECT_SIZE_320 = 2,
  CV_DETECT_SIZE_640 = 4,
  CV_DETECT_SIZE_1280 = 8,
  CV_DETECT_SIZE_432 = 16
} cv_detect_size_config;

/* One image. For the YUV 4:2:0 formats the planes follow each other in one buffer and the
 * stride is that of the luma plane. */
typedef struct cv_image_t {
  unsigned char* data;
  cv_pixel_format pixel_format;
  int width;
  int height;
  int stride;
  int reserved[2];
} cv_image_t;

/* right and bottom are exclusive. */
typedef struct cv_rect_t {
  int left;
  int top;
  int right;
  int bottom;
} cv_rect_t;

typedef struct cv_pointf_t {
  float x;
  float y;
} cv_pointf_t;

typedef struct cv_point3f_t {
  float x;
  float y;
  float z;
} cv_point3f_t;

/* Extension of a landmark record: the image-to-crop transform (row major 3x3) and the points
 * in the aligner's normalised crop frame. */
typedef struct cv_landmarks_ext_t {
  float transform[9];
  cv_point3f_t* points_array;
  int points_count;
} cv_landmarks_ext_t;

typedef struct cv_landmarks_t {
  cv_point3f_t* points_array; /* points_count points in image pixels */
  unsigned char* occlusion;   /* 1 visible, 0 occluded; may be null */
  int points_count;
  int reserved0;
  float score;
  int reserved1;
  cv_landmarks_ext_t* ext;
  int* point_values; /* may be null */
  int reserved2;
  int reserved3;
} cv_landmarks_t;

/* Face record of cv_face_detect. Angles in degrees, eye distance in pixels. */
typedef struct cv_detected_face_t {
  cv_rect_t rect;
  float score;
  float yaw;
  float pitch;
  float roll;
  float eye_dist;
  int id;
  cv_landmarks_t landmarks;
} cv_detected_face_t;

/* Multi-frame eye verdicts: 1 open, 0 not open. */
typedef struct cv_eye_status_t {
  int left_eye_result;
  int right_eye_result;
} cv_eye_status_t;

/* One quality filter: type is a single bit from 1 to 128. */
typedef struct QualityFilterConfig {
  int type;
  float min;
  float max;
} QualityFilterConfig;

/* Header of a feature record; len is the whole record's byte count (12 + 4 x values) and the
 * float values follow the header. Little-endian words; also the storage format. */
typedef struct cv_feature_header_t {
  uint32_t version;
  uint32_t reserved;
  uint32_t len;
} cv_feature_header_t;

/* Opaque handles. */
typedef struct DetectorHandle DetectorHandle;
typedef struct OcularHandle OcularHandle;
typedef struct HacknessHandle HacknessHandle;
typedef struct VerifyHandle VerifyHandle;

/* Logging switch. */
CV_SDK_API void cv_face_open_log(void);
CV_SDK_API void cv_face_close_log(void);

/* Images. */
CV_SDK_API cv_result cv_face_color_convert(const cv_image_t* src, cv_image_t* dst);
CV_SDK_API cv_result cv_face_image_crop(const cv_image_t* src, const cv_rect_t* rect,
                                        cv_image_t* dst);

/* Detection. */
CV_SDK_API cv_result cv_face_create_detector(DetectorHandle** handle, const char* detect_model_path,
                                             const char* align_model_path, int size_config);
CV_SDK_API void cv_face_destroy_detector(DetectorHandle* handle);
CV_SDK_API cv_result cv_face_detect(DetectorHandle* handle, const unsigned char* image,
                                    cv_pixel_format pixel_format, int width, int height, int stride,
                                    int orientation, cv_detected_face_t** p_faces_array,
                                    int* p_faces_count);
CV_SDK_API cv_result cv_face_detect_get_threshold(DetectorHandle* handle, float* threshold);
CV_SDK_API cv_result cv_face_detect_set_threshold(DetectorHandle* handle, float threshold);
CV_SDK_API void cv_face_release_detector_result(cv_detected_face_t* faces_array, int count);

/* Eye state. */
CV_SDK_API cv_result cv_face_ocular_create(OcularHandle** handle, const char* eye_model_path,
                                           const char* align_model_path);
CV_SDK_API void cv_face_ocular_destroy(OcularHandle* handle);
CV_SDK_API cv_result cv_face_ocular_set_config(OcularHandle* handle, int type, int value,
                                               int* applied_value);
CV_SDK_API void cv_face_ocular_detect_reset(OcularHandle* handle);
CV_SDK_API cv_result cv_face_ocular_detect_with_rect(OcularHandle* handle,
                                                     const unsigned char* image,
                                                     cv_pixel_format pixel_format, int width,
                                                     int height, int stride, cv_rect_t rect,
                                                     float* result, int orientation);
CV_SDK_API cv_result cv_face_ocular_detect_with_rect_multiframe(
    OcularHandle* handle, const unsigned char* image, cv_pixel_format pixel_format, int width,
    int height, int stride, cv_rect_t rect, cv_eye_status_t* eye_status, int orientation);

/* Anti-spoofing. */
CV_SDK_API cv_result cv_face_hackness_create(HacknessHandle** handle, const char* model_path);
CV_SDK_API void cv_face_hackness_destroy(HacknessHandle* handle);
CV_SDK_API cv_result cv_face_hackness_reset(HacknessHandle* handle);
CV_SDK_API cv_result cv_face_hackness_detect(HacknessHandle* handle, const unsigned char* image,
                                             cv_pixel_format pixel_format, int width, int height,
                                             int stride, const cv_detected_face_t* face,
                                             float* score, int orientation);
CV_SDK_API cv_result cv_face_hackness_detect_with_landmarks(
    HacknessHandle* handle, const unsigned char* image, cv_pixel_format pixel_format, int width,
    int height, int stride, cv_landmarks_t landmarks, float* score, int orientation);

/* Dual-pixel split: even_image gets the first sample of every pair, odd_image the second. */
CV_SDK_API int cv_face_2pd_image_separate(const uint16_t* dual_pd_image, int width, int height,
                                          cv_image_t* odd_image, cv_image_t* even_image);

/* Face quality. */
CV_SDK_API cv_result ovmobile_faceunlock_quality_detect(
    const QualityFilterConfig* configs, int config_count, const unsigned char* image,
    cv_pixel_format pixel_format, int width, int height, int stride, const cv_detected_face_t* face,
    float* scores, int* result);

/* Verification. */
CV_SDK_API cv_result cv_verify_create_handle(VerifyHandle** handle, const char* model_path);
CV_SDK_API cv_result cv_verify_duplicate_handle(VerifyHandle* src, VerifyHandle** handle);
CV_SDK_API void cv_verify_destroy_handle(VerifyHandle* handle);
CV_SDK_API int cv_verify_get_version(VerifyHandle* handle);
CV_SDK_API int cv_verify_get_feature_length(VerifyHandle* handle);
CV_SDK_API cv_result cv_verify_get_feature(VerifyHandle* handle, const unsigned char* image,
                                           cv_pixel_format pixel_format, int width, int height,
                                           int stride, const cv_detected_face_t* face,
                                           cv_feature_header_t** p_feature,
                                           unsigned int* feature_blob_size);
CV_SDK_API cv_result cv_verify_get_feature_with_landmarks(
    VerifyHandle* handle, const unsigned char* image, cv_pixel_format pixel_format, int width,
    int height, int stride, cv_landmarks_t landmarks, cv_feature_header_t** p_feature,
    unsigned int* feature_blob_size);
CV_SDK_API cv_result cv_verify_compare_feature(VerifyHandle* handle,
                                               const cv_feature_header_t* _feature1,
                                               const cv_feature_header_t* _feature2, float* score);
CV_SDK_API cv_result cv_verify_normalize_score(VerifyHandle* handle, float score,
                                               float* normalized_score);
/* Writes ((len + 2) / 3) x 4 characters and a NUL into buffer. */
CV_SDK_API cv_result cv_verify_serialize_feature(const cv_feature_header_t* feature, char* buffer);
CV_SDK_API cv_feature_header_t* cv_verify_deserialize_feature(const char* text);
CV_SDK_API void cv_verify_release_feature(cv_feature_header_t* feature);

#ifdef __cplusplus
}
#endif

#endif /* OVFACEUNLOCK_H */
