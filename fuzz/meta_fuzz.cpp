// Meta records: the input is "meta.conf.bin" of a pack whose other entries are fixed files of
// every model kind, so that mutated records reach each loader path.
#include <cstdint>
#include <string>
#include <vector>

#include "ModelLoader.h"
#include "net_common.h"
#include "pack_common.h"
#include "pack_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov_fuzz::lower_tensor_limit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::pair<std::string, std::string>> fixed = ov_fuzz::pack_files();
  std::vector<std::pair<std::string, std::string>> files = fixed;
  files.insert(files.begin(),
               {"meta.conf.bin", std::string(reinterpret_cast<const char*>(data), size)});
  const std::string tar = ov_fuzz::tar_archive(files);
  std::vector<unsigned char> copy(tar.begin(), tar.end());
  protector::ModelPack pack;
  if (protector::LoadModelPackFromMemory(&pack, copy.data(), copy.data() + copy.size()) ==
      protector::kModelOk) {
    ov_fuzz::exercise_pack(&pack);
  }
  return 0;
}
