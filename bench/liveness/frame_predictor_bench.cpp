// The anti-spoofing frame predictors on a 640x480 BGR frame, one thread, each beside its
// network runs alone (the anchor): the default predictor with two classifiers on the
// compiled-in 224x224 anti-spoofing network ("resize_224_224" + "color_bgr", and
// "enhancedark" + "resize_224_224"), and the face-data-layer predictor (global plus scales 1.0
// and 1.5 in colour, 112x112, a network of three strided 3x3 convolutions, global pooling and
// a fully connected layer). The steps around the runs are timed one by one.
#include <benchmark/benchmark.h>
#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "kit/images.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "live/blob.h"
#include "live/frame_predictor_antispoofing_default.h"
#include "live/frame_predictor_antispoofing_face_data_layer.h"
#include "live/transforms.h"
#include "ov_bench.h"

namespace {

constexpr int kW = 640, kH = 480;

const char kDefaultConf[] = R"({
  "each": [ { "name": "a", "classifier_file": "caffe_model", "classifier_output_layer": "softmax",
              "classifier_output_index": 1, "map_file": "",
              "transform_vector": ["resize_224_224", "color_bgr"] },
            { "name": "b", "classifier_file": "caffe_model", "classifier_output_layer": "softmax",
              "classifier_output_index": 1, "map_file": "",
              "transform_vector": ["enhancedark", "resize_224_224"] } ],
  "combine": { "map_file": "" } })";

const char kFaceDataConf[] = R"({
  "type": "face_data_layer", "is_color": true, "global": true, "local_scale": [1.0, 1.5],
  "new_height": 112, "new_width": 112, "model": "fdl",
  "output": [ { "blob_name": "prob", "blob_index": 1, "map_file": "" } ],
  "combine": { "map_file": "" } })";

