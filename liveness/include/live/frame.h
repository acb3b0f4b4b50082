// The input record of the frame predictors: one owned image and the landmarks of its faces,
// with the in-place image operations of the pre-processing transforms. No operation reports a
// failure; one that cannot be done leaves the frame as it was.
#ifndef OV_LIVE_FRAME_H
#define OV_LIVE_FRAME_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <vector>

namespace live {

// Histogram equalisation of the first even number of the count bytes, in place.
void equalizeHistogramInPlace(uint8_t* data, int count);

class Frame {
 public:
  Frame() = default;
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  void Clear();
  void ClearFaces();
  // The image of that size and format (reused, or newly allocated and zero-filled); null when
  // it cannot be allocated (the old image is kept then).
  cv_image_t* EnsureImage(int width, int height, int pixel_format);
  void ReleaseImage();
  void SetImage(const cv_image_t& source);
  void SetFaceCount(int face_count, int point_count);
  void SetFaceLandmarks(int face_index, const cv_landmarks_t* source);
  void CopyFrom(const Frame& source);
  void Resize(int width, int height);
  void EnhanceDark();
  void ToBGR();
  void ToGray();

  cv_image_t* image = nullptr;         // owned
  std::vector<cv_landmarks_t*> faces;  // owned; every record has the same point count

 private:
  void convertTo(cv_pixel_format format);
  void replaceImage(cv_image_t* next);
};

}  // namespace live

#endif
