// Aligner test packs: a JSON "param" entry and an "align" network with chosen weights, built in
// memory. Networks read their (N, 1, H, W) input "data"; their output blobs are named so that
// name order is output order ("o0_", "o1_", ...).
#ifndef OV_TESTS_OVSDK_ALIGN_PACK_H
#define OV_TESTS_OVSDK_ALIGN_PACK_H

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ModelLoader.h"
#include "nrxwrapper/layer_registry.h"
#include "pack_builder.h"
#include "support/net_builder.h"

namespace ovsdk_test {

// A network: input "data" (1, channels, H, W) and, when pooled, a global average "gp" for
// layers that ignore the pixels (a blob no layer reads is an output).
inline nrx_test::NetBuilder AlignNet(int W, int H, int channels = 1, bool pooled = true) {
  nrx_test::NetBuilder b("align");
  b.input("data", {1, channels, H, W});
  if (!pooled) return b;
  auto& gp = b.layer("gp", "Pooling", {"data"}, {"gp"});
  gp.mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
  gp.mutable_pooling_param()->set_global_pooling(true);
  return b;
}

// An output of constant values: an inner product of the pooled input with zero weights.
inline void ConstOutput(nrx_test::NetBuilder& b, const std::string& name,
                        const std::vector<float>& values) {
  b.layer(name, "InnerProduct", {"gp"}, {name})
      .mutable_inner_product_param()
      ->set_num_output(unsigned(values.size()));
  b.weights(name, {std::vector<float>(values.size(), 0.0f), values});
}

// The patch itself (values in row order): an inner product of the input with one-hot weights.
inline void PatchOutput(nrx_test::NetBuilder& b, const std::string& name, int count) {
  b.layer(name, "InnerProduct", {"data"}, {name})
      .mutable_inner_product_param()
      ->set_num_output(unsigned(count));
  std::vector<float> w(size_t(count) * size_t(count), 0.0f);
  for (int i = 0; i < count; ++i) w[size_t(i) * size_t(count) + size_t(i)] = 1.0f;
  b.weights(name, {w, std::vector<float>(size_t(count), 0.0f)});
}

// A pack "TEST_..." with the given entries; an empty param text leaves "param" out, a null
// network leaves "align" out.
inline std::string AlignPack(const std::string& param, const nrx_test::NetBuilder* net,
                             const std::string& name = "TEST_Align_Const") {
  using sdk_model_test::MakeModel;
  std::vector<ov_model::ModelFile> models;
  std::vector<std::pair<std::string, std::string>> files;
  if (!param.empty()) {
    models.push_back(MakeModel("param", ov_model::ModelFile::CUSTOM, {"param/param.json"}));
    files.push_back({"param/param.json", param});
  }
  if (net != nullptr) {
    models.push_back(MakeModel("align", ov_model::ModelFile::CAFFE, {"align"}));
    nrx_test::NetBuilder copy = *net;
    files.push_back({"align/rel.prototxt.bin", copy.description().SerializeAsString()});
    files.push_back({"align/model.bin", copy.weightMessage().SerializeAsString()});
  }
  return sdk_model_test::MakePack(sdk_model_test::MakeMeta(name, models), files);
}

// A loaded pack over bytes it keeps.
struct LoadedPack {
  std::string bytes;
  protector::ModelPack pack;
  int32_t code = 0;
  explicit LoadedPack(std::string b) : bytes(std::move(b)) {
    hpc::nrxwrapper::registerAllLayerTypes();
    auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    code = protector::LoadModelPackFromMemory(&pack, u, u + bytes.size());
  }
};

// A synthetic 106-point face template in the pixels of a W x H patch: 106
// points spread over an oval strictly inside the patch (no two alike).
inline std::vector<std::pair<float, float>> FaceTemplate(int W, int H) {
  std::vector<std::pair<float, float>> t;
  const float cx = 0.5f * (W - 1), cy = 0.5f * (H - 1), rx = 0.38f * W, ry = 0.42f * H;
  for (int i = 0; i < 106; ++i) {
    const float a = 6.2831853f * float(i) / 106.0f;
    const float k = 0.35f + 0.6f * float((i * 37) % 106) / 106.0f;  // spread inside the oval
    // Multiples of 1/64: exact in float and in the JSON text.
    auto q = [](float v) { return std::round(v * 64.0f) / 64.0f; };
    t.push_back({q(cx + k * rx * std::cos(a)), q(cy + k * ry * std::sin(a))});
  }
  return t;
}

inline std::string MeanPoseJson(const std::vector<std::pair<float, float>>& t) {
  std::string s = "[";
  for (size_t i = 0; i < t.size(); ++i) {
    if (i) s += ",";
    s += "[" + std::to_string(t[i].first) + "," + std::to_string(t[i].second) + "]";
  }
  return s + "]";
}

inline std::vector<float> Interleave(const std::vector<std::pair<float, float>>& t) {
  std::vector<float> v;
  for (const auto& p : t) {
    v.push_back(p.first);
    v.push_back(p.second);
  }
  return v;
}

}  // namespace ovsdk_test

#endif
