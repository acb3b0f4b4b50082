#include <ov/trace.h>
#include <quality/Filter.h>

namespace ov_mobile {

namespace {
constexpr int kPointCount = 106;  // the groups index the 106-point layout
}

OcclusionFilter::OcclusionFilter(float max)
    : groups_{
          // Eyes and brows; point 77 is listed twice and counts twice.
          {43, 44, 45, 46, 72, 54, 55, 56, 73, 74, 104, 58, 59, 75, 77, 76, 77, 105, 78, 79, 80,
           81},
          {47, 48, 49, 50, 51, 53, 57, 60, 62, 82, 83},
          {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103},
          {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 52, 61, 64, 65, 66, 67, 68, 69, 70, 71},
          {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
      weights_{0.2f, 0.1f, 0.1f, 0.02f, 0.02f},
      max_(max) {
  ov_trace("FACE_SDK OcclusionFilter-><init>(max: %f)\n", max_);
}

OcclusionFilter::~OcclusionFilter() { ov_trace("FACE_SDK OcclusionFilter->~<destory>()\n"); }

int OcclusionFilter::filter(const cv_image_t* /*image*/, const cv_detected_face_t* face,
                            float* score, unsigned char* pass) {
  if (face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  *pass = 0;
  if (score != nullptr) *score = 0.0f;
  const unsigned char* flags = face->landmarks.occlusion;
  // Flags for fewer points than the groups index cannot be judged (and must not be read).
  if (flags != nullptr && face->landmarks.points_count < kPointCount) return CV_ERR_INVALID_ARG;
  const int groupCount = static_cast<int>(groups_.size());
  ov_trace("FACE_SDK OcclusionFilter index size: %d\n", groupCount);
  float run = 0.0f;
  float previous = 0.0f;
  for (int i = 0; i < groupCount; ++i) {
    ov_trace("FACE_SDK OcclusionFilter calc index: %d\n", i);
    const float w = weights_[i];
    float s = 0.0f;
    if (flags != nullptr && !groups_[i].empty() && w > 0.0f) {
      for (int j : groups_[i]) {
        if (flags[j] == 0) s += w;
      }
    }
    ov_trace("FACE_SDK OcclusionFilter->filter() tmpWeight: %f, src score: %f\n", w, s);
    run = w == previous ? run + s : s;
    previous = w;
    ov_trace("FACE_SDK OcclusionFilter->filter() score: %f\n", run);
    if (score != nullptr && *score < run) *score = run;
    if (run > max_) return CV_QUALITY_ERR_OCCLUSION;
  }
  *pass = 1;
  return CV_OK;
}

}  // namespace ov_mobile
