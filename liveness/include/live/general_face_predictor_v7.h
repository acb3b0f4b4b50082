// The frame-scoring predictor: every network input is the whole frame in one of three
// renderings, the scores come from a list of outputs or from one output cut into equal parts,
// a rule combines them, and the combined score may be smoothed over frames.
#ifndef OV_LIVE_GENERAL_FACE_PREDICTOR_V7_H
#define OV_LIVE_GENERAL_FACE_PREDICTOR_V7_H

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "live/face_input.h"
#include "live/general_face_predictor.h"

namespace live {

class ModelForwarder;
class ScoreMapper;
class ScoreSmoother;

class GeneralFacePredictorV7 final : public GeneralFacePredictorBase {
 public:
  struct Config {
    struct Output {
      std::string blob_name;
      int score_index = 0;
      std::string score_map;
      bool external_softmax = false;
    };
    std::string model_name;
    std::vector<std::string> input;
    std::vector<Output> outputs;
    bool has_output_concat = false;
    std::string top;
    int bottom_num = 0;
    int bottom_len = 0;
    int score_index = 0;
    std::vector<std::string> score_map;
    std::string combine_map;
    std::string combine_type = "max";
    float threshold_major = 0.0f;
    bool has_score_smooth = false;
    float threshold_distance = 0.0f;
    int threshold_frames = 0;
    float threshold_score = 0.0f;
    int buffer_size = 0;
  };

  GeneralFacePredictorV7() = default;
  ~GeneralFacePredictorV7() = default;

  int Init(protector::ModelPack* pack) override;
  // Renders, runs and scores the frame; the scores are kept for Predict.
  int SetImage(const cv_image_t* image) override;
  // The last frame's scores, the first smoothed when smoothing is configured. -1 when no frame
  // was scored since the last failure, or without landmarks while smoothing.
  int Predict(const cv_landmarks_t* landmarks, std::vector<float>* scores) override;
  int Reset() override;
  void ReleaseNets() override;

  // The three renderings of the frame for a network input of shape (n, c, h, w): planar raw
  // pixel values of the frame resized to w x h in grey (c = 1) or BGR (c = 3). -1 for no frame,
  // -8 for another channel count or a frame that cannot be brought to that colour and size.
  static int PrepareImageBlob(const cv_image_t* image, const std::vector<int>& shape,
                              std::vector<float>* blob, bool dark_enhance);
  static int PrepareGrayBlob(const cv_image_t* image, const std::vector<int>& shape,
                             std::vector<float>* blob);

  Config config;
  std::vector<float> scores;
  std::shared_ptr<ModelForwarder> forwarder;
  std::vector<std::shared_ptr<ScoreMapper>> output_tables;
  std::shared_ptr<ScoreMapper> combine_table;
  std::shared_ptr<ScoreSmoother> smoother;
};

bool parseV7Config(const std::string& file_name, std::istream& stream,
                   GeneralFacePredictorV7::Config* config);

// scores[0] from scores[1..]: "max" (starting at -1000000), or "first_major" (scores[1] when it
// is below threshold_major, else as "max"). -8 for another type.
int combineScores(const std::string& combine_type, float threshold_major,
                  std::vector<float>* scores);

}  // namespace live

#endif
