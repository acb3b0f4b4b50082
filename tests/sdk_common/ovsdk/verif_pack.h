// Verification test packs: the "param" settings, tiny networks that read back the patch or
// reduce it to per-plane means, and the "normal" curve with knots {0, 1} and values {10, 20}.
#ifndef OV_TESTS_OVSDK_VERIF_PACK_H
#define OV_TESTS_OVSDK_VERIF_PACK_H

#include <string>
#include <vector>

#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace verif_test {

using ov::kit::PackBuilder;
using ov::kit::TinyNet;

// The feature is the patch itself: c x h x w values.
inline TinyNet FlattenNet(int c, int h, int w) {
  TinyNet n("flat");
  n.input("data", {1, c, h, w});
  n.flatten("flat", "data", TinyNet::outputName(0, "feat"));
  return n;
}

// The feature is the mean of each of the c planes of an s x s patch, then a constant 1.
inline TinyNet MeanNet(int c, int s) {
  const int k = c * s * s;
  std::vector<float> w(size_t((c + 1) * k), 0.0f);
  for (int p = 0; p < c; ++p)
    for (int i = 0; i < s * s; ++i) w[size_t(p * k + p * s * s + i)] = 1.0f / float(s * s);
  std::vector<float> bias(size_t(c + 1), 0.0f);
  bias[size_t(c)] = 1.0f;
  TinyNet n("mean");
  n.input("data", {1, c, s, s});
  n.innerProduct("ip", "data", TinyNet::outputName(0, "feat"), c + 1, w, bias);
  return n;
}

// One element of "net".
inline std::string NetEntry(const std::string& name, int crop, int offset, int final_size,
                            int channel, const std::string& extra = "") {
  return "{\"net_name\": \"" + name + "\", \"crop_size\": " + std::to_string(crop) +
         ", \"crop_center_y_offset\": " + std::to_string(offset) +
         ", \"final_size\": " + std::to_string(final_size) +
         ", \"channel\": " + std::to_string(channel) + extra + "}";
}

inline std::string Param(const std::vector<std::string>& entries) {
  std::string s = "{\"net\": [";
  for (size_t i = 0; i < entries.size(); ++i) s += (i ? ", " : "") + entries[i];
  return s + "]}";
}

inline void AddNormal(PackBuilder& b) { b.norm("normal", {0.0f, 1.0f}, {10.0f, 20.0f}); }

// The pack of the end-to-end tests: one network of per-plane means of a 4 x 4 colour patch
// cut 100 x 100 from the aligned face, version 2.7.
inline PackBuilder MeanPack() {
  PackBuilder b("TEST_Verify");
  b.version(2, 7, 0).custom("param", Param({NetEntry("net_a", 100, 0, 4, 3)}));
  b.caffe("net_a", MeanNet(3, 4));
  AddNormal(b);
  return b;
}

// The sample of a byte, in the engine's single-precision steps.
inline float Sample(int p) {
  volatile float f = float(p) * 0.012549019f;
  return f - 1.6f;
}

}  // namespace verif_test

#endif
