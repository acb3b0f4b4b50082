// The face aligner interface, its per-face result record and the patch extraction shared by
// aligners: face rectangles are widened, cut into patches of the network's input size and
// standardised into one contiguous buffer, face after face.
#ifndef OVSDK_COMMON_ALIGNER_BASE_H
#define OVSDK_COMMON_ALIGNER_BASE_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <vector>

#include "CImageRef.h"

namespace ovsdk {

struct Point3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// One face's crop transform: forward maps patch coordinates to image coordinates, inverse the
// other way (both row-major 3x3). cut is false for a face whose patch could not be cut: nothing
// maps through its matrices, and the face gets no result.
struct PatchTransform {
  PatchTransform();
  float forward[9];
  float inverse[9];
  bool cut = true;
};

// One face's result. The caller makes the records (value-initialised), hands the aligner an
// array of pointers to them and converts them into landmark records afterwards.
struct AlignmentResult {
  std::vector<Point3f> points;        // landmarks, then ROI points, image coordinates
  std::vector<uint8_t> occlusion;     // 1 visible, 0 occluded; only with an occlusion output
  std::vector<Point3f> patch_points;  // the same points in patch coordinates
  std::vector<float> matrix;          // 9 values: image to patch
  int32_t reserved0 = 0;              // not touched by the aligner
  int32_t reserved1 = 0;
  float score = 0.0f;                 // 1.0 without a score output
  std::vector<int32_t> point_values;  // not touched by the aligner
  int32_t reserved2 = 0;
  int32_t reserved3 = 0;
};

// A face box fitted to a point list (FitFaceBoxes).
struct FaceBoxRecord {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<Point3f> points;
};

class AlignerBase {
 public:
  virtual ~AlignerBase() = default;
  virtual void AlignByRect(const cv_image_t* image, const std::vector<cv_rect_t>& rects,
                           AlignmentResult** results, int rotation) = 0;
  virtual void AlignByPose(const cv_image_t* image, AlignmentResult** results, int count) = 0;
  virtual int GetPointCount() = 0;
  virtual int GetPointCountFor(int, int) { return GetPointCount(); }
  virtual float GetAuxValue() { return 0.0f; }
  virtual std::vector<cv_pointf_t> GetMeanPose() = 0;
  virtual std::vector<int> GetInputFormats() { return {CV_PIX_FMT_GRAY8}; }
  virtual void FitFaceBoxes(FaceBoxRecord* records, int count, int width, int height);
  virtual void SetRealignThreshold(float) {}
  virtual float GetRealignThreshold() { return 0.0f; }
  virtual void SetAuxOption(int) {}
  virtual std::vector<int> GetAuxList() { return {}; }
};

// ---- free functions behind the aligners ----

// A row-major 3x3 inverse (adjugate over the determinant). False, out untouched, when the
// determinant is 0 or anything is not finite.
bool invertMatrix3x3(const float* m, float* out);

// (x, y) of every source point through forward (flag set) or inverse, with the projective
// divide; z is copied. dst gets src's length.
void applyPatchTransform(const PatchTransform& t, const std::vector<Point3f>& src,
                         std::vector<Point3f>& dst, bool forward);

// The square box of each record's points (22 points or more), or that box widened by a
// quarter side on each side (fewer points). Coordinates that do not fit int32 are clamped.
void fitFaceBox(FaceBoxRecord& record, int width, int height);

// Converts W x H bytes into floats at out and standardises them (minus the mean, over the
// sample standard deviation plus 0.000001).
void standardizePatch(const uint8_t* patch, int W, int H, float* out);

// Cuts every rectangle, widened by crop_ratio on each side, into a W x H patch (border 127
// where the source is outside) for the rotation, and standardises it into slot i of buffer
// (resized to rects.size() x W x H floats). With transforms, transform i receives the patch's
// matrices. A face whose widened corners do not truncate into the int range, or whose corners
// give a map without an inverse (they coincide), is not cut: its transform is marked so and its
// patch is all 127 (zeros after standardisation). False, buffer empty, when the sizes cannot be
// had.
bool ExtractFacePatches(std::vector<float>& buffer, const imgbase::CImageRef<uint8_t>& image,
                        const std::vector<cv_rect_t>& rects, int W, int H, float crop_ratio,
                        std::vector<PatchTransform>* transforms, int rotation);

// Clears what an aligner writes into a result (points, flags, patch points, matrix, score 0).
void clearAlignmentResult(AlignmentResult& r);

}  // namespace ovsdk

#endif
