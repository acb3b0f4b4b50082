// Compiled-in networks, one thread, default input (and verify at 112 x 112): the unit itself, the
// same graph through the engine, and the same graph and weights through OpenCV's dnn module, in one
// run.
//
// The engine and OpenCV graphs are built from the unit's layer table with the generator's raw
// weights; the engine gets the unit's convolution algorithm for every convolution, so both of
// the library's paths run the same kernels. OpenCV runs twice in the same process: with its
// full dispatch (OpenCV) and with dispatch off, its baseline 128-bit paths (OpenCV128); the
// dispatch lines printed first confirm both. Pin to one core and repeat:
//   taskset -c 5 bench_nets --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "dnn_oracle.h"
#include "hardcode/HardcodeFrame.h"
#include "hardcode_nets.inc"
#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/net.h"
#include "ov_bench.h"
#include "raw_weights.h"

namespace {

namespace oracle = ov::test::oracle;
using hardcode::ArrayRole;
using hardcode::LayerKind;
using hardcode::LayerSpec;
using hardcode::NetSpec;

#define OV_HC_ENTRY(unit) &hardcode::nets::unit::kSpec,
const NetSpec* const kNets[] = {OV_HARDCODE_NET_LIST(OV_HC_ENTRY)};
#undef OV_HC_ENTRY

// The unit's graph for both other runtimes, with the unit's blob names; `side` (0: the
// default) sets the input's height and width. `algorithms` receives each convolution's id.
oracle::OracleNet graphOf(const NetSpec& spec, int side, std::vector<uint8_t>* algorithms) {
  oracle::OracleNet net;
  const hardcode::BlobSpec& in = spec.blobs[0];
  oracle::OracleInput& input =
      net.addInput(in.name, int(in.n), int(in.c), side ? side : int(in.h), side ? side : int(in.w));
  if (spec.input_bits) {  // pixel values, as the network sees them
    input.lo = 0.0f;
    input.hi = float((1u << spec.input_bits) - 1);
  }
  auto blob = [&](int16_t i) { return std::string(spec.blobs[i].name); };
  algorithms->clear();
  for (int li = 0; li < spec.layer_count; ++li) {
    const LayerSpec& l = spec.layers[li];
    const std::string bottom = blob(l.bottoms[0]);
    const std::string top = blob(l.tops[0]);
    switch (l.kind) {
      case LayerKind::Convolution: {
        oracle::ConvSpec c;
        c.num_output = int(l.cout);
        c.kernel_h = int(l.kernel_h);
        c.kernel_w = int(l.kernel_w);
        c.stride_h = int(l.stride_h);
        c.stride_w = int(l.stride_w);
        c.pad_h = int(l.pad_h);
        c.pad_w = int(l.pad_w);
        c.group = int(l.group);
        oracle::addConvolution(net, l.name, bottom, top, int(l.cin), c);
        algorithms->push_back(uint8_t(l.algorithm));
        break;
      }
      case LayerKind::Pooling: {
        oracle::PoolSpec p;
        p.max = l.op == 0;
        p.kernel_h = int(l.kernel_h);
        p.kernel_w = int(l.kernel_w);
        p.stride_h = int(l.stride_h);
        p.stride_w = int(l.stride_w);
        p.pad_h = int(l.pad_h);
        p.pad_w = int(l.pad_w);
        p.global = (l.flag & hardcode::kPoolWindowFollowsInput) != 0;
        p.ceil = (l.flag & hardcode::kPoolCeil) != 0;
        oracle::addPooling(net, l.name, bottom, top, p);
        break;
      }
      case LayerKind::ReLU:
        oracle::addReLU(net, l.name, bottom, top);
        break;
      case LayerKind::PReLU:
        oracle::addPReLU(net, l.name, bottom, top, int(l.cout), false);
        break;
      case LayerKind::InnerProduct:
        oracle::addInnerProduct(net, l.name, bottom, top, int(l.cin), int(l.cout));
        break;
      case LayerKind::Eltwise: {
        std::vector<std::string> bottoms;
        std::vector<float> coeffs;
        for (int b = 0; b < hardcode::kMaxBottoms && l.bottoms[b] >= 0; ++b) {
          bottoms.push_back(blob(l.bottoms[b]));
          coeffs.push_back(l.coeffs[b]);
        }
        oracle::addEltwise(net, l.name, bottoms, top, "SUM", coeffs);
        break;
      }
      case LayerKind::Softmax:
        oracle::addSoftmax(net, l.name, bottom, top);
        break;
      case LayerKind::Slice:
        oracle::addSlice(net, l.name, bottom, {top, blob(l.tops[1])}, int(l.axis),
                         {int(l.points[0])});
        break;
      case LayerKind::Concat: {
        // Innermost-first axis 2 is the channels: Caffe axis 1.
        std::vector<std::string> bottoms;
        for (int b = 0; b < hardcode::kMaxBottoms && l.bottoms[b] >= 0; ++b)
          bottoms.push_back(blob(l.bottoms[b]));
        oracle::addConcat(net, l.name, bottoms, top, 3 - int(l.axis));
        break;
      }
      case LayerKind::Sigmoid:
        oracle::addSigmoid(net, l.name, bottom, top);
        break;
      case LayerKind::Interp: {
        // At the default input a resize to the reference blob's size, which both runtimes run
        // in their one-input form.
        const hardcode::BlobSpec& ref = spec.blobs[l.bottoms[1]];
        oracle::addInterp(net, l.name, bottom, top, int(ref.h), int(ref.w));
        break;
      }
      case LayerKind::Reshape: {
        oracle::OracleLayer& r = net.addLayer("Reshape", l.name, {bottom}, {top});
        caffe::BlobShape* shape = r.engine.mutable_reshape_param()->mutable_shape();
        for (int32_t v : l.shape) shape->add_dim(v);
        r.cv.set("dim", cv::dnn::DictValue::arrayInt(l.shape, 4));
        break;
      }
      default:
        std::fprintf(stderr, "bench_nets: layer kind of %s not mapped\n", l.name);
        break;
    }
  }
  return net;
}

// The generator's raw arrays in the oracle's blob order (weights, then bias).
void fillWeights(const NetSpec& spec, const oracle::OracleNet& net, oracle::OracleData* data) {
  for (size_t i = 0; i < net.layers.size(); ++i) {
    const std::string& name = net.layers[i].engine.name();
    for (int li = 0; li < spec.layer_count; ++li) {
      const LayerSpec& l = spec.layers[li];
      if (name != l.name) continue;
      std::vector<std::vector<float>>& w = data->weights[i];
      if (l.kind == LayerKind::Convolution) {
        w[0] = weightgen::rawArray(spec, li, ArrayRole::Filter);
        w[1] = weightgen::rawArray(spec, li, ArrayRole::Bias);
      } else if (l.kind == LayerKind::InnerProduct) {
        w[0] = weightgen::rawArray(spec, li, ArrayRole::FcWeights);
        w[1] = weightgen::rawArray(spec, li, ArrayRole::Bias);
      } else if (l.kind == LayerKind::PReLU) {
        w[0] = weightgen::rawArray(spec, li, ArrayRole::Slope);
      }
    }
  }
}

// Heap bytes in use (small blocks and mapped ones).
uint64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
}

