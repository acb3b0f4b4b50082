// Whole networks: one forward of the engine over a network description with deterministic
// weights (one thread, the engine's own convolution choice), and one forward of each
// compiled-in network at its default input. The peers' counts for the described networks are
// not run here: table.py sets them beside the engine's from the networks' README.
//
// The described networks are read from ARMCOUNT_NETWORKS (a folder of *.prototxt files, set
// by run.sh). ARMCOUNT_CONV_ALGS_<file> pins that network's convolution ids (the hex bytes the
// engine's getConvAlgorithms gives, printed by every run as "algs ..."), so that two builds can
// be compared on the same choice; without it the engine chooses as it always does.
// ARMCOUNT_NET_RANGE=FROM,TO makes the described networks' cases count layers FROM..TO only.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cases.h"
#include "hardcode/HardcodeFrame.h"
#include "hardcode/HardcodeManager.h"
#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/layers/convolution.h"
#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"

namespace armcount {
namespace {

using hpc::nrxwrapper::ConvParameter;
using hpc::nrxwrapper::LayerParameter;
using hpc::nrxwrapper::Net;
using hpc::nrxwrapper::NetModel;
using hpc::nrxwrapper::NetModelOptions;

struct Described {
  const char* file;  // in ARMCOUNT_NETWORKS
  const char* work;
  long outputs;
};

const Described kDescribed[] = {
    {"tiny_face_detector", "net tiny_face_detector 1x3x416x416", 25 * 13 * 13},
    {"face_landmark_68", "net face_landmark_68 1x3x112x112", 136},
    {"face_recognition", "net face_recognition 1x3x150x150", 128},
};

struct Compiled {
  const char* name;  // registered name of the compiled-in network
  const char* work;
};

const Compiled kCompiled[] = {
    {"M_Align_CalcPose_Ann_106_pose", "net compiled pose"},
    {"M_Align_Ulbrask_Eye_State_Analysis_align", "net compiled eye_state"},
    {"M_Align_occlusion_106_align", "net compiled occlusion"},
    {"M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final", "net compiled detector"},
    {"M_Liveness_Antispoofing_General_caffe_model", "net compiled antispoof"},
    {"M_Verify_Mobilenetv2Pruned_RGB_net_001", "net compiled verify"},
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "net case: %s\n", what.c_str());
  std::exit(1);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) fail("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string hexOf(const std::string& bytes) {
  std::string s;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

std::string bytesOfHex(const char* hex) {
  std::string s;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], 0};
    s.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
  }
  return s;
}

// Small deterministic weights: filters scaled by their fan-in so that activations stay near
// unit size through deep stacks; Scale and BatchNorm factors near 1, variances positive.
std::vector<float> weightsFor(const LayerParameter* p, uint32_t seed) {
  const uint32_t n = p->getWeightCount();
  std::vector<float> w = randomFloats(n, seed);
  const std::string type = p->getTypeName();
  if (type == "Convolution" || type == "InnerProduct") {
    uint32_t outputs = 1;
    if (const auto* c = dynamic_cast<const ConvParameter*>(p)) outputs = c->num_output;
    if (type == "InnerProduct" && !p->tops.empty()) outputs = p->tops[0]->desc.count;
    const double fanIn = outputs ? static_cast<double>(n) / outputs : 1.0;
    const float scale = static_cast<float>(std::sqrt(3.0 / std::fmax(fanIn, 1.0)));
    for (float& v : w) v *= scale;
  } else if (type == "Scale" || type == "BatchNorm" || type == "BN") {
    const uint32_t half = n / 2;
    for (uint32_t i = 0; i < n; ++i) w[i] = i < half ? 1.0f + 0.25f * w[i] : 0.1f * w[i];
    if (type != "Scale")
      for (float& v : w) v = std::fabs(v) + 0.5f;
  } else {
    for (float& v : w) v *= 0.25f;
  }
  return w;
}

struct DescribedRun {
  std::unique_ptr<NetModel> model;
  std::unique_ptr<Net> net;
};

