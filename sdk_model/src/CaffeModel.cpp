/*
 * Runs one Caffe network for a caller that passes and receives float blobs, through one of two
 * back ends. InitByName picks between them: a compiled-in network reached through the function
 * pointers in hardcode_table, or an engine net built from the pack's prototxt and weights. From
 * then on a non-null hardcode_table sends calls to the compiled-in side. On the engine side
 * net_model holds the loaded description and can be shared by clones, while net is the
 * per-instance working network that NetPrepare builds on demand and ReleaseNet drops. A run checks
 * and copies inputs in, executes, then copies outputs out, so returned blobs do not point into
 * network memory.
 */
#include "CaffeModel.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "BlobCodec.h"
#include "caffe.pb.h"
#include "hardcode/HardcodeManager.h"
#include "loader_log.h"
#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "ov/checked.h"
#include "ov_model.pb.h"
#include "proto_utils.h"

namespace protector {

namespace {

using hpc::nrxwrapper::Layer;
using hpc::nrxwrapper::Net;
using hpc::nrxwrapper::NetModel;
using hpc::nrxwrapper::Tensor;

// The line number is an argument and not __LINE__, so moving code leaves the logged positions as
// they are.
#define LOG_T(line, ...) \
  OV_MODEL_LOG(spdlog::level::trace, "sdk_model/src/ModelLoader", line, __VA_ARGS__)
#define LOG_E(line, ...) \
  OV_MODEL_LOG(spdlog::level::err, "sdk_model/src/ModelLoader", line, __VA_ARGS__)
// Lines of this build's own (no fixed text to keep), at the line numbers they were given.
#define LOG_E_OWN(line, ...) \
  OV_MODEL_LOG(spdlog::level::err, "sdk_model/src/CaffeModel", line, __VA_ARGS__)

// Largest tensor handed out or taken in, as the engine's own size limit.
constexpr int64_t kMaxBlobBytes = int64_t(1) << 30;

// Null data and zero dimensions stand for a tensor that is missing, too large or unreadable;
// callers get no separate status.
ShadowBlob EmptyBlob() { return ShadowBlob(nullptr, 0, 0, 0, 0, BLOB_RESHAPE_BATCH, true); }

// An owning blob of shape {n, c, h, w} holding a copy of count floats from src.
ShadowBlob OwningCopy(int64_t n, int64_t c, int64_t h, int64_t w, const float* src) {
  // The shape must have passed CheckedCount, because the dimensions are narrowed to int here. The
  // copy length is the blob's own count, so src has to hold at least n * c * h * w floats.
  ShadowBlob b(std::vector<int>{int(n), int(c), int(h), int(w)}, BLOB_RESHAPE_BATCH, true);
  if (b.count > 0) std::memcpy(b.data, src, size_t(b.count) * sizeof(float));
  return b;
}

// Element count of a {n, c, h, w} shape within the size limit, or -1.
int64_t CheckedCount(int64_t n, int64_t c, int64_t h, int64_t w) {
  // Each product goes through an overflow-checked helper before the limit is compared. The limit
  // is 2^30 / 4 = 268435456 floats: {1, 3, 224, 224} gives 150528, {1, 1, 16384, 16384} lands
  // exactly on the limit and passes, and {1, 1, 16384, 16385} gives -1.
  int64_t count = 0;
  if (!ov_size_mul3(n, c, h, &count) || !ov_size_mul(count, w, &count) ||
      count > kMaxBlobBytes / int64_t(sizeof(float)))
    return -1;
  return count;
}

ShadowBlob TensorCopy(const Tensor* t) {
  if (!t || !t->floatData()) return EmptyBlob();
  const int64_t count = CheckedCount(t->n(), t->c(), t->h(), t->w());
  // A shape that claims more values than the tensor's own count would make the copy read past its
  // end.
  if (count < 0 || count > int64_t(t->desc.count)) return EmptyBlob();
  return OwningCopy(t->n(), t->c(), t->h(), t->w(), t->floatData());
}

// The blob's shape, when it has four entries of at least 1 within the size limit.
bool BlobDims(const ShadowBlob& b, int64_t dims[4]) {
  // Entries after the fourth are ignored. On false, dims may be partly written, so callers must
  // not use it.
  if (b.shape.size() < 4) return false;
  for (int k = 0; k < 4; ++k) {
    if (b.shape[size_t(k)] < 1) return false;
    dims[k] = b.shape[size_t(k)];
  }
  return CheckedCount(dims[0], dims[1], dims[2], dims[3]) >= 0;
}

const ov_model::CaffeParam& Param(const ov_model::ModelFile& f) { return f.caffe_param(); }

}  // namespace

// The net was loaded from a raw pointer to net_model, so it is deleted while the model is still
// held. The reset only drops this holder's reference; a clone may still own the model.
NetHolder::~NetHolder() {
  delete net;
  net = nullptr;
  net_model.reset();
}

CaffeModel::CaffeModel(const ov_model::ModelFile& record, const std::string& pack)
    : Model(record), pack_name(pack) {}

CaffeModel::CaffeModel(const ov_model::ModelFile& record) : Model(record) {}

CaffeModel::~CaffeModel() {
  if (hardcode_table) {
    const std::string name = GetName();
    LOG_T(476, "begin to call deinit for hardcode model: {}, {}", pack_name, name);
    // Deinit is paired with a successful Init_hc only. A table that was refused or left unfilled
    // has hardcode_ready_ false and just needs its memory freed.
    if (hardcode_ready_) HardcodeManager::GetInstance().Deinit(hardcode_table);
    LOG_T(478, "finish deinit for hardcode model: {}, {}", pack_name, name);
    delete hardcode_table;
    hardcode_table = nullptr;
  }
  delete net_holder;
  net_holder = nullptr;
}

bool CaffeModel::init(const std::vector<ModelResourcePtr>& entries, const std::string& model_name,
                      ModelRunConfig config, bool defer) {
  // The engine reports what it cannot build or allocate by throwing; a model that cannot be
  // built is a failed init, whatever the pack held.
  try {
    return InitByName(entries, model_name, config, defer);
  } catch (const std::exception& e) {
    LOG_E_OWN(108, "building network model {} failed: {}", model_name, e.what());
    return false;
  }
}

bool CaffeModel::InitByName(const std::vector<ModelResourcePtr>& entries,
                            const std::string& model_name, const ModelRunConfig& config,
                            bool defer) {
  LOG_T(1008, "begin to init caffe model by name: {}, {}", pack_name, model_name);
  // Names already present win over those in the record. This runs before the back end is chosen
  // because both branches use output_names to select outputs.
  if (output_names.empty())
    for (const std::string& n : Param(*model_file).output_layer_names()) output_names.push_back(n);

  // A compiled-in pair takes precedence, and in that case the pack entries are not read at all.
  if (CompiledModelTable::Instance().Contains(pack_name, model_name)) {
    Init_hc(pack_name, model_name);
    // A pair whose network is not registered has no table to run: refused, never a model
    // that would call through an unfilled table.
    return HardcodeReady();
  }

  // Only the first file entry is used, as a path prefix: "net" leads to "net/rel.prototxt" and
  // "net/model.bin".
  if (model_file->files_size() == 0) return false;
  const std::string prefix = model_file->files(0);
  auto description = std::make_unique<caffe::NetParameter>();
  if (!ReadProtoFromPack(entries, prefix + "/rel.prototxt", description.get())) return false;

  // A repeated init replaces the former network only once the new description has been read; a
  // failure before this point leaves the old holder in place.
  delete net_holder;
  net_holder = new NetHolder();
  hpc::nrxwrapper::NetModelOptions options;
  options.dataType = KL_DATA_FLOAT32;
  options.threadCount = config.thread_count;
  options.reserved = 0;
  net_holder->net_model = std::make_shared<NetModel>(options);
  net_holder->net_model->convAlgorithmPolicy = config.conv_setting;

  // algo_buffer serves in both directions. Without algo_size_out it is input, a saved algorithm
  // choice of algo_buffer_capacity bytes to apply before init; with algo_size_out it is output,
  // filled after init.
  if (config.algo_buffer && !config.algo_size_out)
    net_holder->net_model->setConvAlgorithms(std::string(
        reinterpret_cast<const char*>(config.algo_buffer), config.algo_buffer_capacity));

  auto weights = std::make_unique<caffe::NetParameter>();
  ModelResourcePtr entry = FindResourceByName(entries, prefix + "/model.bin");
  // A missing or failing model.bin is not refused here. The weights message stays empty and
  // netmodel init decides whether that is acceptable.
  if (entry && entry->ErrorCode() == 0) {
    const uint64_t size = entry->Size();
    // Positioned reads: the pack's entries are shared by every model built from it.
    char magic[4] = {0, 0, 0, 0};
    // An entry shorter than four bytes cannot carry the magic, so it takes the plain protobuf
    // branch below.
    const bool has_magic = size >= 4 && entry->ReadAt(0, magic, 1, 4) == 4;
    if (has_magic && std::memcmp(magic, "OVMF", 4) == 0) {
      // Only the header is needed to find the payload; it is read whole when it fits the
      // parse limit.
      uint8_t head[6] = {'O', 'V', 'M', 'F', 0, 0};
      if (size >= 6 && entry->ReadAt(4, head + 4, 1, 2) == 2 && size <= kMaxProtoBytes) {
        const uint8_t* payload = nullptr;
        uint32_t payload_size = 0;
        // The payload pointer is only tested for null and never read through, since head holds six
        // bytes while size counts the whole entry. The bytes themselves come from the read at
        // offset 6.
        PackedWeightsPayload(head, size, &payload, &payload_size);
        if (payload) {
          // The helper checked the sizes against the entry; the payload follows the header.
          std::vector<uint8_t> buf(payload_size);
          // An empty payload skips the read, and a short read leaves the weights message empty.
          if (payload_size == 0 || entry->ReadAt(6, buf.data(), 1, payload_size) == payload_size) {
            // The packed values are read against the description, and the whole message is then
            // copied to weights, so init receives the same content in both arguments.
            ReadPackedWeights(*description, buf.data(), payload_size);
            weights->CopyFrom(*description);
          }
        }
      }
    } else {
      ParseProtoFromResource(entry.get(), weights.get());
      // Works in place on the parsed message, so it has to follow the parse and precede netmodel
      // init.
      BlobCodec::DecompressNet(*weights);
    }
  }

  LOG_T(1053, "begin to call netmodel::init");
  const bool ok = net_holder->net_model->init(*description, *weights);
  // Both messages can be large, so they are freed here and not held while NetPrepare builds the
  // network.
  description.reset();
  weights.reset();
  if (!ok) {
    LOG_E(1055, "call netmodel::init returns false");
    return false;
  }

  // The size is reported even when the buffer is too small, so a caller can come back with a
  // larger one. With 300 bytes of choices and a capacity of 256, *algo_size_out becomes 300 and
  // the buffer is left untouched.
  if (config.algo_size_out && config.algo_buffer) {
    const std::string algos = net_holder->net_model->getConvAlgorithms();
    *config.algo_size_out = uint32_t(algos.size());
    if (int64_t(algos.size()) <= int64_t(config.algo_buffer_capacity))
      std::memcpy(config.algo_buffer, algos.data(), algos.size());
  }
  // A deferred model has net_model but no net. Run, GetInputCount and GetInputShape build it on
  // first use through NetPrepare.
  if (defer) return true;
  if (!NetPrepare()) {
    LOG_E(1068, "call CaffeModel::NetPrepare returns false");
    return false;
  }
  return true;
}

// Does nothing when a net already exists, so it can be called before each use. The new net stays
// in a local owner until it is fully prepared; a failure therefore leaves net_holder->net null and
// a later call tries again.
bool CaffeModel::NetPrepare() {
  if (!net_holder || !net_holder->net_model) return false;
  if (net_holder->net) return true;
  NetModel* model = net_holder->net_model.get();
  auto net = std::make_unique<Net>();
  const ov_model::CaffeParam& p = Param(*model_file);
  // With declared outputs the net may reuse the memory of blobs not listed in keptBlobNames, so
  // each blob to be read later must be listed before loadNetModel. Without them KeepBlob treats
  // the net as keeping all its blobs.
  if (p.output_specified()) {
    for (const std::string& name : p.output_layer_names()) {
      hpc::nrxwrapper::LayerParameter* lp = model->getLayerParameterByName(name);
      // Only the first top of an output layer is kept, matching CollectOutputs, which reads
      // tops[0]. A declared layer that the model lacks fails the whole build.
      if (!lp || lp->tops.empty() || !lp->tops[0]) return false;
      net->keptBlobNames.insert(lp->tops[0]->name);
    }
    for (const std::string& name : p.output_tensor_names()) net->keptBlobNames.insert(name);
  } else {
    net->setOutputSpecified(false);
  }
  // Tensors read by name, and the inputs (a later rebuild repeats the last run from them).
  net->keptBlobNames.insert(kept_names_.begin(), kept_names_.end());
  for (const Tensor* t : model->inputTensors) net->keptBlobNames.insert(t->name);

  try {
    LOG_T(91, "begin to call net::loadNetModel");
    if (!net->loadNetModel(model, {}, {})) {
      LOG_E(93, "call CaffeModel::NetPrepare returns false");
      return false;
    }
    LOG_T(97, "begin to call net::prepare");
    if (!net->prepare(false)) {
      LOG_E(99, "call CaffeModel::NetPrepare returns false");
      return false;
    }
  } catch (const std::exception& e) {
    LOG_E_OWN(231, "building the network failed: {}", e.what());
    return false;
  }
  // Ownership passes to the holder, which frees the net in its destructor unless ReleaseNet or
  // KeepBlob takes it out earlier.
  net_holder->net = net.release();
  return true;
}

// Works in passes: check and reshape all inputs, prepare once, check the sizes, and only then
// copy. A refused blob thus leaves the input data uncopied, though some tensors may already have a
// new shape. An empty list succeeds and keeps what the input tensors hold.
bool CaffeModel::SetInput(const std::vector<ShadowBlob>& inputs) {
  if (inputs.empty()) return true;
  Net* net = net_holder ? net_holder->net : nullptr;
  if (!net) return false;
  const std::vector<Tensor*>& ts = net->getInputTensors();
  if (inputs.size() != ts.size()) {
    LOG_E_OWN(244, "{} input blobs for a network of {} inputs", inputs.size(), ts.size());
    return false;
  }
  // A record that lists input names turns shape mode off. Such a blob then causes no reshape, and
  // only the value count check below applies to it.
  const bool shape_mode_allowed = Param(*model_file).input_names_size() == 0;
  bool reshaped = false;
  // Inputs grow within the net's memory bound, like everything its layers hold.
  const hpc::nrxwrapper::MemoryBudget budget = net->memoryBudget();
  for (size_t i = 0; i < inputs.size(); ++i) {
    const ShadowBlob& b = inputs[i];
    Tensor* t = ts[i];
    int64_t d[4];
    if (!BlobDims(b, d) || !b.data) {
      LOG_E_OWN(254, "input blob {} has no usable shape or data", i);
      return false;
    }
    bool differs = false;
    // Batch mode compares n alone, but once n differs the reshape takes all four dimensions from
    // the blob. For a {1, 3, 224, 224} input, a {4, 3, 224, 224} blob triggers it, while a {1, 3,
    // 112, 112} blob does not and is refused later, with 37632 values against 150528.
    if (b.mode == BLOB_RESHAPE_BATCH) {
      differs = d[0] != int64_t(t->n());
    } else if (b.mode == BLOB_RESHAPE_SHAPE && shape_mode_allowed) {
      LOG_T(1201, "reshape by input, inputsize: {}, {}, {}, {}; protosize: {}, {}, {}, {}", d[3],
            d[2], d[1], d[0], t->w(), t->h(), t->c(), t->n());
      differs = d[0] != int64_t(t->n()) || d[1] != int64_t(t->c()) || d[2] != int64_t(t->h()) ||
                d[3] != int64_t(t->w());
    }
    if (differs) {
      // Tensor reshape takes w, h, c, n, the reverse of the blob's n, c, h, w.
      t->reshape(uint32_t(d[3]), uint32_t(d[2]), uint32_t(d[1]), uint32_t(d[0]));
      reshaped = true;
    }
  }
  if (reshaped) net->prepare(false);
  // The copy reads the tensor's size from the blob, which must hold that many values.
  for (size_t i = 0; i < inputs.size(); ++i) {
    // A blob with more values than the tensor is accepted and only its leading desc.count values
    // are copied; one with fewer would be read past its end.
    if (int64_t(ts[i]->desc.count) > int64_t(inputs[i].count) || !ts[i]->floatData()) {
      LOG_E_OWN(275, "input blob {} holds {} values, the network input {}", i, inputs[i].count,
                ts[i]->desc.count);
      return false;
    }
  }
  for (size_t i = 0; i < inputs.size(); ++i) ts[i]->copyFrom(inputs[i].data);
  return true;
}

// A negative from means the whole network; otherwise both ends are layer indices. The range is
// stored so that KeepBlob can repeat the run on a rebuilt net. The caller must have made sure that
// a net exists.
bool CaffeModel::RunRange(int64_t from, int64_t to) {
  Net* net = net_holder->net;
  ran_ = true;
  last_from_ = from;
  last_to_ = to;
  if (from < 0) {
    LOG_T(1117, "begin to call net::forward");
    net->forward();
  } else {
    LOG_T(1128, "begin to call net::forwardFromTo");
    net->forwardFromTo(uint32_t(from), uint32_t(std::max<int64_t>(to, 0)));
  }
  return true;
}

// The ok flag tells a network without outputs from a failed lookup, as both give an empty vector.
// A layer whose tensor cannot be copied still adds an empty blob, which keeps positions in step
// with output_names.
std::vector<ShadowBlob> CaffeModel::CollectOutputs(bool* ok) {
  std::vector<ShadowBlob> result;
  *ok = false;
  Net* net = net_holder->net;
  if (!output_names.empty()) {
    for (const std::string& name : output_names) {
      const Layer* l = net->getLayerByName(name);
      if (!l || l->tops.empty()) {
        LOG_E_OWN(307, "the network has no layer {} with an output", name);
        return {};
      }
      result.push_back(TensorCopy(l->tops[0]));
    }
  } else {
    for (const Tensor* t : net->getOutputTensors()) result.push_back(TensorCopy(t));
  }
  *ok = true;
  return result;
}

std::vector<ShadowBlob> CaffeModel::Run(const std::vector<ShadowBlob>& inputs,
                                        const char* start_layer, const char* end_layer) {
  if (hardcode_table) return Run_hc(inputs, start_layer, end_layer);
  const std::string model_name = GetName();
  LOG_T(1106, "begin to call CaffeModel::Run: {}, {}", pack_name, model_name);
  // This is also where a deferred, cloned or released model gets its network back.
  if (!NetPrepare()) {
    LOG_E_OWN(325, "no network to run for {}", model_name);
    return {};
  }
  NetModel* model = net_holder->net_model.get();
  int64_t from = -1, to = -1;
  // One name is enough to select a range; the open end falls back to the first or last layer. With
  // 12 layers, a start at index 5 and no end gives from = 5 and to = 11. With no names both stay
  // -1, which RunRange reads as a full run.
  if (start_layer || end_layer) {
    from = start_layer ? model->getLayerParameterIndex(start_layer) : 0;
    to = end_layer ? model->getLayerParameterIndex(end_layer) : int64_t(model->params.size()) - 1;
    if (from < 0 || to < 0) {
      LOG_E_OWN(334, "run of {} names a layer the network lacks: {} .. {}", model_name,
                start_layer ? start_layer : "", end_layer ? end_layer : "");
      return {};
    }
  }
  std::vector<ShadowBlob> result;
  try {
    LOG_T(1112, "begin to call CaffeModel::SetInput");
    // Refused input keeps the network for the next call, whereas an exception below drops it.
    if (!SetInput(inputs)) return {};
    DumpCaffeInputBlobs(pack_name, model_name, inputs);
    RunRange(from, to);
    LOG_T(1132, "begin to call net::getOutputTensors size");
    bool ok = false;
    result = CollectOutputs(&ok);
    if (!ok) return {};
  } catch (const std::exception& e) {
    // A shape the network cannot take: the network is dropped and rebuilt at the next run.
    LOG_E_OWN(351, "run of {} failed: {}", model_name, e.what());
    // Besides deleting the net this clears ran_, so a failed run is not repeated by KeepBlob.
    ReleaseNet();
    return {};
  }
  DumpCaffeOutputBlobs(pack_name, model_name, result);
  LOG_T(1174, "leaving CaffeModel::Run");
  return result;
}

ShadowBlob CaffeModel::RunWithBlob(const ShadowBlob& input, const char* start_layer,
                                   const char* end_layer) {
  std::vector<ShadowBlob> out = Run(std::vector<ShadowBlob>{input}, start_layer, end_layer);
  // Failure and a network without outputs look the same here; further outputs of a multi-output
  // network are dropped.
  if (out.empty()) return EmptyBlob();
  return out[0];
}

// Makes sure the named tensor still holds its values from the last run, rebuilding the network if
// its memory was shared. Requires a built net, which GetBlobByName checks. The name is recorded
// even when no rebuild follows, so later builds and clones keep the blob from the start.
bool CaffeModel::KeepBlob(const std::string& name) {
  kept_names_.insert(name);
  Net* old = net_holder->net;
  if (!old->outputSpecified || old->keptBlobNames.count(name)) return true;
  const Tensor* t = old->getTensorByName(name);
  // An unknown name is no error here; the caller's own lookup finds nothing and returns an empty
  // blob.
  if (!t) return true;
  bool shared = false;
  // Sharing is judged by two tensors holding the same memory object. If no other tensor uses it,
  // the values are still intact and the costly rebuild is avoided.
  for (const Tensor* o : old->tensors)
    if (o != t && o->memory && o->memory == t->memory) shared = true;
  if (!shared) return true;
  // A later layer may have written over it: build a network that keeps it and repeat the last
  // run from the (kept) inputs of the old one.
  net_holder->net = nullptr;
  // NetPrepare returns early while a net is set, hence the null above. This owner keeps the old
  // net alive as the source of shapes and input data, and frees it on each way out.
  std::unique_ptr<Net> old_owned(old);
  if (!NetPrepare()) return false;
  Net* net = net_holder->net;
  const auto& ni = net->getInputTensors();
  const auto& oi = old->getInputTensors();
  if (ni.size() != oi.size()) return false;
  bool reshaped = false;
  for (size_t i = 0; i < ni.size(); ++i) {
    // The new net starts from the model's shapes, so a reshape made by an earlier SetInput has to
    // be carried over before the data can match.
    if (std::memcmp(ni[i]->desc.dims, oi[i]->desc.dims, sizeof ni[i]->desc.dims) != 0) {
      ni[i]->reshape(oi[i]->w(), oi[i]->h(), oi[i]->c(), oi[i]->n());
      reshaped = true;
    }
  }
  if (reshaped) net->prepare(false);
  for (size_t i = 0; i < ni.size(); ++i)
    if (oi[i]->floatData() && ni[i]->floatData() && ni[i]->desc.bytes == oi[i]->desc.bytes)
      ni[i]->copyFrom(oi[i]->floatData());
  // The new network holds no intermediate blobs yet, so a run that started past the first
  // layer is repeated from the first one.
  if (ran_) RunRange(last_from_ < 0 ? -1 : 0, last_to_);
  return true;
}

ShadowBlob CaffeModel::GetBlobByName(const std::string& name) {
  if (hardcode_table) return GetBlobByName_hc(name);
  if (!net_holder || !net_holder->net) return EmptyBlob();
  try {
    // The first read of a blob in shared memory can cost a rebuild and a repeated run; after that
    // the name is in keptBlobNames and KeepBlob returns at once.
    if (!KeepBlob(name) || !net_holder->net) return EmptyBlob();
    return TensorCopy(net_holder->net->getTensorByName(name));
  } catch (const std::exception& e) {
    LOG_E_OWN(410, "reading {} failed: {}", name, e.what());
    ReleaseNet();
    return EmptyBlob();
  }
}

int32_t CaffeModel::GetInputCount() {
  if (hardcode_table) return HardcodeReady() ? hardcode_table->inputCount : 0;
  // A query that can build the whole network. A failed build is reported as a count of 0.
  NetPrepare();
  if (!net_holder || !net_holder->net) return 0;
  return int32_t(net_holder->net->getInputTensors().size());
}

std::vector<int> CaffeModel::GetInputShape(unsigned index) {
  std::vector<int> shape(4, 0);
  if (hardcode_table) {
    if (!HardcodeReady() || int64_t(index) >= int64_t(hardcode_table->inputCount)) return shape;
    TensorDesc d;
    if (hardcode_table->getInput(hardcode_table->context, int32_t(index), nullptr, &d) != 0)
      return shape;
    // Table descriptions store dimensions as w, h, c, n, so dims of {224, 224, 3, 1} are returned
    // as {1, 3, 224, 224}.
    return {int(d.dims[3]), int(d.dims[2]), int(d.dims[1]), int(d.dims[0])};
  }
  NetPrepare();
  if (!net_holder || !net_holder->net) return shape;
  const auto& in = net_holder->net->getInputTensors();
  if (index < in.size()) {
    const Tensor* t = in[index];
    shape = {int(t->n()), int(t->c()), int(t->h()), int(t->w())};
  }
  return shape;
}

std::vector<int> CaffeModel::GetOutputShape(unsigned index) {
  std::vector<int> shape(4, 0);
  if (hardcode_table) return HardcodeOutputShape(index, nullptr);
  // Unlike GetInputShape this does not build the network, so a deferred or released model answers
  // with four zeros.
  if (!net_holder || !net_holder->net) return shape;
  const Tensor* t = nullptr;
  // The index counts within output_names when names are set, otherwise within the net's own
  // outputs, the same order in which CollectOutputs returns blobs.
  if (output_names.empty()) {
    const auto& out = net_holder->net->getOutputTensors();
    if (index < out.size()) t = out[index];
  } else if (index < output_names.size()) {
    const Layer* l = net_holder->net->getLayerByName(output_names[index]);
    if (l && !l->tops.empty()) t = l->tops[0];
  }
  if (t) shape = {int(t->n()), int(t->c()), int(t->h()), int(t->w())};
  return shape;
}

int32_t CaffeModel::GetOutputCount() {
  // Names are counted first for both back ends, so with names set the count is known before any
  // network is built.
  if (!output_names.empty()) return int32_t(output_names.size());
  if (hardcode_table) return HardcodeReady() ? hardcode_table->outputCount : 0;
  if (!net_holder || !net_holder->net) return 0;
  return int32_t(net_holder->net->getOutputTensors().size());
}

// Sums values, not bytes, over all outputs in 64 bits and caps the result. Eight outputs of
// 268435456 values make 2147483648, which is returned as 2147483647.
int32_t CaffeModel::GetOutputLength() {
  int64_t total = 0;
  if (hardcode_table) {
    const int32_t k = GetOutputCount();
    for (int32_t i = 0; i < k; ++i) {
      int64_t count = 0;
      HardcodeOutputShape(unsigned(i), &count);
      total += count;
    }
    return int32_t(std::min<int64_t>(total, INT32_MAX));
  }
  if (!net_holder || !net_holder->net) return 0;
  if (output_names.empty()) {
    for (const Tensor* t : net_holder->net->getOutputTensors()) total += t->desc.count;
  } else {
    for (const std::string& name : output_names) {
      const Layer* l = net_holder->net->getLayerByName(name);
      if (l && !l->tops.empty()) total += l->tops[0]->desc.count;
    }
  }
  return int32_t(std::min<int64_t>(total, INT32_MAX));
}

// Keeps net_model, so NetPrepare can rebuild without reading the pack again.
void CaffeModel::ReleaseNet() {
  if (!net_holder) return;
  delete net_holder->net;
  net_holder->net = nullptr;
  ran_ = false;
}

// The caller owns the returned model; null means that this one was not ready to be cloned or the
// copy failed to initialise.
CaffeModel* CaffeModel::Clone() {
  if (hardcode_table) {
    // A second instance of the compiled-in network, with a table of its own.
    if (!HardcodeReady()) return nullptr;
    auto clone = std::make_unique<CaffeModel>(*model_file, pack_name);
    clone->output_names = output_names;
    clone->Init_hc(pack_name, GetName());
    return clone->HardcodeReady() ? clone.release() : nullptr;
  }
  if (!net_holder || !net_holder->net_model) return nullptr;
  auto clone = std::make_unique<CaffeModel>(*model_file);
  clone->net_holder = new NetHolder();
  // The loaded model is shared, not copied, while net stays null until the clone first needs it.
  // Shapes and data set on this instance's net are not handed over.
  clone->net_holder->net_model = net_holder->net_model;
  clone->output_names = output_names;
  clone->kept_names_ = kept_names_;
  return clone.release();
}

// ---- compiled-in branch ----

void CaffeModel::Init_hc(const std::string& pack, const std::string& model_name) {
  LOG_T(585, "it's a hardcode model {}, {}", pack, model_name);
  // A second call tears down the earlier table first, with Deinit only if that table had become
  // ready.
  if (hardcode_table) {
    if (hardcode_ready_) HardcodeManager::GetInstance().Deinit(hardcode_table);
    delete hardcode_table;
  }
  // Stays false until the table has passed its checks, so every way of failing below leaves the
  // model refused by HardcodeReady.
  hardcode_ready_ = false;
  // Zeroed, so that a table the manager refused holds no stale pointers.
  hardcode_table = new HardcodeNetTable();
  LOG_T(587, "begin to init hardcode model");
  const std::string net_name = CompiledModelTable::Instance().Lookup(pack, model_name);
  const bool ok = HardcodeManager::GetInstance().Init(net_name, hardcode_table);
  OV_MODEL_LOG(spdlog::level::trace, "sdk_model/src/hardcode/HardcodeManager", 39,
               "hardcode model init {}, {}, return value: {}", pack, model_name, ok);
  LOG_T(589, "begin to call nrxnet::prepare");
  if (ok) {
    const HardcodeNetTable& t = *hardcode_table;
    // The other methods call through these pointers without testing them and use the counts as
    // bounds, so a single gap refuses the table.
    const bool filled = t.setInputShape && t.getInput && t.getOutput && t.getTensorByName &&
                        t.getLayerByName && t.reshape && t.forward && t.inputCount >= 0 &&
                        t.outputCount >= 0;
    if (!filled) {
      LOG_E_OWN(536, "compiled-in network {} left its table unfilled", net_name);
      // Init succeeded, so it is undone here; with hardcode_ready_ still false, the destructor
      // will not call Deinit a second time.
      HardcodeManager::GetInstance().Deinit(hardcode_table);
    } else {
      hardcode_ready_ = true;
      t.reshape(t.context);
    }
  }
  LOG_T(591, "leaving Init_hc");
}

// Runs the compiled-in network as a whole; the layer names are ignored. Any failure returns an
// empty vector.
std::vector<ShadowBlob> CaffeModel::Run_hc(const std::vector<ShadowBlob>& inputs, const char*,
                                           const char*) {
  if (!HardcodeReady()) return {};
  HardcodeNetTable& t = *hardcode_table;
  const std::string model_name = GetName();
  // Fewer blobs than inputs are accepted, and the inputs without a blob keep their current
  // contents.
  if (int64_t(inputs.size()) > int64_t(t.inputCount)) {
    LOG_E_OWN(552, "{} input blobs for a network of {} inputs", inputs.size(), t.inputCount);
    return {};
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const ShadowBlob& b = inputs[i];
    LOG_T(599, "it's a hardcode model {}, {}", pack_name, model_name);
    int64_t d[4];
    if (!BlobDims(b, d) || !b.data) {
      LOG_E_OWN(560, "input blob {} has no usable shape or data", i);
      return {};
    }
    float* buf = nullptr;
    TensorDesc desc;
    if (t.getInput(t.context, int32_t(i), &buf, nullptr) != 0 ||
        t.getInput(t.context, int32_t(i), nullptr, &desc) != 0)
      return {};
    // The two sides list dimensions in opposite order: a blob of {2, 3, 32, 64} matches dims of
    // {64, 32, 3, 2}. A difference in any dimension leads to a reshape here, whatever the blob's
    // mode.
    if (d[3] == desc.dims[0] && d[2] == desc.dims[1] && d[1] == desc.dims[2] &&
        d[0] == desc.dims[3]) {
      LOG_T(613, "begin to set input data for hardcode model: {}", i);
    } else {
      LOG_T(605,
            "blob size not agree with prototxt: inputsize: {}, {}, {}, {}; protosize: {}, {}, "
            "{}, {}",
            d[3], d[2], d[1], d[0], desc.dims[0], desc.dims[1], desc.dims[2], desc.dims[3]);
      const int32_t s1 = t.setInputShape(t.context, int32_t(i), int32_t(d[3]), int32_t(d[2]),
                                         int32_t(d[1]), int32_t(d[0]));
      // s2 carries the first failing status, and reshape is skipped when the shape was refused.
      // Buffer and description are then fetched again, because those read before the reshape may
      // no longer apply.
      const int32_t s2 = s1 == 0 ? t.reshape(t.context) : s1;
      if (s2 != 0 || t.getInput(t.context, int32_t(i), &buf, nullptr) != 0 ||
          t.getInput(t.context, int32_t(i), nullptr, &desc) != 0) {
        LOG_E_OWN(581, "compiled-in network {} cannot take input {} of this shape (status {})",
                  model_name, i, s2);
        return {};
      }
    }
    const int64_t count = CheckedCount(desc.dims[3], desc.dims[2], desc.dims[1], desc.dims[0]);
    // The count comes from the network's description, so a larger blob is cut to fit. A null
    // buffer is tolerated only when there is nothing to copy.
    if (count < 0 || count > int64_t(b.count) || (count > 0 && !buf)) {
      LOG_E_OWN(588, "input blob {} does not fill the network input", i);
      return {};
    }
    if (count > 0) std::memcpy(buf, b.data, size_t(count) * sizeof(float));
  }
  DumpCaffeInputBlobs(pack_name, model_name, inputs);
  LOG_T(618, "begin to hardcode forward");
  const int32_t status = t.forward(t.context);
  if (status != 0) {
    LOG_E_OWN(597, "compiled-in network {} did not run (status {})", model_name, status);
    return {};
  }
  std::vector<ShadowBlob> outputs;
  const int64_t k_count =
      output_names.empty() ? int64_t(t.outputCount) : int64_t(output_names.size());
  for (int64_t k = 0; k < k_count; ++k) {
    float* buf = nullptr;
    TensorDesc desc;
    int32_t s = 0;
    if (output_names.empty()) {
      s = t.getOutput(t.context, int32_t(k), nullptr, &desc);
      if (s == 0) s = t.getOutput(t.context, int32_t(k), &buf, nullptr);
    } else {
      const std::string& name = output_names[size_t(k)];
      s = t.getLayerByName(t.context, name.c_str(), 0, &buf, &desc);
      LOG_T(641, "after getLayerOutput, layername: {}, retvalue: {}", name, s);
      if (s == 0)
        LOG_T(648, "output tensor of layer{}, n={}, c={}, h={}, w={}", name, desc.dims[3],
              desc.dims[2], desc.dims[1], desc.dims[0]);
    }
    // The description is used only when the call succeeded. A failed call and an oversized shape
    // both become -1, and one such output discards the whole result.
    const int64_t count =
        s == 0 ? CheckedCount(desc.dims[3], desc.dims[2], desc.dims[1], desc.dims[0]) : -1;
    if (count < 0 || (count > 0 && !buf)) {
      LOG_E_OWN(621, "compiled-in network {} has no output {} (status {})", model_name, k, s);
      return {};
    }
    outputs.push_back(OwningCopy(desc.dims[3], desc.dims[2], desc.dims[1], desc.dims[0], buf));
    if (output_names.empty()) LOG_T(635, "begin to set out data for hardcode model: {}", k);
  }
  LOG_T(655, "will leave Run_hc");
  DumpCaffeOutputBlobs(pack_name, model_name, outputs);
  return outputs;
}

// Reads the tensor as the network holds it now, with no rebuild or repeated run as in KeepBlob.
// The copy carries the requested name.
ShadowBlob CaffeModel::GetBlobByName_hc(const std::string& name) {
  if (!HardcodeReady()) return EmptyBlob();
  HardcodeNetTable& t = *hardcode_table;
  LOG_T(661, "begin to call GetBlobByName for hardcode model: {}, {}", pack_name, GetName());
  float* buf = nullptr;
  TensorDesc desc;
  const int32_t s = t.getTensorByName(t.context, name.c_str(), &buf, &desc);
  LOG_T(665, "after getTensorByName, blobname: {}, retvalue: {}", name, s);
  const int64_t count =
      s == 0 ? CheckedCount(desc.dims[3], desc.dims[2], desc.dims[1], desc.dims[0]) : -1;
  if (count < 0 || (count > 0 && !buf)) return EmptyBlob();
  ShadowBlob b = OwningCopy(desc.dims[3], desc.dims[2], desc.dims[1], desc.dims[0], buf);
  b.name = name;
  return b;
}

// Serves GetOutputShape, which passes no count, and GetOutputLength, which needs only the count.
// On failure the shape is four zeros and the count 0, so an unreadable output adds nothing to the
// total.
std::vector<int> CaffeModel::HardcodeOutputShape(unsigned index, int64_t* count) {
  std::vector<int> shape(4, 0);
  if (count) *count = 0;
  if (!HardcodeReady()) return shape;
  HardcodeNetTable& t = *hardcode_table;
  TensorDesc desc;
  int32_t s;
  if (output_names.empty()) {
    if (int64_t(index) >= int64_t(t.outputCount)) return shape;
    s = t.getOutput(t.context, int32_t(index), nullptr, &desc);
  } else {
    if (index >= output_names.size()) return shape;
    // The buffer address is requested only because the call takes one; it is not used.
    float* buf = nullptr;
    s = t.getLayerByName(t.context, output_names[index].c_str(), 0, &buf, &desc);
    LOG_T(706, "after getLayerByName, layername: {}, retvalue: {}", output_names[index], s);
  }
  if (s != 0) return shape;
  const int64_t c = CheckedCount(desc.dims[3], desc.dims[2], desc.dims[1], desc.dims[0]);
  if (c < 0) return shape;
  if (count) *count = c;
  return {int(desc.dims[3]), int(desc.dims[2]), int(desc.dims[1]), int(desc.dims[0])};
}

}  // namespace protector