struct Fixture {
  const NetSpec* spec = nullptr;
  HardcodeNetTable table{};
  oracle::OracleNet net;
  oracle::OracleData data;
  oracle::EngineRun engine;
  cv::dnn::Net cvNet;
  std::vector<cv::String> cvOutputs;
  ~Fixture() {
    if (table.context) HardcodeManager::GetInstance().Deinit(&table);
  }
};

// One fixture per unit and input side (0: the unit's default input).
Fixture& fixture(const std::string& unit, int side) {
  static std::map<std::string, std::unique_ptr<Fixture>> all;
  const std::string key = unit + "@" + std::to_string(side);
  auto& f = all[key];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  for (const NetSpec* s : kNets)
    if (unit == s->unit) f->spec = s;
  const NetSpec& spec = *f->spec;
  HardcodeManager::GetInstance().Init(spec.name, &f->table);
  std::vector<uint8_t> algorithms;
  f->net = graphOf(spec, side, &algorithms);
  f->data = oracle::makeData(f->net, 7);
  fillWeights(spec, f->net, &f->data);
  const auto& in0 = f->net.inputs[0];
  if (side) {
    f->table.setInputShape(f->table.context, 0, in0.w, in0.h, in0.c, in0.n);
    f->table.reshape(f->table.context);
  }
  oracle::EngineOptions options;
  options.convPolicy = 2;
  if (!algorithms.empty()) {
    options.convAlgorithms = oracle::convAlgorithmString(algorithms.size(), 3);
    for (size_t i = 0; i < algorithms.size(); ++i)
      options.convAlgorithms[4 + i] = char(algorithms[i]);
  }
  // Heap each runtime holds once built and run once (the unit's weights are read-only data).
  uint64_t heap = heapInUse();
  f->engine = oracle::buildEngine(f->net, f->data, options);
  oracle::runEngine(f->engine, f->data);
  const uint64_t engine_heap = heapInUse() - heap;
  std::vector<std::string> names;
  for (int i = 0; i < spec.output_count; ++i) names.push_back(spec.blobs[spec.outputs[i]].name);
  oracle::Blobs ours = oracle::engineBlobs(f->engine, names);
  heap = heapInUse();
  f->cvNet = oracle::openCvNet(f->net, f->data, true);
  oracle::Blobs theirs = oracle::openCvBlobs(f->net, f->cvNet, names);
  uint64_t out_bytes = 0;
  for (const auto& [name, v] : theirs) out_bytes += v.size() * sizeof(float);
  const uint64_t cv_heap = heapInUse() - heap - out_bytes;

  // Same input everywhere; outputs checked once before anything is timed.
  float* in = nullptr;
  TensorDesc d{};
  f->table.getInput(f->table.context, 0, &in, &d);
  std::memcpy(in, f->data.inputs[0].data(), size_t(d.bytes));
  f->table.forward(f->table.context);
  double engine_vs_unit = 0, cv_vs_unit = 0, peak = 0;
  for (int i = 0; i < spec.output_count; ++i) {
    float* p = nullptr;
    f->table.getOutput(f->table.context, i, &p, &d);
    const std::vector<float>& e = ours[names[size_t(i)]];
    const std::vector<float>& c = theirs[names[size_t(i)]];
    for (uint32_t k = 0; k < d.count && k < e.size() && k < c.size(); ++k) {
      engine_vs_unit = std::max(engine_vs_unit, std::fabs(double(e[k]) - p[k]));
      cv_vs_unit = std::max(cv_vs_unit, std::fabs(double(c[k]) - p[k]));
      peak = std::max(peak, std::fabs(double(p[k])));
    }
  }
  uint64_t unit_heap = 0;
  for (int i = 0; i <= spec.blob_count; ++i)
    unit_heap += hardcode::bufferCapacity(f->table.context, i);
  std::string chosen = f->engine.model->getConvAlgorithms();
  std::map<int, int> ids;
  for (size_t i = 4; i < chosen.size(); ++i) ++ids[uint8_t(chosen[i])];
  std::printf(
      "%s %dx%d: largest output difference to the unit (largest |output| %.3g): engine "
      "%.2e, OpenCV %.2e; engine ids:",
      unit.c_str(), in0.w, in0.h, peak, engine_vs_unit, cv_vs_unit);
  for (const auto& [id, count] : ids) std::printf(" %d x%d", id, count);
  std::printf(
      "\n  heap held after one run: unit %.3f MB (+ %.3f MB read-only weights), engine "
      "%.3f MB, OpenCV %.3f MB\n",
      unit_heap / 1e6, hardcode::weightFloats(spec.layers, spec.layer_count) * 4 / 1e6,
      engine_heap / 1e6, cv_heap / 1e6);

  std::map<std::string, std::string> producer;
  for (const auto& l : f->net.layers)
    for (int t = 0; t < l.engine.top_size(); ++t) producer[l.engine.top(t)] = l.engine.name();
  for (const auto& n : names) f->cvOutputs.push_back(producer[n]);
  return *f;
}

