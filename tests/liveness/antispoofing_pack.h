// Packs for the anti-spoofing predictor tests: a "hackness_conf" text, score tables and tiny
// classifier networks whose scores are chosen constants or the image's mean brightness.
#ifndef OV_TESTS_LIVENESS_ANTISPOOFING_PACK_H
#define OV_TESTS_LIVENESS_ANTISPOOFING_PACK_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace live_test {

// Input "data" (1, c, h, w), global average, then "prob" = two constants.
inline ov::kit::TinyNet ConstNet(int c, int h, int w, float v0, float v1) {
  ov::kit::TinyNet n;
  n.input("data", {1, c, h, w});
  n.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  n.innerProduct("prob", "g", "prob", 2, std::vector<float>(2 * static_cast<size_t>(c), 0.0f),
                 {v0, v1});
  return n;
}

// Input "data" (1, 1, h, w); "prob" holds one value, the mean byte value / 255.
inline ov::kit::TinyNet BrightnessNet(int h, int w) {
  ov::kit::TinyNet n;
  n.input("data", {1, 1, h, w});
  n.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  n.innerProduct("prob", "g", "prob", 1, {1.0f / 255.0f}, {0.0f});
  return n;
}

struct AntispoofingPack {
  std::string conf;  // "hackness_conf"; none when empty
  std::vector<std::pair<std::string, std::string>> tables;
  std::vector<std::pair<std::string, ov::kit::TinyNet>> nets;

  std::unique_ptr<ov::kit::LoadedPack> Load() const {
    ov::kit::PackBuilder b("TEST_live_hackness");
    if (!conf.empty()) b.custom("hackness_conf", conf);
    for (const auto& t : tables) b.custom(t.first, t.second);
    for (const auto& n : nets) b.caffe(n.first, n.second);
    return std::make_unique<ov::kit::LoadedPack>(b.tar());
  }
};

}  // namespace live_test

#endif
