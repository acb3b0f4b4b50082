// Dual-pixel predictors: a colour image with the two half-images of a dual-pixel sensor (and,
// in the oldest version, a depth image) scored by one network of a pack. Three versions read
// "config.json" in three shapes; the adapter keeps the newest one that accepts the pack.
#ifndef OV_LIVE_DUAL_PD_H
#define OV_LIVE_DUAL_PD_H

#include <ovfaceunlock.h>
#include <ov/json.h>

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "live/model_forwarder.h"
#include "live/score_mapper.h"

namespace protector {
class ModelPack;
}

namespace live {

struct DualPDOutputSpec {
  std::string score_blob;
  int score_index = 0;    // over the blob's flattened values
  std::string score_map;  // pack entry; empty: the raw value
};

struct DualPDConfigV1 {
  std::string model_name;
  std::vector<std::string> input;  // planes of the second network input, in stacking order
  std::vector<DualPDOutputSpec> output;
  std::string combine_score_map;
};

struct DualPDConfigV2 {
  std::string model_name;
  bool enhance_dark = false;
  std::vector<std::vector<std::string>> input;  // one group per network input after the first
  std::vector<DualPDOutputSpec> output;
  std::string combine_score_map;
};

struct DualPDConfigV3 {
  std::string model_name;
  std::vector<std::vector<std::string>> input;  // one group per network input
  std::vector<bool> input_normalize;            // one flag per group
  std::vector<DualPDOutputSpec> output;
  std::string combine_score_map;
};

// Readers of the configuration lists. A null value is absent: false, after the missing-item
// line when required. A non-array inner element reads as an empty group, a non-string name as "".
bool ReadNestedStringArray(const ov::Json& obj, const std::string& key,
                           std::vector<std::vector<std::string>>* out, bool required);
bool ReadBoolArray(const ov::Json& obj, const std::string& key, std::vector<bool>* out,
                   bool required);

// Custom-entry callbacks filling the record that config points to (DualPDConfigV1, V2, V3).
// Versions 2 and 3 refuse another version's "type" without a message.
bool ParseDualPDConfigV1(const std::string& file_name, std::istream& stream, void* config);
bool ParseDualPDConfigV2(const std::string& file_name, std::istream& stream, void* config);
bool ParseDualPDConfigV3(const std::string& file_name, std::istream& stream, void* config);

// Made with std::make_shared and destroyed through its shared pointer.
class DualPDFramePredictorBase {
 public:
  // 0, or -8 when the pack does not serve this version.
  virtual int Init(protector::ModelPack* pack) = 0;
  // Arguments a version does not read may be null. On 0, scores holds the combined score and
  // then one score per configured output.
  virtual int Predict(const cv_image_t* color, const cv_image_t* left, const cv_image_t* right,
                      const cv_image_t* depth, const cv_landmarks_t* color_landmarks,
                      const cv_landmarks_t* left_landmarks, const void* reserved,
                      std::vector<float>* scores) = 0;

 protected:
  ~DualPDFramePredictorBase() = default;
};

// The landmark box widened by an eighth of its width on each side and raised by two thirds of
// its height, clamped into the image; right and bottom exclusive. -1 without points or with a
// coordinate that is not finite or outside the int range (out untouched).
int FaceRectFromLandmarks(const cv_landmarks_t* landmarks, int image_width, int image_height,
                          cv_rect_t* out);

// GRAY8 or BGR888 as planar floats 0..255, rows read at the image's stride. -8 for another
// format, -1 for a null or inconsistent record.
int ImageToPlanarFloats(const cv_image_t* image, std::vector<float>* out);

// The landmark-box crop of image, converted to 1 (GRAY8) or 3 (BGR888) channels and resized
// to width x height, as planar floats, standardised per channel when normalize is set.
int PrepareFaceCropBlob(const cv_image_t* image, const cv_landmarks_t* landmarks, int channels,
                        int height, int width, bool normalize, std::vector<float>* out);
int PrepareGrayFaceCropBlob(const cv_image_t* image, const cv_landmarks_t* landmarks, int height,
                            int width, bool normalize, std::vector<float>* out);

class DualPDFramePredictorV1 final : public DualPDFramePredictorBase {
 public:
  ~DualPDFramePredictorV1() = default;
  int Init(protector::ModelPack* pack) override;
  int Predict(const cv_image_t* color, const cv_image_t* left, const cv_image_t* right,
              const cv_image_t* depth, const cv_landmarks_t* color_landmarks,
              const cv_landmarks_t* left_landmarks, const void* reserved,
              std::vector<float>* scores) override;

  DualPDConfigV1 config;
  std::shared_ptr<ModelForwarder> forwarder;
  std::vector<std::shared_ptr<ScoreMapper>> output_maps;
  std::shared_ptr<ScoreMapper> combine_map;
};

class DualPDFramePredictorV2 final : public DualPDFramePredictorBase {
 public:
  ~DualPDFramePredictorV2() = default;
  int Init(protector::ModelPack* pack) override;
  int Predict(const cv_image_t* color, const cv_image_t* left, const cv_image_t* right,
              const cv_image_t* depth, const cv_landmarks_t* color_landmarks,
              const cv_landmarks_t* left_landmarks, const void* reserved,
              std::vector<float>* scores) override;
  // The whole colour frame at network input 0's size (dark frames brightened when set).
  int PrepareColorFrame(const cv_image_t* image, std::vector<float>* out);
  // A grey face crop at network input 0's size, not standardised.
  int PrepareFaceCrop(const cv_image_t* image, const cv_landmarks_t* landmarks,
                      std::vector<float>* out);

  DualPDConfigV2 config;
  std::shared_ptr<ModelForwarder> forwarder;
  std::vector<std::shared_ptr<ScoreMapper>> output_maps;
  std::shared_ptr<ScoreMapper> combine_map;
};

class DualPDFramePredictorV3 final : public DualPDFramePredictorBase {
 public:
  ~DualPDFramePredictorV3() = default;
  int Init(protector::ModelPack* pack) override;
  int Predict(const cv_image_t* color, const cv_image_t* left, const cv_image_t* right,
              const cv_image_t* depth, const cv_landmarks_t* color_landmarks,
              const cv_landmarks_t* left_landmarks, const void* reserved,
              std::vector<float>* scores) override;

  DualPDConfigV3 config;
  std::shared_ptr<ModelForwarder> forwarder;
  std::vector<std::shared_ptr<ScoreMapper>> output_maps;
  std::shared_ptr<ScoreMapper> combine_map;
};

class DualPDFramePredictorAdapter final : public DualPDFramePredictorBase {
 public:
  ~DualPDFramePredictorAdapter() = default;
  // Versions 3, 2, 1 in turn; the first 0 stands, else version 1's code (it stays held).
  int Init(protector::ModelPack* pack) override;
  // The held version's Predict; -1 before Init.
  int Predict(const cv_image_t* color, const cv_image_t* left, const cv_image_t* right,
              const cv_image_t* depth, const cv_landmarks_t* color_landmarks,
              const cv_landmarks_t* left_landmarks, const void* reserved,
              std::vector<float>* scores) override;

  std::shared_ptr<DualPDFramePredictorBase> predictor;
};

}  // namespace live

#endif
