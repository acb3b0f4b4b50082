// The unlock chain on the compiled-in route, stage by stage through the exported C functions,
// and each stage's network forwards alone: what the chain's benchmark (x86 time) and its ARM
// instruction count both run, so that the two measure the same calls.
//
// Stages per frame, and the forwards of the compiled-in networks each runs:
//   detect     cv_face_detect, orientation 1        detector, occlusion aligner x 2 (by box, by
//                                                   points); the pose fit refuses the generated
//                                                   points, so the pose network does not run
//   quality    ovmobile_faceunlock_quality_detect   none
//   antispoof  cv_face_hackness_detect              anti-spoofing
//   eye        cv_face_ocular_detect_with_rect      occlusion aligner x 2, eye state (both eyes)
//   feature    cv_verify_get_feature                verification
//   compare    cv_verify_compare_feature            none
// The stages after detect work on the stand-in face (see compiled_packs.h).
#ifndef OV_TOOLS_UNLOCK_DEMO_CHAIN_STAGES_H
#define OV_TOOLS_UNLOCK_DEMO_CHAIN_STAGES_H

#include <ovfaceunlock.h>

#include <memory>
#include <string>
#include <vector>

#include "hardcode/HardcodeNetTable.h"

namespace unlockdemo {

// The quality filters of the chain: yaw and pitch within 30 degrees, the face's centre off the
// frame's by under 0.2 of half the frame's shorter side, a side of 40 pixels or more, a mean
// grey of 40 to 220, any sharpness. The group stops at the first filter that fails, so every
// filter runs only on a face that passes them all, as the stand-in face does.
extern const QualityFilterConfig kChainFilters[6];

enum class Stage { Detect, Quality, Antispoof, Eye, Feature, Compare };
constexpr int kStageCount = 6;
const char* StageName(Stage s);

// The compiled-in networks, in the order of the networks' table.
enum class Net { Detector, Occlusion, Pose, EyeState, Antispoof, Verify };
constexpr int kNetCount = 6;
const char* NetName(Net n);            // "detector", "occlusion", "pose", ...
const char* NetRegisteredName(Net n);  // the name the network is registered under

// How many forwards of each network one call of the stage runs (indexed by Net).
std::vector<int> StageForwards(Stage s);

class Chain {
 public:
  Chain() = default;
  ~Chain();
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // What the shared library does when it is loaded, for programs that link its modules.
  static void InitLibrary();

  // Writes the built-in packs into a fresh folder under dir, creates the detector (threshold
  // just above 0), anti-spoofing, eye-state and verification handles from them, makes the
  // frame and the stand-in face, and enrols the stand-in face's feature. false with a reason.
  bool Open(const std::string& dir, std::string& err);

  // One call of the stage on the frame; its code (detect gives -1 on this route). Compare
  // scores the last feature stage's record against the enrolled one (before any feature
  // stage, the enrolled record against itself).
  int Run(Stage s);

  const std::vector<unsigned char>& frame() const { return frame_; }
  const cv_detected_face_t& face() const { return face_; }
  // The last results of the stages.
  int detect_count = 0;
  float quality_scores[8] = {};
  int quality_pass = 0;
  float antispoof_score = 0;
  float eye_result[2] = {};
  float match_score = 0;

 private:
  std::string dir_;
  std::vector<std::string> files_;
  std::vector<unsigned char> frame_;
  std::vector<cv_point3f_t> points_;
  cv_detected_face_t face_{};
  DetectorHandle* detector_ = nullptr;
  HacknessHandle* hackness_ = nullptr;
  OcularHandle* ocular_ = nullptr;
  VerifyHandle* verify_ = nullptr;
  cv_feature_header_t* enrolled_ = nullptr;
  cv_feature_header_t* probe_ = nullptr;
};

// One compiled-in network at its default input (the shape the chain gives it), filled with
// pixel-like values: its forward alone.
class NetForward {
 public:
  ~NetForward();
  // false with a reason when the network cannot be created or shaped.
  bool Open(Net n, std::string& err);
  // The forward's status (0).
  int Run();

 private:
  HardcodeNetTable table_{};
  bool open_ = false;
};

// The forwards of one stage: each network as often as the stage runs it.
class StageForwardsRun {
 public:
  bool Open(Stage s, std::string& err);
  // 0, or the first failing forward's status.
  int Run();

 private:
  std::vector<std::unique_ptr<NetForward>> nets_;
  std::vector<int> counts_;
};

}  // namespace unlockdemo

#endif
