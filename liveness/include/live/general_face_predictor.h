// The interface behind an anti-spoofing handle, and the adapter that picks the newest predictor
// version a model pack supports.
#ifndef OV_LIVE_GENERAL_FACE_PREDICTOR_H
#define OV_LIVE_GENERAL_FACE_PREDICTOR_H

#include <ovfaceunlock.h>

#include <functional>
#include <memory>
#include <vector>

namespace protector {
class ModelPack;
}

namespace live {

// Made with std::make_shared and destroyed through its shared pointer, so the concrete
// destructor runs; deleting through a base pointer is not offered.
class GeneralFacePredictorBase {
 public:
  // 0 when this predictor can run from the pack. Keeps nothing that refers into the pack.
  virtual int Init(protector::ModelPack* pack) = 0;
  virtual int SetImage(const cv_image_t* image) = 0;
  // On 0, scores holds at least one value; the first is the liveness score.
  virtual int Predict(const cv_landmarks_t* landmarks, std::vector<float>* scores) = 0;
  virtual int Reset() = 0;
  virtual void ReleaseNets() = 0;

 protected:
  ~GeneralFacePredictorBase() = default;
};

using GeneralFacePredictorFactory = std::function<std::shared_ptr<GeneralFacePredictorBase>()>;

class GeneralFacePredictorAdapter final : public GeneralFacePredictorBase {
 public:
  // The versions to try, newest first; the last one's Init result stands when all fail.
  explicit GeneralFacePredictorAdapter(std::vector<GeneralFacePredictorFactory> candidates);
  ~GeneralFacePredictorAdapter() = default;

  int Init(protector::ModelPack* pack) override;
  // Forward to the chosen predictor; -1 before a successful Init.
  int SetImage(const cv_image_t* image) override;
  int Predict(const cv_landmarks_t* landmarks, std::vector<float>* scores) override;
  int Reset() override;
  void ReleaseNets() override;

  std::shared_ptr<GeneralFacePredictorBase> predictor;

 private:
  std::vector<GeneralFacePredictorFactory> candidates_;
};

class DualPDFramePredictorAdapter;

// The record an anti-spoofing handle points to; a dual-pixel handle holds the dual-pixel
// adapter in the same record, so that one release serves both.
struct PredictorHolder {
  std::shared_ptr<GeneralFacePredictorAdapter> adapter;
  std::shared_ptr<DualPDFramePredictorAdapter> dual_pd = nullptr;
};

}  // namespace live

#endif
