// Head pose and eye state on one face with the compiled-in pose and eye-state networks, one
// thread: the whole call, each of its steps, and the network run alone (the anchor), both as
// separate benchmarks and timed step by step inside one loop. Every step but the runs should
// stay under a tenth of its call.
//
//   Pose_106::Estimate = fit + input mapping + forward + angles
//   EyeStateAnalyzer::DetectWithRect = eye transforms + patches + forward + mapping
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "hardcode/PosePack.h"
#include "kit/pack_builder.h"
#include "ov_bench.h"
#include "ovsdk/EyeStateAnalyzer.h"
#include "ovsdk/pose/PoseFit.h"
#include "ovsdk/pose/Pose_106.h"

namespace {

using Points = std::vector<cv_pointf_t>;

// The built-in pose pack's mean shape in the pixels of a 640 x 480 frame, turned a little.
struct PoseSetup {
  // Declared ahead of pose, so it is destroyed after it; pose.Init is given a pointer to this
  // pack.
  protector::ModelPack pack;
  posesdk::Pose_106 pose;
  Points points;
  std::vector<float> input;
  // Set only as the last step of the constructor, so an early return leaves it false and the
  // benchmarks skip with an error instead of running on half-built data.
  bool ready = false;
  PoseSetup() {
    const unsigned char *b = nullptr, *e = nullptr;
    protector::GetBuiltinPosePack(&b, &e);
    if (protector::LoadModelPackFromMemory(&pack, b, e) != 0 || !pose.Init(&pack)) return;
    // A turn of 0.2 rad is about 11.5 degrees. With the scale of 180 and the centre (320, 240), a
    // mean point (0.5, 0) lands near (408.2, 257.9).
    const double c = std::cos(0.2), s = std::sin(0.2);
    for (const cv_pointf_t& m : pose.mean_pose)
      points.push_back(
          {float(320 + 180 * (m.x * c - m.y * s)), float(240 + 180 * (m.x * s + m.y * c))});
    // The fit runs from frame pixels back to the mean shape. As the points are themselves a
    // similarity of that shape, an exact fit has a = cos(0.2) / 180, about 0.00544, and b =
    // sin(0.2) / 180, about 0.00110.
    posesdk::Similarity<float> t;
    if (!posesdk::FitSimilarityF(points.data(), pose.mean_pose.data(), points.size(), &t)) return;
    // The network input is x and y interleaved, two floats per point, in the order of the mean
    // shape. BM_Pose106_Steps repeats this formula, so the two must be changed together.
    for (const cv_pointf_t& p : points) {
      input.push_back(t.a * p.x + t.b * p.y + t.tx);
      input.push_back(t.a * p.y - t.b * p.x + t.ty);
    }
    ready = true;
  }
};
PoseSetup& poseSetup() {
  // Built on the first call and shared from then on. The benchmarks call this before their timed
  // loop, so loading the pack is not measured.
  static PoseSetup s;
  return s;
}

// A pack that routes "align" to the compiled-in eye-state network, a seeded 640 x 480 grey
// frame and the mean shape as aligned landmarks (a 112-pixel face patch at half the frame's
// scale).
struct EyeSetup {
  std::unique_ptr<ov::kit::LoadedPack> lp;
  ovsdk::EyeStateAnalyzer eye;
  std::vector<uint8_t> px;
  // Holds a raw pointer into px, just as lm holds one into points. Neither vector may grow once
  // those pointers are taken.
  cv_image_t image{};
  std::vector<cv_point3f_t> points;
  Points points2;
  cv_landmarks_ext_t lm{};
  ovsdk::EyeTransform left{}, right{};
  std::vector<float> patches;
  bool ready = false;
  EyeSetup() {
    ov::kit::PackBuilder b("M_Align_Ulbrask_Eye_State_Analysis");
    b.model("align", ov_model::ModelFile::CAFFE, {});
    b.custom("param", R"({"open_thr": 9.0, "valid_thr": 9.0})");
    lp = std::make_unique<ov::kit::LoadedPack>(b.tar());
    if (lp->code != 0 || !eye.Init(lp->pack.get())) return;
    std::mt19937 rng(11);
    px.resize(640 * 480);
    // The cast keeps the low 8 bits of the generator's 32. The fixed seed gives the same frame on
    // each run.
    for (auto& v : px) v = uint8_t(rng());
    image = {px.data(), CV_PIX_FMT_GRAY8, 640, 480, 640, {}};
    // The mean shape comes from the pose setup, so the eye benchmarks also need the pose pack to
    // load. The nested static is fine because poseSetup never calls back into eyeSetup.
    PoseSetup& ps = poseSetup();
    if (!ps.ready) return;
    for (const cv_pointf_t& m : ps.pose.mean_pose) {
      points.push_back({56 + 100 * m.x, 56 + 100 * m.y, 0});
      points2.push_back({56 + 100 * m.x, 56 + 100 * m.y});
    }
    // Row-major frame-to-patch map: x' = 0.5x - 104 and y' = 0.5y - 64. The frame centre (320,
    // 240) goes to (56, 56), the middle of the 112-pixel patch and the origin of the points built
    // above.
    const float M[9] = {0.5f, 0, -104, 0, 0.5f, -64, 0, 0, 1};
    std::copy(M, M + 9, lm.transform);
    // Taken after the loop, since push_back may move the storage. The count below is fixed at 106,
    // so the mean shape has to supply at least that many points.
    lm.points_array = points.data();
    lm.points_count = 106;
    // These stored transforms are what BM_Eye_Patches samples with; the other benchmarks that need
    // transforms work out their own.
    if (!eye.ComputeEyeTransform(0, points2, M, &left) ||
        !eye.ComputeEyeTransform(1, points2, M, &right))
      return;
    // Room for two square patches of input_size a side, one per eye. BM_Eye_Steps and
    // BM_Eye_Patches fill it, and BM_Eye_Forward, registered after them, reads it.
    patches.resize(size_t(2 * eye.input_size * eye.input_size));
    ready = true;
  }
};
EyeSetup& eyeSetup() {
  static EyeSetup s;
  return s;
}

void BM_Pose106_Estimate(benchmark::State& st) {
  PoseSetup& s = poseSetup();
  if (!s.ready) return st.SkipWithError("no pose estimator");
  float out[3];
  for (auto _ : st) {
    // The call gets a fresh copy of the points in each iteration, and the cost of that copy is
    // part of this row's time.
    Points p = s.points;
    if (s.pose.Estimate(p, out) != 0) return st.SkipWithError("estimate failed");
    ov::bench::keep(out);
  }
}

void BM_Pose106_Fit(benchmark::State& st) {
  PoseSetup& s = poseSetup();
  if (!s.ready) return st.SkipWithError("no pose estimator");
  posesdk::Similarity<float> t;
  for (auto _ : st) {
    Points p = s.points;
    // The result is not tested here because the setup has already made this same fit and is not
    // ready if it failed.
    posesdk::FitSimilarityF(p.data(), s.pose.mean_pose.data(), p.size(), &t);
    ov::bench::keep(&t);
  }
}

void BM_Pose106_Forward(benchmark::State& st) {
  PoseSetup& s = poseSetup();
  if (!s.ready) return st.SkipWithError("no pose estimator");
  for (auto _ : st) {
    // One sample of N values, shaped 1 x N x 1 x 1, where N is twice the number of points.
    const protector::ShadowBlob in(s.input.data(), 1, int(s.input.size()), 1, 1,
                                   protector::BLOB_RESHAPE_SHAPE, true);
    const protector::ShadowBlob o = s.pose.pose_net->RunWithBlob(in, nullptr, nullptr);
    ov::bench::keep(o.data);
  }
}

void BM_Eye_DetectWithRect(benchmark::State& st) {
  EyeSetup& s = eyeSetup();
  if (!s.ready) return st.SkipWithError("no eye-state analyser");
  float o[4];
  for (auto _ : st) {
    if (!s.eye.DetectWithRect(&s.image, &s.lm, &o[0], &o[1], &o[2], &o[3]))
      return st.SkipWithError("detect failed");
    ov::bench::keep(o);
  }
}

void BM_Eye_Transforms(benchmark::State& st) {
  EyeSetup& s = eyeSetup();
  if (!s.ready) return st.SkipWithError("no eye-state analyser");
  ovsdk::EyeTransform l, r;
  for (auto _ : st) {
    // This copy is timed here but has no counterpart in BM_Eye_Steps, which passes points2
    // directly, so the two figures differ by at least that much.
    Points p = s.points2;
    s.eye.ComputeEyeTransform(0, p, s.lm.transform, &l);
    s.eye.ComputeEyeTransform(1, p, s.lm.transform, &r);
    ov::bench::keep(&r);
  }
}

void BM_Eye_Patches(benchmark::State& st) {
  EyeSetup& s = eyeSetup();
  if (!s.ready) return st.SkipWithError("no eye-state analyser");
  const imgbase::CImageRef<uint8_t> img(s.px.data(), 640, 480, 640);
  for (auto _ : st) {
    ovsdk::extractEyePatches(img, s.left, s.right, s.eye.input_size, s.patches.data());
    ov::bench::keep(s.patches.data());
  }
}

void BM_Eye_Forward(benchmark::State& st) {
  EyeSetup& s = eyeSetup();
  if (!s.ready) return st.SkipWithError("no eye-state analyser");
  const int S = s.eye.input_size;
  for (auto _ : st) {
    // Both eyes go through the network as one batch: 2 samples, 1 channel, S x S.
    const protector::ShadowBlob in(s.patches.data(), 2, 1, S, S, protector::BLOB_RESHAPE_SHAPE,
                                   true);
    const std::vector<protector::ShadowBlob> o = s.eye.net->Run({in}, nullptr, nullptr);
    ov::bench::keep(o.empty() ? nullptr : o[0].data);
  }
}

void BM_Eye_Mapping(benchmark::State& st) {
  EyeSetup& s = eyeSetup();
  if (!s.ready) return st.SkipWithError("no eye-state analyser");
  // Eight made-up network outputs in pairs that each add up to 10, such as 0.5 + 9.5 and 3 + 7.
  // They stand in for the blob that BM_Eye_Steps passes on only when it holds at least 8 values.
  float raw[8] = {0.5f, 9.5f, 1, 9, 3, 7, 0.2f, 9.8f};
  for (auto _ : st) {
    s.eye.StoreScores(raw);
    ov::bench::keep(&s.eye.right_valid_score);
  }
}

// The steps of one call timed inside the same iterations, so that their shares hold even on a
// busy machine: counters give each step's mean time (ns) and the share of everything but the
// forward.
using Clock = std::chrono::steady_clock;
double ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

void BM_Pose106_Steps(benchmark::State& st) {
  PoseSetup& s = poseSetup();
  if (!s.ready) return st.SkipWithError("no pose estimator");
  double fit = 0, map = 0, fwd = 0, ang = 0;
  float out[3];
  // Two floats per point, sized from the setup's input, so the index 2 * i + 1 below stays in
  // range.
  std::vector<float> input(s.input.size());
  for (auto _ : st) {
    // Copied before t0, so fit_ns leaves out the copy that BM_Pose106_Fit includes.
    Points p = s.points;
    const auto t0 = Clock::now();
    posesdk::Similarity<float> t;
    posesdk::FitSimilarityF(p.data(), s.pose.mean_pose.data(), p.size(), &t);
    const auto t1 = Clock::now();
    for (size_t i = 0; i < p.size(); ++i) {
      input[2 * i] = t.a * p[i].x + t.b * p[i].y + t.tx;
      input[2 * i + 1] = t.a * p[i].y - t.b * p[i].x + t.ty;
    }
    const auto t2 = Clock::now();
    const protector::ShadowBlob in(input.data(), 1, int(input.size()), 1, 1,
                                   protector::BLOB_RESHAPE_SHAPE, true);
    const protector::ShadowBlob o = s.pose.pose_net->RunWithBlob(in, nullptr, nullptr);
    const auto t3 = Clock::now();
    // Combines the fit's a and b with the network's output, so it needs both earlier results and
    // must run while o is alive.
    posesdk::PoseAngles106(t.a, t.b, o.data, out);
    const auto t4 = Clock::now();
    // The sums are updated after the last clock reading and fall in none of the four steps, though
    // they do count in the row's own time, as do the clock readings.
    fit += ns(t0, t1);
    map += ns(t1, t2);
    fwd += ns(t2, t3);
    ang += ns(t3, t4);
    ov::bench::keep(out);
  }
  const double n = double(st.iterations());
  st.counters["fit_ns"] = fit / n;
  st.counters["map_ns"] = map / n;
  st.counters["fwd_ns"] = fwd / n;
  st.counters["angles_ns"] = ang / n;
  // With 300, 100, 9000 and 100 ns for fit, map, forward and angles, this is 500 / 9500, about
  // 0.053, which is under a tenth.
  st.counters["non_fwd_share"] = (fit + map + ang) / (fit + map + fwd + ang);
}

void BM_Eye_Steps(benchmark::State& st) {
  EyeSetup& s = eyeSetup();
  if (!s.ready) return st.SkipWithError("no eye-state analyser");
  const imgbase::CImageRef<uint8_t> img(s.px.data(), 640, 480, 640);
  const int S = s.eye.input_size;
  double tr = 0, pa = 0, fwd = 0, mp = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    ovsdk::EyeTransform l, r;
    s.eye.ComputeEyeTransform(0, s.points2, s.lm.transform, &l);
    s.eye.ComputeEyeTransform(1, s.points2, s.lm.transform, &r);
    const auto t1 = Clock::now();
    ovsdk::extractEyePatches(img, l, r, S, s.patches.data());
    const auto t2 = Clock::now();
    const protector::ShadowBlob in(s.patches.data(), 2, 1, S, S, protector::BLOB_RESHAPE_SHAPE,
                                   true);
    const std::vector<protector::ShadowBlob> o = s.eye.net->Run({in}, nullptr, nullptr);
    const auto t3 = Clock::now();
    // The mapping reads eight scores, so a shorter or missing output is skipped rather than read
    // past its end.
    if (!o.empty() && o[0].count >= 8) s.eye.StoreScores(o[0].data);
    const auto t4 = Clock::now();
    tr += ns(t0, t1);
    pa += ns(t1, t2);
    fwd += ns(t2, t3);
    mp += ns(t3, t4);
    ov::bench::keep(&s.eye.right_valid_score);
  }
  const double n = double(st.iterations());
  st.counters["transforms_ns"] = tr / n;
  st.counters["patches_ns"] = pa / n;
  st.counters["fwd_ns"] = fwd / n;
  st.counters["mapping_ns"] = mp / n;
  st.counters["non_fwd_share"] = (tr + pa + mp) / (tr + pa + fwd + mp);
}

// Rows run in the order of registration, so the whole call and its step-by-step split come next to
// each other, ahead of the isolated steps.
BENCHMARK(BM_Pose106_Estimate);
BENCHMARK(BM_Pose106_Steps);
BENCHMARK(BM_Pose106_Fit);
BENCHMARK(BM_Pose106_Forward);
BENCHMARK(BM_Eye_DetectWithRect);
BENCHMARK(BM_Eye_Steps);
BENCHMARK(BM_Eye_Transforms);
BENCHMARK(BM_Eye_Patches);
BENCHMARK(BM_Eye_Forward);
BENCHMARK(BM_Eye_Mapping);

}  // namespace

BENCHMARK_MAIN();
