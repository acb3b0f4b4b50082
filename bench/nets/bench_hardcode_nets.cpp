// Compiled-in networks, one thread, default input: the unit itself, the same graph through the
// engine, and the same graph and weights through OpenCV's dnn module, in one run.
//
// The engine and OpenCV graphs are built from the unit's layer table with the generator's raw
// weights; the engine gets the unit's convolution algorithm for every convolution, so both of
// the library's paths run the same kernels. Limit OpenCV to its 128-bit paths with
//   OPENCV_CPU_DISABLE=AVX,AVX2,FMA3,FP16
// (the dispatch line printed first confirms it), pin to one core and repeat:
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

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "dnn_oracle.h"
#include "hardcode/HardcodeFrame.h"
#include "hardcode_nets.inc"
#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/net.h"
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

// The unit's graph for both other runtimes, with the unit's blob names.
oracle::OracleNet graphOf(const NetSpec& spec, size_t* conv_count) {
  oracle::OracleNet net;
  const hardcode::BlobSpec& in = spec.blobs[0];
  net.addInput(in.name, int(in.n), int(in.c), int(in.h), int(in.w));
  auto blob = [&](int16_t i) { return std::string(spec.blobs[i].name); };
  *conv_count = 0;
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
        ++*conv_count;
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
      case LayerKind::Concat:
        // Innermost-first axis 2 is the channels: Caffe axis 1.
        oracle::addConcat(net, l.name, {bottom, blob(l.bottoms[1])}, top, 3 - int(l.axis));
        break;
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

Fixture& fixture(const std::string& unit) {
  static std::map<std::string, std::unique_ptr<Fixture>> all;
  auto& f = all[unit];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  for (const NetSpec* s : kNets)
    if (unit == s->unit) f->spec = s;
  const NetSpec& spec = *f->spec;
  HardcodeManager::GetInstance().Init(spec.name, &f->table);
  size_t convs = 0;
  f->net = graphOf(spec, &convs);
  f->data = oracle::makeData(f->net, 7);
  fillWeights(spec, f->net, &f->data);
  oracle::EngineOptions options;
  options.convPolicy = 2;
  if (convs) options.convAlgorithms = oracle::convAlgorithmString(convs, 3);
  f->engine = oracle::buildEngine(f->net, f->data, options);
  f->cvNet = oracle::openCvNet(f->net, f->data, true);

  // Same input everywhere; outputs checked once before anything is timed.
  float* in = nullptr;
  TensorDesc d{};
  f->table.getInput(f->table.context, 0, &in, &d);
  std::memcpy(in, f->data.inputs[0].data(), size_t(d.bytes));
  f->table.forward(f->table.context);
  oracle::runEngine(f->engine, f->data);
  std::vector<std::string> names;
  for (int i = 0; i < spec.output_count; ++i) names.push_back(spec.blobs[spec.outputs[i]].name);
  oracle::Blobs ours = oracle::engineBlobs(f->engine, names);
  oracle::Blobs theirs = oracle::openCvBlobs(f->net, f->cvNet, names);
  double engine_vs_unit = 0, cv_vs_unit = 0;
  for (int i = 0; i < spec.output_count; ++i) {
    float* p = nullptr;
    f->table.getOutput(f->table.context, i, &p, &d);
    const std::vector<float>& e = ours[names[size_t(i)]];
    const std::vector<float>& c = theirs[names[size_t(i)]];
    for (uint32_t k = 0; k < d.count && k < e.size() && k < c.size(); ++k) {
      engine_vs_unit = std::max(engine_vs_unit, std::fabs(double(e[k]) - p[k]));
      cv_vs_unit = std::max(cv_vs_unit, std::fabs(double(c[k]) - p[k]));
    }
  }
  std::string chosen = f->engine.model->getConvAlgorithms();
  std::map<int, int> ids;
  for (size_t i = 4; i < chosen.size(); ++i) ++ids[uint8_t(chosen[i])];
  std::printf("%s: largest output difference to the unit: engine %.2e, OpenCV %.2e; engine ids:",
              unit.c_str(), engine_vs_unit, cv_vs_unit);
  for (const auto& [id, count] : ids) std::printf(" %d x%d", id, count);
  std::printf("\n");

  std::map<std::string, std::string> producer;
  for (const auto& l : f->net.layers)
    for (int t = 0; t < l.engine.top_size(); ++t) producer[l.engine.top(t)] = l.engine.name();
  for (const auto& n : names) f->cvOutputs.push_back(producer[n]);
  return *f;
}

// Each pass copies the input in, as a caller of the network does.
void BM_CompiledIn(benchmark::State& state, const char* unit) {
  Fixture& f = fixture(unit);
  float* in = nullptr;
  TensorDesc d{};
  f.table.getInput(f.table.context, 0, &in, &d);
  for (auto _ : state) {
    std::memcpy(in, f.data.inputs[0].data(), size_t(d.bytes));
    if (f.table.forward(f.table.context) != 0) state.SkipWithError("forward failed");
  }
}

void BM_Engine(benchmark::State& state, const char* unit) {
  Fixture& f = fixture(unit);
  for (auto _ : state) oracle::runEngine(f.engine, f.data);
}

void BM_OpenCV(benchmark::State& state, const char* unit) {
  Fixture& f = fixture(unit);
  const auto& in = f.net.inputs[0];
  cv::Mat input(std::vector<int>{in.n, in.c, in.h, in.w}, CV_32F,
                const_cast<float*>(f.data.inputs[0].data()));
  std::vector<std::vector<cv::Mat>> outs;
  for (auto _ : state) {
    f.cvNet.setInput(input, in.name);
    f.cvNet.forward(outs, f.cvOutputs);
  }
}

BENCHMARK_CAPTURE(BM_CompiledIn, pose, "pose")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, pose, "pose")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenCV, pose, "pose")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompiledIn, eye_state, "eye_state")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, eye_state, "eye_state")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenCV, eye_state, "eye_state")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  hpc::nrxwrapper::registerAllLayerTypes();
  cv::setNumThreads(1);
  std::printf("OpenCV %s dispatch: AVX %d AVX2 %d FMA3 %d AVX512F %d (%s)\n", CV_VERSION,
              int(cv::checkHardwareSupport(CV_CPU_AVX)), int(cv::checkHardwareSupport(CV_CPU_AVX2)),
              int(cv::checkHardwareSupport(CV_CPU_FMA3)),
              int(cv::checkHardwareSupport(CV_CPU_AVX_512F)), cv::getCPUFeaturesLine().c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
