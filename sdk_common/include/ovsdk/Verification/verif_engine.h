// Face verification: the feature engine (one patch per configured network, the networks, the
// per-network split normalisation and the optional PCA projection) and the score normaliser.
//
// The engine is configured by the pack entry "param" ({"net": [{...}, ...]}, one element per
// network, files appending in order), runs the networks the elements name and projects with
// the optional "pca" model. The comparator maps raw scores through the "normal" model.
//
// Arithmetic lives in the free functions below (crop rectangle, plane sampling, split
// normalisation), which the engine's methods call and which are tested alone.
#ifndef OVSDK_VERIFICATION_VERIF_ENGINE_H
#define OVSDK_VERIFICATION_VERIF_ENGINE_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace imgbase {
struct Parallelizer;
}
namespace protector {
class ModelPack;
class CaffeModel;
class PCAModel;
class NormModel;
}  // namespace protector

namespace ovsdk {

// One network's configuration, an element of "net".
struct VerifNetConfig {
  std::string net_name;
  int32_t crop_size = 0;             // crop height; also the width unless has_width
  int32_t crop_center_y_offset = 0;  // crop centre below the image centre, pixels
  int32_t final_size = 0;            // patch height; also the width unless has_width
  int32_t channel = 0;  // 1 grey; 2 to 4 colour planes in blue, green, red, alpha order
  int32_t crop_width = 0;
  int32_t final_width = 0;
  bool has_width = false;              // both widths were given as numbers
  int32_t extra_normalize_offset = 0;  // split point of the per-network normalisation
};

// One network slot.
struct NetInfo {
  protector::CaffeModel* net = nullptr;  // owned
  int32_t index = 0;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
};

// One network input: planar floats, plane by plane, each plane row by row. data comes from
// malloc and is freed with free by whoever consumes the patches.
struct FeaturePatch {
  float* data = nullptr;
  int32_t reserved0 = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t channel = 0;
  int32_t reserved1 = 0;
  int32_t extra_normalize_offset = 0;
};

// A byte p samples to p * kPatchScale - kPatchShift (single precision, unfused): 0 gives -1.6
// and 255 gives 1.6. kPatchScale is the single-precision value of 3.2 / 255.
constexpr float kPatchScale = 0.012549019f;
constexpr float kPatchShift = 1.6f;

// The most networks an engine holds, and the limits a configuration's sizes and plane count
// must keep so that no buffer size can overflow.
constexpr int kVerifNetSlots = 200;
constexpr int kVerifMaxSide = 4096;
constexpr int kVerifMaxChannel = 4;

// Appends the elements of one "param" file to configs. False for text that does not parse, a
// missing or empty "net", an element without a required key of the right type, or sizes and
// plane counts outside the limits above (elements before the bad one stay appended).
bool ParseVerifNetConfigText(const std::string& text, std::vector<VerifNetConfig>& configs);

// The crop rectangle of a Wi x Hi image for a configuration: centred horizontally, its centre
// crop_center_y_offset below the image centre, shrunk symmetrically where it would leave the
// image. False when the sides come out below 1.
bool VerifCropRect(int image_width, int image_height, const VerifNetConfig& config,
                   cv_rect_t* rect);

// Writes `channel` planes of the image's pixels (GRAY8: byte 0; BGR888: bytes 0, 1, 2;
// RGBA8888: bytes 2, 1, 0, 3) as p * kPatchScale - kPatchShift into out (channel x height x
// width floats). False for another format or more planes than the format has.
bool SamplePatchPlanes(const cv_image_t* image, int channel, float* out);

// L2-normalises v[0..k) and v[k..n) separately when 0 < k < n (each multiplied by the
// reciprocal square root of its sum of squares; a sum of 0 leaves its part alone).
void SplitNormalize(float* v, int64_t n, int64_t k);

class VerifEngine {
 public:
  VerifEngine();
  // Stops the worker pool; the models are released by ReleaseModels first.
  ~VerifEngine();
  VerifEngine(const VerifEngine&) = delete;
  VerifEngine& operator=(const VerifEngine&) = delete;

  // Loads the configurations, networks and optional PCA model. src and reserved are not used
  // (a duplicate is a fresh load from the same pack). With thread_count above 1 a pool of
  // min(thread_count, 16) workers is started. True at once when already initialised.
  bool Init(protector::ModelPack* pack, const VerifEngine* src, int reserved, int thread_count);
  bool LoadNets(protector::ModelPack* pack, NetInfo* slots, uint32_t* count);
  bool LoadPca(protector::ModelPack* pack);
  void ReleaseModels();

  // As LoadNets, but with src_slots given each network is a clone of the source's (weights
  // shared, a network of its own).
  bool LoadNetsShared(protector::ModelPack* pack, const NetInfo* src_slots, uint32_t src_net_cnt,
                      NetInfo* slots, uint32_t* count);
  // Frees the networks' engine objects; the models stay.
  void ReleaseNets();

  // One patch per configuration, appended in order. False when an image step failed or the
  // image lacks the planes a configuration takes; every patch is still appended (zero-filled
  // where it could not be made) and its buffer belongs to the caller.
  bool PreparePatches(const cv_image_t* image, std::vector<FeaturePatch>& out);
  // Runs network i on patch i and concatenates the outputs, each split-normalised. False
  // when the patches do not fit the networks or a run gives no single-image output.
  bool RunNets(const std::vector<FeaturePatch>& patches, std::vector<float>& out);
  // PCA projection, or a copy without a PCA model. False when the projection gives nothing.
  bool ProjectFeature(const std::vector<float>& in, std::vector<float>& out);
  uint32_t GetPcaDim() const;
  uint32_t GetNetOutputLength() const;

  // One configuration's planes into buffer (channel x final_size x width floats); the buffer
  // is untouched when an image step fails.
  bool PreparePatch(const cv_image_t* image, float* buffer, const VerifNetConfig& entry);
  // Features of several faces (one patch list each), one run per network.
  bool RunNetsBatch(const std::vector<std::vector<FeaturePatch>>& patches,
                    std::vector<std::vector<float>>& features);

  std::vector<VerifNetConfig> configs;
  protector::PCAModel* pca = nullptr;  // owned
  bool initialized = false;
  uint32_t net_cnt = 0;
  NetInfo netinfos[kVerifNetSlots];
  int32_t thread_count = 1;
  imgbase::Parallelizer* parallelizer = nullptr;  // owned
  int32_t version = 0;                            // major x 10000 + minor of the pack
  protector::ModelPack* pack = nullptr;           // not owned; set by the create glue

 private:
  bool CheckInputShapes();
  bool CheckOutputs();
  bool CheckPca();
};

// The "param" callback of LoadCustomModelByName: user is the engine.
bool parseVerifNetConfigs(const std::string& file_name, std::istream& stream, void* user);

class FeatureComparator {
 public:
  FeatureComparator() = default;
  ~FeatureComparator();
  FeatureComparator(const FeatureComparator&) = delete;
  FeatureComparator& operator=(const FeatureComparator&) = delete;

  // Loads "normal"; true when it is a score-normalisation model.
  bool Init(protector::ModelPack* pack);
  bool InitFromPack(protector::ModelPack* pack);
  // Maps *score in place; false without a model.
  bool NormalizeScore(float* score) const;

  protector::NormModel* model = nullptr;  // owned
};

}  // namespace ovsdk

#endif
