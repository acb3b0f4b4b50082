// One-thread 3x3 stride-1 pad-1 layers: the four Winograd variants and the direct 3x3 kernel
// of this library against oneDNN's forward-inference convolution, in the same process. Every
// figure is "effective" GFLOP/s: the direct convolution's operation count (2 * outputs * 9 *
// input channels) over the time, so the Winograd rows show their gain over direct arithmetic.
// Limit oneDNN to 128-bit code with ONEDNN_MAX_CPU_ISA=SSE41 in the environment; the
// implementation it picked is printed in its label. Weight transforms and oneDNN's reorders
// are outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kl/conv.h"
#include "kl/conv_winograd.h"

namespace {

// flops() starts from 2.0, so the whole product is computed in double. C = 256 and H = 56 give
// 3,699,376,128 operations, more than a 32-bit int can hold. For C = 64 and H = 56 the result is
// 231,211,008.
struct Layer {
  int C, H;  // Cin = Cout = C, H = W
  double flops() const { return 2.0 * C * H * H * 9.0 * C; }
};

// The same seed gives the same values on each call. The three benchmark functions all use seed 1
// for the input, 2 for the weights and 3 for the bias, so they convolve identical data.
std::vector<float> randomFloats(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(g);
  return v;
}

struct AlignedFree {
  void operator()(void* p) const { free(p); }
};
// The size is in bytes, which is why callers multiply element counts by 4. Zero is raised to 64
// bytes, and the contents are uninitialised.
std::unique_ptr<float, AlignedFree> alignedFloats(size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 64, bytes ? bytes : 64)) std::abort();
  return std::unique_ptr<float, AlignedFree>(static_cast<float*>(p));
}

// One variant as a set of function pointers with common signatures, so that winograd() can drive
// each of them. Both size functions return bytes, and transform must fill the packed weights
// before run reads them.
struct Winograd {
  const char* name;
  int64_t (*workspace)(int, int, int, int, int, int, int);
  int64_t (*weightSize)(int, int);
  void (*transform)(const float*, int, int, void*, float*);
  void (*run)(const float*, int, int, int, int, int, const float*, int, const float*, void*,
              float*);
};

const Winograd kWinograd[] = {
    {"F23", convWinograd23WorkspaceSize, convWinograd23PackedWeightSize,
     convWinograd23TransformWeights, convWinograd23Run},
    {"F43", convWinograd43WorkspaceSize, convWinograd43PackedWeightSize,
     convWinograd43TransformWeights, convWinograd43Run},
    {"F63", convWinograd63WorkspaceSize, convWinograd63PackedWeightSize,
     convWinograd63TransformWeights, convWinograd63Run},
};

