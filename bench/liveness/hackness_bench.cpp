// One anti-spoofing detect call on a 640 x 480 NV21 frame, one thread, with a pack whose network
// is the compiled-in anti-spoofing network's graph run through the engine (description and the
// generator's raw weights), and the same call's steps timed one by one on the same data: frame
// copy, colour, mask, crop, warp, resize, standardised planar blob, forward, scoring. The anchor
// is the forward: the counter non_forward_pct is everything else as a share of the steps' sum,
// all in the thread's processor time (the call's own line gives wall and processor time).
//   taskset -c 5 bench_hackness --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <ov_bench.h>
#include <ovfaceunlock.h>

#include <ctime>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "caffe.pb.h"
#include "hardcode/nets/antispoof_layout.h"
#include "kit/images.h"
#include "kit/pack_builder.h"
#include "live/blob.h"
#include "live/face_crop.h"
#include "live/face_input.h"
#include "live/general_face_predictor_v9.h"
#include "live/model_forwarder.h"
#include "cv_face_hackness_glue.h"
#include "nrxwrapper/layer_registry.h"
#include "raw_weights.h"

namespace {

constexpr int kW = 640, kH = 480;

// The generator's raw arrays as the weights message of the graph.
caffe::NetParameter rawWeights(const hardcode::NetSpec& spec) {
  using hardcode::ArrayRole;
  using hardcode::LayerKind;
  caffe::NetParameter w;
  auto add = [](caffe::LayerParameter* lp, const std::vector<float>& v,
                const std::vector<int64_t>& shape) {
    caffe::BlobProto* b = lp->add_blobs();
    for (int64_t d : shape) b->mutable_shape()->add_dim(d);
    for (float x : v) b->add_data(x);
  };
  for (int li = 0; li < spec.layer_count; ++li) {
    const hardcode::LayerSpec& l = spec.layers[li];
    caffe::LayerParameter* lp = nullptr;
    if (l.kind == LayerKind::Convolution) {
      lp = w.add_layer();
      lp->set_type("Convolution");
      add(lp, weightgen::rawArray(spec, li, ArrayRole::Filter),
          {l.cout, l.cin / l.group, l.kernel_h, l.kernel_w});
      add(lp, weightgen::rawArray(spec, li, ArrayRole::Bias), {l.cout});
    } else if (l.kind == LayerKind::InnerProduct) {
      lp = w.add_layer();
      lp->set_type("InnerProduct");
      add(lp, weightgen::rawArray(spec, li, ArrayRole::FcWeights), {l.cout, l.cin});
      add(lp, weightgen::rawArray(spec, li, ArrayRole::Bias), {l.cout});
    } else if (l.kind == LayerKind::PReLU) {
      lp = w.add_layer();
      lp->set_type("PReLU");
      add(lp, weightgen::rawArray(spec, li, ArrayRole::Slope), {l.cout});
    }
    if (lp) lp->set_name(l.name);
  }
  return w;
}

// Every step on: the mask over the whole frame, a 1.5 x 1:1 crop, the three-point warp to
// 192 x 192, the resize to the network's 224 x 224 and the standardisation.
const char kConfig[] = R"({"config_version_major": 9, "config_version_minor": 1,
  "model": "live_net",
  "input": [{"mask": true, "normalize": true,
             "crop": {"turn_on": true, "multi_w": 1.5, "ratio_w": 1, "ratio_h": 1},
             "warp": {"turn_on": true, "face_len": 192, "crop_x": 0, "crop_y": 0,
                      "crop_w": 192, "crop_h": 192}}],
  "output": [{"blob_name": "softmax", "score_index": 1, "score_map": ""}],
  "final_map": ""})";

