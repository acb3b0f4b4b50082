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

inline void run_model(hpc::nrxwrapper::NetModel& model) {
  using namespace hpc::nrxwrapper;
  Net net;
  if (!net.loadNetModel(&model, {}, {})) return;
  if (!net.prepare(false)) return;
  for (Tensor* t : net.getInputTensors()) {
    float* d = t->floatData();
    if (!d) continue;
    for (uint32_t i = 0; i < t->desc.count; ++i) d[i] = 0.25f * static_cast<float>(i % 7) - 0.5f;
  }
  net.forward();
  // Outputs read back, as a caller would.
  for (Tensor* t : net.getOutputTensors()) {
    const float* d = t->floatData();
    if (d && t->desc.count > 0) {
      volatile float last = d[t->desc.count - 1];
      (void)last;
    }
  }
}

}  // namespace ov_fuzz

#endif