std::function<void()> prepareDescribed(const Described& d) {
  const char* dir = std::getenv("ARMCOUNT_NETWORKS");
  if (!dir) fail("ARMCOUNT_NETWORKS is not set");
  const std::string text = readFile(std::string(dir) + "/" + d.file + ".prototxt");
  hpc::nrxwrapper::registerAllLayerTypes();
  auto run = std::make_shared<DescribedRun>();
  NetModelOptions options;
  options.threadCount = 1;
  run->model = std::make_unique<NetModel>(options);
  if (const char* algs = std::getenv((std::string("ARMCOUNT_CONV_ALGS_") + d.file).c_str()))
    run->model->setConvAlgorithms(bytesOfHex(algs));
  if (!run->model->initFromText(text)) fail(std::string("description refused: ") + d.file);
  uint32_t seed = 1;
  for (LayerParameter* p : run->model->params) {
    if (p->getWeightCount() == 0) continue;
    const std::vector<float> w = weightsFor(p, seed++);
    p->loadWeights(w.data());
  }
  std::printf("algs %s\n", hexOf(run->model->getConvAlgorithms()).c_str());
  run->net = std::make_unique<Net>();
  // The inputs keep their blocks, as the SDK's models keep them: the counted forwards all read
  // the input written here (else its block serves later blobs, and the second forward would
  // read what the first left there).
  for (const auto* t : run->model->inputTensors) run->net->keptBlobNames.insert(t->name);
  if (!run->net->loadNetModel(run->model.get(), {}, {}) || !run->net->prepare(false))
    fail(std::string("net not built: ") + d.file);
  uint32_t inputSeed = 1000;
  for (auto* t : run->net->getInputTensors()) {
    const std::vector<float> x = randomFloats(t->desc.count, inputSeed++);
    t->copyFrom(x.data());
  }
  // ARMCOUNT_NET_RANGE=FROM,TO counts layers FROM..TO only (after one whole forward, so that
  // their inputs hold what a forward leaves there): where a network's instructions go, by layer.
  if (const char* range = std::getenv("ARMCOUNT_NET_RANGE")) {
    unsigned from = 0, to = 0;
    if (std::sscanf(range, "%u,%u", &from, &to) != 2) fail("ARMCOUNT_NET_RANGE is not FROM,TO");
    run->net->forward();
    return [run, from, to] { run->net->forwardFromTo(from, to); };
  }
  return [run] { run->net->forward(); };
}

struct CompiledRun {
  HardcodeNetTable table{};
  ~CompiledRun() { HardcodeManager::GetInstance().Deinit(&table); }
};

std::function<void()> prepareCompiled(const Compiled& c) {
  auto run = std::make_shared<CompiledRun>();
  if (!HardcodeManager::GetInstance().Init(c.name, &run->table) || !run->table.context)
    fail(std::string("compiled-in network not created: ") + c.name);
  if (run->table.reshape(run->table.context) != 0) fail(std::string("no reshape: ") + c.name);
  float* in = nullptr;
  TensorDesc d{};
  if (run->table.getInput(run->table.context, 0, &in, &d) != 0 || !in)
    fail(std::string("no input: ") + c.name);
  // Pixel-like values, as the networks are fed.
  const std::vector<uint8_t> px = randomBytes(d.count, 77);
  for (uint64_t i = 0; i < d.count; ++i) in[i] = static_cast<float>(px[i]);
  return [run] {
    if (run->table.forward(run->table.context) != 0) fail("compiled-in forward failed");
  };
}

}  // namespace

void addNetCases(std::vector<Case>& cs) {
  for (const Described& d : kDescribed)
    cs.push_back(Case{std::string("net_") + d.file, d.work, "project", d.outputs,
                      [d] { return prepareDescribed(d); }, nullptr});
  for (const Compiled& c : kCompiled)
    cs.push_back(Case{std::string("net_compiled_") + (c.work + 13), c.work, "project", 1,
                      [c] { return prepareCompiled(c); }, nullptr});
}

}  // namespace armcount
