// A small in-memory tar writer for packs with chosen faults, and the fixture folder.
#ifndef OV_TESTS_SDK_MODEL_PACK_BUILDER_H
#define OV_TESTS_SDK_MODEL_PACK_BUILDER_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ov_model.pb.h"

namespace sdk_model_test {

// Folder of the fixtures written at build time by make_fixtures.py.
inline std::string Fixture(const std::string& name) {
  return std::string(OV_SDK_MODEL_FIXTURES) + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TarBuilder {
 public:
  // One header (ustar magic, octal size) and its data padded to 512 bytes. Returns the offset
  // of the header so tests can edit it.
  size_t Add(const std::string& name, const std::string& data, char type = '0',
             const char* magic =
                 "ustar\0"
                 "00") {
    const size_t at = bytes_.size();
    std::string h(512, '\0');
    std::memcpy(&h[0], name.data(), name.size() < 100 ? name.size() : 100);
    std::memcpy(&h[100], "0000644", 7);
    char size[13];
    std::snprintf(size, sizeof size, "%011llo", static_cast<unsigned long long>(data.size()));
    std::memcpy(&h[124], size, 12);
    h[156] = type;
    std::memcpy(&h[257], magic, 8);
    // Checksum over the header with the field read as blanks (not checked by the reader).
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(&h[148], 8, "%06o", sum);
    bytes_ += h;
    bytes_ += data;
    bytes_.append((512 - data.size() % 512) % 512, '\0');
    return at;
  }
  std::string Finish() const { return bytes_ + std::string(1024, '\0'); }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

inline ov_model::ModelFile MakeModel(const std::string& name, ov_model::ModelFile::Type type,
                                     const std::vector<std::string>& files) {
  ov_model::ModelFile f;
  f.set_name(name);
  auto* v = f.mutable_version();
  v->set_major(1);
  v->set_minor(0);
  v->set_patch(0);
  v->set_train_date("d");
  for (const auto& x : files) f.add_files(x);
  f.set_type(type);
  return f;
}

inline ov_model::ModelMeta MakeMeta(const std::string& name,
                                    const std::vector<ov_model::ModelFile>& models) {
  ov_model::ModelMeta m;
  auto* v = m.mutable_version();
  v->set_major(3);
  v->set_minor(4);
  v->set_patch(5);
  v->set_train_date("20200101");
  m.set_name(name);
  m.set_type("test");
  for (const auto& f : models) *m.add_model_files() = f;
  return m;
}

// A pack of the meta record and the given entries.
inline std::string MakePack(const ov_model::ModelMeta& meta,
                            const std::vector<std::pair<std::string, std::string>>& files) {
  TarBuilder t;
  t.Add("meta.conf.bin", meta.SerializePartialAsString());
  for (const auto& f : files) t.Add(f.first, f.second);
  return t.Finish();
}

}  // namespace sdk_model_test

#endif
