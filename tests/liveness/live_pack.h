// Model packs for the liveness tests: custom text entries and tiny networks written in memory,
// loaded as the library loads them.
#ifndef OV_TESTS_LIVENESS_LIVE_PACK_H
#define OV_TESTS_LIVENESS_LIVE_PACK_H

#include <string>
#include <utility>
#include <vector>

#include "ModelLoader.h"
#include "caffe.pb.h"
#include "nrxwrapper/layer_registry.h"
#include "pack_builder.h"

namespace live_test {

struct LivePack {
  std::vector<std::pair<std::string, std::string>> custom;        // entry name, text
  std::vector<std::pair<std::string, caffe::NetParameter>> nets;  // entry name, description
};

inline std::string MakeLivePack(const LivePack& spec, const std::string& pack_name = "TEST_live") {
  std::vector<ov_model::ModelFile> models;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& c : spec.custom) {
    models.push_back(
        sdk_model_test::MakeModel(c.first, ov_model::ModelFile::CUSTOM, {c.first + ".txt"}));
    files.push_back({c.first + ".txt", c.second});
  }
  for (const auto& n : spec.nets) {
    models.push_back(sdk_model_test::MakeModel(n.first, ov_model::ModelFile::CAFFE, {n.first}));
    files.push_back({n.first + "/rel.prototxt.bin", n.second.SerializeAsString()});
    files.push_back({n.first + "/model.bin", caffe::NetParameter().SerializeAsString()});
  }
  return sdk_model_test::MakePack(sdk_model_test::MakeMeta(pack_name, models), files);
}

// A loaded pack over bytes it keeps alive.
struct LoadedPack {
  std::string bytes;
  protector::ModelPack pack;
  int code = 0;
  explicit LoadedPack(std::string b) : bytes(std::move(b)) {
    hpc::nrxwrapper::registerAllLayerTypes();
    auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    code = protector::LoadModelPackFromMemory(&pack, u, u + bytes.size());
  }
};

// Inputs (name, n, c, h, w), each passed through a Power layer (identity) to a top named
// "out_<input>", so the values the network received can be read back.
inline caffe::NetParameter IdentityNet(
    const std::vector<std::pair<std::string, std::vector<int>>>& inputs) {
  caffe::NetParameter d;
  d.set_name("identity");
  for (const auto& in : inputs) {
    d.add_input(in.first);
    auto* s = d.add_input_shape();
    for (int v : in.second) s->add_dim(v);
  }
  for (const auto& in : inputs) {
    auto* l = d.add_layer();
    l->set_name("pow_" + in.first);
    l->set_type("Power");
    l->add_bottom(in.first);
    l->add_top("out_" + in.first);
  }
  return d;
}

}  // namespace live_test

#endif
