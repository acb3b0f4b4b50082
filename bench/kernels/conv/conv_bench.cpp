// One-thread convolution layers of the compiled-in networks: our kernels (the algorithm each
// network uses) against oneDNN's forward-inference convolution on the same shape, in the same
// process. oneDNN runs in its preferred blocked layouts; only its primitive is timed (the
// reorders into those layouts happen once, outside the loop). Limit oneDNN to 128-bit code
// with ONEDNN_MAX_CPU_ISA=SSE41 in the environment; the implementation it picked is printed in
// each benchmark's label. GFLOP/s counts 2 * outputs * taps * input channels per group.
//
//   ONEDNN_MAX_CPU_ISA=SSE41 OMP_NUM_THREADS=1 taskset -c 3 bench_kernels_conv
//     --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//     --benchmark_out=sse41.json --benchmark_out_format=json
//   bench/kernels/conv/ratios.py sse41.json
// and the same without ONEDNN_MAX_CPU_ISA for oneDNN's native level.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kl/conv.h"
#include "kl/handle.h"

namespace {

// Each distinct convolution shape is held as one Layer and timed twice, once with the project's
// kernels and once with oneDNN. buildLayers fills the global list through add, which folds
// repeated shapes into a count; main then registers an ours/onednn pair per entry, and the library
// runs them. Both sides make their input, weights and bias from the same seeds, prepare the
// weights before the timed loop, and report a rate from the same flops(), so their figures compare
// directly.
struct Layer {
  std::string net, name;
  int Cin, Cout, H, W, k, s, p, G, algo;
  // How many layers of the network share this shape. It only appears in the benchmark's name; the
  // timing is for one layer.
  int count = 1;
  // Integer division drops an incomplete last step: 64 with k 3, s 2, p 1 gives 63 / 2 + 1 = 32,
  // and 112 with k 5, s 2, p 0 gives 107 / 2 + 1 = 54.
  int outH() const { return (H + 2 * p - k) / s + 1; }
  int outW() const { return (W + 2 * p - k) / s + 1; }
  // The 2 counts a multiplication and an addition per tap. Eye conv1_0 comes to 2 * 8 * 32 * 32 *
  // 1 * 9 = 147456; a depthwise layer has Cin / G = 1.
  double flops() const { return 2.0 * Cout * outH() * outW() * (double)(Cin / G) * k * k; }
  const char* kind() const {
    // Grouped layers are all depthwise 3 x 3 in this list, and any k other than 1 or 3 is labelled
    // 5x5; a new kernel size needs a new label here.
    if (G > 1) return "dw3x3";
    return k == 1 ? "1x1" : k == 3 ? "3x3" : "5x5";
  }
};

// The benchmarks keep references to these elements, so the vector must not grow once registration
// has begun.
std::vector<Layer> layers;

// Adds a layer or, if the same network already has that shape, raises its count. Arguments run
// Cin, Cout, H, W, k, s, p; the defaults mean an ungrouped layer on the direct kernel.
void add(const std::string& net, const std::string& name, int Cin, int Cout, int H, int W, int k,
         int s, int p, int G = 1, int algo = 3) {
  // The name is not part of the match, so the first one stays: conv4_2_newcls and conv4_2_cls
  // become one entry with count 2. Networks are kept apart, so a shape found in two of them is
  // timed in both.
  for (Layer& l : layers)
    if (l.net == net && std::tie(l.Cin, l.Cout, l.H, l.W, l.k, l.s, l.p, l.G, l.algo) ==
                            std::tie(Cin, Cout, H, W, k, s, p, G, algo)) {
      ++l.count;
      return;
    }
  layers.push_back(Layer{net, name, Cin, Cout, H, W, k, s, p, G, algo});
}

// Convolution layers at the networks' default inputs (height, width).
void buildLayers() {
  // Eye state, 64 x 64 grey.
  const char* eye = "eye";
  add(eye, "conv1_0", 1, 8, 64, 64, 3, 2, 1);
  add(eye, "conv1_1", 8, 8, 32, 32, 3, 1, 1);
  add(eye, "conv2_0", 8, 16, 32, 32, 3, 2, 1);
  add(eye, "conv2_1", 16, 16, 16, 16, 3, 1, 1);
  add(eye, "conv3_0", 16, 32, 16, 16, 3, 2, 1);
  for (int i = 0; i < 3; ++i) add(eye, "conv3_1", 32, 32, 8, 8, 3, 1, 1);
  add(eye, "conv4_0", 32, 64, 8, 8, 3, 2, 1);
  for (int i = 0; i < 3; ++i) add(eye, "conv4_1", 64, 64, 4, 4, 3, 1, 1);
  // Occlusion-aware landmarks, 112 x 112 grey.
  const char* occ = "landmark";
  add(occ, "conv1_1_new", 1, 8, 112, 112, 5, 2, 0);
  // Sizes need not follow from the line before, since only convolutions are listed: conv1_1_new
  // puts out 54 x 54, yet this layer takes 27 x 27.
  add(occ, "conv2_1_new_new", 8, 16, 27, 27, 3, 1, 0);
  add(occ, "conv2_2_new_new", 16, 16, 25, 25, 3, 1, 0);
  add(occ, "conv3_1_new", 16, 48, 12, 12, 3, 1, 0);
  add(occ, "conv3_2", 48, 48, 10, 10, 3, 1, 0);
  add(occ, "conv4_1", 48, 80, 4, 4, 3, 1, 1);
  add(occ, "conv4_2_new", 80, 80, 4, 4, 3, 1, 1);
  add(occ, "conv4_2_newcls", 80, 40, 4, 4, 3, 1, 1);
  add(occ, "conv4_2_cls", 80, 40, 4, 4, 3, 1, 1);
  // Detector proposals, 480 x 640 grey.
  const char* det = "detector";
  add(det, "Convolution156", 1, 4, 480, 640, 3, 2, 1);
  for (int i = 0; i < 2; ++i) add(det, "Convolution148", 4, 10, 120, 160, 3, 2, 1);
  for (int i = 0; i < 7; ++i) add(det, "Convolution147", 10, 10, 60, 80, 3, 1, 1);
  for (int i = 0; i < 2; ++i) add(det, "Convolution118", 10, 16, 60, 80, 3, 2, 1);
  for (int i = 0; i < 3; ++i) add(det, "Convolution117", 16, 16, 30, 40, 3, 1, 1);
  for (int i = 0; i < 2; ++i) add(det, "Convolution100", 16, 32, 30, 40, 3, 2, 1);
  for (int i = 0; i < 3; ++i) add(det, "Convolution99", 32, 32, 15, 20, 3, 1, 1);
  add(det, "Convolution71", 32, 8, 15, 20, 1, 1, 0);
  for (int i = 0; i < 2; ++i) add(det, "Convolution91", 32, 32, 15, 20, 3, 2, 1);
  add(det, "Convolution90", 32, 32, 8, 10, 3, 1, 1);
  add(det, "Convolution73", 32, 8, 8, 10, 1, 1, 0);
  for (int i = 0; i < 2; ++i) add(det, "Convolution82", 32, 64, 8, 10, 3, 2, 1);
  add(det, "Convolution81", 64, 64, 4, 5, 3, 1, 1);
  add(det, "Convolution66", 64, 8, 4, 5, 3, 1, 1);
  const int levels[3][2] = {{4, 5}, {8, 10}, {15, 20}};
  for (const auto& hw : levels) {
    // The 4 x 5 level has eight of these layers and the other two have nine.
    const int n33 = hw[0] == 4 ? 8 : 9;
    for (int i = 0; i < n33; ++i) add(det, "Convolution60", 8, 8, hw[0], hw[1], 3, 1, 1);
    add(det, "Convolution12", 8, 12, hw[0], hw[1], 1, 1, 0);
    add(det, "Convolution17", 8, 3, hw[0], hw[1], 1, 1, 0);
  }
  // Anti-spoofing, 224 x 224 RGB: stem, then six inception-residual blocks.
  const char* as = "antispoof";
  add(as, "conv1_1", 3, 24, 224, 224, 3, 2, 1);
  add(as, "conv1_2", 24, 12, 112, 112, 3, 1, 1);
  add(as, "conv1_3", 12, 96, 112, 112, 3, 2, 1);
  // One row per block. side is the input's height and width, s the stride, c1 the width of the
  // first branch and c2 that of the other two. proj is set where the block changes the channel
  // count, so that its shortcut needs a convolution too.
  struct Block {
    const char* name;
    int side, Cin, s, c1, c2, Cout;
    bool proj;
  } blocks[] = {{"a1", 28, 96, 1, 24, 48, 250, true}, {"a2", 28, 250, 1, 24, 48, 250, false},
                {"b1", 28, 250, 2, 24, 48, 68, true}, {"b2", 14, 68, 1, 24, 48, 68, false},
                {"d1", 14, 68, 2, 48, 96, 250, true}, {"d2", 7, 250, 1, 82, 164, 250, false}};
  for (const Block& b : blocks) {
    const std::string P = std::string("inception_res_") + b.name;
    // Rounds side / s up: 28 with stride 2 gives 27 / 2 + 1 = 14. The strided 1 x 1 and padded 3 x
    // 3 layers give the same size, so the branches can be joined.
    const int out = (b.side - 1) / b.s + 1;
    add(as, P + "_conv1a_1x1", b.Cin, b.c1, b.side, b.side, 1, b.s, 0);
    add(as, P + "_conv1b_1x1", b.Cin, b.c2, b.side, b.side, 1, 1, 0);
    // Equal shapes fold across blocks as well: 48 to 48 channels at 28 x 28 with stride 1 occurs
    // three times in a1, three in a2 and once in b1, so one entry stands for seven layers.
    add(as, P + "_conv2b_3x3", b.c2, b.c2, b.side, b.side, 3, b.s, 1);
    add(as, P + "_conv1c_1x1", b.Cin, b.c2, b.side, b.side, 1, 1, 0);
    add(as, P + "_conv2c_3x3", b.c2, b.c2, b.side, b.side, 3, 1, 1);
    add(as, P + "_conv3c_3x3", b.c2, b.c2, b.side, b.side, 3, b.s, 1);
    // Takes the three branches joined by channel: in a1, 24 + 2 * 48 = 120 in and 250 out.
    add(as, P + "_conv_1x1", b.c1 + 2 * b.c2, b.Cout, out, out, 1, 1, 0);
    if (b.proj) add(as, P + "_conv_proj_1x1", b.Cin, b.Cout, b.side, b.side, 1, b.s, 0);
  }
  // Verification, 224 x 224 RGB: stem, seventeen inverted-residual blocks, head.
  const char* ver = "verify";
  add(ver, "conv1", 3, 8, 224, 224, 3, 2, 1);
  // One row per block: expand Cin to E channels, filter each channel with stride s, project to
  // Cout. algo applies to the projection alone; it is 2 in the last four rows, where the
  // projection works on 7 x 7.
  struct Res {
    int side, Cin, E, s, Cout, algo;
  } res[] = {{112, 8, 16, 1, 16, 3},   {112, 16, 83, 2, 16, 3},  {56, 16, 109, 1, 16, 3},
             {56, 16, 216, 2, 32, 3},  {28, 32, 301, 1, 32, 3},  {28, 32, 283, 1, 32, 3},
             {28, 32, 267, 1, 64, 3},  {28, 64, 410, 1, 64, 3},  {28, 64, 405, 1, 64, 3},
             {28, 64, 376, 1, 64, 3},  {28, 64, 526, 2, 96, 3},  {14, 96, 663, 1, 96, 3},
             {14, 96, 625, 1, 96, 3},  {14, 96, 706, 2, 160, 2}, {7, 160, 889, 1, 160, 2},
             {7, 160, 769, 1, 160, 2}, {7, 160, 813, 1, 320, 2}};
  // The bound must match the number of rows in res.
  for (int i = 0; i < 17; ++i) {
    const Res& r = res[i];
    const std::string P = "resx" + std::to_string(i + 1);
    const int out = (r.side - 1) / r.s + 1;
    add(ver, P + "_conv1", r.Cin, r.E, r.side, r.side, 1, 1, 0);
    // With as many groups as channels, E, this layer is depthwise.
    add(ver, P + "_conv2", r.E, r.E, r.side, r.side, 3, r.s, 1, r.E);
    add(ver, P + "_conv3", r.E, r.Cout, out, out, 1, 1, 0, 1, r.algo);
  }
  add(ver, "conv2", 320, 239, 7, 7, 1, 1, 0);
}

// The fixed seed gives the same values on each call, which is how ours and onednn get equal data
// without sharing it.
std::vector<float> randomFloats(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(g);
  return v;
}

// Memory from posix_memalign must go back through free, not delete.
struct AlignedFree {
  void operator()(void* p) const { free(p); }
};
// Takes a size in bytes, not in floats, and returns memory aligned to 64 bytes. A size of 0 is
// raised to 64, because posix_memalign may return a null pointer for it.
std::unique_ptr<float, AlignedFree> alignedFloats(size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 64, bytes ? bytes : 64)) std::abort();
  return std::unique_ptr<float, AlignedFree>(static_cast<float*>(p));
}

