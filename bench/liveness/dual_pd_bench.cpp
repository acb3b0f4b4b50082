// One dual-pixel V3 prediction on a 640x480 colour frame and its two dual-pixel halves, step by
// step, against the network run alone on the same inputs (the anchor): everything but the
// forward is the preparation (three crops, resizes, planar blobs) and the scoring. One thread.
#include <benchmark/benchmark.h>
#include <ov_bench.h>

#include <random>
#include <string>
#include <vector>

#include "kit/images.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "live/dual_pd.h"

namespace {

constexpr int kSide = 112;

// A small two-branch network of the usual liveness size: per input three 3x3 convolutions
// (16, 32, 64 channels; the last two of stride 2) with ReLU, global pooling, and one score.
ov::kit::TinyNet BenchNet() {
  ov::kit::TinyNet n;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.05f, 0.05f);
  auto random = [&](size_t count) {
    std::vector<float> v(count);
    for (float& x : v) x = u(rng);
    return v;
  };
  const std::pair<std::string, int> inputs[] = {{"a_pd", 2}, {"b_rgb", 3}};
  for (const auto& in : inputs) n.input(in.first, {1, in.second, kSide, kSide});
  std::vector<std::string> pooled;
  for (const auto& in : inputs) {
    const std::string& s = in.first;
    n.conv(s + "_c1", s, s + "_f1", 16, in.second, 3, 1, 1, random(16u * in.second * 9), {});
    n.relu(s + "_r1", s + "_f1", s + "_f1");
    n.conv(s + "_c2", s + "_f1", s + "_f2", 32, 16, 3, 2, 1, random(32u * 16 * 9), {});
    n.relu(s + "_r2", s + "_f2", s + "_f2");
    n.conv(s + "_c3", s + "_f2", s + "_f3", 64, 32, 3, 2, 1, random(64u * 32 * 9), {});
    n.relu(s + "_r3", s + "_f3", s + "_f3");
    n.pool(s + "_gap", s + "_f3", s + "_g", ov::kit::PoolMethod::Ave, 0, 1, true);
    pooled.push_back(s + "_g");
  }
  n.concat("cat", pooled, "feat");
  n.innerProduct("score", "feat", "score", 2, random(2 * 128), {});
  return n;
}

const char* kConfig = R"({"type": "v3", "model_name": "bench",
    "input": [["pd_left_face", "pd_right_face"], ["color_bgr_face"]],
    "input_normalize": [true, false],
    "output": [{"score_blob": "score", "score_index": 1, "score_map": ""}],
    "combine": {"score_map": ""}})";

struct Setup {
  ov::kit::LoadedPack pack{ov::kit::PackBuilder("TEST_bench_dual_pd")
                               .custom("config.json", kConfig)
                               .caffe("bench", BenchNet())
                               .tar()};
  std::shared_ptr<live::DualPDFramePredictorV3> v3 =
      std::make_shared<live::DualPDFramePredictorV3>();
  ov::kit::Image color = ov::kit::Render(ov::kit::Ramp(1, 3), CV_PIX_FMT_BGR888, 640, 480);
  ov::kit::Image left = ov::kit::Render(ov::kit::Ramp(2, 1), CV_PIX_FMT_GRAY8, 640, 480);
  ov::kit::Image right = ov::kit::Render(ov::kit::Ramp(1, 2, 40), CV_PIX_FMT_GRAY8, 640, 480);
  cv_image_t c = color.record(), l = left.record(), r = right.record();
  std::vector<cv_point3f_t> points;
  cv_landmarks_t landmarks{};
  std::vector<std::vector<float>> inputs;

  Setup() {
    // A face of about 200 x 250 pixels in the middle of the frame.
    for (int i = 0; i < 106; ++i)
      points.push_back({220.0f + static_cast<float>((i * 37) % 200),
                        180.0f + static_cast<float>((i * 53) % 160), 0});
    landmarks.points_array = points.data();
    landmarks.points_count = 106;
    if (v3->Init(pack.pack.get()) != 0) std::abort();
    inputs.resize(2);
    std::vector<float> blob;
    live::PrepareGrayFaceCropBlob(&l, &landmarks, kSide, kSide, true, &inputs[0]);
    live::PrepareGrayFaceCropBlob(&r, &landmarks, kSide, kSide, true, &blob);
    inputs[0].insert(inputs[0].end(), blob.begin(), blob.end());
    live::PrepareFaceCropBlob(&c, &landmarks, 3, kSide, kSide, false, &inputs[1]);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_DualPDV3_Predict(benchmark::State& st) {
  Setup& s = setup();
  std::vector<float> scores;
  for (auto _ : st) {
    if (s.v3->Predict(&s.c, &s.l, &s.r, nullptr, &s.landmarks, nullptr, nullptr, &scores) != 0)
      st.SkipWithError("Predict failed");
    ov::bench::keep(scores.data());
  }
}

// The anchor: the network run on inputs prepared once.
void BM_DualPDV3_ForwardOnly(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    if (s.v3->forwarder->Forward(s.inputs) != 0) st.SkipWithError("Forward failed");
    ov::bench::keep(s.v3.get());
  }
}

void BM_DualPDV3_PrepareGrayCrops(benchmark::State& st) {
  Setup& s = setup();
  std::vector<float> a, b;
  for (auto _ : st) {
    live::PrepareGrayFaceCropBlob(&s.l, &s.landmarks, kSide, kSide, true, &a);
    live::PrepareGrayFaceCropBlob(&s.r, &s.landmarks, kSide, kSide, true, &b);
    ov::bench::keep(a.data());
    ov::bench::keep(b.data());
  }
}

void BM_DualPDV3_PrepareColorCrop(benchmark::State& st) {
  Setup& s = setup();
  std::vector<float> a;
  for (auto _ : st) {
    live::PrepareFaceCropBlob(&s.c, &s.landmarks, 3, kSide, kSide, false, &a);
    ov::bench::keep(a.data());
  }
}

BENCHMARK(BM_DualPDV3_Predict)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DualPDV3_ForwardOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DualPDV3_PrepareGrayCrops)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DualPDV3_PrepareColorCrop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