// Each pass copies the input in, as a caller of the network does.
void BM_CompiledIn(benchmark::State& state, const char* unit, int side) {
  Fixture& f = fixture(unit, side);
  float* in = nullptr;
  TensorDesc d{};
  f.table.getInput(f.table.context, 0, &in, &d);
  for (auto _ : state) {
    std::memcpy(in, f.data.inputs[0].data(), size_t(d.bytes));
    if (f.table.forward(f.table.context) != 0) state.SkipWithError("forward failed");
  }
}

void BM_Engine(benchmark::State& state, const char* unit, int side) {
  Fixture& f = fixture(unit, side);
  for (auto _ : state) oracle::runEngine(f.engine, f.data);
}

void runOpenCv(benchmark::State& state, Fixture& f, cv::dnn::Net& net) {
  const auto& in = f.net.inputs[0];
  cv::Mat input(std::vector<int>{in.n, in.c, in.h, in.w}, CV_32F,
                const_cast<float*>(f.data.inputs[0].data()));
  std::vector<std::vector<cv::Mat>> outs;
  for (auto _ : state) {
    net.setInput(input, in.name);
    net.forward(outs, f.cvOutputs);
  }
}

void BM_OpenCV(benchmark::State& state, const char* unit, int side) {
  if (ov::bench::opencv128Copy()) return state.SkipWithError("full-ISA rows run in the first copy");
  Fixture& f = fixture(unit, side);
  runOpenCv(state, f, f.cvNet);
}

// OpenCV limited to its 128-bit paths (SSE4.1 kept): these rows run in the copy of the program
// that OpenCV loaded with its wider features switched off.
void BM_OpenCV128(benchmark::State& state, const char* unit, int side) {
  if (!ov::bench::opencv128Copy()) return state.SkipWithError("runs in the 128-bit copy");
  Fixture& f = fixture(unit, side);
  runOpenCv(state, f, f.cvNet);
}

