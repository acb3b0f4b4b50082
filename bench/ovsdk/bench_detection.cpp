// Detector post-processing on the output shapes of the compiled-in proposal network at 640x480
// (three levels, strides 32, 64, 128: scores 3 x 15 x 20, 3 x 8 x 10, 3 x 4 x 5, offsets with
// 12 channels each), filled with seeded values. Each decoder runs against a plain loop written
// from the same definition (every anchor collected, fully sorted, quadratic suppression); the
// suppression also against OpenCV's NMSBoxes on the same boxes; the NV21 input conversion
// against a plain per-pixel loop.
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "hardcode/HardcodeManager.h"
#include "ov_bench.h"
#include "ovsdk/detection/ProposalDecoders.h"

namespace det = ovsdk::detection;
using protector::ShadowBlob;

namespace {

struct Level {
  int h, w, stride;
};
// Each grid is the 640x480 input divided by the stride and rounded up: 480 / 64 = 7.5 gives 8
// rows, 480 / 128 = 3.75 gives 4.
const Level kLevels[3] = {{15, 20, 32}, {8, 10, 64}, {4, 5, 128}};

// The values come from the caller's generator, so they depend on the order of the calls as well as
// on the seed.
ShadowBlob filled(int c, int h, int w, std::mt19937& rng, float lo, float hi) {
  ShadowBlob b({1, c, h, w});
  std::uniform_real_distribution<float> d(lo, hi);
  for (int i = 0; i < b.count; ++i) b.data[i] = d(rng);
  return b;
}

// The compiled-in proposal network, run once on a seeded grey frame; its "chance" tensors are
// the decoders' inputs.
struct Detector {
  // The table starts zeroed, so the destructor can tell by the context whether there is anything
  // to release. A copied Detector would release the same context twice, which is why a single
  // static one is used.
  HardcodeNetTable table{};
  bool ready = false;
  Detector() {
    ready = HardcodeManager::GetInstance().Init(
        "M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final", &table);
    if (!ready) return;
    float* in = nullptr;
    TensorDesc d{};
    table.getInput(table.context, 0, &in, &d);
    std::mt19937 rng(5);
    // Whole numbers from 0 to 255, like grey pixels, written straight into the network's own input
    // buffer.
    for (uint32_t i = 0; i < d.count; ++i) in[i] = float(rng() % 256);
    // From here on ready means that the outputs are valid too, not just that the network was
    // found. tensor() relies on that.
    ready = table.forward(table.context) == 0;
  }
  ~Detector() {
    if (table.context) HardcodeManager::GetInstance().Deinit(&table);
  }
  // The named tensor as a blob of its own, or an empty blob.
  bool tensor(const char* name, ShadowBlob* out) {
    float* p = nullptr;
    TensorDesc d{};
    // The dims run from the innermost outwards, width, height, channels, and are turned round for
    // the blob: 20, 15, 3 becomes the shape 1, 3, 15, 20. On failure *out is left untouched.
    if (!ready || table.getTensorByName(table.context, name, &p, &d) != 0 || p == nullptr)
      return false;
    *out = ShadowBlob({1, int(d.dims[2]), int(d.dims[1]), int(d.dims[0])});
    // A real copy, so the decoders' inputs stay the same when BM_DetectorForward runs the network
    // again.
    std::copy(p, p + d.count, out->data);
    return true;
  }
};
Detector& detector() {
  static Detector d;
  return d;
}

struct Data {
  det::DetectorSettings all_in_one, multi, single;
  std::vector<det::GroupBlobs> groups;
  std::vector<ShadowBlob> single_outputs;
  // Original and scaled size are equal, so the decoders' scale factor is 639 / 639 = 1 and the
  // boxes change only by the clamping.
  det::DecodeSizes sizes{640, 480, 640, 480};
};

Data& data() {
  static Data d = [] {
    Data x;
    std::mt19937 rng(17);
    static const char* kNames[3][2] = {
        {"chance0", "chance1"}, {"chance2", "chance3"}, {"chance4", "chance5"}};
    bool real = true;
    for (int g = 0; g < 3; ++g) {
      const Level& l = kLevels[g];
      // The seeded values are drawn even if the network's tensors replace them just below. The
      // generator therefore advances by the same amount per level whether or not the network is
      // there.
      det::GroupBlobs b{filled(3, l.h, l.w, rng, 0, 1), filled(12, l.h, l.w, rng, -0.2f, 0.2f)};
      ShadowBlob s0({1, 1, 1, 1}), s1({1, 1, 1, 1});
      // A level takes the network's values only if both tensors exist and have the expected
      // shapes, so scores and offsets never come from different sources.
      if (detector().tensor(kNames[g][0], &s0) && detector().tensor(kNames[g][1], &s1) &&
          s0.shape == b.first.shape && s1.shape == b.second.shape) {
        b = {s0, s1};
      } else {
        // One level that falls back is enough for the note to say "seeded values", even if the
        // others hold network outputs.
        real = false;
      }
      x.groups.push_back(b);
    }
    ov::bench::note("decoder_inputs", real ? "compiled-in network outputs" : "seeded values");
    det::DetectorSettings s;
    s.rpn_output_count = 3;
    s.rpn_pre_topk = 300;
    s.rpn_aft_topk = 50;
    s.rpn_thres = 0.3f;
    s.rpn_nms = 0.4f;
    for (const Level& l : kLevels) {
      s.stride_x.push_back(l.stride);
      s.stride_y.push_back(l.stride);
      const float a = float(l.stride);
      // Three squares centred on half a stride, with sides of two, three and four strides. For
      // stride 32 the first is (-16, -16, 48, 48).
      s.anchors.push_back({{-a / 2, -a / 2, a * 1.5f, a * 1.5f},
                           {-a, -a, a * 2, a * 2},
                           {-a * 1.5f, -a * 1.5f, a * 2.5f, a * 2.5f}});
    }
    x.all_in_one = s;  // A = 3, C = 1
    x.multi = s;       // one anchor per level: the face score is channel 1 of the 3
    for (auto& g : x.multi.anchors) g.resize(1);
    x.single = x.multi;
    x.single.rpn_output_count = 1;
    // The offsets come first here and the scores second, the reverse of the order in GroupBlobs.
    x.single_outputs = {x.groups[0].second, x.groups[0].first};
    return x;
  }();
  return d;
}

// ---- plain reference loops ----

enum class Mode { AllInOne, Multi, Single };

// One admitted anchor before its box is computed: level, cell, anchor index and class. Sorting
// these small records puts off the box arithmetic until after the cut.
struct Entry {
  float score;
  int g, x, y, a, cls;
};

// Returns indices into c, in its order. The list must already be sorted by falling score, because
// the earlier box of an overlapping pair wins. Only boxes with the same label suppress each other,
// and an overlap of exactly thr is still allowed.
std::vector<int> plainNms(const std::vector<det::CandidateBox>& c, float thr) {
  std::vector<char> gone(c.size(), 0);
  std::vector<int> keep;
  for (size_t i = 0; i < c.size(); ++i) {
    if (gone[i]) continue;
    keep.push_back(int(i));
    for (size_t j = i + 1; j < c.size(); ++j)
      if (!gone[j] && c[j].label == c[i].label && det::boxIoU(c[i], c[j]) > thr) gone[j] = 1;
  }
  return keep;
}

// Collects the admitted anchors of all levels, sorts and cuts them as one list, turns the
// survivors into boxes and suppresses overlaps. The mode selects the score channel, the admission
// rule, the fields written and the kind of suppression.
std::vector<det::CandidateBox> plainDecode(const det::DetectorSettings& s,
                                           const std::vector<det::GroupBlobs>& groups,
                                           const det::DecodeSizes& z, Mode mode, size_t ngroups) {
  const bool all_in_one = mode == Mode::AllInOne;
  const int A = int(s.anchors[0].size());
  std::vector<Entry> all;
  for (size_t g = 0; g < ngroups; ++g) {
    const ShadowBlob& cls = groups[g].first;
    const int h = cls.shape[2], w = cls.shape[3];
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        for (int a = 0; a < A; ++a) {
          // In the all-in-one layout each anchor has one score channel. In the other two the first
          // A channels are skipped, so with A = 1 the score is channel 1.
          const int ch = all_in_one ? a : A + a;
          // Channel, then row, then column: on the 15 x 20 level, channel 2, y = 3, x = 4 is
          // element (2 * 15 + 3) * 20 + 4 = 664.
          const float v = cls.data[(ch * h + y) * w + x];
          // The cast to double matters at the limit: 0.02f is slightly less than 0.02 and is
          // rejected, while a comparison in float would admit it. Single mode admits everything
          // here and applies its threshold after the box is built.
          const bool admitted = mode == Mode::AllInOne ? v >= s.rpn_thres
                                : mode == Mode::Multi  ? double(v) >= 0.02
                                                       : true;
          if (admitted) all.push_back({v, int(g), x, y, a, 0});
        }
  }
  std::sort(all.begin(), all.end(),
            [](const Entry& p, const Entry& q) { return p.score > q.score; });
  // The limit applies to all levels together, 300 * 3 = 900, and not to each one. The minimum
  // makes sure that the list can only shrink.
  all.resize(std::min(all.size(), size_t(s.rpn_pre_topk) * ngroups));
  // Coordinates count from 1, so the factor relates the distances between first and last pixel.
  // With W = 1280 and Ws = 640 it is 1279 / 639, which maps 1 to 1 and 640 to 1280.
  const float sx = (z.W - 1) / (z.Ws - 1), sy = (z.H - 1) / (z.Hs - 1);
  auto cl = [](float v, float hi) { return std::min(std::max(v, 1.0f), hi); };
  std::vector<det::CandidateBox> boxes;
  for (const Entry& e : all) {
    const ShadowBlob& off = groups[size_t(e.g)].second;
    const int h = off.shape[2], w = off.shape[3];
    const auto& an = s.anchors[size_t(e.g)][size_t(e.a)];
    // The cell's origin in input pixels. Column 3 at stride 32 gives 96, so the first anchor
    // reaches from 80 to 144 before its offsets are applied.
    const float ox = float(e.x * s.stride_x[size_t(e.g)]),
                oy = float(e.y * s.stride_y[size_t(e.g)]);
    det::CandidateBox b;
    b.left = ox + an[0];
    b.top = oy + an[1];
    b.right = ox + an[2];
    b.bottom = oy + an[3];
    // Four consecutive channels per anchor: anchor 2 uses channels 8 to 11 of the 12.
    auto o = [&](int k) { return off.data[((4 * e.a + k) * h + e.y) * w + e.x]; };
    det::applyBoxDeltas(b, o(0), o(1), o(2), o(3));
    b.left = cl(1 + (b.left - 1) * sx, z.W);
    b.right = cl(1 + (b.right - 1) * sx, z.W);
    b.top = cl(1 + (b.top - 1) * sy, z.H);
    b.bottom = cl(1 + (b.bottom - 1) * sy, z.H);
    // Score, label and orientation differ by mode. checkOnce hands whole boxes to a byte-wise
    // comparison, so these fields have to match the decoders' as well as the coordinates.
    b.score = mode == Mode::Multi ? 0.0f : e.score;
    b.label = all_in_one ? 1 : 0;
    b.orientation = all_in_one ? e.cls : -1;
    if (mode == Mode::Single && e.score < s.rpn_thres) continue;
    boxes.push_back(b);
  }
  std::vector<det::CandidateBox> out;
  if (mode == Mode::Multi) {
    std::vector<char> gone(boxes.size(), 0);
    // The limit counts only boxes that were put out. A box that is too small is dropped after it
    // has suppressed its neighbours, so it still affects the result. Labels play no part in this
    // mode.
    for (size_t i = 0; i < boxes.size() && int(out.size()) < s.rpn_aft_topk; ++i) {
      if (gone[i]) continue;
      for (size_t j = i + 1; j < boxes.size(); ++j)
        if (!gone[j] && det::boxIoU(boxes[i], boxes[j]) > s.rpn_nms) gone[j] = 1;
      const det::CandidateBox& b = boxes[i];
      // Sizes are inclusive and must exceed 8 both ways: left 10 and right 17 measure 8 and are
      // dropped, right 18 measures 9 and passes.
      if (b.right - b.left + 1 > 8 && b.bottom - b.top + 1 > 8) out.push_back(b);
    }
    return out;
  }
  // Suppression runs over the whole list before the output limit is applied, unlike the
  // multi-group loop above, which stops once it has enough boxes.
  for (int i : plainNms(boxes, s.rpn_nms)) {
    if (int(out.size()) >= s.rpn_aft_topk) break;
    out.push_back(boxes[size_t(i)]);
  }
  return out;
}

void BM_DecodeAllInOne(benchmark::State& st) {
  // The first call builds the shared inputs, and it lies outside the timed loop.
  Data& d = data();
  for (auto _ : st) {
    auto r = det::decodeAllInOneBlobs(d.all_in_one, d.groups, d.sizes);
    ov::bench::keep(r.data());
  }
}
void BM_PlainAllInOne(benchmark::State& st) {
  Data& d = data();
  for (auto _ : st) {
    auto r = plainDecode(d.all_in_one, d.groups, d.sizes, Mode::AllInOne, 3);
    ov::bench::keep(r.data());
  }
}
void BM_DecodeMultiGroup(benchmark::State& st) {
  Data& d = data();
  for (auto _ : st) {
    auto r = det::decodeMultiGroupBlobs(d.multi, d.groups, d.sizes);
    ov::bench::keep(r.data());
  }
}
void BM_PlainMultiGroup(benchmark::State& st) {
  Data& d = data();
  for (auto _ : st) {
    auto r = plainDecode(d.multi, d.groups, d.sizes, Mode::Multi, 3);
    ov::bench::keep(r.data());
  }
}
void BM_DecodeSingleGroup(benchmark::State& st) {
  Data& d = data();
  for (auto _ : st) {
    auto r = det::decodeSingleGroupBlobs(d.single, d.single_outputs, d.sizes);
    ov::bench::keep(r.data());
  }
}
void BM_PlainSingleGroup(benchmark::State& st) {
  Data& d = data();
  for (auto _ : st) {
    // One level only. This reads the same two blobs that BM_DecodeSingleGroup gets through
    // single_outputs, there in the opposite order.
    auto r = plainDecode(d.single, d.groups, d.sizes, Mode::Single, 1);
    ov::bench::keep(r.data());
  }
}

// Suppression on the all-in-one decoder's 900 ranked candidates, before the cut.
std::vector<det::CandidateBox>& rankedBoxes() {
  static std::vector<det::CandidateBox> boxes = [] {
    // A copy, so the loosened limits below do not reach the settings the other benchmarks use.
    det::DetectorSettings s = data().all_in_one;
    // An overlap ratio is at most 1, so a limit of 2 is never exceeded. With the score threshold
    // at 0 as well, only the ranking limit cuts the 3 * (300 + 80 + 20) = 1200 anchors, to 900.
    s.rpn_nms = 2.0f;  // nothing suppressed: every ranked box comes out
    s.rpn_aft_topk = 1 << 20;
    s.rpn_thres = 0.0f;
    return det::decodeAllInOneBlobs(s, data().groups, data().sizes);
  }();
  return boxes;
}

void BM_Suppress(benchmark::State& st) {
  auto& b = rankedBoxes();
  std::vector<int32_t> out;
  for (auto _ : st) {
    // Clearing keeps the capacity, so after the first iteration the vector need not grow again for
    // the same result.
    out.clear();
    det::suppressNonMaxima(b, int32_t(b.size()), 0.4f, out, false);
    ov::bench::keep(out.data());
  }
  st.counters["boxes"] = double(b.size());
  st.counters["kept"] = double(out.size());
}
void BM_PlainSuppress(benchmark::State& st) {
  auto& b = rankedBoxes();
  for (auto _ : st) {
    auto r = plainNms(b, 0.4f);
    ov::bench::keep(r.data());
  }
}
// OpenCV's boxes are (x, y, width, height); it counts sizes exclusively, so the boxes are given
// their inclusive sizes to measure the same overlaps.
void BM_OpenCVNMSBoxes(benchmark::State& st) {
  auto& b = rankedBoxes();
  std::vector<cv::Rect2d> rects;
  std::vector<float> scores;
  for (const auto& c : b) {
    // The added 1 turns inclusive edges into a size: left 10 and right 17 give a width of 8.
    rects.emplace_back(c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1);
    scores.push_back(c.score);
  }
  std::vector<int> idx;
  for (auto _ : st) {
    cv::dnn::NMSBoxes(rects, scores, 0.0f, 0.4f, idx);
    ov::bench::keep(idx.data());
  }
  st.counters["kept"] = double(idx.size());
}

// ---- NV21 640x480 network input ----

struct Nv21 {
  // Luma and chroma of one frame, 460800 bytes. image.data points into this vector, so the object
  // must not be copied and then used without the first one.
  std::vector<uint8_t> px = std::vector<uint8_t>(640 * 480 * 3 / 2);
  std::vector<float> out = std::vector<float>(640 * 480 * 3);
  cv_image_t image{};
  // Mean and deviation follow the output planes, which plainNv21 fills in the order Y, U, V.
  float mean[3] = {104, 117, 123};
  float stdv[3] = {58, 57, 59};
  Nv21() {
    std::mt19937 rng(3);
    for (auto& p : px) p = uint8_t(rng());
    image.data = px.data();
    image.pixel_format = CV_PIX_FMT_NV21;
    image.width = 640;
    image.height = 480;
    image.stride = 640;
  }
};
Nv21& nv21() {
  static Nv21 n;
  return n;
}

void plainNv21(const Nv21& n, float* out) {
  const int w = 640, h = 480;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each 2x2 block of pixels shares one chroma pair, and NV21 stores V before U, hence vu[1]
      // for the second plane and vu[0] for the third. For x = 7, y = 5 the pair starts at 307200 +
      // 2 * 640 + 6 = 308486.
      const uint8_t* vu = n.px.data() + w * h + (y / 2) * w + (x / 2) * 2;
      const float v[3] = {float(n.px[size_t(y * w + x)]), float(vu[1]), float(vu[0])};
      // The output is planar, one full plane per channel. A luma of 162 becomes (162 - 104) / 58 =
      // 1.
      for (int c = 0; c < 3; ++c) out[(c * h + y) * w + x] = (v[c] - n.mean[c]) / n.stdv[c];
    }
}

