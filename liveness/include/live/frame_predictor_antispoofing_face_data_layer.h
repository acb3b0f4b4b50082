// The anti-spoofing predictor of "hackness_conf" packs of kind "face_data_layer": one network
// whose input stacks, along the channels, the whole frame and square crops around the face at
// configured scales, all resized to one size.
#ifndef OV_LIVE_FRAME_PREDICTOR_ANTISPOOFING_FACE_DATA_LAYER_H
#define OV_LIVE_FRAME_PREDICTOR_ANTISPOOFING_FACE_DATA_LAYER_H

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "live/frame_predictor.h"
#include "live/model_forwarder.h"
#include "live/score_mapper.h"

namespace live {

class FramePredictorAntispoofingFaceDataLayer final : public FramePredictorBase {
 public:
  struct Config {
    struct Output {
      std::string blob_name;
      int blob_index = 0;
      std::string map_file;  // "" for none
    };
    bool is_color = false;  // BGR planes, else grey
    bool global = false;    // the whole frame is the first crop
    std::vector<float> local_scales;
    int new_height = 0;
    int new_width = 0;
    std::string model;
    std::vector<Output> outputs;
    std::string combine_map_file;  // "" for none
  };

  FramePredictorAntispoofingFaceDataLayer() = default;
  ~FramePredictorAntispoofingFaceDataLayer() = default;

  // 0; -1 when "hackness_conf" is missing or of the other kind; -8 when the network is missing.
  int Init(protector::ModelPack* pack) override;
  // One result vector: the final score, then each output's score. 0; -1 without results, for a
  // frame without a face or a face without points; -8 for a crop size outside 1..4096, a local
  // square whose side is not 1..4096 pixels or whose place is not finite, an image step that
  // fails, or a blob index outside its blob; the forward step's code.
  int Predict(const Frame* frame, std::vector<std::vector<float>>* results) override;

  Config config;
  std::shared_ptr<ModelForwarder> forwarder;
  // Slot 0 the combine map, slot k + 1 the map of output k; an empty slot maps nothing.
  std::vector<std::shared_ptr<ScoreMapper>> score_maps;

 private:
  std::vector<float> input_;  // the network input, kept between frames (same size each time)
};

// The custom-entry callback for "hackness_conf" of kind "face_data_layer"; user is a
// FramePredictorAntispoofingFaceDataLayer::Config. A text of the other kind fails silently.
bool parseFaceDataLayerConfig(const std::string& file_name, std::istream& stream, void* user);

// The values of the network input the settings make (crops x channels x new height x new
// width), or -1 for a crop size outside 1..4096.
int64_t faceDataLayerInputCount(const FramePredictorAntispoofingFaceDataLayer::Config& config);

// The network input of one frame: the global crop when configured, then one crop per local
// scale, stacked as planes. 0; -1 for a frame without a face or a face without points; -8 as
// Predict for sizes, squares and image steps.
int makeFaceDataLayerInput(const FramePredictorAntispoofingFaceDataLayer::Config& config,
                           const Frame& frame, std::vector<float>* input);

// The network input of the crops: crop j's channel ch (interleaved bytes, new_width x new_height
// x channels each) becomes plane j * channels + ch, byte values as floats.
void stackCropPlanes(const std::vector<const uint8_t*>& crops, int channels, int height, int width,
                     float* out);

}  // namespace live

#endif
