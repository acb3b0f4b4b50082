// Drives every service of a loaded pack, as the face algorithms would, and a minimal tar
// writer for targets that fuzz one record inside an otherwise fixed pack.
#ifndef OV_FUZZ_PACK_COMMON_H
#define OV_FUZZ_PACK_COMMON_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "ShadowBlob.h"
#include "model/Model.h"

namespace ov_fuzz {

// exercise_pack is the entry point: it loads each listed name twice, hands network models to
// exercise_network, passes drain_stream as the reader of custom files, then calls itself on nested
// .tar entries. Results are discarded, so a fault shows only as a crash or a sanitizer report.
// tar_archive stands apart and builds the bytes of an archive from name and content pairs.
inline bool drain_stream(const std::string&, std::istream& in, void*) {
  char buf[512];
  // A short final read fails the stream but leaves gcount above zero: 700 bytes take one read of
  // 512 and one of 188.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
  }
  return true;
}

// One run of a network model on small inputs of the shapes it takes, as an algorithm would.
inline void exercise_network(protector::CaffeModel* m) {
  using namespace protector;
  std::vector<ShadowBlob> inputs;
  for (int32_t i = 0; i < m->GetInputCount() && i < 4; ++i) {
    std::vector<int> shape = m->GetInputShape(static_cast<unsigned>(i));
    if (shape.size() != 4) return;
    int64_t n = 1;
    // A zero or negative dimension makes the product 0, which ends the run below; 1x2x4x4 gives 32
    // values.
    for (int d : shape) n *= d > 0 ? d : 0;
    if (n == 0 || n > (1 << 14)) return;
    ShadowBlob b(shape);
    for (int64_t k = 0; k < n; ++k) b.data[k] = 0.125f * static_cast<float>(k % 9) - 0.5f;
    inputs.push_back(b);
  }
  std::vector<ShadowBlob> out = m->Run(inputs, nullptr, nullptr);
  for (int32_t i = 0; i < m->GetOutputCount() && i < 4; ++i)
    m->GetOutputShape(static_cast<unsigned>(i));
  for (const std::string& name : m->output_names) m->GetBlobByName(name);
  // The clone runs after the original has run, on the same inputs, and is owned here.
  CaffeModel* clone = m->Clone();
  if (clone) clone->Run(inputs, nullptr, nullptr);
  delete clone;
}

inline void exercise_pack(protector::ModelPack* pack, int depth = 0) {
  using namespace protector;
  GetModelPackName(pack);
  GetModelPackVersionMajor(pack);
  GetModelPackVersionMinor(pack);
  GetModelPackVersionPatch(pack);
  PrintModelPackMeta(pack);
  ModelRunConfig cfg;
  cfg.thread_count = 1;
  SetModelRunConfig(pack, "", &cfg);
  for (const std::string& name : ListModelNames(pack)) {
    GetModelRunConfig(pack, name);
    for (bool defer : {true, false}) {
      Model* m = LoadModelByName(pack, name, defer);
      if (m) {
        m->GetName();
        m->GetVersion();
        m->GetFileNames();
        if (auto* net = dynamic_cast<CaffeModel*>(m)) exercise_network(net);
      }
      delete m;
    }
    LoadCustomModelByName(pack, name, drain_stream, nullptr);
  }
  // Nested packs are exercised but their own .tar entries are not opened, which bounds the
  // recursion.
  if (depth > 0 || !pack->entries) return;
  std::vector<std::string> names;
  for (const ModelResourcePtr& e : *pack->entries) names.push_back(e->name);
  for (const std::string& n : names) {
    // The length test comes first because size() - 4 would wrap for shorter names.
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".tar") != 0) continue;
    ModelPack* sub = nullptr;
    if (GetSubModelPack(pack, n, &sub) == kModelOk && sub) exercise_pack(sub, depth + 1);
    ModelPack* copy = nullptr;
    if (OpenSubModelPack(pack, n, &copy, true) == kModelOk && copy) {
      exercise_pack(copy, depth + 1);
      // Only the pack from OpenSubModelPack is deleted here, not the one from GetSubModelPack.
      delete copy;
    }
  }
}

// A ustar archive of regular files, ended by two zero blocks.
inline std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  for (const auto& f : files) {
    char h[512] = {};
    std::snprintf(h, 100, "%s", f.first.c_str());
    std::snprintf(h + 100, 8, "%07o", 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(f.second.size()));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is defined with its own field read as spaces, so this must follow every other
    // field and precede the sum.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    out += f.second;
    // Pads to a full block: 6 bytes get 506 zeros, while 0 or 512 get none thanks to the outer
    // modulo.
    out.append((512 - f.second.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace ov_fuzz

#endif