void BM_ImageToBlobNv21(benchmark::State& st) {
  Nv21& n = nv21();
  for (auto _ : st) ov::bench::keep(det::imageToBlob(n.image, n.mean, n.stdv, n.out.data()));
}
void BM_PlainNv21(benchmark::State& st) {
  Nv21& n = nv21();
  // A buffer of its own, allocated before the loop, so the timing covers only the conversion, as
  // in BM_ImageToBlobNv21.
  std::vector<float> out(n.out.size());
  for (auto _ : st) {
    plainNv21(n, out.data());
    ov::bench::keep(out.data());
  }
}

void BM_DetectorForward(benchmark::State& st) {
  // The network runs on the input that the constructor wrote, at the size it starts with.
  Detector& d = detector();
  if (!d.ready) return st.SkipWithError("compiled-in detector not available");
  for (auto _ : st) {
    if (d.table.forward(d.table.context) != 0) st.SkipWithError("forward failed");
  }
}

// Compares each library routine once with its plain counterpart on the benchmark data. As a side
// effect the shared inputs are built before any timing begins.
void checkOnce() {
  Data& d = data();
  const auto a = det::decodeAllInOneBlobs(d.all_in_one, d.groups, d.sizes);
  const auto b = plainDecode(d.all_in_one, d.groups, d.sizes, Mode::AllInOne, 3);
  // If the two lists differ in length, the byte count passed is 0, so the comparison cannot read
  // past the end of the shorter one.
  ov::bench::checkSameOnce("all_in_one", a.data(), b.data(),
                           a.size() == b.size() ? a.size() * sizeof(a[0]) : 0);
  const auto m = det::decodeMultiGroupBlobs(d.multi, d.groups, d.sizes);
  const auto pm = plainDecode(d.multi, d.groups, d.sizes, Mode::Multi, 3);
  ov::bench::checkSameOnce("multi_group", m.data(), pm.data(),
                           m.size() == pm.size() ? m.size() * sizeof(m[0]) : 0);
  const auto g = det::decodeSingleGroupBlobs(d.single, d.single_outputs, d.sizes);
  const auto pg = plainDecode(d.single, d.groups, d.sizes, Mode::Single, 1);
  ov::bench::checkSameOnce("single_group", g.data(), pg.data(),
                           g.size() == pg.size() ? g.size() * sizeof(g[0]) : 0);
  ov::bench::note("counts", std::to_string(a.size()) + " " + std::to_string(m.size()) + " " +
                                std::to_string(g.size()));
  Nv21& n = nv21();
  std::vector<float> ref(n.out.size());
  plainNv21(n, ref.data());
  det::imageToBlob(n.image, n.mean, n.stdv, n.out.data());
  ov::bench::checkSameOnce("nv21", n.out.data(), ref.data(), ref.size() * sizeof(float));
}

}  // namespace

// Benchmarks run in the order of registration, so each routine is reported next to its plain loop.
BENCHMARK(BM_DetectorForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAllInOne);
BENCHMARK(BM_PlainAllInOne);
BENCHMARK(BM_DecodeMultiGroup);
BENCHMARK(BM_PlainMultiGroup);
BENCHMARK(BM_DecodeSingleGroup);
BENCHMARK(BM_PlainSingleGroup);
BENCHMARK(BM_Suppress);
BENCHMARK(BM_PlainSuppress);
BENCHMARK(BM_OpenCVNMSBoxes);
BENCHMARK(BM_ImageToBlobNv21);
BENCHMARK(BM_PlainNv21);

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  // After Initialize, which handles the flags, and before the timed runs, so the notes and
  // comparisons come ahead of the results.
  checkOnce();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
