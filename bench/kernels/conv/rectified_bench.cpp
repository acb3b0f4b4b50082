// The detector's convolution + leaky ReLU layers, one thread: the prepared convolution with the
// rectifier in its output step (kl_conv_plan_relu_forward) against the anchor of the same run,
// the prepared convolution followed by the rectifier kernel in place (the same bytes, checked
// once per run). Report fused / apart per layer.
//
//   taskset -c 3 bench_kernels_conv_rectified --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kl/handle.h"
#include "kl/ops_conv.h"
#include "kl/ops_eltwise.h"
#include "kl/tensor.h"
#include "ov_bench.h"

namespace {

// One 1x1 layer: Cin and Cout are its channel counts. H and W size both the input and the output,
// because Layer describes the two tensors with the same spatial extent. The id is handed to the
// size, packing and prepare calls, which must all agree on it.
struct Shape {
  const char* name;
  uint32_t Cin, Cout, H, W;
  ConvAlgorithm id;
};

// The 1x1 layers of the 416x416 tiny detector that a leaky ReLU follows, with the id the
// engine runs each with.
const Shape kShapes[] = {
    {"det_pw1_im2col", 16, 32, 207, 207, 2}, {"det_pw2_direct", 32, 64, 104, 104, 3},
    {"det_pw3_direct", 64, 128, 52, 52, 3},  {"det_pw4_im2col", 128, 256, 26, 26, 2},
    {"det_pw5_direct", 256, 512, 13, 13, 3},
};

struct Free {
  void operator()(void* p) const { std::free(p); }
};
// Takes a size in bytes, not elements, and returns uninitialised memory on a 64-byte boundary. A
// zero size becomes 64 bytes, so a layer that needs no workspace still gets a real pointer; a
// failed allocation aborts.
std::unique_ptr<float, Free> floats(size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 64, bytes ? bytes : 64)) std::abort();
  return std::unique_ptr<float, Free>(static_cast<float*>(p));
}

// Owns everything one layer needs, so that apart() and fused() time only forward work. The
// unique_ptr members rule out copying, and therefore the destructor releases the raw plan,
// descriptor and handle once.
struct Layer {
  TensorDesc in{}, f{}, out{};
  ConvDesc* desc = nullptr;
  ConvPlan* plan = nullptr;
  KernelHandle* handle = nullptr;
  std::unique_ptr<float, Free> x, w, bias, ws, packed, y;
  float slope = 0.1f;

  explicit Layer(const Shape& s) {
    kl_handle_create(&handle, 1);
    kl_conv_desc_create(&desc);
    kl_conv_desc_set_2d(desc, 0, 0, 1, 1, 1, 1);
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, s.W, s.H, s.Cin, 1, &in);
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 1, 1, s.Cin, s.Cout, &f);
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, s.W, s.H, s.Cout, 1, &out);
    x = floats(in.bytes);
    w = floats(f.bytes);
    // One float per output channel, written as bytes: 32 channels ask for 128 bytes.
    bias = floats(4 * s.Cout);
    y = floats(out.bytes);
    // Fixed formulas give two Layers of the same Shape identical inputs, weights and biases, which
    // the byte comparison in run() depends on.
    for (uint32_t i = 0; i < in.count; ++i) x.get()[i] = std::sin(0.37f * float(i));
    for (uint32_t i = 0; i < f.count; ++i) w.get()[i] = std::cos(0.11f * float(i)) * 0.2f;
    for (uint32_t i = 0; i < s.Cout; ++i) bias.get()[i] = 0.01f * float(i) - 0.5f;
    uint32_t wsBytes = 0, packedBytes = 0;
    // The size call takes the id through a non-const pointer, so it gets a local copy; the calls
    // after it use s.id.
    ConvAlgorithm id = s.id;
    if (kl_conv_workspace_size(handle, &in, &f, &out, desc, &id, &wsBytes) != KL_STATUS_SUCCESS)
      std::abort();
    kl_conv_weight_size(handle, desc, &f, s.id, &packedBytes);
    ws = floats(wsBytes);
    packed = floats(packedBytes);
    kl_conv_pack_weights(handle, desc, &f, s.id, w.get(), ws.get(), packed.get());
    kl_conv_plan_create(&plan);
    if (kl_conv_plan_prepare(plan, handle, &in, &f, desc, s.id, &out) != KL_STATUS_SUCCESS)
      std::abort();
  }
  ~Layer() {
    kl_conv_plan_destroy(plan);
    kl_conv_desc_destroy(desc);
    kl_handle_destroy(handle);
  }
  // The rectifier reads and writes y in place, so the convolution must refill y first; running the
  // rectifier twice would scale negative values by the slope twice.
  void apart() {
    kl_conv_plan_forward(plan, &in, x.get(), w.get(), bias.get(), ws.get(), packed.get(), &out,
                         y.get());
    kl_relu_forward(handle, KL_RELU_LEAKY, &out, y.get(), &out, &slope, &out, y.get());
  }
  void fused() {
    kl_conv_plan_relu_forward(plan, &in, x.get(), w.get(), bias.get(), ws.get(), packed.get(),
                              handle, KL_RELU_LEAKY, &out, &slope, &out, y.get());
  }
};

void run(benchmark::State& state, const Shape& s, bool fused) {
  Layer l(s);
  if (fused) {
    // The comparison needs a second Layer because both paths write to their own y. It happens
    // before the timed loop, and the second Layer is freed at the end of this block.
    Layer other(s);
    other.apart();
    l.fused();
    ov::bench::checkSameOnce(s.name, l.y.get(), other.y.get(), l.out.bytes);
  }
  for (auto _ : state) {
    fused ? l.fused() : l.apart();
    ov::bench::keep(l.y.get());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The lambdas keep references to the shapes and run later, which works because kShapes has
  // static storage.
  for (const Shape& s : kShapes) {
    benchmark::RegisterBenchmark((std::string("apart/") + s.name).c_str(),
                                 [&s](benchmark::State& st) { run(st, s, false); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("fused/") + s.name).c_str(),
                                 [&s](benchmark::State& st) { run(st, s, true); })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
