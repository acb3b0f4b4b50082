// The compiled-in networks against the engine: two packs in memory, one holding a network
// description (transcribed on its own from the network's tables, in descriptions/) with the
// generator's raw weights, the other naming the compiled-in pair. Both load through the
// loader; outputs and every blob both know are compared.
#ifndef OV_TESTS_SDK_MODEL_HARDCODE_NETS_EQUIVALENCE_H
#define OV_TESTS_SDK_MODEL_HARDCODE_NETS_EQUIVALENCE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "PackWriter.h"
#include "caffe.pb.h"
#include "hardcode/net_layout.h"
#include "nrxwrapper/layer_registry.h"
#include "pack_builder.h"
#include "raw_weights.h"

namespace hctest {

inline std::string descriptionBytes(const char* unit) {
  return sdk_model_test::ReadFile(std::string(OV_HC_DESCRIPTIONS) + "/" + unit + ".bin");
}

// The generator's raw arrays as description blobs, shaped as a network description holds them.
inline caffe::NetParameter rawWeights(const hardcode::NetSpec& spec) {
  using hardcode::ArrayRole;
  using hardcode::LayerKind;
  caffe::NetParameter w;
  for (int li = 0; li < spec.layer_count; ++li) {
    const hardcode::LayerSpec& l = spec.layers[li];
    auto add = [](caffe::LayerParameter* lp, const std::vector<float>& v,
                  const std::vector<int64_t>& shape) {
      caffe::BlobProto* b = lp->add_blobs();
      for (int64_t d : shape) b->mutable_shape()->add_dim(d);
      for (float x : v) b->add_data(x);
    };
    caffe::LayerParameter* lp = nullptr;
    switch (l.kind) {
      case LayerKind::Convolution:
        lp = w.add_layer();
        lp->set_type("Convolution");
        add(lp, weightgen::rawArray(spec, li, ArrayRole::Filter),
            {l.cout, l.cin / l.group, l.kernel_h, l.kernel_w});
        add(lp, weightgen::rawArray(spec, li, ArrayRole::Bias), {l.cout});
        break;
      case LayerKind::InnerProduct:
        lp = w.add_layer();
        lp->set_type("InnerProduct");
        add(lp, weightgen::rawArray(spec, li, ArrayRole::FcWeights), {l.cout, l.cin});
        add(lp, weightgen::rawArray(spec, li, ArrayRole::Bias), {l.cout});
        break;
      case LayerKind::PReLU:
        lp = w.add_layer();
        lp->set_type("PReLU");
        add(lp, weightgen::rawArray(spec, li, ArrayRole::Slope), {l.cout});
        break;
      default:
        break;
    }
    if (lp) lp->set_name(l.name);
  }
  return w;
}

enum class WeightForm { Raw, Packed, Compressed };

inline std::string packBytes(const std::string& pack_name, const std::string& model_name,
                             const std::string& description, const std::string& weights) {
  using sdk_model_test::MakeMeta;
  using sdk_model_test::MakeModel;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> entries;
  if (!description.empty()) {
    files.push_back(model_name);
    entries.push_back({model_name + "/rel.prototxt.bin", description});
    entries.push_back({model_name + "/model.bin", weights});
  }
  ov_model::ModelFile f = MakeModel(model_name, ov_model::ModelFile::CAFFE, files);
  return sdk_model_test::MakePack(MakeMeta(pack_name, {f}), entries);
}

// A model loaded from a pack held in memory (the pack is released once the model is built).
struct LoadedModel {
  std::string bytes;
  std::unique_ptr<protector::CaffeModel> model;
};

inline LoadedModel loadModel(std::string bytes, const std::string& model_name,
                             int32_t conv_setting = 2) {
  LoadedModel m;
  m.bytes = std::move(bytes);
  protector::ModelPack pack;
  const auto* p = reinterpret_cast<const unsigned char*>(m.bytes.data());
  if (protector::LoadModelPackFromMemory(&pack, p, p + m.bytes.size()) != 0) return m;
  ModelRunConfig config;
  config.conv_setting = conv_setting;
  if (protector::SetModelRunConfig(&pack, "", &config) != 0) return m;
  m.model.reset(
      dynamic_cast<protector::CaffeModel*>(protector::LoadModelByName(&pack, model_name, false)));
  return m;
}

// The engine-side model of a unit from its description and the raw arrays in a given form.
// The default convolution setting picks algorithms by timing; setting 0 picks them by shape
// alone, so that two models of the same network run the same kernels.
inline LoadedModel engineModel(const hardcode::NetSpec& spec, const std::string& model_name,
                               WeightForm form, int32_t conv_setting = 2) {
  hpc::nrxwrapper::registerAllLayerTypes();
  const std::string desc = descriptionBytes(spec.unit);
  const caffe::NetParameter raw = rawWeights(spec);
  std::string weights;
  if (form == WeightForm::Raw) {
    weights = raw.SerializeAsString();
  } else if (form == WeightForm::Packed) {
    caffe::NetParameter d;
    d.ParseFromString(desc);
    weights = packwriter::PackedWeights(d, raw);
  } else {
    weights = packwriter::CompressedWeights(raw, 10, 4);
  }
  return loadModel(packBytes(std::string("TEST_") + spec.unit, model_name, desc, weights),
                   model_name, conv_setting);
}

inline LoadedModel compiledModel(const std::string& pack_name, const std::string& model_name) {
  return loadModel(packBytes(pack_name, model_name, "", ""), model_name);
}

inline std::vector<float> blobValues(const protector::ShadowBlob& b) {
  if (!b.data || b.count <= 0) return {};
  return std::vector<float>(b.data, b.data + b.count);
}

// |a - b| <= 1e-4 * max |reference| per blob, with equal shapes.
inline ::testing::AssertionResult closeBlobs(const protector::ShadowBlob& ref,
                                             const protector::ShadowBlob& got) {
  if (ref.shape != got.shape) return ::testing::AssertionFailure() << "shapes differ";
  if (ref.count <= 0 || !ref.data || !got.data)
    return ::testing::AssertionFailure() << "empty blob";
  double peak = 0;
  for (int i = 0; i < ref.count; ++i) peak = std::max(peak, std::fabs(double(ref.data[i])));
  const double tol = 1e-4 * peak + 1e-6;
  for (int i = 0; i < ref.count; ++i)
    if (!(std::fabs(double(ref.data[i]) - got.data[i]) <= tol))
      return ::testing::AssertionFailure() << "element " << i << ": " << ref.data[i] << " vs "
                                           << got.data[i] << " (tol " << tol << ")";
  return ::testing::AssertionSuccess();
}

// Runs both models on one input (n, c, h, w) and compares every output and every blob of the
// unit's blob table.
inline void expectEquivalent(const hardcode::NetSpec& spec, protector::CaffeModel& engine,
                             protector::CaffeModel& compiled, std::vector<int> shape, uint32_t seed,
                             float scale) {
  int64_t count = 1;
  for (int d : shape) count *= d;
  std::vector<float> input(static_cast<size_t>(count));
  uint32_t s = seed * 2654435761u + 7u;
  for (float& x : input) {
    s = s * 1664525u + 1013904223u;
    x = scale * float(int32_t(s >> 24) - 128) / 128.0f;
  }
  protector::ShadowBlob in(input.data(), shape, protector::BLOB_RESHAPE_SHAPE, false);
  const std::vector<protector::ShadowBlob> a = engine.Run({in}, nullptr, nullptr);
  const std::vector<protector::ShadowBlob> b = compiled.Run({in}, nullptr, nullptr);
  ASSERT_EQ(a.size(), size_t(spec.output_count));
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(closeBlobs(a[i], b[i])) << "output " << i;
  for (int i = 0; i < spec.blob_count; ++i) {
    const protector::ShadowBlob ea = engine.GetBlobByName(spec.blobs[i].name);
    const protector::ShadowBlob eb = compiled.GetBlobByName(spec.blobs[i].name);
    EXPECT_TRUE(closeBlobs(ea, eb)) << spec.blobs[i].name;
  }
}

}  // namespace hctest

#endif
