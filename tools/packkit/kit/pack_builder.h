// Model packs written from C++ for tests: the meta record, custom entries (any bytes), network
// entries (description and message-form weights), PCA and score-normalisation models, nested
// packs and raw entries, as tar bytes, zip bytes or a file. The tar and zip framing and the
// weight forms are the pack writer's own code.
//
//   PackBuilder b("TEST_Tiny");
//   b.version(2, 1, 0).custom("param", R"({"custom": {"k": 1.5}})").caffe("net", tiny);
//   std::string bytes = b.tar();        // for cv_common_load_model_from_memory
//   std::string path = b.write(dir.path() + "/tiny.zip");   // ".zip": zip-wrapped
#ifndef OV_TEST_KIT_PACK_BUILDER_H
#define OV_TEST_KIT_PACK_BUILDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "caffe.pb.h"
#include "ov_model.pb.h"

#include "ShadowBlob.h"

namespace protector {
class CaffeModel;
class ModelPack;
}  // namespace protector

namespace ov::kit {

class TinyNet;

enum class WeightForm { Raw, Packed, Compressed };

struct CaffeOptions {
  // Entry folder of the description and weights ("<folder>/rel.prototxt.bin",
  // "<folder>/model.bin"); empty means the model name.
  std::string folder;
  WeightForm form = WeightForm::Raw;
  unsigned fraction_length = 10;  // compressed form only
  unsigned max_exp_length = 4;
  // Written into the model's record when set (output names, output_specified ...).
  bool has_caffe_param = false;
  ov_model::CaffeParam caffe_param;
};

class PackBuilder {
 public:
  explicit PackBuilder(const std::string& name = "TEST_Pack", const std::string& type = "test");

  PackBuilder& version(int major, int minor, int patch, const std::string& train_date = "20240101");
  PackBuilder& description(const std::string& text);

  // A custom model (type 1) whose files are entries of these names, in this order; the bytes
  // are stored as they are.
  PackBuilder& custom(const std::string& model,
                      const std::vector<std::pair<std::string, std::string>>& files);
  // One file named like the model: the usual settings entry ("param", "parameters").
  PackBuilder& custom(const std::string& model, const std::string& bytes);

  // A network model (type 2) from a description and a weights message (layers by name).
  PackBuilder& caffe(const std::string& model, const caffe::NetParameter& description,
                     const caffe::NetParameter& weights, const CaffeOptions& options = {});
  PackBuilder& caffe(const std::string& model, const TinyNet& net,
                     const CaffeOptions& options = {});

  // A PCA model (type 3): mean of k values, k x d projection (row-major).
  PackBuilder& pca(const std::string& model, const std::vector<float>& mean,
                   const std::vector<float>& projection, int k, int d);
  // A score-normalisation model (type 5); the tables are stored as given, equal or not.
  PackBuilder& norm(const std::string& model, const std::vector<float>& knots,
                    const std::vector<float>& values);

  // A meta record entry without entries of its own (add them with entry()). The reference
  // stays valid until the next model is added.
  ov_model::ModelFile& model(const std::string& name, ov_model::ModelFile::Type type,
                             const std::vector<std::string>& files);
  // A raw tar entry (name cut to the header's 100 bytes; nothing checked).
  PackBuilder& entry(const std::string& name, const std::string& bytes);
  // A nested pack stored as one entry (its tar bytes).
  PackBuilder& subPack(const std::string& entry_name, const PackBuilder& inner);

  // No "meta.conf.bin" at all, or these bytes in its place.
  PackBuilder& withoutMeta();
  PackBuilder& rawMeta(const std::string& bytes);
  ov_model::ModelMeta& meta() { return meta_; }

  std::string tar() const;
  std::string zip() const;
  // Writes the pack to path (zip-wrapped when path ends in ".zip") and returns path.
  std::string write(const std::string& path) const;

 private:
  ov_model::ModelMeta meta_;
  bool meta_entry_ = true;
  bool raw_meta_set_ = false;
  std::string raw_meta_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A pack loaded from bytes that it keeps alive (the loader reads them in place). Registers
// the engine's layer types first, as the library does when it is loaded.
struct LoadedPack {
  explicit LoadedPack(std::string bytes);
  ~LoadedPack();
  LoadedPack(const LoadedPack&) = delete;
  LoadedPack& operator=(const LoadedPack&) = delete;
  std::string bytes;
  std::unique_ptr<protector::ModelPack> pack;
  int32_t code = 0;  // the loader's result
};

// The named network model of a pack, built (null when the pack has no such network).
std::unique_ptr<protector::CaffeModel> LoadNet(protector::ModelPack* pack, const std::string& name);
// A blob with a buffer of its own holding a copy of values (shape n, c, h, w).
protector::ShadowBlob MakeBlob(const std::vector<int>& shape, const std::vector<float>& values);
// The blob's count values.
std::vector<float> Values(const protector::ShadowBlob& blob);

// Files and folders.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A fresh folder under /tmp, removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace ov::kit

#endif
