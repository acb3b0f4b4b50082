// Verification: cv_verify_get_feature on a 640x480 BGR frame with the compiled-in network, by
// step (aligned crop, patch crop, resize, sampling, forward, normalisation, projection) against
// the network's forward alone; cv_verify_compare_feature on plain records and the coded-pair
// distance against a plain dot product of the same vectors. One thread: the create path runs
// the engine and its network with one.
#include <benchmark/benchmark.h>
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <cv_common_model.h>
#include <cv_common_utils_warp.h>
#include <ovfaceunlock.h>
#include <ovsdk/Verification/verif_engine.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "cv_verify_glue.h"
#include "kit/pack_builder.h"
#include "nrxwrapper/layer_registry.h"

namespace {

// A full feature extraction is timed first, then its steps one by one, then the comparison of two
// finished features. Setup writes a model pack and loads it twice, as a handle for the public
// calls and as an engine whose parts the step benchmarks call directly. Stages runs the chain once
// and keeps each intermediate result, so a step starts from the true output of the step before it.
// Records extracts two features through the handle and keeps them in plain and coded form. Each of
// the three is a function-local static, built on first use, before the timed loop of the benchmark
// that needs it.
constexpr int W = 640, H = 480;

struct Setup {
  ov::kit::TempDir dir;
  std::string path;
  std::vector<unsigned char> frame = std::vector<unsigned char>(W * H * 3);
  // Every point starts at the frame centre; the constructor then moves four of them.
  std::vector<cv_point3f_t> points = std::vector<cv_point3f_t>(106, cv_point3f_t{320, 240, 0});
  cv_landmarks_t lm{};
  VerifyHandle* handle = nullptr;
  protector::ModelPack* pack = nullptr;
  ovsdk::VerifEngine* engine = nullptr;
  cv_image_t frame_rec{};

