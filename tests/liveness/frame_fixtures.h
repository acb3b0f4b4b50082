// Frames for the frame-predictor tests: a rendered image and the (x, y) of one face.
#ifndef OV_TESTS_LIVENESS_FRAME_FIXTURES_H
#define OV_TESTS_LIVENESS_FRAME_FIXTURES_H

#include <cstring>
#include <vector>

#include "kit/images.h"
#include "live/frame.h"
#include "live/point.h"

namespace live_test {

// frame holds a copy of img and, when points is not empty, one face with those points.
inline void FillFrame(ov::kit::Image img, const std::vector<live::Point2f>& points,
                      live::Frame* frame) {
  const cv_image_t rec = img.record();
  frame->SetImage(rec);
  if (points.empty()) return;
  std::vector<cv_point3f_t> p;
  for (const live::Point2f& q : points) p.push_back({q.x, q.y, 0.0f});
  cv_landmarks_t lm{};
  lm.points_array = p.data();
  lm.points_count = static_cast<int>(p.size());
  frame->SetFaceCount(1, lm.points_count);
  frame->SetFaceLandmarks(0, &lm);
}

// The frame image's bytes, row by row.
inline std::vector<uint8_t> Pixels(const live::Frame& f) {
  std::vector<uint8_t> v;
  if (f.image == nullptr) return v;
  const int bpp = f.image->pixel_format == CV_PIX_FMT_BGR888 ? 3 : 1;
  for (int y = 0; y < f.image->height; ++y) {
    const uint8_t* row = f.image->data + static_cast<size_t>(y) * f.image->stride;
    v.insert(v.end(), row, row + static_cast<size_t>(f.image->width) * bpp);
  }
  return v;
}

inline std::vector<live::Point2f> Points(const live::Frame& f, int face = 0) {
  std::vector<live::Point2f> v;
  if (face >= static_cast<int>(f.faces.size())) return v;
  for (int i = 0; i < f.faces[face]->points_count; ++i)
    v.push_back({f.faces[face]->points_array[i].x, f.faces[face]->points_array[i].y});
  return v;
}

}  // namespace live_test

#endif
