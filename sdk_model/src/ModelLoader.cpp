/*
 * Turns an archive into a ModelPack and builds model objects from it. The reading functions all
 * end in LoadModelPackFromResource, which wraps the source, lists its tar entries and parses the
 * meta record; later calls look models up in that meta and fetch their files from the entries. A
 * sub-pack is an entry read again along the same path. A pack must therefore be loaded before
 * models are created from it, and run options must be set before LoadModelByName, which hands the
 * model a copy of them.
 */
#include "ModelLoader.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "CaffeModel.h"
#include "loader_log.h"
#include "model/NormModel.h"
#include "model/PCAModel.h"
#include "model/SVMModel.h"
#include "ov_model.pb.h"
#include "proto_utils.h"

namespace protector {

// ---- reading ----

ModelPack::~ModelPack() {
  // Entries hold shared references to the root through their windows, so the archive lives until
  // the last resource built on it is gone, not necessarily until this reset.
  root.reset();
  delete entries;
  entries = nullptr;
  delete meta;
  meta = nullptr;
  for (auto& kv : sub_packs) delete kv.second;
  sub_packs.clear();
}

int32_t LoadModelPackFromFile(ModelPack* pack, const char* path) {
  if (!path) {
    OV_MODEL_LOG(spdlog::level::err, "sdk_model/src/ModelLoader", 359,
                 "the file path pack_fn is a nullptr");
    return kModelInvalidArgument;
  }
  if (!pack) return kModelInvalidArgument;
  OV_MODEL_LOG(spdlog::level::info, "sdk_model/src/ModelLoader", 363, "begin to load model.");
  // A failed open does not surface here: the resource keeps the error and
  // LoadModelPackFromResource returns it.
  ModelResourcePtr res = std::make_shared<FileModelResource>(path);
  return LoadModelPackFromResource(pack, res);
}

int32_t LoadModelPackFromMemory(ModelPack* pack, const unsigned char* begin,
                                const unsigned char* end) {
  if (!pack || !begin || !end) return kModelInvalidArgument;
  // Read only; the resource never writes through these.
  ModelResourcePtr res = std::make_shared<MemoryModelResource>(const_cast<unsigned char*>(begin),
                                                               const_cast<unsigned char*>(end));
  return LoadModelPackFromResource(pack, res);
}

int32_t LoadModelPackFromResource(ModelPack* pack, ModelResourcePtr& root) {
  if (!pack || !root) return kModelInvalidArgument;
  // Tar entries are already wrapped, so a sub-pack opened in place is not wrapped twice; plain
  // file and memory sources, private copies included, get their wrapper here.
  if (!dynamic_cast<GenerateModelResource*>(root.get())) {
    root = std::make_shared<GenerateModelResource>(root);
  }
  // This query makes a fresh wrapper decide whether to unpack a zip, so open and unzip failures
  // both come out here, before pack is touched.
  if (const int32_t code = root->ErrorCode()) return code;
  pack->root = root;
  auto entries = std::make_unique<std::vector<ModelResourcePtr>>(ReadTarEntries(root));
  delete pack->entries;
  pack->entries = entries.release();
  // Parsed into a scratch record first, so one that fails to parse never replaces pack->meta.
  auto meta = std::make_unique<ov_model::ModelMeta>();
  if (!ReadProtoFromPack(*pack->entries, "meta.conf", meta.get())) return kModelNoMeta;
  delete pack->meta;
  pack->meta = meta.release();
  return kModelOk;
}

int32_t OpenSubModelPack(ModelPack* pack, const std::string& entry_name, ModelPack** out,
                         bool copy) {
  if (!pack || !out) return kModelInvalidArgument;
  if (!pack->entries) return kModelSubPackMissing;
  ModelResourcePtr entry = FindResourceByName(*pack->entries, entry_name);
  if (!entry) return kModelSubPackMissing;
  // Checked before get_copy, which would report a source error as kModelCopyFailed and hide the
  // entry's own code.
  if (const int32_t code = entry->ErrorCode()) return code;
  if (copy) {
    int err = 0;
    ModelResourcePtr c = get_copy(*entry, err);
    if (err) return err;
    if (const int32_t code = c->ErrorCode()) return code;
    entry = std::move(c);
  }
  // Owned here until the load succeeds, so a failed load deletes the half-built sub-pack and
  // leaves *out unwritten.
  std::unique_ptr<ModelPack> sub(new ModelPack);
  if (const int32_t code = LoadModelPackFromResource(sub.get(), entry)) return code;
  *out = sub.release();
  return kModelOk;
}

int32_t GetSubModelPack(ModelPack* pack, const std::string& entry_name, ModelPack** out) {
  if (!pack || !out) return kModelInvalidArgument;
  auto it = pack->sub_packs.find(entry_name);
  if (it != pack->sub_packs.end()) {
    *out = it->second;
    return kModelOk;
  }
  ModelPack* sub = nullptr;
  if (const int32_t code = OpenSubModelPack(pack, entry_name, &sub, false)) return code;
  // Cached only after a successful open, so a name that failed is tried again on the next call.
  // From here on ~ModelPack deletes the sub-pack, and callers must not.
  pack->sub_packs[entry_name] = sub;
  *out = sub;
  return kModelOk;
}

// ---- services ----

std::string GetModelPackName(const ModelPack* pack) {
  return pack && pack->meta ? pack->meta->name() : std::string();
}

int32_t GetModelPackVersionMajor(const ModelPack* pack) {
  return pack && pack->meta ? pack->meta->version().major() : 0;
}

int32_t GetModelPackVersionMinor(const ModelPack* pack) {
  return pack && pack->meta ? pack->meta->version().minor() : 0;
}

int32_t GetModelPackVersionPatch(const ModelPack* pack) {
  return pack && pack->meta ? pack->meta->version().patch() : 0;
}

std::vector<std::string> ListModelNames(const ModelPack* pack) {
  std::vector<std::string> names;
  if (!pack || !pack->meta) return names;
  for (const auto& f : pack->meta->model_files()) names.push_back(f.name());
  return names;
}

ModelRunConfig GetModelRunConfig(const ModelPack* pack, const std::string& model_name) {
  if (pack) {
    auto it = pack->run_configs.find(model_name);
    if (it != pack->run_configs.end()) return it->second;
  }
  return ModelRunConfig();
}

int32_t SetModelRunConfig(ModelPack* pack, const std::string& model_name,
                          const ModelRunConfig* config) {
  if (!pack || !config) return kModelInvalidArgument;
  // Checked before anything is stored, so a refused call leaves earlier options as they were.
  if (config->thread_count < 1 || config->reserved < 0) return kModelInvalidArgument;
  if (!model_name.empty()) {
    // The name is not looked up in the meta, so options for a named model can be stored before the
    // pack is loaded.
    pack->run_configs[model_name] = *config;
  } else if (pack->meta) {
    for (const auto& f : pack->meta->model_files()) pack->run_configs[f.name()] = *config;
  }
  return kModelOk;
}

namespace {

// Pack text goes to a terminal: control and non-ASCII bytes are shown as \xNN.
std::string Printable(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Unsigned, so that byte 0xE9 formats as \xE9 and is not sign-extended to a negative int. The
  // backslash is escaped too, as \x5C, which keeps the escapes unambiguous.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

void Line(const std::string& s) { std::cout << s << std::endl; }

// A known type gives an 18-character column, matching the offset of the name heading in
// PrintModelPackMeta; an unknown type gives no column, so its name starts at the left edge.
const char* TypeColumn(int type) {
  switch (type) {
    case ov_model::ModelFile::CUSTOM:
      return "    Custom        ";
    case ov_model::ModelFile::CAFFE:
      return "    Caffe         ";
    case ov_model::ModelFile::PCA:
      return "    PCA           ";
    case ov_model::ModelFile::SVM:
      return "    SVM           ";
    case ov_model::ModelFile::NORMALIZE:
      return "    Nomarlize     ";
    default:
      return "";
  }
}

}  // namespace

void PrintModelPackMeta(const ModelPack* pack) {
  if (!pack || !pack->meta) {
    std::cerr << "no meta file!" << std::endl;
    return;
  }
  const ov_model::ModelMeta& m = *pack->meta;
  const std::string rule(47, '-');
  const std::string dashed = "- - - - - - - - - - - - - - - - - - - - - - - -";
  Line("");
  Line(rule);
  Line("name         " + Printable(m.name()));
  Line("type         " + Printable(m.type()));
  Line("version      " + std::to_string(m.version().major()) + "." +
       std::to_string(m.version().minor()) + "." + std::to_string(m.version().patch()));
  Line("train_date   " + Printable(m.version().train_date()));
  Line("description  " + Printable(m.description()));
  Line("");
  if (m.model_files_size() > 0) {
    Line(dashed);
    Line("    type          name");
    Line(dashed);
    for (const auto& f : m.model_files()) Line(TypeColumn(f.type()) + Printable(f.name()));
    Line(dashed);
    Line("");
  }
  Line(rule);
  Line("");
}

namespace {

void LogUnsupported(const ModelPack* pack, const std::string& model_name, int type) {
  OV_MODEL_LOG(spdlog::level::info, "sdk_model/src/ModelLoader", 426,
               "ModelPack {} {}.{}.{}: model {} of type {}: Unsupport file format",
               GetModelPackName(pack), GetModelPackVersionMajor(pack),
               GetModelPackVersionMinor(pack), GetModelPackVersionPatch(pack), model_name, type);
}

}  // namespace

namespace {

const std::vector<ModelResourcePtr>& Entries(const ModelPack* pack) {
  static const std::vector<ModelResourcePtr> none;
  return pack->entries ? *pack->entries : none;
}

// The object when its initialisation succeeds; otherwise it is deleted and null returned.
template <typename M, typename Init>
Model* InitOrDelete(M* model, Init init) {
  // Ownership is taken before init runs, so a false result and an exception both delete the model,
  // as its concrete type M.
  std::unique_ptr<M> owned(model);
  return init(model) ? owned.release() : nullptr;
}

}  // namespace

Model* LoadModelByName(ModelPack* pack, const std::string& model_name, bool defer) {
  if (!pack || !pack->meta || pack->meta->model_files_size() == 0) return nullptr;
  const ov_model::ModelFile* file = nullptr;
  // Names are compared exactly, and the first match wins when the meta repeats one.
  for (const auto& f : pack->meta->model_files()) {
    if (f.name() == model_name) {
      file = &f;
      break;
    }
  }
  if (!file) return nullptr;
  const int type = file->type();
  switch (type) {
    case ov_model::ModelFile::CUSTOM:
      OV_MODEL_LOG(spdlog::level::info, "sdk_model/src/ModelLoader", 416,
                   "Use LoadCustomModelByName() to load CustomModel.");
      // A custom model also reaches LogUnsupported below and yields null.
      break;
    case ov_model::ModelFile::CAFFE: {
      auto* model = new CaffeModel(*file, GetModelPackName(pack));
      OV_MODEL_LOG(spdlog::level::trace, "sdk_model/src/ModelLoader", 380,
                   "begin to call CaffeModel::init");
      // A copy taken at load time: later SetModelRunConfig calls do not reach this model.
      const ModelRunConfig config = GetModelRunConfig(pack, model_name);
      return InitOrDelete(
          model, [&](CaffeModel* m) { return m->init(Entries(pack), model_name, config, defer); });
    }
    case ov_model::ModelFile::PCA:
      return InitOrDelete(new PCAModel(*file), [&](PCAModel* m) { return m->init(Entries(pack)); });
    case ov_model::ModelFile::SVM:
      return InitOrDelete(new SVMModel(*file), [&](SVMModel* m) { return m->init(Entries(pack)); });
    case ov_model::ModelFile::NORMALIZE:
      return InitOrDelete(new NormModel(*file), [](NormModel* m) { return m->init(); });
    default:
      break;
  }
  LogUnsupported(pack, model_name, type);
  return nullptr;
}

bool LoadCustomModelByName(ModelPack* pack, const std::string& model_name, CustomModelParser parser,
                           void* user) {
  if (!pack || !pack->meta || pack->meta->model_files_size() == 0) return false;
  const ov_model::ModelFile* file = nullptr;
  for (const auto& f : pack->meta->model_files()) {
    // Name and type must both match, so a custom model is found even behind a model of another
    // kind with the same name.
    if (f.name() == model_name && f.type() == ov_model::ModelFile::CUSTOM) {
      file = &f;
      break;
    }
  }
  if (!file) return false;
  // A custom model without files counts as loaded, even with a null parser, because this test
  // comes first.
  if (file->files_size() == 0) return true;
  if (!parser || !pack->entries) return false;
  for (const std::string& fname : file->files()) {
    ModelResourcePtr entry = FindResourceByName(*pack->entries, fname);
    if (!entry || entry->ErrorCode() != 0) return false;
    // Each file gets its own stream, starting at offset 0. buf is declared before in because the
    // istream refers to it until its own destruction.
    ModelResourceStream buf(entry.get());
    std::istream in(&buf);
    // Files before a refusal have already been handed over, so the callback's user data may hold a
    // partial set when the result is false.
    if (!parser(fname, in, user)) return false;
  }
  return true;
}

}  // namespace protector
