// Network model of a pack entry of type 2: built through the engine from the entry's network
// description and weights, or, for a (pack name, model name) pair of the compiled-in table,
// driven through a compiled-in network's table.
#ifndef OV_SDK_MODEL_CAFFE_MODEL_H
#define OV_SDK_MODEL_CAFFE_MODEL_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ModelResourceLoader.h"
#include "ShadowBlob.h"
#include "hardcode/HardcodeNetTable.h"
#include "model/Model.h"

namespace hpc::nrxwrapper {
class Net;
class NetModel;
}  // namespace hpc::nrxwrapper

namespace protector {

// The engine objects of a model: parameters and weights shared with clones, and the model's
// own runnable network (null until built, and again after ReleaseNet).
struct NetHolder {
  std::shared_ptr<hpc::nrxwrapper::NetModel> net_model;
  hpc::nrxwrapper::Net* net = nullptr;
  ~NetHolder();
};

class CaffeModel : public Model {
 public:
  CaffeModel(const ov_model::ModelFile& record, const std::string& pack_name);
  explicit CaffeModel(const ov_model::ModelFile& record);
  ~CaffeModel() override;

  // Builds the network model from the pack's entries (and the network, unless defer).
  bool init(const std::vector<ModelResourcePtr>& entries, const std::string& model_name,
            ModelRunConfig config, bool defer);
  bool NetPrepare();

  // A run that cannot be done (no network, inputs that do not fit it, an unknown layer name)
  // returns no outputs and logs why.
  std::vector<ShadowBlob> Run(const std::vector<ShadowBlob>& inputs, const char* start_layer,
                              const char* end_layer);
  // The first output, or an empty blob (count 0, no data) when the run gave none.
  ShadowBlob RunWithBlob(const ShadowBlob& input, const char* start_layer, const char* end_layer);
  // Copies the inputs in, reshaping by each blob's mode. False when they do not fit the network.
  bool SetInput(const std::vector<ShadowBlob>& inputs);
  // The named tensor's values after the last run; an empty blob for an unknown name.
  ShadowBlob GetBlobByName(const std::string& name);

  int32_t GetInputCount();
  std::vector<int> GetInputShape(unsigned index);
  std::vector<int> GetOutputShape(unsigned index);
  int32_t GetOutputCount();
  int32_t GetOutputLength();

  void ReleaseNet();
  // A model over the same weights with a network of its own (owned by the caller), or null.
  CaffeModel* Clone();

  // Compiled-in branch.
  void Init_hc(const std::string& pack_name, const std::string& model_name);
  std::vector<ShadowBlob> Run_hc(const std::vector<ShadowBlob>& inputs, const char* start_layer,
                                 const char* end_layer);
  ShadowBlob GetBlobByName_hc(const std::string& name);

  NetHolder* net_holder = nullptr;
  std::vector<std::string> output_names;
  std::string pack_name;
  HardcodeNetTable* hardcode_table = nullptr;

 private:
  bool InitByName(const std::vector<ModelResourcePtr>& entries, const std::string& model_name,
                  const ModelRunConfig& config, bool defer);
  bool HardcodeReady() const { return hardcode_table && hardcode_ready_; }
  std::vector<ShadowBlob> CollectOutputs(bool* ok);
  // Rebuilds the network so that the named tensor keeps its memory, and repeats the last run.
  bool KeepBlob(const std::string& name);
  bool RunRange(int64_t from, int64_t to);
  std::vector<int> HardcodeOutputShape(unsigned index, int64_t* count);

  bool hardcode_ready_ = false;
  std::set<std::string> kept_names_;  // tensors read by name: never reused by later layers
  bool ran_ = false;                  // the network has run since it was built
  int64_t last_from_ = -1;            // layer range of the last run (-1: all of it)
  int64_t last_to_ = -1;
};

// Debug dumps of a run's inputs and outputs, written only while the SDK logger is at trace
// level, into the dump folder (names reduced to a safe character set, files owner-only).
void DumpCaffeInputBlobs(const std::string& pack_name, const std::string& model_name,
                         const std::vector<ShadowBlob>& blobs);
void DumpCaffeOutputBlobs(const std::string& pack_name, const std::string& model_name,
                          const std::vector<ShadowBlob>& blobs);
// The folder the dumps go to ("/sdcard/" unless set; a trailing '/' is added when missing).
void SetBlobDumpFolder(const std::string& folder);
std::string GetBlobDumpFolder();

}  // namespace protector

#endif
