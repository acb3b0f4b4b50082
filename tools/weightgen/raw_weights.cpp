#include "raw_weights.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kl/handle.h"
#include "kl/ops_conv.h"
#include "kl/ops_fc.h"
#include "kl/tensor.h"

namespace weightgen {
namespace {

using hardcode::ArrayRole;
using hardcode::LayerKind;
using hardcode::LayerSpec;
using hardcode::NetSpec;

uint64_t fnv1a(uint64_t h, const char* s) {
  for (; *s; ++s) h = (h ^ uint8_t(*s)) * 0x100000001b3ull;
  return (h ^ 0xffu) * 0x100000001b3ull;  // separator, so "ab"+"c" != "a"+"bc"
}

struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform integer in [lo, hi].
  int32_t range(int32_t lo, int32_t hi) {
    return lo + int32_t(next() % uint64_t(int64_t(hi) - lo + 1));
  }
};

// k with 2^-k the power of two nearest 1/sqrt(fan_in): 2^(2k-1) <= fan_in < 2^(2k+1).
int scaleShift(uint64_t fan_in) {
  int k = 0;
  while (k < 30 && fan_in >= (uint64_t(1) << (2 * k + 1))) ++k;
  return k;
}

uint64_t fanIn(const LayerSpec& l) {
  if (l.kind == LayerKind::InnerProduct) return l.cin;
  return uint64_t(l.kernel_w) * l.kernel_h * (l.cin / l.group);
}

uint64_t rawCount(const LayerSpec& l, ArrayRole role) {
  switch (l.kind) {
    case LayerKind::Convolution:
      if (role == ArrayRole::Bias) return l.cout;
      if (role == ArrayRole::Filter) return fanIn(l) * l.cout;
      return 0;
    case LayerKind::InnerProduct:
      if (role == ArrayRole::Bias) return l.cout;
      if (role == ArrayRole::FcWeights) return uint64_t(l.cin) * l.cout;
      return 0;
    case LayerKind::ReLU:
      return role == ArrayRole::Slope ? 1 : 0;
    case LayerKind::PReLU:
      return role == ArrayRole::Slope ? l.cout : 0;
    default:
      return 0;
  }
}

}  // namespace

std::vector<float> rawArray(const NetSpec& spec, int layer, ArrayRole role) {
  const LayerSpec& l = spec.layers[layer];
  std::vector<float> v(rawCount(l, role), 0.0f);
  if (v.empty() || l.kind == LayerKind::ReLU) return v;  // a plain ReLU's slope is 0.0
  uint64_t h = fnv1a(0xcbf29ce484222325ull, spec.unit);
  h = fnv1a(h, l.name);
  SplitMix64 rng{h ^ (uint64_t(role) + 1) * 0x2545f4914f6cdd1dull};
  switch (role) {
    case ArrayRole::Filter:
    case ArrayRole::FcWeights: {
      // About twice 1/sqrt(fan_in): with the rectifiers this keeps activations near unit size.
      const bool reads_input = l.bottoms[0] == 0;
      const int shift = 9 + scaleShift(fanIn(l)) + (reads_input ? int(spec.input_bits) : 0);
      for (float& x : v) x = std::ldexp(float(rng.range(-1023, 1023)), -shift);
      break;
    }
    case ArrayRole::Bias:
      for (float& x : v) x = std::ldexp(float(rng.range(-1023, 1023)), -14);
      break;
    case ArrayRole::Slope:  // learnt-looking slopes in [0.05, 0.45]
      for (float& x : v) x = std::ldexp(float(rng.range(52, 460)), -10);
      break;
  }
  return v;
}

bool packNet(const NetSpec& spec, std::vector<float>* out, std::string* error) {
  const uint64_t total = hardcode::weightFloats(spec.layers, spec.layer_count);
  out->assign(total, 0.0f);
  KernelHandle* handle = nullptr;
  if (kl_handle_create(&handle, 1) != KL_STATUS_SUCCESS) {
    *error = "cannot create an operator handle";
    return false;
  }
  bool ok = true;
  for (int li = 0; li < spec.layer_count && ok; ++li) {
    const LayerSpec& l = spec.layers[li];
    for (int a = 0; a < hardcode::arrayCount(l) && ok; ++a) {
      const hardcode::ArraySpec as = hardcode::arraySpec(l, a);
      float* dst = out->data() + hardcode::arrayOffset(spec.layers, li, a);
      const std::vector<float> raw = rawArray(spec, li, as.role);
      if (as.role == ArrayRole::Filter && l.algorithm != 2) {
        ConvDesc* conv = nullptr;
        TensorDesc filter;
        uint32_t bytes = 0;
        ok = kl_conv_desc_create(&conv) == KL_STATUS_SUCCESS &&
             kl_conv_desc_set_2d(conv, l.pad_h, l.pad_w, l.stride_h, l.stride_w, l.group,
                                 KL_CONV_MODE_PLAIN) == KL_STATUS_SUCCESS &&
             kl_tensor_desc_set_4d(KL_DATA_FLOAT32, l.kernel_w, l.kernel_h, l.cin / l.group, l.cout,
                                   &filter) == KL_STATUS_SUCCESS &&
             kl_conv_weight_size(handle, conv, &filter, l.algorithm, &bytes) == KL_STATUS_SUCCESS &&
             bytes == as.floats * 4 &&
             kl_conv_pack_weights(handle, conv, &filter, l.algorithm, raw.data(), nullptr, dst) ==
                 KL_STATUS_SUCCESS;
        if (conv) kl_conv_desc_destroy(conv);
        if (!ok) *error = std::string("cannot pack the filter of ") + l.name;
      } else if (as.role == ArrayRole::FcWeights) {
        TensorDesc weight;
        uint32_t bytes = 0;
        ok = kl_tensor_desc_set_2d(KL_DATA_FLOAT32, l.cin, l.cout, &weight) == KL_STATUS_SUCCESS &&
             kl_fc_weight_size(handle, &weight, &bytes) == KL_STATUS_SUCCESS &&
             bytes == as.floats * 4 &&
             kl_fc_pack_weights(handle, &weight, raw.data(), dst) == KL_STATUS_SUCCESS;
        if (!ok) *error = std::string("cannot pack the weights of ") + l.name;
      } else {
        if (raw.size() != as.floats) {
          ok = false;
          *error = std::string("array size mismatch in ") + l.name;
        } else {
          std::memcpy(dst, raw.data(), raw.size() * sizeof(float));
        }
      }
    }
  }
  kl_handle_destroy(handle);
  return ok;
}

}  // namespace weightgen
