// The anti-spoofing predictor of "hackness_conf" packs of the classifier kind: independent
// classifier networks, each on its own pre-processed copy of the frame, scored, mapped, the
// highest taken, mapped again and optionally smoothed over frames.
#ifndef OV_LIVE_FRAME_PREDICTOR_ANTISPOOFING_DEFAULT_H
#define OV_LIVE_FRAME_PREDICTOR_ANTISPOOFING_DEFAULT_H

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "live/frame_predictor.h"
#include "live/model_forwarder.h"
#include "live/score_mapper.h"
#include "live/score_smoother.h"

namespace live {

class FramePredictorAntispoofingDefault final : public FramePredictorBase {
 public:
  struct Config {
    struct Classifier {
      std::string name;
      std::vector<std::string> transforms;
      std::string classifier_file;  // the network's model entry
      std::string output_layer;     // the output blob
      int output_index = 0;
      bool external_softmax = false;
      std::string map_file;  // "" for none
    };
    std::vector<Classifier> classifiers;
    std::string combine_map_file;  // "" for none
    bool smoothing = false;
    ScoreSmoothSettings smooth;  // meaningful only with smoothing
  };

  FramePredictorAntispoofingDefault() = default;
  ~FramePredictorAntispoofingDefault() = default;

  // 0; -1 when "hackness_conf" is missing or not of this kind; -8 when a classifier network is
  // missing (the ones loaded before it stay).
  int Init(protector::ModelPack* pack) override;
  // One result vector: the final score, then each classifier's score. 0; -1 without results;
  // -8 for an unknown transform, an image neither GRAY8 nor BGR888, a network input that is not
  // (1, channels, height, width), or an output index outside its blob; -4 for a classifier
  // without a network (after a failed Init); the forward step's code.
  // On failure element 0 is not set and the smoother is not updated.
  int Predict(const Frame* frame, std::vector<std::vector<float>>* results) override;
  // Clears the smoother's run and held maximum when smoothing is configured.
  void Reset();
  // Frees every classifier's engine network; the models stay.
  void ReleaseNets();

  Config config;
  std::vector<std::shared_ptr<ModelForwarder>> forwarders;
  std::vector<std::shared_ptr<ScoreMapper>> score_maps;  // empty slot: no map
  std::shared_ptr<ScoreMapper> combine_map;              // empty: no map
  std::shared_ptr<ScoreSmoother> smoother;               // empty: no smoothing
};

// The custom-entry callback for "hackness_conf" of the classifier kind; user is a
// FramePredictorAntispoofingDefault::Config. False for text that does not parse, a null
// document or a missing required key (with its line on standard error), and for a smoothing
// buffer size below 1.
bool parseAntispoofingDefaultConfig(const std::string& file_name, std::istream& stream, void* user);

}  // namespace live

#endif
