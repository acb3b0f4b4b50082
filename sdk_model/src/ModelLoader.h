// Model packs: a tar archive (optionally the first file of a zip archive, for packs read from a
// "*.zip" file) holding the meta record "meta.conf.bin" and the files of each model.
#ifndef OV_SDK_MODEL_MODEL_LOADER_H
#define OV_SDK_MODEL_MODEL_LOADER_H

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "ModelResourceLoader.h"
#include "model/Model.h"

namespace ov_model {
class ModelMeta;
}

namespace protector {

class ModelPack {
 public:
  ModelPack() = default;
  ~ModelPack();
  ModelPack(const ModelPack&) = delete;
  ModelPack& operator=(const ModelPack&) = delete;

  ov_model::ModelMeta* meta = nullptr;                // owned; null until a load succeeds
  std::vector<ModelResourcePtr>* entries = nullptr;   // owned; the kept tar entries in order
  ModelResourcePtr root;                              // the whole archive
  std::map<std::string, ModelPack*> sub_packs;        // owned, opened by GetSubModelPack
  std::map<std::string, ModelRunConfig> run_configs;  // per-model network options
};

// ---- reading ----

int32_t LoadModelPackFromFile(ModelPack* pack, const char* path);
// The range is used in place: it stays valid and unchanged while anything built on it reads it.
int32_t LoadModelPackFromMemory(ModelPack* pack, const unsigned char* begin,
                                const unsigned char* end);
// On return root holds the wrapped root.
int32_t LoadModelPackFromResource(ModelPack* pack, ModelResourcePtr& root);

// A pack stored as an entry of pack. With copy the sub-pack reads a private copy of the entry.
// On success *out is a new pack owned by the caller.
int32_t OpenSubModelPack(ModelPack* pack, const std::string& entry_name, ModelPack** out,
                         bool copy);
// Same, but the sub-pack is owned by pack and the same object is returned for every call.
int32_t GetSubModelPack(ModelPack* pack, const std::string& entry_name, ModelPack** out);

// ---- services ----

std::string GetModelPackName(const ModelPack* pack);
int32_t GetModelPackVersionMajor(const ModelPack* pack);
int32_t GetModelPackVersionMinor(const ModelPack* pack);
int32_t GetModelPackVersionPatch(const ModelPack* pack);
std::vector<std::string> ListModelNames(const ModelPack* pack);

ModelRunConfig GetModelRunConfig(const ModelPack* pack, const std::string& model_name);
// An empty name applies the options to every model the meta lists. -1 for thread_count < 1 or
// reserved < 0 (nothing stored).
int32_t SetModelRunConfig(ModelPack* pack, const std::string& model_name,
                          const ModelRunConfig* config);

void PrintModelPackMeta(const ModelPack* pack);

// A new model object of the kind the meta gives for model_name (owned by the caller), or null.
// defer reaches network models only: the network is prepared on first use.
Model* LoadModelByName(ModelPack* pack, const std::string& model_name, bool defer);

// Returns true when the callback accepted the file.
using CustomModelParser = bool (*)(const std::string& file_name, std::istream& stream, void* user);
// Streams every file of the custom model model_name to parser, in order; false on the first
// missing file or refusal.
bool LoadCustomModelByName(ModelPack* pack, const std::string& model_name, CustomModelParser parser,
                           void* user);

}  // namespace protector

#endif
