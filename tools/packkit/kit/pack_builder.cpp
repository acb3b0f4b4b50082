/*
 * Builds model packs in memory and loads them back for tests. The builder's calls fill a meta
 * record describing the models and an ordered list of named byte entries; tar() joins both into an
 * archive, and zip() and write() start from its bytes. The builder does not check that record and
 * entries agree, so inconsistent packs can be made on purpose. LoadedPack hands such bytes to the
 * loader, and LoadNet takes a network out of the result.
 */
#include "kit/pack_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "PackWriter.h"
#include "kit/tiny_net.h"
#include "nrxwrapper/layer_registry.h"

namespace ov::kit {

namespace {

void SetVersion(ov_model::Version* v, int major, int minor, int patch, const std::string& date) {
  v->set_major(major);
  v->set_minor(minor);
  v->set_patch(patch);
  v->set_train_date(date);
}

}  // namespace

PackBuilder::PackBuilder(const std::string& name, const std::string& type) {
  meta_.set_name(name);
  meta_.set_type(type);
  SetVersion(meta_.mutable_version(), 1, 0, 0, "20240101");
}

PackBuilder& PackBuilder::version(int major, int minor, int patch, const std::string& train_date) {
  SetVersion(meta_.mutable_version(), major, minor, patch, train_date);
  return *this;
}

PackBuilder& PackBuilder::description(const std::string& text) {
  meta_.set_description(text);
  return *this;
}

// Records the file names only; their bytes have to be added with entry(). A name used twice gives
// two records.
ov_model::ModelFile& PackBuilder::model(const std::string& name, ov_model::ModelFile::Type type,
                                        const std::vector<std::string>& files) {
  ov_model::ModelFile* f = meta_.add_model_files();
  f->set_name(name);
  SetVersion(f->mutable_version(), 1, 0, 0, "20240101");
  f->set_type(type);
  for (const auto& x : files) f->add_files(x);
  return *f;
}

PackBuilder& PackBuilder::entry(const std::string& name, const std::string& bytes) {
  entries_.emplace_back(name, bytes);
  return *this;
}

PackBuilder& PackBuilder::custom(const std::string& name,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  model(name, ov_model::ModelFile::CUSTOM, names);
  for (const auto& f : files) entry(f.first, f.second);
  return *this;
}

PackBuilder& PackBuilder::custom(const std::string& name, const std::string& bytes) {
  return custom(name, {{name, bytes}});
}

// The record lists just the folder, and two entries lie under it: a model "net" with no folder set
// gives net/rel.prototxt.bin and net/model.bin. The form changes model.bin alone; the description
// is a plain serialised message each time.
PackBuilder& PackBuilder::caffe(const std::string& name, const caffe::NetParameter& description,
                                const caffe::NetParameter& weights, const CaffeOptions& o) {
  const std::string folder = o.folder.empty() ? name : o.folder;
  ov_model::ModelFile& f = model(name, ov_model::ModelFile::CAFFE, {folder});
  if (o.has_caffe_param) *f.mutable_caffe_param() = o.caffe_param;
  std::string w;
  switch (o.form) {
    case WeightForm::Raw:
      w = weights.SerializeAsString();
      break;
    case WeightForm::Packed:
      w = packwriter::PackedWeights(description, weights);
      break;
    case WeightForm::Compressed:
      w = packwriter::CompressedWeights(weights, o.fraction_length, o.max_exp_length);
      break;
  }
  entry(folder + "/rel.prototxt.bin", description.SerializeAsString());
  entry(folder + "/model.bin", w);
  return *this;
}

PackBuilder& PackBuilder::caffe(const std::string& name, const TinyNet& net,
                                const CaffeOptions& options) {
  return caffe(name, net.description(), net.weightMessage(), options);
}

// The mean's shape comes from its own length, the projection's from k and d, and neither is
// checked against the values: k = 3 and d = 2 call for 3 means and 6 projection values.
PackBuilder& PackBuilder::pca(const std::string& name, const std::vector<float>& mean,
                              const std::vector<float>& projection, int k, int d) {
  model(name, ov_model::ModelFile::PCA, {name});
  ov_model::PCAParam p;
  p.mutable_mean()->add_shape(1);
  p.mutable_mean()->add_shape(int(mean.size()));
  for (float v : mean) p.mutable_mean()->add_data(v);
  p.mutable_projection()->add_shape(k);
  p.mutable_projection()->add_shape(d);
  for (float v : projection) p.mutable_projection()->add_data(v);
  return entry(name, p.SerializeAsString());
}

// The file list is empty because the tables sit in the meta record itself, so no tar entry is
// added.
PackBuilder& PackBuilder::norm(const std::string& name, const std::vector<float>& knots,
                               const std::vector<float>& values) {
  ov_model::ModelFile& f = model(name, ov_model::ModelFile::NORMALIZE, {});
  auto* sn = f.mutable_score_normalization_param();
  for (float v : knots) sn->add_knots(v);
  for (float v : values) sn->add_values(v);
  return *this;
}

PackBuilder& PackBuilder::subPack(const std::string& entry_name, const PackBuilder& inner) {
  return entry(entry_name, inner.tar());
}

// Wins over rawMeta() in whichever order the two are called, since tar() looks at this flag first.
PackBuilder& PackBuilder::withoutMeta() {
  meta_entry_ = false;
  return *this;
}

PackBuilder& PackBuilder::rawMeta(const std::string& bytes) {
  // A separate flag lets empty bytes count as set, giving a meta entry of length zero.
  raw_meta_set_ = true;
  raw_meta_ = bytes;
  return *this;
}

std::string PackBuilder::tar() const {
  std::string t;
  // The partial form skips protobuf's check for required fields, so a test can write an incomplete
  // record.
  if (meta_entry_)
    packwriter::AppendTarEntry(t, "meta.conf.bin",
                               raw_meta_set_ ? raw_meta_ : meta_.SerializePartialAsString());
  for (const auto& e : entries_) packwriter::AppendTarEntry(t, e.first, e.second);
  packwriter::FinishTar(t);
  return t;
}

std::string PackBuilder::zip() const {
  std::string z, err;
  if (!packwriter::ZipWrap(tar(), z, err)) throw std::runtime_error(err);
  return z;
}

std::string PackBuilder::write(const std::string& path) const {
  // The length is tested first because size() - 4 would wrap round for a shorter path. Case
  // matters: "a.ZIP" is written as plain tar.
  const bool is_zip = path.size() >= 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
  WriteFile(path, is_zip ? zip() : tar());
  return path;
}

// The loader gets pointers into the member bytes, as b has been moved from. bytes is declared
// before pack, so pack is destroyed first, while the memory it reads still exists; keep that
// order, and leave bytes unchanged after loading.
LoadedPack::LoadedPack(std::string b) : bytes(std::move(b)), pack(new protector::ModelPack()) {
  hpc::nrxwrapper::registerAllLayerTypes();
  auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  code = protector::LoadModelPackFromMemory(pack.get(), u, u + bytes.size());
}

LoadedPack::~LoadedPack() = default;

std::unique_ptr<protector::CaffeModel> LoadNet(protector::ModelPack* pack,
                                               const std::string& name) {
  std::unique_ptr<protector::Model> m(protector::LoadModelByName(pack, name, false));
  // Ownership moves only once the cast has worked. A model of another kind gives null and is
  // deleted by m.
  auto* net = dynamic_cast<protector::CaffeModel*>(m.get());
  if (!net) return nullptr;
  m.release();
  return std::unique_ptr<protector::CaffeModel>(net);
}

protector::ShadowBlob MakeBlob(const std::vector<int>& shape, const std::vector<float>& values) {
  protector::ShadowBlob b(shape);
  // Must come before the copy, which writes every value into the blob's buffer: shape {1, 3, 2, 2}
  // needs 12. A negative count is caught before the cast to size_t would make it huge.
  if (b.count < 0 || size_t(b.count) != values.size())
    throw std::invalid_argument("MakeBlob: shape and values disagree");
  std::copy(values.begin(), values.end(), b.data);
  return b;
}

std::vector<float> Values(const protector::ShadowBlob& blob) {
  if (!blob.data || blob.count <= 0) return {};
  return std::vector<float>(blob.data, blob.data + blob.count);
}

// A file that cannot be opened reads as an empty string, while WriteFile throws.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may fail only when flushed, on a full disk for instance, so the stream is
  // tested after that; a failed open shows up here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/ov_kit_XXXXXX";
  const char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

// The command's result is dropped, so a folder that cannot be removed does not fail the test.
TempDir::~TempDir() {
  if (!path_.empty()) (void)!std::system(("rm -rf '" + path_ + "'").c_str());
}

}  // namespace ov::kit
