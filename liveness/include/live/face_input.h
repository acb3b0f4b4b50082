// What the landmark-driven predictors share: the steps that turn a frame and a face's landmarks
// into one network input (colour, face mask, landmark-box crop, three-point warp, resize,
// standardisation), the scoring of their configured outputs, and the readers of their JSON
// settings' objects.
#ifndef OV_LIVE_FACE_INPUT_H
#define OV_LIVE_FACE_INPUT_H

#include <ov/json.h>
#include <ovfaceunlock.h>

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace protector {
class ModelPack;
class CaffeModel;
}  // namespace protector

namespace live {

class ModelForwarder;
class ScoreMapper;

// How one network input is made from the frame and the landmarks.
struct FaceInputRecipe {
  bool mask = false;
  bool crop_turn_on = false;
  float multi_w = 0.0f;
  int ratio_w = 0;
  int ratio_h = 0;
  bool warp_turn_on = false;
  int face_len = 0;
  int crop_x = 0;
  int crop_y = 0;
  int crop_w = 0;
  int crop_h = 0;
  bool normalize = false;
};

// One configured output: the blob, optional softmax, the value taken, the table it goes through.
struct FaceOutputRule {
  std::string blob_name;
  bool external_softmax = false;
  int score_index = 0;
  std::string score_map;
};

// An image owned by a unique pointer, released with cv_image_release.
struct ImageRelease {
  void operator()(cv_image_t* image) const;
};
using ImagePtr = std::unique_ptr<cv_image_t, ImageRelease>;

// The working colour of a network input of c channels: GRAY8 for 1, BGR888 for 3, else -1.
int workingColourOf(int channels);

// A new image of the same size in format, converted from src; null and the code in *code
// when it cannot be allocated or converted.
ImagePtr convertedImage(const cv_image_t* src, cv_pixel_format format, int* code);

// Every pixel whose mask value (a GRAY8 image of the same size) is below 255 becomes 0 in every
// channel, in place. image is GRAY8 or BGR888.
void applyMaskInPlace(cv_image_t* image, const cv_image_t* mask);

// Draws the face of 106 landmarks into a new mask and blacks out the rest of the image in place.
// -1 for another point count, an allocation's code when the mask cannot be made.
int maskFaceInPlace(cv_image_t* image, const cv_landmarks_t* landmarks);

// The network input of shape (n, c, h, w) made from image by the recipe, planar, batch 1.
// The mask works in place on image when it already is in the working colour. 0, -1 for a null
// image or a mask, crop or warp that cannot use the landmarks, -8 for a shape the steps cannot
// fill (channels other than 1 or 3, a side below 1, too many values), or the code of the step
// that failed.
int prepareFaceBlob(const cv_image_t* image, const cv_landmarks_t* landmarks,
                    const FaceInputRecipe& recipe, const std::vector<int>& shape,
                    std::vector<float>* blob);

// The engine network behind a forwarder, or null.
protector::CaffeModel* forwarderNet(const ModelForwarder& forwarder);
// Frees the engine network behind a forwarder (its model stays); null is ignored.
void releaseForwarderNet(const ModelForwarder* forwarder);

// The pack's "config.json" entry read by parse (a LoadCustomModelByName callback) into config;
// false when the entry is missing or parse refuses it.
bool readConfigEntry(protector::ModelPack* pack,
                     bool (*parse)(const std::string& file_name, std::istream& stream, void* user),
                     void* config);

// The net of model_name from the pack into a new forwarder; its input count must be inputs.
// -8 (after the model-not-found line when there is no such model) otherwise.
int loadFaceNet(protector::ModelPack* pack, const std::string& model_name, size_t inputs,
                std::shared_ptr<ModelForwarder>* forwarder);

// One table per rule (empty pointer where the rule names none), loaded as LoadScoreMapper does.
std::vector<std::shared_ptr<ScoreMapper>> loadOutputTables(
    protector::ModelPack* pack, const std::vector<FaceOutputRule>& rules);

// The score of each rule after a run, in order. -8 when a blob is missing or an index lies
// outside it (scores untouched).
int scoreFaceOutputs(ModelForwarder& forwarder, const std::vector<FaceOutputRule>& rules,
                     const std::vector<std::shared_ptr<ScoreMapper>>& tables,
                     std::vector<float>* scores);

// The predictors' network input preparation and scoring: one blob per input (recipe i with the
// net's input shape i), the run, then {max(start 0, scores...), score 1, ...}, the first through
// final when given. scores keeps its leading values and is written only on success.
int predictFaceScores(ModelForwarder& forwarder, const cv_image_t* frame,
                      const cv_landmarks_t* landmarks, const std::vector<FaceInputRecipe>& recipes,
                      const std::vector<FaceOutputRule>& rules,
                      const std::vector<std::shared_ptr<ScoreMapper>>& tables,
                      const ScoreMapper* final_table, std::vector<float>* scores);

// Settings readers of the landmark-driven versions. A "warp" object: "turn_on" required, then,
// when it is on, "face_len", "crop_x", "crop_y", "crop_w", "crop_h". A "crop" object: "turn_on",
// then "multi_w", "ratio_w", "ratio_h". An output object: "blob_name", "external_softmax"
// (optional), "score_index", "score_map". False after the missing-item line for a missing one.
bool readWarpSettings(const ov::Json& warp, FaceInputRecipe* recipe);
bool readCropSettings(const ov::Json& crop, FaceInputRecipe* recipe);
bool readOutputRule(const ov::Json& obj, FaceOutputRule* rule);

// What Init of a landmark-driven version loads after its settings: the network (whose input
// count must be inputs), one table per output rule that names one, and the final table when
// final_map is not empty. -8 when the network is missing or does not fit.
struct FaceNetParts {
  std::shared_ptr<ModelForwarder> forwarder;
  std::vector<std::shared_ptr<ScoreMapper>> output_tables;
  std::shared_ptr<ScoreMapper> final_table;
};
int loadFaceNetParts(protector::ModelPack* pack, const std::string& model_name, size_t inputs,
                     const std::vector<FaceOutputRule>& rules, const std::string& final_map,
                     FaceNetParts* parts);

// A private copy of image (same size and format) into *frame. -1 for a null image, the
// allocation's or the copy's code otherwise (no frame is held then).
int copyFrame(const cv_image_t* image, ImagePtr* frame);

}  // namespace live

#endif
