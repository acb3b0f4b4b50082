// The occlusion-aware face aligner: a network "align" turns standardised grey face patches into
// landmarks in patch coordinates, optionally with an alignment score, a visibility pair per
// landmark and three stages of region-of-interest points; its settings come from the JSON entry
// "param" of the same model pack.
#ifndef OVSDK_ALIGNER_OCCLUSION_H
#define OVSDK_ALIGNER_OCCLUSION_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "ShadowBlob.h"
#include "ovsdk/Common/AlignerBase.h"

namespace protector {
class CaffeModel;
class ModelPack;
}  // namespace protector

namespace ovsdk {

// How a network's outputs are laid out, as the aligner's settings and construction fixed it.
struct AlignOutputLayout {
  int32_t landmark_count = 0;
  bool use_3d_landmarks = false;
  bool has_score = false;
  bool has_occlusion = false;
  int32_t roi_count = 0;
  float roi_scale = 48.0f;
  int32_t point_count = 0;
};

// Decodes one run's outputs for N faces into results[0 .. N-1]: landmarks (patch coordinates),
// score, occlusion flags and, unless the run stopped at an end layer, the ROI points. False,
// every result cleared, when the outputs do not have the shapes the layout reads; a face whose
// values are not finite gets a cleared result.
bool decodeAlignOutputs(const std::vector<protector::ShadowBlob>& outputs, int N,
                        const AlignOutputLayout& layout, bool end_layer, AlignmentResult** results);

// Maps each result's points through its transform's forward matrix (patch_points keep the patch
// coordinates) and stores the inverse as its matrix. A face whose patch was not cut, or whose
// points do not map to finite values, gets a cleared result.
void mapResultsToImage(const std::vector<PatchTransform>& transforms, AlignmentResult** results);

// The realignment measure: the displacement of the patch corners (0, 0) and (W, H) between two
// forward transforms, relative to the current diagonal.
float realignRatio(const PatchTransform& current, const PatchTransform& candidate, int W, int H);

class AlignerOcclusion : public AlignerBase {
 public:
  // Throws core::CV_Common_Exception(-8) when the pack cannot serve the aligner.
  AlignerOcclusion(protector::ModelPack* pack, bool stop_at_top_layer);
  ~AlignerOcclusion() override;
  AlignerOcclusion(const AlignerOcclusion&) = delete;
  AlignerOcclusion& operator=(const AlignerOcclusion&) = delete;

  void AlignByRect(const cv_image_t* image, const std::vector<cv_rect_t>& rects,
                   AlignmentResult** results, int rotation) override;
  void AlignByPose(const cv_image_t* image, AlignmentResult** results, int count) override;
  int GetPointCount() override { return point_count; }
  float GetAuxValue() override { return 0.1f; }
  std::vector<cv_pointf_t> GetMeanPose() override { return mean_pose; }
  void SetRealignThreshold(float t) override { realign_threshold = t; }
  float GetRealignThreshold() override { return realign_threshold; }
  virtual void MapToImage(const std::vector<PatchTransform>& transforms, AlignmentResult** results);

  // Runs the network over N standardised patches and decodes into the results; false, results
  // cleared, when the run or its outputs fail.
  bool RunNet(float* patches, int N, AlignmentResult** results);

  bool use_3d_landmarks = false;
  protector::CaffeModel* net = nullptr;
  int32_t landmark_count = -1;
  float crop_ratio = 0.0f;
  int32_t input_channels = 0;
  int32_t input_height = 0;
  int32_t input_width = 0;
  bool has_score = false;
  bool has_occlusion = false;
  int32_t roi_count = 0;
  float roi_scale = 48.0f;
  int32_t point_count = -1;
  std::string top_layer;
  int32_t stop_at_top_layer = 0;
  float realign_threshold = 0.02f;
  std::vector<cv_pointf_t> mean_pose;

 private:
  AlignOutputLayout Layout() const;
};

// Reads the aligner's "param" text into its settings. False for text that is not valid JSON.
bool parseAlignerParam(AlignerOcclusion* aligner, std::istream& in);

}  // namespace ovsdk

#endif