  Setup() {
    // Layer types are registered before anything loads a model, so that the networks' layers can
    // be found when they are built.
    hpc::nrxwrapper::registerAllLayerTypes();
    cv_common_feature_tables_build();
    // The compiled-in pair, a 160-pixel crop scaled to the network's 224 input, and a
    // 128 x 128 projection.
    std::vector<float> proj(128 * 128);
    uint32_t s = 7;
    // The top byte, 0 to 255, becomes a weight from -0.125 to about 0.124; byte 200, for example,
    // gives 72 / 1024 = 0.0703.
    for (float& v : proj) v = float(int((s = s * 1664525u + 1013904223u) >> 24) - 128) / 1024.0f;
    ov::kit::PackBuilder b("M_Verify_Mobilenetv2Pruned_RGB");
    b.custom("param",
             R"({"net": [{"net_name": "net_001", "crop_size": 160, "crop_center_y_offset": 0,)"
             R"( "final_size": 224, "channel": 3}]})");
    b.model("net_001", ov_model::ModelFile::CAFFE, {});
    b.pca("pca", std::vector<float>(128, 0.01f), proj, 128, 128);
    b.norm("normal", {0.0f, 1.0f}, {10.0f, 20.0f});
    path = b.write(dir.file("verify.tar"));
    // i / 3 is the pixel and i % 3 the channel, so the value is x + 2y + 50c modulo 256; pixel
    // (10, 20) in channel 1 holds 10 + 40 + 50 = 100.
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = uint8_t(((i / 3) % W + 2 * ((i / 3) / W) + 50 * (i % 3)) % 256);
    // A face in the middle of the frame, about 1.6 times the template's size.
    points[104] = {290, 200, 0};
    // Both pairs, 104 with 105 and 84 with 90, are level and centred on x = 320, so the face is
    // upright.
    points[105] = {350, 200, 0};
    points[84] = {305, 268, 0};
    points[90] = {335, 268, 0};
    // lm only points into the vector, so points must not be resized while lm is in use.
    lm.points_array = points.data();
    lm.points_count = 106;
    if (cv_verify_create_handle(&handle, path.c_str()) != 0) std::abort();
    // The engine comes from the same file as the handle, so the steps use the same weights and
    // settings as the full call.
    if (cv_common_load_model(path.c_str(), &pack) != 0) std::abort();
    if (cv_common_feature_extractor_create(pack, &engine) != 0) std::abort();
    frame_rec.data = frame.data();
    frame_rec.pixel_format = CV_PIX_FMT_BGR888;
    frame_rec.width = W;
    frame_rec.height = H;
    frame_rec.stride = W * 3;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Owns one image and releases it on destruction. Calls fill it through &p; it must not be copied,
// as both copies would release the same pointer.
struct Image {
  cv_image_t* p = nullptr;
  ~Image() { cv_image_release(p); }
};

// The stages' inputs, made once by the previous stage.
struct Stages {
  Image aligned, cropped, resized;
  cv_rect_t rect{};
  std::vector<float> patch = std::vector<float>(3 * 224 * 224);
  std::vector<float> feature;
  // The order matters: aligned crop, patch rectangle, patch crop, resize, sampling, forward. Each
  // line reads what an earlier one left in the members.
  Stages() {
    Setup& s = setup();
    std::vector<cv_pointf_t> p(106);
    // The aligned crop takes plane points, so z is dropped.
    for (int i = 0; i < 106; ++i) p[size_t(i)] = {s.points[size_t(i)].x, s.points[size_t(i)].y};
    cv_common_utils_crop_aligned_face(&s.frame_rec, p.data(), 106, &aligned.p);
    ovsdk::VerifCropRect(aligned.p->width, aligned.p->height, s.engine->configs[0], &rect);
    // The rectangle's right and bottom edges are exclusive: width is right - left, with no 1
    // added.
    cv_image_allocate(rect.right - rect.left, rect.bottom - rect.top, CV_PIX_FMT_BGR888,
                      &cropped.p);
    cv_common_image_crop(aligned.p, &rect, cropped.p);
    cv_image_allocate(224, 224, CV_PIX_FMT_BGR888, &resized.p);
    cv_common_image_resize(cropped.p, resized.p, 0);
    ovsdk::SamplePatchPlanes(resized.p, 3, patch.data());
    std::vector<ovsdk::FeaturePatch> one(1);
    one[0].data = patch.data();
    one[0].channel = 3;
    one[0].height = 224;
    one[0].width = 224;
    // The raw network output stays in feature; the normalisation and projection steps both start
    // from it.
    s.engine->RunNets(one, feature);
  }
};

Stages& stages() {
  static Stages s;
  return s;
}

void BM_GetFeature(benchmark::State& st) {
  Setup& s = setup();
  for (auto _ : st) {
    cv_feature_header_t* f = nullptr;
    unsigned size = 0;
    if (cv_verify_get_feature_with_landmarks(s.handle, s.frame.data(), CV_PIX_FMT_BGR888, W, H,
                                             W * 3, s.lm, &f, &size) != 0)
      st.SkipWithError("extraction failed");
    cv_verify_release_feature(f);
  }
}

void BM_Step_AlignedCrop(benchmark::State& st) {
  Setup& s = setup();
  std::vector<cv_pointf_t> p(106);
  for (int i = 0; i < 106; ++i) p[size_t(i)] = {s.points[size_t(i)].x, s.points[size_t(i)].y};
  // This step returns an image it allocates itself, so the time includes that allocation and the
  // release.
  for (auto _ : st) {
    cv_image_t* out = nullptr;
    benchmark::DoNotOptimize(cv_common_utils_crop_aligned_face(&s.frame_rec, p.data(), 106, &out));
    cv_image_release(out);
  }
}

void BM_Step_PatchCrop(benchmark::State& st) {
  Stages& g = stages();
  for (auto _ : st) {
    cv_image_t* out = nullptr;
    // The destination is allocated inside the loop, so its cost counts towards the step, as it
    // does in the resize step.
    cv_image_allocate(g.rect.right - g.rect.left, g.rect.bottom - g.rect.top, CV_PIX_FMT_BGR888,
                      &out);
    benchmark::DoNotOptimize(cv_common_image_crop(g.aligned.p, &g.rect, out));
    cv_image_release(out);
  }
}

void BM_Step_Resize(benchmark::State& st) {
  Stages& g = stages();
  for (auto _ : st) {
    cv_image_t* out = nullptr;
    cv_image_allocate(224, 224, CV_PIX_FMT_BGR888, &out);
    benchmark::DoNotOptimize(cv_common_image_resize(g.cropped.p, out, 0));
    cv_image_release(out);
  }
}

void BM_Step_Sampling(benchmark::State& st) {
  Stages& g = stages();
  // A private buffer keeps the sampling from writing over the patch that BM_Forward reads.
  std::vector<float> buf(3 * 224 * 224);
  for (auto _ : st) {
    benchmark::DoNotOptimize(ovsdk::SamplePatchPlanes(g.resized.p, 3, buf.data()));
    benchmark::ClobberMemory();
  }
}

// The anchor: the network's forward on the prepared patch.
void BM_Forward(benchmark::State& st) {
  Setup& s = setup();
  Stages& g = stages();
  protector::CaffeModel* net = s.engine->netinfos[0].net;
  // The shape is batch, channels, height, width; its product, 150528, must equal the number of
  // floats in patch.
  const protector::ShadowBlob in(g.patch.data(), {1, 3, 224, 224}, protector::BLOB_RESHAPE_BATCH,
                                 true);
  for (auto _ : st) benchmark::DoNotOptimize(net->RunWithBlob(in, nullptr, nullptr).data);
}

void BM_Step_Normalisation(benchmark::State& st) {
  Stages& g = stages();
  // A record is a 12-byte header followed by 4 bytes per value, so 128 values would take 524
  // bytes.
  const uint32_t len = uint32_t(12 + 4 * g.feature.size());
  std::vector<unsigned char> rec(len);
  for (auto _ : st) {
    // The record is rebuilt on each pass because the call works on it in place; otherwise later
    // passes would normalise values already normalised. The two copies are part of the measured
    // time.
    std::memcpy(rec.data() + 12, g.feature.data(), 4 * g.feature.size());
    const uint32_t h[3] = {20007, 0, len};
    std::memcpy(rec.data(), h, 12);
    benchmark::DoNotOptimize(
        cv_common_feature_comparator_normalize(reinterpret_cast<cv_feature_header_t*>(rec.data())));
  }
}

void BM_Step_Projection(benchmark::State& st) {
  Setup& s = setup();
  Stages& g = stages();
  std::vector<float> out;
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.engine->ProjectFeature(g.feature, out));
    benchmark::ClobberMemory();
  }
}

// ---- comparison ----

struct Records {
  std::vector<float> a, b;
  std::vector<unsigned char> ra, rb, ca, cb;
  Records() {
    Setup& s = setup();
    cv_feature_header_t *fa = nullptr, *fb = nullptr;
    unsigned size = 0;
    cv_verify_get_feature_with_landmarks(s.handle, s.frame.data(), CV_PIX_FMT_BGR888, W, H, W * 3,
                                         s.lm, &fa, &size);
    // Reversing the bytes turns the picture by 180 degrees and swaps the first and third channels,
    // which gives a second input of the same size for the same landmarks.
    std::vector<unsigned char> other(s.frame.rbegin(), s.frame.rend());
    cv_verify_get_feature_with_landmarks(s.handle, other.data(), CV_PIX_FMT_BGR888, W, H, W * 3,
                                         s.lm, &fb, &size);
    ra.assign(reinterpret_cast<unsigned char*>(fa), reinterpret_cast<unsigned char*>(fa) + size);
    rb.assign(reinterpret_cast<unsigned char*>(fb), reinterpret_cast<unsigned char*>(fb) + size);
    // size counts the whole record in bytes, so the values begin right after the header and number
    // (size - 12) / 4. Everything is copied out before the two features are released.
    a.assign(reinterpret_cast<float*>(fa + 1), reinterpret_cast<float*>(fa + 1) + (size - 12) / 4);
    b.assign(reinterpret_cast<float*>(fb + 1), reinterpret_cast<float*>(fb + 1) + (size - 12) / 4);
    cv_verify_release_feature(fa);
    cv_verify_release_feature(fb);
    ca = coded(a);
    cb = coded(b);
  }
  // Builds a coded record from plain values: each is quantised in steps of 1/256 to an index, and
  // the table entry at that index is stored as a float. The result is as long as the plain record;
  // only the coded bit in the first header word marks the difference.
  static std::vector<unsigned char> coded(const std::vector<float>& v) {
    std::vector<unsigned char> r(12 + 4 * v.size());
    const uint32_t h[3] = {20007u | kFeatureCodedBit, 0, uint32_t(r.size())};
    std::memcpy(r.data(), h, 12);
    for (size_t i = 0; i < v.size(); ++i) {
      int q = int(256.0f + 256.0f * v[i]);
      // The clamp keeps the index inside 0 to 511: 0.25 gives 320, while 1.0 gives 512 and is cut
      // to 511.
      q = q < 0 ? 0 : q > 511 ? 511 : q;
      const float k = float(kFeatureEncodeTable[size_t(q)]);
      std::memcpy(r.data() + 12 + 4 * i, &k, 4);
    }
    return r;
  }
};

Records& records() {
  static Records r;
  return r;
}

// A view without a copy, valid only while the vector lives and is not resized.
const cv_feature_header_t* hdr(const std::vector<unsigned char>& r) {
  return reinterpret_cast<const cv_feature_header_t*>(r.data());
}

void BM_ComparePlain(benchmark::State& st) {
  Records& r = records();
  float score = 0;
  for (auto _ : st) {
    // records() has already built the setup, so setup() in the loop costs no more than the check
    // of its static.
    benchmark::DoNotOptimize(
        cv_verify_compare_feature(setup().handle, hdr(r.ra), hdr(r.rb), &score));
    benchmark::DoNotOptimize(score);
  }
}

void BM_DistancePlain(benchmark::State& st) {
  Records& r = records();
  float score = 0;
  for (auto _ : st) {
    // Same records as BM_ComparePlain, but straight through the comparator, without the handle.
    benchmark::DoNotOptimize(
        cv_common_feature_comparator_get_distance(hdr(r.ra), hdr(r.rb), &score));
    benchmark::DoNotOptimize(score);
  }
}

void BM_DistanceCoded(benchmark::State& st) {
  Records& r = records();
  float score = 0;
  for (auto _ : st) {
    // The coded records come from the same two features and have the same length, so the time can
    // be set against BM_DistancePlain.
    benchmark::DoNotOptimize(
        cv_common_feature_comparator_get_distance(hdr(r.ca), hdr(r.cb), &score));
    benchmark::DoNotOptimize(score);
  }
}

// The anchor: a plain loop over the same two vectors.
void BM_DotProduct(benchmark::State& st) {
  Records& r = records();
  const float* a = r.a.data();
  const float* b = r.b.data();
  const size_t n = r.a.size();
  for (auto _ : st) {
    // Passing the pointers through here on each pass makes the compiler assume they may have
    // changed, so it cannot compute the sum once and move it out of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    float s = 0;
    for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
    benchmark::DoNotOptimize(s);
  }
}

BENCHMARK(BM_GetFeature)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Forward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_AlignedCrop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_PatchCrop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_Resize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_Sampling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_Normalisation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Step_Projection)->Unit(benchmark::kMicrosecond);
// The comparisons set no unit and so report in nanoseconds, the library's default.
BENCHMARK(BM_ComparePlain);
BENCHMARK(BM_DistancePlain);
BENCHMARK(BM_DistanceCoded);
BENCHMARK(BM_DotProduct);

}  // namespace

BENCHMARK_MAIN();