// Times one layer with the project's kernels. Buffers are allocated and weights packed before the
// loop, so only the run call is measured. Groups are tested first, so a depthwise layer ignores
// algo; then 2 selects the im2col kernel and anything else the direct one.
void ours(benchmark::State& state, const Layer& l) {
  const size_t inN = (size_t)l.Cin * l.H * l.W, outN = (size_t)l.Cout * l.outH() * l.outW();
  const auto in = randomFloats(inN, 1),
             raw = randomFloats((size_t)l.Cout * (l.Cin / l.G) * l.k * l.k, 2),
             bias = randomFloats(l.Cout, 3);
  auto out = alignedFloats(outN * 4);
  KernelHandle* handle = nullptr;
  kl_handle_create(&handle, 1);
  if (l.G > 1) {
    int supported = 0;
    int64_t ws = 0;
    // The kernel size is passed as a literal 3 x 3, so a grouped layer with another k must not
    // reach this branch.
    convPacked4WorkspaceSize(1, l.H, l.W, 3, 3, l.s, l.s, l.p, l.p, l.G, &supported, &ws);
    auto work = alignedFloats(ws);
    auto packed = alignedFloats(convPacked4PackedWeightSize(3, 3, l.G));
    convPacked4PackWeights(raw.data(), 3, 3, l.G, packed.get());
    for (auto _ : state) {
      // Stride 1 has its own entry; each other stride goes to the stride-2 one, so a grouped layer
      // may only use 1 or 2.
      if (l.s == 1)
        convPacked4Run(in.data(), l.H, l.W, l.p, l.p, packed.get(), bias.data(), l.G, work.get(),
                       out.get());
      else
        convPacked4s2Run(in.data(), l.H, l.W, l.p, l.p, packed.get(), bias.data(), l.G, work.get(),
                         out.get());
      benchmark::ClobberMemory();
    }
  } else if (l.algo == 2) {
    const int64_t ws = convIm2colWorkspaceSize(1, l.H, l.W, l.Cin, l.outH(), l.outW(), l.k, l.k,
                                               l.s, l.s, l.p, l.p, l.Cout);
    auto work = alignedFloats(ws);
    for (auto _ : state) {
      // This route takes the weights unpacked, and it alone uses the handle.
      convIm2colRun(handle, 1, l.Cin, l.H, l.W, l.Cout, l.outH(), l.outW(), l.k, l.k, l.p, l.p, l.s,
                    l.s, 1, 1, in.data(), raw.data(), bias.data(), work.get(), out.get());
      benchmark::ClobberMemory();
    }
  } else {
    const int64_t ws =
        convDirectWorkspaceSize(1, l.H, l.W, l.Cin, l.s, l.s, l.p, l.p, l.k, l.k, l.Cout);
    auto work = alignedFloats(ws);
    auto packed = alignedFloats(convDirectPackedWeightSize(l.k, l.k, l.s, l.s, l.Cin, l.Cout));
    convDirectPackWeights(raw.data(), l.Cout, l.Cin, l.k, l.k, l.s, l.s, packed.get());
    for (auto _ : state) {
      convDirectRun(in.data(), l.H, l.W, l.Cin, l.s, l.s, l.p, l.p, packed.get(), l.k, l.k, l.Cout,
                    work.get(), out.get(), bias.data());
      benchmark::ClobberMemory();
    }
  }
  kl_handle_destroy(handle);
  // The counter is multiplied by the iterations and divided by the time, so work per pass becomes
  // a rate: 147456 operations in 10 microseconds show as about 14.7.
  state.counters["GFLOPS"] =
      benchmark::Counter(l.flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void onednn(benchmark::State& state, const Layer& l) {
  using namespace dnnl;
  using tag = memory::format_tag;
  using dt = memory::data_type;
  // The engine is created once and shared by all layers; the stream is made anew for each.
  static engine eng(engine::kind::cpu, 0);
  stream strm(eng);
  const memory::dims src = {1, l.Cin, l.H, l.W}, dst = {1, l.Cout, l.outH(), l.outW()};
  // Grouped weights carry the group count as an extra leading dimension: 889 depthwise channels
  // give {889, 1, 1, 3, 3}.
  const memory::dims wts = l.G > 1 ? memory::dims{l.G, l.Cout / l.G, l.Cin / l.G, l.k, l.k}
                                   : memory::dims{l.Cout, l.Cin, l.k, l.k};
  // tag::any leaves the layout of source, weights and destination to the primitive; only the bias
  // has a fixed one.
  const memory::desc srcAny(src, dt::f32, tag::any), dstAny(dst, dt::f32, tag::any),
      wAny(wts, dt::f32, tag::any), bDesc({l.Cout}, dt::f32, tag::x);
  const convolution_forward::desc d(prop_kind::forward_inference, algorithm::convolution_direct,
                                    srcAny, wAny, bDesc, dstAny, {l.s, l.s}, {l.p, l.p},
                                    {l.p, l.p});
  const convolution_forward::primitive_desc pd(d, eng);
  state.SetLabel(pd.impl_info_str());
  // Plain-layout data reordered once into the primitive's layouts.
  auto in = randomFloats((size_t)l.Cin * l.H * l.W, 1);
  auto raw = randomFloats((size_t)l.Cout * (l.Cin / l.G) * l.k * l.k, 2);
  auto bias = randomFloats(l.Cout, 3);
  // These memory objects wrap the vectors' storage without copying, so in and raw must live until
  // the reorders finish, and bias until the last execute.
  memory srcPlain({src, dt::f32, tag::nchw}, eng, in.data());
  memory wPlain({wts, dt::f32, l.G > 1 ? tag::goihw : tag::oihw}, eng, raw.data());
  memory srcM(pd.src_desc(), eng), wM(pd.weights_desc(), eng), dstM(pd.dst_desc(), eng);
  memory bM(bDesc, eng, bias.data());
  reorder(srcPlain, srcM).execute(strm, srcPlain, srcM);
  reorder(wPlain, wM).execute(strm, wPlain, wM);
  // Waiting here keeps unfinished reorders out of the first timed pass.
  strm.wait();
  convolution_forward conv(pd);
  const std::unordered_map<int, memory> args = {
      {DNNL_ARG_SRC, srcM}, {DNNL_ARG_WEIGHTS, wM}, {DNNL_ARG_BIAS, bM}, {DNNL_ARG_DST, dstM}};
  for (auto _ : state) {
    conv.execute(strm, args);
    // execute may return before the work is done, so each pass waits for its result.
    strm.wait();
  }
  state.counters["GFLOPS"] =
      benchmark::Counter(l.flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  buildLayers();
  for (const Layer& l : layers) {
    char shape[160];
    // The eye network's first layer becomes eye/conv1_0/3x3/64x64x1-8/k3s2p1/x1/algo3. Depthwise
    // layers print algo3 whatever their field holds, since ours does not read it for them.
    snprintf(shape, sizeof shape, "%s/%s/%s/%dx%dx%d-%d/k%ds%dp%d/x%d/algo%d", l.net.c_str(),
             l.name.c_str(), l.kind(), l.H, l.W, l.Cin, l.Cout, l.k, l.s, l.p, l.count,
             l.G > 1 ? 3 : l.algo);
    // The two names differ only in their prefix, so results for one shape can be paired. The
    // lambdas hold l by reference, which works because layers is global and stays unchanged while
    // the benchmarks run.
    benchmark::RegisterBenchmark((std::string("ours/") + shape).c_str(),
                                 [&l](benchmark::State& s) { ours(s, l); });
    benchmark::RegisterBenchmark((std::string("onednn/") + shape).c_str(),
                                 [&l](benchmark::State& s) { onednn(s, l); });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
