// Runs a built network model once: a net over all its layers, memory, inputs filled, forward.
#ifndef OV_FUZZ_NET_COMMON_H
#define OV_FUZZ_NET_COMMON_H

#include <cstdint>
#include <cstring>
#include <exception>

#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/shape_guard.h"

namespace ov_fuzz {

// Tensors up to 64 KiB: big enough for every seed, small enough that no legal shape makes a
// run slow or large. Scratch keeps room for the kernels' fixed blocking buffers.
constexpr uint64_t kFuzzTensorBytes = 64 << 10;
constexpr uint64_t kFuzzScratchBytes = 16 << 20;

inline void lower_tensor_limit() {
  hpc::nrxwrapper::registerAllLayerTypes();
  hpc::nrxwrapper::setTensorByteLimit(kFuzzTensorBytes);
  hpc::nrxwrapper::setScratchByteLimit(kFuzzScratchBytes);
}

// Fills the inputs and runs the net; false when the engine refused (an exception), with
// *memory set when the refusal was an allocation (the net's memory bound, which counts what a
// net's grow-only blocks hold and so may differ between a fresh and a reused net).
inline bool run_net(hpc::nrxwrapper::Net& net, bool* memory) {
  using namespace hpc::nrxwrapper;
  try {
    if (!net.prepare(false)) return false;
    for (Tensor* t : net.getInputTensors()) {
      float* d = t->floatData();
      if (!d) continue;
      for (uint32_t i = 0; i < t->desc.count; ++i) d[i] = 0.25f * static_cast<float>(i % 7) - 0.5f;
    }
    net.forward();
  } catch (const std::exception& e) {
    *memory = *memory || std::strstr(e.what(), "Allocate memory failed") != nullptr;
    return false;
  }
  // Outputs read back, as a caller would.
  for (Tensor* t : net.getOutputTensors()) {
    const float* d = t->floatData();
    if (d && t->desc.count > 0) {
      volatile float last = d[t->desc.count - 1];
      (void)last;
    }
  }
  return true;
}

// A width or batch picked by k: the current one, empty, one, one more, or double.
inline uint32_t scaled(uint32_t v, uint32_t k) {
  switch (k % 5) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      return v + 1;
    case 4:
      return v * 2;
    default:
      return v;
  }
}

// Runs a net of the model once, then a short sequence of reshapes and forwards on that same
// net (picked from seed). After each step a fresh net of the model given the same shape must
// give the same answer: what a net accepts may not depend on what it ran before.
inline void run_model(hpc::nrxwrapper::NetModel& model, uint32_t seed = 0) {
  using namespace hpc::nrxwrapper;
  Net net;
  if (!net.loadNetModel(&model, {}, {})) return;
  bool memory = false;
  run_net(net, &memory);
  for (int step = 0; step < 3; ++step) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t pick = (seed >> 16) % 25;
    bool reused_ok = false, fresh_ok = false;
    memory = false;
    if (net.getInputTensors().empty()) return;
    const Tensor* x = net.getInputTensors()[0];
    const uint32_t w = scaled(x->w(), pick), h = x->h(), c = x->c(), n = scaled(x->n(), pick / 5);
    try {
      net.getInputTensors()[0]->reshape(w, h, c, n);
      reused_ok = run_net(net, &memory);
    } catch (const std::exception&) {
    }
    // The same shape on a net that never ran.
    Net fresh;
    if (!fresh.loadNetModel(&model, {}, {})) return;
    try {
      fresh.getInputTensors()[0]->reshape(w, h, c, n);
      fresh_ok = run_net(fresh, &memory);
    } catch (const std::exception&) {
    }
    if (reused_ok != fresh_ok && !memory) __builtin_trap();
  }
}

}  // namespace ov_fuzz

#endif