std::vector<float> seeded(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.05f, 0.05f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

ov::kit::TinyNet faceDataNet() {
  ov::kit::TinyNet n;
  n.input("data", {1, 9, 112, 112});
  n.conv("conv1", "data", "c1", 32, 9, 3, 2, 1, seeded(32 * 9 * 9, 1), {});
  n.relu("relu1", "c1", "r1");
  n.conv("conv2", "r1", "c2", 64, 32, 3, 2, 1, seeded(64 * 32 * 9, 2), {});
  n.relu("relu2", "c2", "r2");
  n.conv("conv3", "r2", "c3", 128, 64, 3, 2, 1, seeded(128 * 64 * 9, 3), {});
  n.relu("relu3", "c3", "r3");
  n.pool("gpool", "r3", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  n.innerProduct("fc", "g", "prob", 2, seeded(2 * 128, 4), {});
  return n;
}

// A 106-point face about 200 pixels across in the middle of the frame.
void addFace(live::Frame* f) {
  std::vector<cv_point3f_t> p(106);
  for (int i = 0; i < 106; ++i) {
    const double a = 2.0 * M_PI * i / 106.0;
    p[size_t(i)] = {float(320 + 100 * std::cos(a)), float(240 + 110 * std::sin(a)), 0};
  }
  cv_landmarks_t lm{};
  lm.points_array = p.data();
  lm.points_count = 106;
  f->SetFaceCount(1, 106);
  f->SetFaceLandmarks(0, &lm);
}

struct Setup {
  std::unique_ptr<ov::kit::LoadedPack> default_pack, fdl_pack;
  std::shared_ptr<live::FramePredictorAntispoofingDefault> def;
  std::shared_ptr<live::FramePredictorAntispoofingFaceDataLayer> fdl;
  live::Frame frame;
  std::vector<std::vector<float>> default_inputs;
  std::vector<float> fdl_input;
  bool ready = false;

  Setup() {
    ov::kit::PackBuilder d("M_Liveness_Antispoofing_General");
    d.custom("hackness_conf", kDefaultConf);
    d.model("caffe_model", ov_model::ModelFile::CAFFE, {});
    default_pack = std::make_unique<ov::kit::LoadedPack>(d.tar());
    ov::kit::PackBuilder f("TEST_face_data_layer");
    f.custom("hackness_conf", kFaceDataConf).caffe("fdl", faceDataNet());
    fdl_pack = std::make_unique<ov::kit::LoadedPack>(f.tar());
    def = std::make_shared<live::FramePredictorAntispoofingDefault>();
    fdl = std::make_shared<live::FramePredictorAntispoofingFaceDataLayer>();
    ov::kit::Image img = ov::kit::Render(ov::kit::Ramp(3, 5, 40), CV_PIX_FMT_BGR888, kW, kH);
    const cv_image_t rec = img.record();
    frame.SetImage(rec);
    addFace(&frame);
    ready = default_pack->code == 0 && fdl_pack->code == 0 &&
            def->Init(default_pack->pack.get()) == 0 && fdl->Init(fdl_pack->pack.get()) == 0;
    if (!ready) return;
    // The anchors run on the very inputs the predictors make from this frame.
    for (const auto& c : def->config.classifiers) {
      live::Frame working;
      live::applyTransforms(c.transforms, &frame, &working);
      const cv_image_t* im = working.image;
      std::vector<float> planar(size_t(im->width) * im->height * 3);
      live::interleavedToPlanar(im->data, 3, im->height, im->width, planar.data());
      default_inputs.push_back(std::move(planar));
    }
    ready = live::makeFaceDataLayerInput(fdl->config, frame, &fdl_input) == 0;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

protector::CaffeModel* net(const std::shared_ptr<live::ModelForwarder>& f) {
  return dynamic_cast<protector::CaffeModel*>(f->model);
}

// ---- default predictor ----

void BM_Default_Predict(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  std::vector<std::vector<float>> results;
  for (auto _ : st) {
    if (s.def->Predict(&s.frame, &results) != 0) return st.SkipWithError("predict failed");
    benchmark::DoNotOptimize(results.data());
  }
}

// Anchor: the two classifiers' network runs on inputs already laid out.
void BM_Default_Forwards(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  for (auto _ : st) {
    for (size_t i = 0; i < s.def->forwarders.size(); ++i) {
      protector::CaffeModel* m = net(s.def->forwarders[i]);
      protector::ShadowBlob b(s.default_inputs[i].data(), m->GetInputShape(0),
                              protector::BLOB_RESHAPE_BATCH, true);
      benchmark::DoNotOptimize(m->RunWithBlob(b, nullptr, nullptr).count);
    }
  }
}

// Step: the two transform chains from the caller's frame.
void BM_Default_Transforms(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  for (auto _ : st) {
    for (const auto& c : s.def->config.classifiers) {
      live::Frame working;
      live::applyTransforms(c.transforms, &s.frame, &working);
      ov::bench::keep(working.image->data);
    }
  }
}

// Step: interleaved bytes to the network's planar floats, both classifiers.
void BM_Default_Layout(benchmark::State& st) {
  std::vector<uint8_t> bytes(224 * 224 * 3, 7);
  std::vector<float> planar(bytes.size());
  for (auto _ : st) {
    for (int i = 0; i < 2; ++i) {
      live::interleavedToPlanar(bytes.data(), 3, 224, 224, planar.data());
      ov::bench::keep(planar.data());
    }
  }
}

// Step: reading the output blob by name and scoring it, both classifiers.
void BM_Default_Outputs(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  std::vector<float> values;
  for (auto _ : st) {
    for (const auto& f : s.def->forwarders) {
      f->GetOutput("softmax", &values);
      float score = 0;
      live::scoreOutputValues(values, false, 1, nullptr, &score);
      benchmark::DoNotOptimize(score);
    }
  }
}

// ---- face-data-layer predictor ----

void BM_FaceData_Predict(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  std::vector<std::vector<float>> results;
  for (auto _ : st) {
    if (s.fdl->Predict(&s.frame, &results) != 0) return st.SkipWithError("predict failed");
    benchmark::DoNotOptimize(results.data());
  }
}

// Anchor: the network run on an input already stacked.
void BM_FaceData_Forward(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  protector::CaffeModel* m = net(s.fdl->forwarder);
  for (auto _ : st) {
    protector::ShadowBlob b(s.fdl_input.data(), m->GetInputShape(0), protector::BLOB_RESHAPE_BATCH,
                            true);
    benchmark::DoNotOptimize(m->RunWithBlob(b, nullptr, nullptr).count);
  }
}

// Everything but the run: the crops and the stacked input of one frame.
void BM_FaceData_Input(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  std::vector<float> input;
  for (auto _ : st) {
    if (live::makeFaceDataLayerInput(s.fdl->config, s.frame, &input) != 0)
      return st.SkipWithError("input failed");
    ov::bench::keep(input.data());
  }
}

// Step: the whole frame resized into the global crop.
void BM_FaceData_GlobalResize(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ready) return st.SkipWithError("set-up failed");
  cv_image_t* crop = nullptr;
  cv_image_allocate(112, 112, CV_PIX_FMT_BGR888, &crop);
  for (auto _ : st) {
    cv_common_image_resize(s.frame.image, crop, 0);
    ov::bench::keep(crop->data);
  }
  cv_image_release(crop);
}

// Step: the nine planes stacked into the network input.
void BM_FaceData_Stack(benchmark::State& st) {
  std::vector<uint8_t> crops(3 * 112 * 112 * 3, 9);
  std::vector<const uint8_t*> p = {crops.data(), crops.data() + 112 * 112 * 3,
                                   crops.data() + 2 * 112 * 112 * 3};
  std::vector<float> out(crops.size());
  for (auto _ : st) {
    live::stackCropPlanes(p, 3, 112, 112, out.data());
    ov::bench::keep(out.data());
  }
}

}  // namespace

BENCHMARK(BM_Default_Predict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Default_Forwards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Default_Transforms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Default_Layout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Default_Outputs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceData_Predict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceData_Forward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceData_Input)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceData_GlobalResize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceData_Stack)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
