// Whole model packs from memory (tar, or the first file of a zip when named so), and every
// service on what loads.
#include <cstdint>
#include <vector>

#include "ModelLoader.h"
#include "net_common.h"
#include "pack_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov_fuzz::lower_tensor_limit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<unsigned char> copy(data, data + size);
  protector::ModelPack pack;
  if (protector::LoadModelPackFromMemory(&pack, copy.data(), copy.data() + copy.size()) ==
      protector::kModelOk) {
    ov_fuzz::exercise_pack(&pack);
  }
  return 0;
}
