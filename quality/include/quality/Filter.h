// Face quality filters. Each filter judges one detected face on the caller's image against
// its thresholds: 0 with pass 1 when the face passes, otherwise its failure code with pass 0.
// Every trace line goes through the SDK trace switch (ov/trace.h).
#ifndef OV_QUALITY_FILTER_H
#define OV_QUALITY_FILTER_H

#include <ovfaceunlock.h>

#include <list>
#include <vector>

namespace ov_mobile {

// Filter types of QualityFilterConfig::type (one bit each).
enum QualityFilterType : int {
  kQualityYaw = 1,
  kQualityPitch = 2,
  kQualityLocation = 4,
  kQualitySize = 8,
  kQualityOcclusion = 16,
  kQualityBrightness = 32,
  kQualitySharpness = 64,
  kQualityMouth = 128,
};

class Filter {
 public:
  virtual ~Filter() = default;
  // image, face and pass must be non-null (-1 otherwise, nothing written). score may be null;
  // when given, the measured value is written there, also when the face fails (0 when the
  // measure could not run).
  virtual int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
                     unsigned char* pass) = 0;
};

class AngleYawFilter : public Filter {
 public:
  AngleYawFilter(float min, float max);
  ~AngleYawFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float min_, max_;
};

class AnglePitchFilter : public Filter {
 public:
  AnglePitchFilter(float min, float max);
  ~AnglePitchFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float min_, max_;
};

class LocationFilter : public Filter {
 public:
  explicit LocationFilter(float max);
  ~LocationFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float max_;
};

class SizeFilter : public Filter {
 public:
  SizeFilter(float min, float max);
  ~SizeFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float min_, max_;
};

class MouthFilter : public Filter {
 public:
  explicit MouthFilter(float max);
  ~MouthFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float max_;
};

// Judges the occlusion flags of the 106 landmarks; the image is not looked at (may be null).
class OcclusionFilter : public Filter {
 public:
  explicit OcclusionFilter(float max);
  ~OcclusionFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  std::vector<std::vector<int>> groups_;
  float weights_[5];
  float max_;
};

class BrightnessFilter : public Filter {
 public:
  BrightnessFilter(float min, float max);
  ~BrightnessFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float min_, max_;
};

class SharpnessFilter : public Filter {
 public:
  explicit SharpnessFilter(float min);
  ~SharpnessFilter() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* score,
             unsigned char* pass) override;

 private:
  float min_;
};

class FilterFactory {
 public:
  // -1 for a null argument; -1000 (out untouched) for a type that names no filter; else a new
  // filter, owned by the caller, in *out and 0.
  static int createFilter(const QualityFilterConfig* config, Filter** out);
};

// Runs its filters in configuration order and stops at the first that fails: a non-zero
// code is returned, a zero code with pass 0 ends the run with 0. scores, when given, must
// hold one float per configuration; the filters after the one that stopped write nothing.
class ImageFilterGroup : public Filter {
 public:
  // Throws the text "unsupported quality type" (a const char*) when a configuration names no
  // filter, after releasing the filters made so far. Null configs or a count below 1 give an
  // empty group, whose filter() returns 0 and leaves pass alone.
  ImageFilterGroup(const QualityFilterConfig* configs, int count);
  // The same without an exception, for callers that must not see one: -1000 and nothing in
  // *out when a configuration names no filter, -3 when memory runs out.
  static int create(const QualityFilterConfig* configs, int count, ImageFilterGroup** out);
  ~ImageFilterGroup() override;
  int filter(const cv_image_t* image, const cv_detected_face_t* face, float* scores,
             unsigned char* pass) override;
  void releaseFilters();

 private:
  explicit ImageFilterGroup(std::list<Filter*>&& filters);
  static int buildFilters(const QualityFilterConfig* configs, int count, std::list<Filter*>& out);
  static void releaseList(std::list<Filter*>& filters);
  std::list<Filter*> filters_;
};

}  // namespace ov_mobile

#endif