// The detector's forward pass by layer group (stem, stages, the three pyramid levels with their
// branches): the engine runs the same direct kernels as the unit, layer range by layer range;
// OpenCV's per-layer profile of its last pass is summed over the same groups.
struct LayerGroup {
  const char* name;
  int first, last;  // rows of the detector's layer table, both included, from 0
};
const LayerGroup kDetectorGroups[] = {
    {"stem", 0, 2},        {"stage1", 3, 23},       {"stage2", 24, 34},
    {"stage3", 35, 46},    {"stage4", 47, 53},      {"stage5", 54, 60},
    {"level 5x4", 61, 79}, {"level 10x8", 80, 101}, {"level 20x15", 102, 123},
};

int engineLayerIndex(const oracle::EngineRun& run, const char* name) {
  for (size_t i = 0; i < run.net->layers.size(); ++i)
    if (run.net->layers[i]->param && run.net->layers[i]->param->name == name) return int(i);
  return -1;
}

void BM_EngineGroup(benchmark::State& state) {
  Fixture& f = fixture("detector", 0);
  const LayerGroup& g = kDetectorGroups[state.range(0)];
  const int from = engineLayerIndex(f.engine, f.spec->layers[g.first].name);
  const int to = engineLayerIndex(f.engine, f.spec->layers[g.last].name);
  if (from < 0 || to < from) {
    state.SkipWithError("layer group not found");
    return;
  }
  oracle::runEngine(f.engine, f.data);
  for (auto _ : state) f.engine.net->forwardFromTo(uint32_t(from), uint32_t(to));
  state.SetLabel(g.name);
}

void BM_OpenCVGroup(benchmark::State& state) {
  Fixture& f = fixture("detector", 0);
  const LayerGroup& g = kDetectorGroups[state.range(0)];
  const auto& in = f.net.inputs[0];
  cv::Mat input(std::vector<int>{in.n, in.c, in.h, in.w}, CV_32F,
                const_cast<float*>(f.data.inputs[0].data()));
  std::vector<std::vector<cv::Mat>> outs;
  std::vector<cv::String> names = f.cvNet.getLayerNames();
  std::map<std::string, int> row;
  for (int i = 0; i < f.spec->layer_count; ++i) row[f.spec->layers[i].name] = i;
  double group_ms = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    f.cvNet.setInput(input, in.name);
    f.cvNet.forward(outs, f.cvOutputs);
    std::vector<double> times;
    f.cvNet.getPerfProfile(times);
    // Layers fused into their predecessor report 0 and count with it.
    for (size_t i = 0; i < times.size() && i < names.size(); ++i) {
      auto it = row.find(names[i]);
      if (it != row.end() && it->second >= g.first && it->second <= g.last)
        group_ms += times[i] * 1000.0 / cv::getTickFrequency();
    }
    ++passes;
  }
  state.counters["group_ms"] = passes ? group_ms / double(passes) : 0.0;
  state.SetLabel(g.name);
}

#define OV_BENCH_NET(label, unit, side)                                               \
  BENCHMARK_CAPTURE(BM_CompiledIn, label, unit, side)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(BM_Engine, label, unit, side)->Unit(benchmark::kMicrosecond);     \
  BENCHMARK_CAPTURE(BM_OpenCV128, label, unit, side)->Unit(benchmark::kMicrosecond);  \
  BENCHMARK_CAPTURE(BM_OpenCV, label, unit, side)->Unit(benchmark::kMicrosecond)

OV_BENCH_NET(pose, "pose", 0);
OV_BENCH_NET(eye_state, "eye_state", 0);
OV_BENCH_NET(occlusion, "occlusion", 0);
OV_BENCH_NET(detector, "detector", 0);
OV_BENCH_NET(antispoof, "antispoof", 0);
OV_BENCH_NET(verify, "verify", 0);
OV_BENCH_NET(verify_112, "verify", 112);
BENCHMARK(BM_EngineGroup)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCVGroup)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  hpc::nrxwrapper::registerAllLayerTypes();
  cv::setNumThreads(1);
  // The 128-bit OpenCV rows first, in a copy of this program started with OPENCV_CPU_DISABLE.
  ov::bench::opencvRun128Copy(argv);
  ov::bench::opencvNoteDispatch();
  benchmark::Initialize(&argc, argv);
  const std::string filter = benchmark::GetBenchmarkFilter();
  const bool all = filter.empty() || filter == "." || filter == "all";
  if (ov::bench::opencv128Copy())
    benchmark::RunSpecifiedBenchmarks(all ? std::string("BM_OpenCV128/") : filter);
  else
    benchmark::RunSpecifiedBenchmarks(all ? std::string("-BM_OpenCV128/") : filter);
  benchmark::Shutdown();
  return 0;
}
