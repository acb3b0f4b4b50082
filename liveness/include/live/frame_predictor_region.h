// Frame predictors of one facial region (eyes, mouth) and of the head pose, from a frame whose
// one face carries 21 landmarks. The geometry is fixed by the 21-point mean face below; the
// arithmetic lives in free functions so that it can be checked without a network.
#ifndef OV_LIVE_FRAME_PREDICTOR_REGION_H
#define OV_LIVE_FRAME_PREDICTOR_REGION_H

#include <cstdint>
#include <memory>
#include <vector>

#include "live/frame_predictor.h"
#include "live/model_forwarder.h"
#include "live/point.h"

namespace live {

// The 21-point mean face in a 128 x 128 frame, as stored (without the +16 set-up shift).
extern const Point2f liveFaceTemplate21[21];

// Patch geometry of a region predictor on the template shifted by +16.
struct RegionGeometry {
  int patch_left = 0;
  int patch_top = 0;
  int patch_width = 0;
  int patch_height = 0;
  std::vector<int> landmark_indices;     // eye only: the landmarks matched to the template points
  std::vector<Point2f> template_points;  // patch coordinates
};

RegionGeometry eyeRegionGeometry();
RegionGeometry mouthRegionGeometry();

// Least-squares similarity [a, b, tx, -b, a, ty] taking the template points t onto the image
// points p (p[i] for t[i]). False, with m untouched, when p is shorter than t, a coordinate is
// not finite, the system is singular, or the result is not finite.
bool solveSimilarityLeastSquares(const std::vector<Point2f>& t, const std::vector<Point2f>& p,
                                 float m[6]);

// The patch of one region: nearest-pixel warp of the grey image (stride honoured) by m, pixels
// outside the image 0, optionally mirrored left to right.
void warpRegionPatch(const uint8_t* grey, int width, int height, int stride, const float m[6],
                     int patch_width, int patch_height, bool mirror, uint8_t* patch);

// The head-pose network input and in-plane angle (radians) from 21 landmarks: the similarity
// onto the stored template fitted in double precision, the mapped points centred on 64 and
// divided by 128 (x then y per point). False when the points are not finite or too degenerate
// for a similarity (the angle would not be a number).
bool headPoseInput(const std::vector<Point2f>& landmarks, float input[42], float* theta);

// Radians to degrees as the head-pose predictor reports them: v * 180 in single precision, then
// divided by 3.14159 in double.
float headPoseDegrees(float radians);

class FramePredictorRegion : public FramePredictorBase {
 public:
  int Predict(const Frame* input, std::vector<std::vector<float>>* results) override;

  std::shared_ptr<ModelForwarder> forwarder;
  int patch_left = 0;
  int patch_top = 0;
  int patch_width = 0;
  int patch_height = 0;
  std::vector<int> landmark_indices;
  std::vector<Point2f> template_points;

 protected:
  ~FramePredictorRegion() = default;
  // Geometry first, so that it is in place when the network is missing.
  int initRegion(protector::ModelPack* pack, const RegionGeometry& geometry, const char* net);
  // The region's scores from the network's outputs after a run; -8 when an output is too short.
  virtual int readScores(std::vector<float>* scores) = 0;
  virtual bool mirrored() const = 0;
  // The image points matched to the template points.
  virtual bool imagePoints(const cv_landmarks_t* face, std::vector<Point2f>* points) const = 0;
};

class FramePredictorEye final : public FramePredictorRegion {
 public:
  ~FramePredictorEye() = default;
  int Init(protector::ModelPack* pack) override;

 private:
  int readScores(std::vector<float>* scores) override;
  bool mirrored() const override { return true; }
  bool imagePoints(const cv_landmarks_t* face, std::vector<Point2f>* points) const override;
};

class FramePredictorMouth final : public FramePredictorRegion {
 public:
  ~FramePredictorMouth() = default;
  int Init(protector::ModelPack* pack) override;

 private:
  int readScores(std::vector<float>* scores) override;
  bool mirrored() const override { return false; }
  bool imagePoints(const cv_landmarks_t* face, std::vector<Point2f>* points) const override;
};

class FramePredictorHeadPose final : public FramePredictorBase {
 public:
  ~FramePredictorHeadPose() = default;
  int Init(protector::ModelPack* pack) override;
  // One vector: the network's two angles and the in-plane angle, in degrees.
  int Predict(const Frame* input, std::vector<std::vector<float>>* results) override;

  std::shared_ptr<ModelForwarder> forwarder;
};

}  // namespace live

#endif
