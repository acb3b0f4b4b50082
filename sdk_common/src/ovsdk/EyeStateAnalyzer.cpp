/*
 * Scores how open and how valid both eyes are, from a grey image and 106 face landmarks. For each
 * eye a square around its centre is turned into a pair of matrices, the image is warped into two
 * patches, and one network run on both gives the raw values, which StoreScores maps to a 0..10
 * scale and keeps in the object. The multi-frame call compares those stored scores with the
 * decision thresholds and combines the outcome with earlier frames. Init must succeed before
 * detection, because it supplies the network and the patch side.
 */
#include "ovsdk/EyeStateAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "ShadowBlob.h"
#include "cv_common_model.h"
#include "ov/json.h"
#include "ovsdk/Common/AlignerBase.h"
#include "ovsdk/Common/Exception.h"
#include "ovsdk/Common/FacePatchWarp.h"

namespace ovsdk {
namespace {

constexpr int32_t kUnsupported = -8;  // CV_ERR_UNSUPPORTED
constexpr int kPoints = 106;
// Eye patches are small; a side beyond this is no eye-state network.
constexpr int kMaxSide = 1024;

// A threshold the mapping can divide by and that keeps the map inside 0..10.
void readThreshold(const ov::Json& j, float& field) {
  // A value that is no number, or lies outside the open range 0..10, leaves the field at its
  // earlier setting.
  if (!j.is_number()) return;
  const float v = static_cast<float>(j.number_value());
  if (v > 0.0f && v < 10.0f) field = v;
}

struct ImageBufferFree {
  void operator()(uint8_t* p) const { imgbase::freeImageBuffer(p); }
};

}  // namespace

// Builds the map from image to eye patch and its inverse. The landmarks live in the space that M
// maps image pixels into, so the crop is applied after M. Example: centre (40, 50), r = 53 and b =
// 30 give a = 26 and v = 20, hence d = 26; with S = 52 the scale is 2, the corner is (27, 37), and
// the centre lands on (26, 26).
bool computeEyeTransform(int eye, const std::vector<cv_pointf_t>& p, const float* M, int S,
                         EyeTransform* out) {
  if ((eye != 0 && eye != 1) || p.size() != size_t(kPoints) || M == nullptr || out == nullptr ||
      S < 1)
    return false;
  const cv_pointf_t c = eye == 0 ? p[104] : p[105];
  const float r = eye == 0 ? 0.75f * p[55].x + 0.25f * p[58].x : 0.25f * p[55].x + 0.75f * p[58].x;
  const float b = eye == 0 ? p[35].y : p[40].y;
  const float a = 2.0f * std::fabs(r - c.x);
  const float m = static_cast<float>((static_cast<double>(b) + static_cast<double>(c.y)) * 0.5);
  const float v = 2.0f * (c.y - m);
  // The larger extent becomes the side of the square. v is negative when b lies below the centre
  // in the image, and a then wins.
  const float d = a >= v ? a : v;
  // Coinciding points give d = 0, which would make the scale infinite; the negated test also turns
  // NaN away.
  if (!(d > 0.0f) || !std::isfinite(d)) return false;
  const float s = static_cast<float>(S) / d;
  const float bx = c.x - d * 0.5f, by = c.y - d * 0.5f;
  const float to[9] = {
      M[0] * s, M[1] * s, (M[2] - bx) * s, M[3] * s, M[4] * s, (M[5] - by) * s, M[6], M[7], M[8]};
  float from[9];
  // Inverts before touching out, so a singular matrix leaves the caller's transform unchanged.
  if (!invertMatrix3x3(to, from)) return false;
  std::memcpy(out->to_eye, to, sizeof to);
  std::memcpy(out->from_eye, from, sizeof from);
  return true;
}

// Writes 2 * S * S floats, the left eye's plane and then the right eye's, which is the batch order
// StoreScores relies on. from_eye is used because the warp goes from patch to image.
bool extractEyePatches(const imgbase::CImageRef<uint8_t>& image, const EyeTransform& left,
                       const EyeTransform& right, int S, float* buffer) {
  if (S < 1 || S > kMaxSide || image.IsNull() || buffer == nullptr) return false;
  const size_t plane = size_t(S) * size_t(S);
  std::vector<uint8_t> bytes(plane);
  imgbase::CImageRef<uint8_t> patch(bytes.data(), S, S, S);
  const uint8_t border = kDefaultWarpBorder;
  warpPerspectiveBilinear(image, patch, left.from_eye, &border);
  // Must come before the second warp, which reuses the same bytes.
  standardizePatch(bytes.data(), S, S, buffer);
  warpPerspectiveBilinear(image, patch, right.from_eye, &border);
  // The right eye is shown to the network as a left one.
  for (int y = 0; y < S; ++y) std::reverse(bytes.begin() + y * S, bytes.begin() + (y + 1) * S);
  standardizePatch(bytes.data(), S, S, buffer + plane);
  return true;
}

// Two straight lines that meet at the threshold: 0..t maps to 0..A and t..10 to A..10. With t = 4
// and A = 5, a raw 2 becomes 2.5, 4 becomes 5 and 7 becomes 7.5. Needs 0 < t < 10, or one of the
// divisions fails.
float mapEyeScore(float v, float t, float A) {
  if (v < t) return v / t * A;
  const float over = v - t;
  return static_cast<float>(static_cast<double>(A) + static_cast<double>(over) /
                                                         (10.0 - static_cast<double>(t)) *
                                                         (10.0 - static_cast<double>(A)));
}

// An eye counts as 1 when this frame and all the remembered ones say 1. With a length of 3, one
// frame of 0 holds the result at 0 for the next three frames too. With a length of 0 and an empty
// history each frame stands alone.
EyeDecision applyEyeHistory(std::deque<EyeDecision>& history, int32_t history_length,
                            EyeDecision now) {
  // The raw decision is stored, not the combined one; otherwise a single 0 would feed itself
  // forward and never leave the history.
  history.push_back(now);
  EyeDecision r = now;
  for (size_t i = 0; i + 1 < history.size(); ++i) {
    if (history[i].left == 0) r.left = 0;
    if (history[i].right == 0) r.right = 0;
  }
  if (int64_t(history_length) < int64_t(history.size())) history.pop_front();
  return r;
}

// Callback for the "param" entry of a pack; user is the analyzer that passed itself in Init.
bool parseEyeStateParam(const std::string&, std::istream& in, void* user) {
  return user != nullptr && static_cast<EyeStateAnalyzer*>(user)->ParseParam(in);
}

EyeStateAnalyzer::~EyeStateAnalyzer() { delete net; }

bool EyeStateAnalyzer::ParseParam(std::istream& in) {
  ov::Json j;
  if (!cv_common_parse_settings(in, &j)) return false;
  readThreshold(j["open_thr"], open_thr);
  readThreshold(j["valid_thr"], valid_thr);
  return true;
}

// Takes ownership of the "align" network and drops any earlier one. A missing network or an
// unusable side returns false, while a "param" entry that cannot be read throws.
bool EyeStateAnalyzer::Init(protector::ModelPack* pack) {
  delete net;
  protector::Model* m = protector::LoadModelByName(pack, "align", false);
  net = dynamic_cast<protector::CaffeModel*>(m);
  if (net == nullptr) {
    // The loaded model is of another type, so net does not hold it and it has to be freed here.
    delete m;
    return false;
  }
  if (!protector::LoadCustomModelByName(pack, "param", parseEyeStateParam, this))
    throw core::CV_Common_Exception(kUnsupported);
  // Dimension 2 is the patch height; the patches are square, so it serves as the width as well.
  const int S = net->GetInputShape(0)[2];
  if (S < 1 || S > kMaxSide) return false;
  input_size = S;
  return true;
}

bool EyeStateAnalyzer::ComputeEyeTransform(int eye, const std::vector<cv_pointf_t>& points,
                                           const float* M, EyeTransform* out) {
  return computeEyeTransform(eye, points, M, input_size, out);
}

// Reads two rows of four values, left eye first. The odd places hold the scores used here; the
// even ones are not read.
void EyeStateAnalyzer::StoreScores(const float* o) {
  left_open_score = mapEyeScore(o[1], open_thr, score_anchor);
  left_valid_score = mapEyeScore(o[3], valid_thr, score_anchor);
  right_open_score = mapEyeScore(o[5], open_thr, score_anchor);
  right_valid_score = mapEyeScore(o[7], valid_thr, score_anchor);
}

// Leaves the stored scores alone unless the whole run succeeds.
bool EyeStateAnalyzer::RunEyeNetStatus(const imgbase::CImageRef<uint8_t>& image,
                                       const EyeTransform& left, const EyeTransform& right) {
  const int S = input_size;
  if (net == nullptr || S < 1 || S > kMaxSide) return false;
  const size_t plane = size_t(S) * size_t(S);
  // With S at most 1024 the size is at most 8,388,608 bytes, so the cast to 32 bits loses nothing.
  // The deleter returns the buffer on each exit.
  std::unique_ptr<uint8_t, ImageBufferFree> room(
      imgbase::allocImageBuffer(uint32_t(2 * plane * sizeof(float))));
  if (!room) return false;
  float* buffer = reinterpret_cast<float*>(room.get());
  if (!extractEyePatches(image, left, right, S, buffer)) return false;
  const protector::ShadowBlob blob(buffer, 2, 1, S, S, protector::BLOB_RESHAPE_SHAPE, true);
  const std::vector<protector::ShadowBlob> outs = net->Run({blob}, nullptr, nullptr);
  if (outs.empty() || outs[0].data == nullptr || outs[0].count < 8) return false;
  StoreScores(outs[0].data);
  return true;
}

// Drops the status: after a failed run the scores of an earlier one are still in the fields.
void EyeStateAnalyzer::RunEyeNet(const imgbase::CImageRef<uint8_t>& image, const EyeTransform& left,
                                 const EyeTransform& right) {
  RunEyeNetStatus(image, left, right);
}

bool EyeStateAnalyzer::DetectWithRect(const cv_image_t* image, const cv_landmarks_ext_t* lm,
                                      float* left_open, float* left_valid, float* right_open,
                                      float* right_valid) {
  // Points beyond the first 106 are accepted and ignored, and all four outputs are required.
  if (!isGreySource(image) || lm == nullptr || lm->points_array == nullptr ||
      lm->points_count < kPoints || !left_open || !left_valid || !right_open || !right_valid)
    return false;
  std::vector<cv_pointf_t> points(kPoints);
  for (int i = 0; i < kPoints; ++i)
    points[size_t(i)] = {lm->points_array[i].x, lm->points_array[i].y};
  EyeTransform l, r;
  // Both transforms are needed before the run, since the network takes the two eyes as one batch.
  if (!ComputeEyeTransform(0, points, lm->transform, &l) ||
      !ComputeEyeTransform(1, points, lm->transform, &r))
    return false;
  const imgbase::CImageRef<uint8_t> img(image->data, image->width, image->height, image->stride);
  // Scores that were not measured are not handed out as if they were.
  if (!RunEyeNetStatus(img, l, r)) return false;
  *left_open = left_open_score;
  *left_valid = left_valid_score;
  *right_open = right_open_score;
  *right_valid = right_valid_score;
  return true;
}

bool EyeStateAnalyzer::DetectWithRectMultiFrame(const cv_image_t* image,
                                                const cv_landmarks_ext_t* lm, float* left_open,
                                                float* left_valid, float* right_open,
                                                float* right_valid, int32_t* left_result,
                                                int32_t* right_result) {
  if (left_result == nullptr || right_result == nullptr) return false;
  // A frame that could not be measured returns here and adds nothing to the history.
  if (!DetectWithRect(image, lm, left_open, left_valid, right_open, right_valid)) return false;
  EyeDecision now;
  // Open and valid must both lie strictly above their thresholds; an equal score gives 0.
  now.left = left_open_score > decision_open_thr && left_valid_score > decision_valid_thr;
  now.right = right_open_score > decision_open_thr && right_valid_score > decision_valid_thr;
  const EyeDecision d = applyEyeHistory(history, history_length, now);
  *left_result = d.left;
  *right_result = d.right;
  return true;
}

// Takes thousandths of the mapped 0..10 scale: 4500 becomes 4.5, and 12000 is clamped to 10000.
// Returns the value really used.
int EyeStateAnalyzer::SetOpenThreshold(int value) {
  const int c = std::min(10000, std::max(0, value));
  decision_open_thr = static_cast<float>(c) * 0.001f;
  return c;
}

int EyeStateAnalyzer::SetValidThreshold(int value) {
  const int c = std::min(10000, std::max(0, value));
  decision_valid_thr = static_cast<float>(c) * 0.001f;
  return c;
}

// The number of earlier frames that applyEyeHistory may consult, clamped to 0..5.
int EyeStateAnalyzer::SetHistoryLength(int value) {
  history_length = std::min(5, std::max(0, value));
  return history_length;
}

// score_anchor is where mapEyeScore puts the pack's own threshold, so decisions go back to that
// threshold. The history length and the network stay as they are.
void EyeStateAnalyzer::Reset() {
  decision_open_thr = score_anchor;
  decision_valid_thr = score_anchor;
  history.clear();
}

}  // namespace ovsdk
