/*
 * Runs the stages of a face unlock chain one at a time on a fixed frame and face. Chain::Open
 * writes the compiled-in packs to a temporary folder, creates the library handles from them and
 * enrols a feature; Chain::Run then makes one stage's library call and returns its code.
 * NetForward and StageForwardsRun go below that interface: they open the compiled-in networks
 * directly and run just the forward passes that StageForwards counts for a stage. Both routes go
 * through InitLibrary first, and the destructors release what was opened.
 */
#include "chain_stages.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "compiled_packs.h"
#include "cv_common_image_funcs_reg.h"
#include "cv_verify_glue.h"
#include "hardcode/HardcodeManager.h"
#include "nrxwrapper/layer_registry.h"

namespace unlockdemo {

// The size score is the face's side over the frame's shorter side and the brightness score the
// mean luma over 255 (both 0 to 1): a side of 40 pixels of the 480-pixel frame or more, a mean
// luma of 40 to 220.
const QualityFilterConfig kChainFilters[6] = {
    {1, -30.0f, 30.0f},
    {2, -30.0f, 30.0f},
    {4, 0.0f, 0.2f},
    {8, 40.0f / 480.0f, 1.01f},
    {32, 40.0f / 255.0f, 220.0f / 255.0f},
    {64, 0.0f, 0.0f},
};

namespace {

// Entries are picked by the number of the Stage, so their order has to follow the enum. The same
// holds for kNets and Net.
const char* const kStageNames[kStageCount] = {"detect", "quality", "antispoof",
                                              "eye",    "feature", "compare"};

struct NetInfo {
  const char* name;
  const char* registered;
};
const NetInfo kNets[kNetCount] = {
    {"detector", "M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final"},
    {"occlusion", "M_Align_occlusion_106_align"},
    {"pose", "M_Align_CalcPose_Ann_106_pose"},
    {"eye_state", "M_Align_Ulbrask_Eye_State_Analysis_align"},
    {"antispoof", "M_Liveness_Antispoofing_General_caffe_model"},
    {"verify", "M_Verify_Mobilenetv2Pruned_RGB_net_001"},
};

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

// Deterministic bytes 0..255 (a linear congruential sequence), as pixels.
void fillPixels(float* p, uint64_t n) {
  uint32_t s = 77;
  for (uint64_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps at 2^32, which the sequence relies on. The top byte is used
    // because the low bits of such a sequence repeat after short periods. The fixed seed gives
    // every run the same pixels.
    s = s * 1664525u + 1013904223u;
    p[i] = float(s >> 24);
  }
}

}  // namespace

const char* StageName(Stage s) { return kStageNames[int(s)]; }
const char* NetName(Net n) { return kNets[int(n)].name; }
const char* NetRegisteredName(Net n) { return kNets[int(n)].registered; }

// The result has one count per network, indexed by Net. Quality and Compare leave all counts at
// zero, so StageForwardsRun opens nothing for them and its Run returns 0.
std::vector<int> StageForwards(Stage s) {
  std::vector<int> c(kNetCount, 0);
  switch (s) {
    case Stage::Detect:
      c[int(Net::Detector)] = 1;
      c[int(Net::Occlusion)] = 2;
      break;
    case Stage::Antispoof:
      c[int(Net::Antispoof)] = 1;
      break;
    case Stage::Eye:
      c[int(Net::Occlusion)] = 2;
      c[int(Net::EyeState)] = 1;
      break;
    case Stage::Feature:
      c[int(Net::Verify)] = 1;
      break;
    case Stage::Quality:
    case Stage::Compare:
      break;
  }
  return c;
}

void Chain::InitLibrary() {
  // A static local is initialised once per process, even with several threads calling, so every
  // Open can call this without registering the layer types twice.
  static const bool ready = [] {
    hpc::nrxwrapper::registerAllLayerTypes();
    ovsdk::init_image_funcs();
    cv_common_feature_tables_build();
    return true;
  }();
  (void)ready;
}

// The features go before the verify handle they were made with, and the files before the folder,
// because rmdir removes only an empty one.
Chain::~Chain() {
  cv_verify_release_feature(probe_);
  cv_verify_release_feature(enrolled_);
  cv_verify_destroy_handle(verify_);
  cv_face_ocular_destroy(ocular_);
  cv_face_hackness_destroy(hackness_);
  cv_face_destroy_detector(detector_);
  for (const std::string& f : files_) unlink(f.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

bool Chain::Open(const std::string& dir, std::string& err) {
  InitLibrary();
  std::string tmpl = dir + "/ov_chain_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a zero
  // byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    err = "cannot make a folder under " + dir;
    return false;
  }
  // Set only once the folder exists; while it is empty the destructor leaves the file system
  // alone.
  dir_ = buf.data();
  // Paths are matched to their roles by position alone, so CompiledPackNames() must list detector,
  // alignment, eye, liveness and verify packs in this order, and no more than these five.
  std::string path[5];
  for (size_t i = 0; i < CompiledPackNames().size(); ++i) {
    const std::string& name = CompiledPackNames()[i];
    std::string tar;
    if (!CompiledPack(name, tar, err)) return false;
    path[i] = dir_ + "/" + name + ".tar";
    if (!writeFile(path[i], tar)) {
      err = "cannot write " + path[i];
      return false;
    }
    // Recorded right after the write, so that if a later pack fails the destructor still removes
    // this one.
    files_.push_back(path[i]);
  }
  const std::string &det = path[0], &align = path[1], &eye = path[2], &live = path[3],
                    &verify = path[4];
  int rc = cv_face_create_detector(&detector_, det.c_str(), align.c_str(), CV_DETECT_SIZE_640);
  // The comma operator stores the message and then returns false; the checks below use the same
  // form.
  if (rc != CV_OK) return err = "cv_face_create_detector: " + std::to_string(rc), false;
  cv_face_detect_set_threshold(detector_, 1e-20f);
  rc = cv_face_hackness_create(&hackness_, live.c_str());
  if (rc != CV_OK) return err = "cv_face_hackness_create: " + std::to_string(rc), false;
  rc = cv_face_ocular_create(&ocular_, eye.c_str(), align.c_str());
  if (rc != CV_OK) return err = "cv_face_ocular_create: " + std::to_string(rc), false;
  rc = cv_verify_create_handle(&verify_, verify.c_str());
  if (rc != CV_OK) return err = "cv_verify_create_handle: " + std::to_string(rc), false;
  frame_ = CameraFrame();
  if (!StandInFace(points_, face_)) return err = "no stand-in face", false;
  unsigned size = 0;
  // Enrolment uses the same frame and face as the Feature stage, so Compare works on two features
  // of one picture. The width is also passed as the stride, as the rows have no padding.
  rc = cv_verify_get_feature(verify_, frame_.data(), CV_PIX_FMT_NV21, kFrameWidth, kFrameHeight,
                             kFrameWidth, &face_, &enrolled_, &size);
  if (rc != CV_OK) return err = "cv_verify_get_feature (enrol): " + std::to_string(rc), false;
  return true;
}

// Needs a successful Open. The stages take the face prepared there, not the outcome of Detect, so
// they can run in any order or alone. Results are left in members, and the return value is the
// library's own code.
int Chain::Run(Stage s) {
  const unsigned char* f = frame_.data();
  const int W = kFrameWidth, H = kFrameHeight;
  switch (s) {
    case Stage::Detect: {
      cv_detected_face_t* faces = nullptr;
      const int rc =
          cv_face_detect(detector_, f, CV_PIX_FMT_NV21, W, H, W, CV_FACE_UP, &faces, &detect_count);
      // Only the count is kept. The face list is released at once, so repeated runs do not pile up
      // memory.
      cv_face_release_detector_result(faces, detect_count);
      return rc;
    }
    case Stage::Quality:
      return ovmobile_faceunlock_quality_detect(kChainFilters, 6, f, CV_PIX_FMT_NV21, W, H, W,
                                                &face_, quality_scores, &quality_pass);
    case Stage::Antispoof:
      return cv_face_hackness_detect(hackness_, f, CV_PIX_FMT_NV21, W, H, W, &face_,
                                     &antispoof_score, CV_FACE_UP);
    case Stage::Eye:
      return cv_face_ocular_detect_with_rect(ocular_, f, CV_PIX_FMT_NV21, W, H, W, face_.rect,
                                             eye_result, CV_FACE_UP);
    case Stage::Feature: {
      // The previous probe is released before a new one is made. Clearing the pointer keeps a
      // failed extraction from leaving a stale one for Compare or the destructor.
      cv_verify_release_feature(probe_);
      probe_ = nullptr;
      unsigned size = 0;
      return cv_verify_get_feature(verify_, f, CV_PIX_FMT_NV21, W, H, W, &face_, &probe_, &size);
    }
    case Stage::Compare:
      // If no probe has been extracted yet, the enrolled feature is compared with itself, so this
      // stage can run without Feature.
      return cv_verify_compare_feature(verify_, enrolled_, probe_ ? probe_ : enrolled_,
                                       &match_score);
  }
  return CV_ERR_INVALID_ARG;
}

NetForward::~NetForward() {
  if (open_) HardcodeManager::GetInstance().Deinit(&table_);
}

bool NetForward::Open(Net n, std::string& err) {
  Chain::InitLibrary();
  const char* name = NetRegisteredName(n);
  if (!HardcodeManager::GetInstance().Init(name, &table_) || table_.context == nullptr)
    return err = std::string("compiled-in network not created: ") + name, false;
  // Set before shaping, so that a failure in the steps below still lets the destructor call
  // Deinit.
  open_ = true;
  float* in = nullptr;
  TensorDesc d{};
  // The network is shaped before its input is asked for, as the fill below relies on the buffer
  // and count returned here. Only input 0 is filled.
  if (table_.reshape(table_.context) != 0 || table_.getInput(table_.context, 0, &in, &d) != 0 ||
      in == nullptr)
    return err = std::string("compiled-in network not shaped: ") + name, false;
  fillPixels(in, d.count);
  return true;
}

int NetForward::Run() { return table_.forward(table_.context); }

bool StageForwardsRun::Open(Stage s, std::string& err) {
  const std::vector<int> c = StageForwards(s);
  for (int i = 0; i < kNetCount; ++i) {
    if (c[size_t(i)] == 0) continue;
    // Held by pointer because the destructor calls Deinit: the vector can grow by moving pointers,
    // without copying or destroying an open network.
    auto n = std::make_unique<NetForward>();
    if (!n->Open(Net(i), err)) return false;
    // nets_ and counts_ grow together, so index i means the same network in both.
    nets_.push_back(std::move(n));
    counts_.push_back(c[size_t(i)]);
  }
  return true;
}

int StageForwardsRun::Run() {
  // Each network finishes all its passes before the next one starts, and the first nonzero code
  // ends the run. For Eye the counts are 2 for occlusion and 1 for eye state, which makes three
  // forwards.
  for (size_t i = 0; i < nets_.size(); ++i)
    for (int k = 0; k < counts_[i]; ++k)
      if (const int rc = nets_[i]->Run()) return rc;
  return 0;
}

}  // namespace unlockdemo
