// The arithmetic of the detection pass outside the networks: the brightness classes, the
// per-scale target size, the post-processing of the second network, the 48x48 refinement and
// the filter, and the output records. Free functions over blobs and candidate lists, so that
// each runs without a network.
#ifndef OVSDK_DETECTION_DETECTION_STAGES_H
#define OVSDK_DETECTION_DETECTION_STAGES_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ShadowBlob.h"
#include "ovsdk/detection/BoxHelpers.h"
#include "ovsdk/detection/DetectorSettings.h"

struct DetectedFaceBox;

namespace ovsdk::detection {

// The threshold of a brightness class: 1 dark, 2 very dark, anything else normal.
inline float thresholdForLevel(int32_t level, float normal, float low, float low2) {
  return level == 1 ? low : level == 2 ? low2 : normal;
}

// The integer mean of n bytes (64-bit sum); 0 for n below 1.
int32_t brightnessMean(const uint8_t* pixels, int64_t n);

// Equalises n bytes in place when their mean is below threshold and returns the brightness
// class it gives (1, or 2 when also below threshold2); otherwise leaves them and returns -1.
int32_t equalizeIfDark(uint8_t* pixels, int32_t n, int32_t threshold, int32_t threshold2);

// Target of one "scale" entry (a, b) for a W x H working image of the given format.
struct ScaleTarget {
  bool usable = false;  // false: the entry is skipped (ratio not positive, size out of range)
  bool resize = false;  // false for "none": the working image itself is used
  float ratio = 1.0f;
  int32_t width = 0;
  int32_t height = 0;
};
// No target side exceeds the larger of kMaxScaledSide and the working image's longer side, and
// a side below 2 (whose mapping back would divide
// by zero) makes the entry unusable.
constexpr int32_t kMaxScaledSide = 8192;
ScaleTarget scaleTarget(const std::string& resize_type, int32_t a, int32_t b, int32_t W, int32_t H,
                        int32_t format);

// Second network's outputs applied to its regions: per region the best class above 0, the
// offsets of that class times detection_stds, the clamp to the image, then the brightness
// threshold, a stable sort and suppression over the smaller box per class. Empty when the
// outputs do not have the rows and classes they must hold.
std::vector<CandidateBox> refineDetOutputs(const DetectorSettings& s, int32_t image_width,
                                           int32_t image_height,
                                           std::vector<CandidateBox> candidates,
                                           const protector::ShadowBlob& offsets,
                                           const protector::ShadowBlob& scores);

// The crop of a candidate at the 48x48 stage: its corners truncated, inside the image and not
// empty; false otherwise (non-finite corners included).
bool refineCropRect(const CandidateBox& c, int32_t image_width, int32_t image_height,
                    cv_rect_t* rect);

// 48x48 network's outputs: rescoring, the box correction by the offsets at positions 4 to 7
// with means and stds at positions 1, 3, 5, 7, stable sort and greedy suppression. Candidates
// whose crop was not filled are dropped; offsets with no data leave the boxes where they are.
std::vector<CandidateBox> refineCropOutputs(const Stage2Settings& s,
                                            const std::vector<CandidateBox>& candidates,
                                            const std::vector<bool>& filled,
                                            const protector::ShadowBlob* offsets,
                                            const protector::ShadowBlob& scores);

// The filter's split of one image's candidates: above det_thres_high straight through, above
// filter_low_thres to be checked, the rest (NaN included) dropped.
void splitForFilter(const DetectorSettings& s, const std::vector<CandidateBox>& candidates,
                    std::vector<CandidateBox>* direct, std::vector<CandidateBox>* checked);

// The filter crop: the box enlarged by a quarter of its size on each side, truncated, clamped to
// [0, W - 1] x [0, H - 1] and rounded down to even corners; false when it is empty.
bool filterCropRect(const CandidateBox& c, int32_t W, int32_t H, cv_rect_t* rect);

// The direct candidates, then each checked one whose crop was filled and whose filter score
// (value 2k + 1 of the output) is greater than threshold, rescored.
std::vector<CandidateBox> selectFiltered(const std::vector<CandidateBox>& direct,
                                         const std::vector<CandidateBox>& checked,
                                         const std::vector<bool>& filled,
                                         const protector::ShadowBlob* scores, float threshold);

// Writes at most capacity records: corners truncated toward zero, unbounded by the image (a
// face may lie partly outside it), the reserved words zeroed. Candidates with a score that is
// not finite, or a corner that is not finite or truncates outside the int range, are left out.
uint32_t writeFaceBoxes(const std::vector<CandidateBox>& list, DetectedFaceBox* out,
                        uint32_t capacity);

}  // namespace ovsdk::detection

#endif
