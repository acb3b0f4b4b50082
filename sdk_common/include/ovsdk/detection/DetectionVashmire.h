// The face detector: a cascade of a proposal network, an optional second network on the
// proposal network's feature maps, an optional 48x48 refinement network and an optional 48x48
// filter network, all loaded from one model pack.
#ifndef OVSDK_DETECTION_DETECTION_VASHMIRE_H
#define OVSDK_DETECTION_DETECTION_VASHMIRE_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <vector>

#include "ShadowBlob.h"
#include "ovsdk/detection/BoxHelpers.h"
#include "ovsdk/detection/DetectorSettings.h"
#include "ovsdk/detection/ProposalDecoders.h"

namespace protector {
class CaffeModel;
class ModelPack;
}  // namespace protector

// The detector's output record.
struct DetectedFaceBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  float score;
  int32_t label;
  int32_t orientation;  // -1 when none
  int32_t reserved[2];
};

namespace ovsdk {

class DetectorBase {
 public:
  virtual ~DetectorBase();
  virtual bool Init(protector::ModelPack* pack) = 0;
  virtual bool Init(protector::ModelPack* pack, void* extra) = 0;
  // The image may be equalised in place when the detector works on it directly.
  virtual void Detect(cv_image_t* image, DetectedFaceBox* out, uint32_t capacity,
                      uint32_t* count) = 0;
  virtual float GetThreshold();

 protected:
  float threshold = 0;
};

namespace detection {

class DetectorVashmire : public DetectorBase {
 public:
  DetectorVashmire();
  ~DetectorVashmire() override;
  DetectorVashmire(const DetectorVashmire&) = delete;
  DetectorVashmire& operator=(const DetectorVashmire&) = delete;

  bool Init(protector::ModelPack* pack) override;
  // The extra argument carries nothing.
  bool Init(protector::ModelPack* pack, void* extra) override;
  // Faces of one image: at most capacity records, their number in count (0 when nothing is
  // found or a step fails).
  void Detect(cv_image_t* image, DetectedFaceBox* out, uint32_t capacity, uint32_t* count) override;

  // Stages after the proposals of one scale: the second network on the proposal network's
  // feature maps (r the scale's ratio), the 48x48 refinement on the working image, and the
  // filter network on 48x48 grey crops. Each returns the new list (empty when it cannot run).
  std::vector<CandidateBox> refineWithDetNet(const std::vector<CandidateBox>& proposals, float r);
  std::vector<CandidateBox> refineOnFaceCrops(const std::vector<CandidateBox>& candidates,
                                              const cv_image_t* image);
  std::vector<CandidateBox> filterStage(const std::vector<CandidateBox>& candidates,
                                        const cv_image_t* image);

  // The filter rules over several images: per image the clearly scored candidates, then the
  // ones the filter network verified. count entries, in image order.
  std::vector<std::vector<CandidateBox>> FilterCandidates(
      const std::vector<std::vector<CandidateBox>>& candidates, cv_image_t** images, int32_t count);

  // Frees the engine networks of the proposal, second and filter models; the models stay.
  void ReleaseNets();
  // Deletes every model the detector owns and clears the pointers.
  void DeleteModels();

  // Network input of the image into out (w*h or 3*w*h floats); the end of what was written,
  // or null for an image the proposal network cannot take.
  float* ImageToBlob(const cv_image_t* image, float* out) const;

  // output_capacity: see ProposalDecoders.h.
  std::vector<CandidateBox> decodeSingleGroup(const std::vector<protector::ShadowBlob>& outputs,
                                              float W, float H, float Ws, float Hs,
                                              size_t output_capacity = kNoKeepLimit) const;
  std::vector<CandidateBox> decodeAllInOne(protector::CaffeModel* net, float W, float H, float Ws,
                                           float Hs, size_t output_capacity = kNoKeepLimit) const;
  std::vector<CandidateBox> decodeMultiGroup(protector::CaffeModel* net, float W, float H, float Ws,
                                             float Hs, size_t output_capacity = kNoKeepLimit) const;

  bool initialized() const { return initialized_; }
  const DetectorSettings& settings() const { return settings_; }
  DetectorSettings& settings() { return settings_; }
  protector::CaffeModel* rpnNet() const { return rpn_net; }
  protector::CaffeModel* detNet() const { return det_net; }
  protector::CaffeModel* filterNet() const { return filter_net; }
  const Stage2Settings* stage2Settings() const { return stage2; }

 private:
  // The groups' blobs fetched by name from the proposal network after its run; empty when a
  // group's names are missing.
  std::vector<GroupBlobs> fetchGroupBlobs(protector::CaffeModel* net) const;
  // The pass proper, for an output of capacity records; false when a step fails.
  bool detectCandidates(const cv_image_t& image, uint32_t capacity,
                        std::vector<CandidateBox>* list);
  // The proposals of one scaled image.
  bool proposeOnScale(const cv_image_t& scaled, const cv_image_t& work, float ratio,
                      uint32_t capacity, std::vector<CandidateBox>* list);

  bool initialized_ = false;
  int32_t image_width = 0;
  int32_t image_height = 0;
  DetectorSettings settings_;
  protector::CaffeModel* rpn_net = nullptr;
  protector::CaffeModel* det_net = nullptr;
  protector::CaffeModel* filter_net = nullptr;
  Stage2Settings* stage2 = nullptr;
};

}  // namespace detection
}  // namespace ovsdk

#endif
