/*
 * Loads the detector's settings and networks from a model pack, frees them, and passes network
 * outputs on to the free decoding functions. Init parses and checks settings_ first, because the
 * settings name the networks and decide which optional stages exist. Its failure paths after that
 * go through DeleteModels, which nulls the pointers it frees. The decode methods add the stored
 * settings and pack four sizes into one record; the multi-group ones read blobs by name, so the
 * network must have run before.
 */
#include "ovsdk/detection/DetectionVashmire.h"

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "ovsdk/detection/ProposalDecoders.h"

namespace ovsdk {

DetectorBase::~DetectorBase() = default;

float DetectorBase::GetThreshold() { return threshold; }

namespace detection {
namespace {

// The named entry as a network model, or null (a model of another kind is deleted).
protector::CaffeModel* loadCaffe(protector::ModelPack* pack, const std::string& name) {
  if (name.empty()) return nullptr;
  protector::Model* model = protector::LoadModelByName(pack, name, false);
  auto* caffe = dynamic_cast<protector::CaffeModel*>(model);
  // A null result from the lookup also lands here: dynamic_cast of null is null, and deleting null
  // does nothing.
  if (caffe == nullptr) delete model;
  return caffe;
}

}  // namespace

DetectorVashmire::DetectorVashmire() = default;

// Models are deleted whether or not Init succeeded: a failed Init has already cleared them, and
// an Init cut short by an exception leaves them here.
DetectorVashmire::~DetectorVashmire() { DeleteModels(); }

bool DetectorVashmire::Init(protector::ModelPack* pack, void* /*extra*/) { return Init(pack); }

bool DetectorVashmire::Init(protector::ModelPack* pack) {
  // A second call returns false but leaves the loaded networks as they are, so false does not mean
  // that the detector is unusable.
  if (initialized_) return false;
  const auto parse = [](const std::string& file, std::istream& in, void* user) {
    return parseDetectorParameters(file, in, static_cast<DetectorSettings*>(user)) != 0;
  };
  // The check runs before a network is loaded, since later code indexes scales, strides and
  // anchors without testing their lengths.
  if (!protector::LoadCustomModelByName(pack, "parameters", parse, &settings_) ||
      !validateDetectorSettings(settings_)) {
    DeleteModels();
    return false;
  }
  // Each enabled later stage overwrites this value: with det and filter both present, GetThreshold
  // ends up returning filter_thres_low2.
  threshold = settings_.rpn_thres_low2;
  rpn_net = loadCaffe(pack, settings_.rpn_mod);
  if (rpn_net == nullptr) {
    DeleteModels();
    return false;
  }
  if (!settings_.rpn_only) {
    det_net = loadCaffe(pack, settings_.det_mod);
    if (det_net == nullptr) {
      DeleteModels();
      return false;
    }
    threshold = settings_.det_thres_low2;
  }
  // This stage is optional by presence: without the network it is skipped, but once the network is
  // there, both settings entries must load or Init fails.
  if (protector::CaffeModel* net = loadCaffe(pack, "face_deploy_x48_bbox")) {
    stage2 = new Stage2Settings();
    // Handed over at once, so that DeleteModels frees the network if one of the two entries below
    // fails.
    stage2->net = net;
    const auto parse2 = [](const std::string& file, std::istream& in, void* user) {
      return parseStage2Parameters(file, in, static_cast<Stage2Settings*>(user)) != 0;
    };
    const auto read2 = [](const std::string& file, std::istream& in, void* user) {
      return readStage2MeanStd(file, in, static_cast<Stage2Settings*>(user)) != 0;
    };
    if (!protector::LoadCustomModelByName(pack, "stage2_parameters", parse2, stage2) ||
        !protector::LoadCustomModelByName(pack, "stage2_mean_std", read2, stage2)) {
      DeleteModels();
      return false;
    }
    threshold = stage2->nms_threshold;
  }
  if (settings_.filter_enabled) {
    filter_net = loadCaffe(pack, "filter");
    if (filter_net == nullptr) {
      DeleteModels();
      return false;
    }
    threshold = settings_.filter_thres_low2;
  }
  // Set last, so Detect refuses to work until every enabled stage has loaded.
  initialized_ = true;
  return true;
}

void DetectorVashmire::ReleaseNets() {
  for (protector::CaffeModel* net : {rpn_net, det_net, filter_net}) {
    if (net != nullptr) net->ReleaseNet();
  }
}

void DetectorVashmire::DeleteModels() {
  // The network is reachable only through stage2 and must go first. Nulling each pointer lets the
  // destructor repeat this after a failed Init.
  if (stage2 != nullptr) {
    delete stage2->net;
    delete stage2;
    stage2 = nullptr;
  }
  delete filter_net;
  filter_net = nullptr;
  delete rpn_net;
  rpn_net = nullptr;
  delete det_net;
  det_net = nullptr;
}

float* DetectorVashmire::ImageToBlob(const cv_image_t* image, float* out) const {
  if (image == nullptr) return nullptr;
  return imageToBlob(*image, settings_.image_mean, settings_.image_std, out);
}

std::vector<CandidateBox> DetectorVashmire::decodeSingleGroup(
    const std::vector<protector::ShadowBlob>& outputs, float W, float H, float Ws, float Hs,
    size_t output_capacity) const {
  return decodeSingleGroupBlobs(settings_, outputs, {W, H, Ws, Hs}, output_capacity);
}

std::vector<GroupBlobs> DetectorVashmire::fetchGroupBlobs(protector::CaffeModel* net) const {
  std::vector<GroupBlobs> groups;
  if (net == nullptr || settings_.rpn_output_count < 1 ||
      settings_.rpn_output_name.size() < static_cast<size_t>(settings_.rpn_output_count)) {
    return groups;
  }
  for (int32_t g = 0; g < settings_.rpn_output_count; ++g) {
    const std::vector<std::string>& names = settings_.rpn_output_name[static_cast<size_t>(g)];
    // One short entry drops the whole list. Skipping just that group would pair later groups with
    // the wrong strides and anchors.
    if (names.size() < 2) return {};
    groups.push_back({net->GetBlobByName(names[0]), net->GetBlobByName(names[1])});
  }
  return groups;
}

std::vector<CandidateBox> DetectorVashmire::decodeAllInOne(protector::CaffeModel* net, float W,
                                                           float H, float Ws, float Hs,
                                                           size_t output_capacity) const {
  return decodeAllInOneBlobs(settings_, fetchGroupBlobs(net), {W, H, Ws, Hs}, output_capacity);
}

std::vector<CandidateBox> DetectorVashmire::decodeMultiGroup(protector::CaffeModel* net, float W,
                                                             float H, float Ws, float Hs,
                                                             size_t output_capacity) const {
  return decodeMultiGroupBlobs(settings_, fetchGroupBlobs(net), {W, H, Ws, Hs}, output_capacity);
}

}  // namespace detection
}  // namespace ovsdk