std::string packBytes() {
  std::ifstream in(OV_HC_DESCRIPTIONS "/antispoof.bin", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  caffe::NetParameter desc;
  if (!desc.ParseFromString(ss.str())) std::abort();
  ov::kit::CaffeOptions o;
  o.has_caffe_param = true;
  o.caffe_param.set_output_specified(false);
  return ov::kit::PackBuilder("TEST_live")
      .custom("config.json", kConfig)
      .caffe("live_net", desc, rawWeights(hardcode::nets::antispoof::kSpec), o)
      .tar();
}

// A face filling two thirds of the frame's height: jaw, brows, nose bridge, eyes and mouth.
std::vector<cv_point3f_t> facePoints() {
  const float cx = kW * 0.5f, cy = kH * 0.45f, r = kH * 0.33f;
  std::vector<cv_point3f_t> p(106, cv_point3f_t{cx, cy, 0});
  for (int i = 0; i <= 32; ++i) {
    const double a = M_PI * i / 32.0;
    p[size_t(i)] = {cx - r * float(std::cos(a)), cy + r * float(std::sin(a)), 0};
  }
  p[43] = {cx, cy - 0.1f * r, 0};
  p[49] = {cx, cy + 0.3f * r, 0};
  p[74] = {cx - 0.6f * r, cy - 0.2f * r, 0};
  p[77] = {cx + 0.6f * r, cy - 0.2f * r, 0};
  p[104] = {cx - 0.35f * r, cy - 0.1f * r, 0};
  p[105] = {cx + 0.35f * r, cy - 0.1f * r, 0};
  p[84] = {cx - 0.25f * r, cy + 0.45f * r, 0};
  p[90] = {cx + 0.25f * r, cy + 0.45f * r, 0};
  return p;
}

struct Fixture {
  ov::kit::TempDir dir;
  ov::kit::Image frame;
  std::vector<cv_point3f_t> points = facePoints();
  HacknessHandle* handle = nullptr;
  Fixture() {
    hpc::nrxwrapper::registerAllLayerTypes();
    frame = ov::kit::Render(
        ov::kit::Square(ov::kit::GradientX(kW, 10, 60), 200, 100, 240, 260, {180, 150, 140}),
        CV_PIX_FMT_NV21, kW, kH);
    const std::string path = dir.file("live.tar");
    ov::kit::WriteFile(path, packBytes());
    if (cv_face_hackness_create(&handle, path.c_str()) != 0) std::abort();
  }
  ~Fixture() { cv_face_hackness_destroy(handle); }
  cv_landmarks_t landmarks() {
    cv_landmarks_t lm{};
    lm.points_array = points.data();
    lm.points_count = int(points.size());
    return lm;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_HacknessDetect(benchmark::State& st) {
  Fixture& f = fixture();
  cv_image_t rec = f.frame.record();
  float score = 0;
  for (auto _ : st) {
    if (cv_face_hackness_detect_with_landmarks(f.handle, rec.data, rec.pixel_format, rec.width,
                                               rec.height, rec.stride, f.landmarks(), &score,
                                               CV_FACE_UP) != 0)
      std::abort();
    benchmark::DoNotOptimize(score);
  }
  static bool noted = false;
  if (!noted) ov::bench::note("score", std::to_string(score));
  noted = true;
}

// The thread's own processor time: steps are measured apart from whatever else the machine runs.
double threadMicros() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The steps of the same call, one after the other on the same data, each timed on its own.
void BM_HacknessSteps(benchmark::State& st) {
  Fixture& f = fixture();
  cv_image_t rec = f.frame.record();
  const cv_landmarks_t lm = f.landmarks();
  // The handle's own predictor, so that the forward runs the call's network instance.
  auto& v9 = static_cast<live::GeneralFacePredictorV9&>(*f.handle->holder->adapter->predictor);
  const std::vector<int> shape = live::forwarderNet(*v9.forwarder)->GetInputShape(0);
  const char* names[] = {"copy",   "colour",    "mask",    "crop",   "warp",
                         "resize", "normalise", "forward", "scoring"};
  constexpr int kSteps = 9, kForward = 7;
  double t[kSteps] = {};
  for (auto _ : st) {
    double mark = threadMicros();
    int step = 0;
    auto lap = [&] {
      const double now = threadMicros();
      t[step++] += now - mark;
      mark = now;
    };
    live::ImagePtr held;
    live::copyFrame(&rec, &held);
    lap();
    int rc = 0;
    live::ImagePtr bgr = live::convertedImage(held.get(), CV_PIX_FMT_BGR888, &rc);
    lap();
    live::maskFaceInPlace(bgr.get(), &lm);
    lap();
    cv_image_t* crop = nullptr;
    live::cropFaceByLandmarkBox(bgr.get(), &lm, 1.5f, 1, 1, &crop);
    live::ImagePtr cropped(crop);
    lap();
    cv_image_t* warp = nullptr;
    live::warpFaceByThreePoints(crop, &lm, 192.0f, 0, 0, 192, 192, 1, &warp);
    live::ImagePtr warped(warp);
    lap();
    cv_image_t* out = nullptr;
    cv_image_allocate(shape[3], shape[2], CV_PIX_FMT_BGR888, &out);
    live::ImagePtr resized(out);
    cv_common_image_resize(warp, out, 0);
    lap();
    std::vector<float> blob;
    live::imageToPlanarBlob(out, &blob, true);
    lap();
    if (v9.forwarder->Forward({blob}) != 0) std::abort();
    lap();
    std::vector<float> scores;
    live::scoreFaceOutputs(*v9.forwarder, v9.config.outputs, v9.output_tables, &scores);
    lap();
    benchmark::DoNotOptimize(scores.data());
  }
  double all = 0;
  for (int i = 0; i < kSteps; ++i) all += t[i];
  for (int i = 0; i < kSteps; ++i)
    st.counters[std::string(names[i]) + "_us"] = t[i] / double(st.iterations());
  st.counters["non_forward_pct"] = 100.0 * (all - t[kForward]) / all;
}

BENCHMARK(BM_HacknessDetect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HacknessSteps)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("OPENBLAS_CORETYPE", "Haswell", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