// An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
// time, so the value passed in is the work of one iteration. At 0.231 GFLOP per iteration, 10 ms
// per iteration reports about 23.1.
void setRate(benchmark::State& state, const Layer& l) {
  state.counters["GFLOPS"] =
      benchmark::Counter(l.flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void winograd(benchmark::State& state, const Layer& l, const Winograd& v) {
  const auto in = randomFloats((size_t)l.C * l.H * l.H, 1);
  const auto raw = randomFloats((size_t)l.C * l.C * 9, 2), bias = randomFloats(l.C, 3);
  auto out = alignedFloats((size_t)l.C * l.H * l.H * 4);
  auto U = alignedFloats(v.weightSize(l.C, l.C));
  std::vector<float> scratch(256);
  // The transform runs once, before timing, and the loop then uses only U; the raw weights are not
  // read again.
  v.transform(raw.data(), l.C, l.C, scratch.data(), U.get());
  auto work = alignedFloats(v.workspace(1, l.H, l.H, l.C, 1, 1, l.C));
  for (auto _ : state) {
    v.run(in.data(), l.H, l.H, l.C, 1, 1, U.get(), l.C, bias.data(), work.get(), out.get());
    // Makes the compiler treat memory as read and written here, so the stores to out cannot be
    // dropped as unused.
    benchmark::ClobberMemory();
  }
  setRate(state, l);
}

// Follows the same steps as winograd() with the same data, but the packing, workspace and run
// calls also take the kernel size and stride. The bias is the last argument here, after the
// output, whereas the Winograd run takes it before the workspace.
void direct(benchmark::State& state, const Layer& l) {
  const auto in = randomFloats((size_t)l.C * l.H * l.H, 1);
  const auto raw = randomFloats((size_t)l.C * l.C * 9, 2), bias = randomFloats(l.C, 3);
  auto out = alignedFloats((size_t)l.C * l.H * l.H * 4);
  auto packed = alignedFloats(convDirectPackedWeightSize(3, 3, 1, 1, l.C, l.C));
  convDirectPackWeights(raw.data(), l.C, l.C, 3, 3, 1, 1, packed.get());
  auto work = alignedFloats(convDirectWorkspaceSize(1, l.H, l.H, l.C, 1, 1, 1, 1, 3, 3, l.C));
  for (auto _ : state) {
    convDirectRun(in.data(), l.H, l.H, l.C, 1, 1, 1, 1, packed.get(), 3, 3, l.C, work.get(),
                  out.get(), bias.data());
    benchmark::ClobberMemory();
  }
  setRate(state, l);
}

void onednn(benchmark::State& state, const Layer& l) {
  using namespace dnnl;
  using tag = memory::format_tag;
  using dt = memory::data_type;
  // Static, so the engine is created on the first call and shared by later ones; the stream is
  // made anew each time.
  static engine eng(engine::kind::cpu, 0);
  stream strm(eng);
  const memory::dims src = {1, l.C, l.H, l.H}, dst = {1, l.C, l.H, l.H}, wts = {l.C, l.C, 3, 3};
  // The any tag lets oneDNN choose the memory layouts for its implementation. The real layouts are
  // known only from the primitive descriptor, so srcM, wM and dstM are built from pd further down.
  const memory::desc srcAny(src, dt::f32, tag::any), dstAny(dst, dt::f32, tag::any),
      wAny(wts, dt::f32, tag::any), bDesc({l.C}, dt::f32, tag::x);
  const convolution_forward::desc d(prop_kind::forward_inference, algorithm::convolution_direct,
                                    srcAny, wAny, bDesc, dstAny, {1, 1}, {1, 1}, {1, 1});
  const convolution_forward::primitive_desc pd(d, eng);
  state.SetLabel(pd.impl_info_str());
  auto in = randomFloats((size_t)l.C * l.H * l.H, 1);
  auto raw = randomFloats((size_t)l.C * l.C * 9, 2);
  auto bias = randomFloats(l.C, 3);
  // These memory objects wrap the vectors without copying them, so the vectors must outlive their
  // use. That matters most for bias, which bM still reads inside the timed loop.
  memory srcPlain({src, dt::f32, tag::nchw}, eng, in.data());
  memory wPlain({wts, dt::f32, tag::oihw}, eng, raw.data());
  memory srcM(pd.src_desc(), eng), wM(pd.weights_desc(), eng), dstM(pd.dst_desc(), eng);
  memory bM(bDesc, eng, bias.data());
  reorder(srcPlain, srcM).execute(strm, srcPlain, srcM);
  reorder(wPlain, wM).execute(strm, wPlain, wM);
  strm.wait();
  convolution_forward conv(pd);
  const std::unordered_map<int, memory> args = {
      {DNNL_ARG_SRC, srcM}, {DNNL_ARG_WEIGHTS, wM}, {DNNL_ARG_BIAS, bM}, {DNNL_ARG_DST, dstM}};
  for (auto _ : state) {
    conv.execute(strm, args);
    // Execution may be asynchronous, so the wait belongs inside the loop; without it an iteration
    // could be counted before its convolution had finished. The output stays in the layout oneDNN
    // chose and is not reordered back.
    strm.wait();
  }
  setRate(state, l);
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<Layer> layers;
  // Three sizes by four channel counts make 12 layers. The vector is filled completely before the
  // next loop takes references to its elements, since a push_back that reallocates would leave the
  // captured references dangling.
  for (int H : {56, 28, 14})
    for (int C : {32, 64, 128, 256}) layers.push_back(Layer{C, H});
  for (const Layer& l : layers) {
    char shape[64];
    // Height, width and channels form the suffix shared by a layer's rows, for example
    // F43/56x56x64 and onednn/56x56x64.
    snprintf(shape, sizeof shape, "%dx%dx%d", l.H, l.H, l.C);
    for (const Winograd& v : kWinograd)
      benchmark::RegisterBenchmark((std::string(v.name) + "/" + shape).c_str(),
                                   [&l, &v](benchmark::State& s) { winograd(s, l, v); });
    benchmark::RegisterBenchmark((std::string("direct/") + shape).c_str(),
                                 [&l](benchmark::State& s) { direct(s, l); });
    benchmark::RegisterBenchmark((std::string("onednn/") + shape).c_str(),
                                 [&l](benchmark::State& s) { onednn(s, l); });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
