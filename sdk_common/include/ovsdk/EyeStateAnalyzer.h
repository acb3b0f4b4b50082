// Whether a face's eyes are open. From the 106 aligned landmarks one square patch per eye is
// cut out of the grey image (the right one mirrored, so both look like a left eye), both run
// through the network "align" as one batch of two, and per eye an open score and a validity
// score (0..10) come back. The pack's JSON "param" may move the raw score that counts as the
// threshold ("open_thr", "valid_thr"); the scores are mapped so that it lands on 9.5. Over
// several frames an eye reads open only if it was open in each frame of a short history.
#ifndef OVSDK_EYE_STATE_ANALYZER_H
#define OVSDK_EYE_STATE_ANALYZER_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <deque>
#include <istream>
#include <string>
#include <vector>

#include "CImageRef.h"

namespace protector {
class CaffeModel;
class ModelPack;
}  // namespace protector

namespace ovsdk {

struct EyeDecision {
  uint8_t left = 0;  // 1 open, 0 not
  uint8_t right = 0;
};

// One eye's crop: to_eye maps image coordinates to eye-patch coordinates, from_eye back
// (row-major 3x3 each).
struct EyeTransform {
  float to_eye[9];
  float from_eye[9];
};

// ---- free functions behind the analyser ----

// The eye box of eye 0 (left) or 1 (right) from the 106 points (aligned-face coordinates) and
// the image-to-face matrix M, scaled to an S x S patch. False for another point count or eye,
// a box side that is not positive and finite, or a transform without a finite inverse.
bool computeEyeTransform(int eye, const std::vector<cv_pointf_t>& points, const float* M, int S,
                         EyeTransform* out);

// Warps both eyes out of image into S x S patches (border 127), mirrors the right one left to
// right and standardises them into buffer[0 .. S*S) and buffer[S*S .. 2*S*S). False, buffer
// untouched, for S outside 1..1024 or an image without data.
bool extractEyePatches(const imgbase::CImageRef<uint8_t>& image, const EyeTransform& left,
                       const EyeTransform& right, int S, float* buffer);

// A raw score v in 0..10 mapped so that 0 stays 0, the threshold t lands on the anchor A and 10
// stays 10, linearly in between (below t in float; above it v - t in float, the rest in
// double).
float mapEyeScore(float v, float t, float A);

// Appends now to the history and returns the verdict: an eye is open only if it is open now
// and in every earlier entry; then drops the oldest entry when more than history_length are
// kept (one per call).
EyeDecision applyEyeHistory(std::deque<EyeDecision>& history, int32_t history_length,
                            EyeDecision now);

class EyeStateAnalyzer {
 public:
  EyeStateAnalyzer() = default;
  ~EyeStateAnalyzer();
  EyeStateAnalyzer(const EyeStateAnalyzer&) = delete;
  EyeStateAnalyzer& operator=(const EyeStateAnalyzer&) = delete;

  // False without a network "align" (or one whose input side is outside 1..1024); throws
  // core::CV_Common_Exception(-8) when "param" is missing or not JSON.
  bool Init(protector::ModelPack* pack);

  // Scores of one frame. False, outputs untouched, for a grey image that cannot be read
  // (format, sizes, stride), landmarks without 106 points, eye boxes without a crop, or a
  // network run that gives no scores.
  bool DetectWithRect(const cv_image_t* image, const cv_landmarks_ext_t* landmarks,
                      float* left_open, float* left_valid, float* right_open, float* right_valid);
  // The same, then the per-eye verdicts over the history.
  bool DetectWithRectMultiFrame(const cv_image_t* image, const cv_landmarks_ext_t* landmarks,
                                float* left_open, float* left_valid, float* right_open,
                                float* right_valid, int32_t* left_result, int32_t* right_result);

  // Each returns the value it applied after clamping (0..10000 thousandths, 0..5 frames).
  int SetOpenThreshold(int value);
  int SetValidThreshold(int value);
  int SetHistoryLength(int value);
  void Reset();

  bool ComputeEyeTransform(int eye, const std::vector<cv_pointf_t>& points, const float* M,
                           EyeTransform* out);
  // Runs both patches and stores the four mapped scores; does nothing without a network.
  void RunEyeNet(const imgbase::CImageRef<uint8_t>& image, const EyeTransform& left,
                 const EyeTransform& right);
  // RunEyeNet with its outcome: false when nothing was stored.
  bool RunEyeNetStatus(const imgbase::CImageRef<uint8_t>& image, const EyeTransform& left,
                       const EyeTransform& right);
  // Stores the four mapped scores from values 1, 3, 5, 7 of the network's output.
  void StoreScores(const float* output);
  bool ParseParam(std::istream& in);

  protector::CaffeModel* net = nullptr;
  int32_t input_size = 64;
  float left_open_score = 10.0f;
  float left_valid_score = 10.0f;
  float right_open_score = 10.0f;
  float right_valid_score = 10.0f;
  float open_thr = 9.5f;
  float valid_thr = 9.5f;
  float score_anchor = 9.5f;
  float decision_open_thr = 9.5f;
  float decision_valid_thr = 9.5f;
  int32_t history_length = 2;
  std::deque<EyeDecision> history;
};

// The "param" callback of the pack loader; user is the analyser.
bool parseEyeStateParam(const std::string& file_name, std::istream& in, void* user);

}  // namespace ovsdk

#endif
