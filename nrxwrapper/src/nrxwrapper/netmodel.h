// The compiled form of one network: layer parameters, shape-only tensors, weights and the
// operator-library handle. Built once, then shared by any number of nets.
#ifndef NRXWRAPPER_NETMODEL_H
#define NRXWRAPPER_NETMODEL_H

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kl/handle.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/modelparser_in.h"
#include "nrxwrapper/tensor.h"

namespace caffe {
class NetParameter;
}  // namespace caffe

namespace hpc::nrxwrapper {

struct NetModelOptions {
  int32_t dataType = KL_DATA_FLOAT32;  // only 101 is kept
  int32_t threadCount = 1;             // at least 1
  int32_t reserved = 0;                // written 0
};
static_assert(sizeof(NetModelOptions) == 12, "NetModelOptions is three 32-bit words");

class NetModel {
 public:
  // Throws the engine's error when the handle cannot be created.
  explicit NetModel(const NetModelOptions& options);
  ~NetModel();
  NetModel(const NetModel&) = delete;
  NetModel& operator=(const NetModel&) = delete;

  // Deletes every parameter and tensor; the algorithm bytes, name and handle stay.
  void release();
  // Description and weights; false (after a line on standard error) on a refusal. A refused
  // or throwing init leaves the model empty.
  bool init(const caffe::NetParameter& description, const caffe::NetParameter& weights);
  bool initWithoutWeights(const caffe::NetParameter& description);
  bool setNetwork(const caffe::NetParameter& description);
  bool calculateModel();
  bool setNetModel(const caffe::NetParameter& weights);

  LayerParameter* getLayerParameterByName(const std::string& name) const;
  int32_t getLayerParameterIndex(const std::string& name) const;
  // The first input tensor with the name, else the first other blob, else null.
  Tensor* findTensor(const std::string& name) const;
  // A new shape-only tensor owned by the caller.
  Tensor* createTensor(const std::string& name) const;
  Tensor* createTensor(const std::string& name, uint32_t w, uint32_t h, uint32_t c,
                       uint32_t n) const;

  // Bytes 6, 7, 0, 1, then one algorithm id per Convolution parameter in model order.
  std::string getConvAlgorithms() const;
  void setConvAlgorithms(const std::string& bytes);

  // The engine's own text form (no weights), or text plus weight stream (modelparser_in).
  // Refused like init on an initialised model; the name stays as it was.
  bool initFromText(const std::string& text);
  bool initFromStreams(std::istream& text, std::istream& weights);
  bool initFromStrings(const std::string& text, const std::string& weights);

  // Shared by both routes of building. addInputTensor appends a shape-only input (false, after
  // a line on standard error, for a shape above the size limit). addParameter creates the
  // parameter of a layer, checks its bottom and top counts and in-place use, wires its tensors
  // and appends it to params; the caller then parses its settings into *added. False (after a
  // line on standard error) on a refusal, with nothing appended.
  bool addInputTensor(const std::string& name, int64_t w, int64_t h, int64_t c, int64_t n,
                      const char* what);
  bool addParameter(const std::string& type, const std::string& name,
                    const std::vector<std::string>& bottoms, const std::vector<std::string>& tops,
                    LayerParameter** added);

  // Bytes that the parameters' blocks hold, as counted against the bound while the model was
  // built (netByteLimit(): each step of building holds at most that much, scratch included).
  uint64_t heldBytes() const { return heldBytes_; }

  uint32_t getSerializedSize() const;
  bool serializeParameters(uint8_t* buffer) const;
  bool deserializeParameters(const uint8_t* data);
  void notifyUse() const {}

  std::vector<Tensor*> inputTensors;
  std::vector<Tensor*> blobTensors;
  std::vector<LayerParameter*> params;
  std::vector<uint8_t> convAlgorithms;
  KernelHandle* kernelHandle = nullptr;
  // The handle's worker pool takes one driving thread at a time, and every net of the model
  // runs on it: a net holds this while it prepares or runs when the handle has a pool.
  mutable std::mutex poolMutex;
  std::string name;
  int32_t dataType = KL_DATA_FLOAT32;
  int32_t convAlgorithmPolicy = 2;

 private:
  // Opened by each step of building: what the parameters' blocks hold so far counts against
  // the bound, and what they hold when it closes is kept for the next step.
  class BuildBudget {
   public:
    explicit BuildBudget(NetModel& model);
    ~BuildBudget();
    BuildBudget(const BuildBudget&) = delete;
    BuildBudget& operator=(const BuildBudget&) = delete;

   private:
    NetModel& model_;
    MemoryBudget budget_;
  };

  bool setInputs(const caffe::NetParameter& description);
  bool addLayer(const caffe::LayerParameter& layer);
  void indexTensor(Tensor* t, bool input);
  bool setNetworkFromTokens(std::istream& text);
  bool addTokenLayer(const TokenTree& block);
  bool setNetModelFromRecords(const std::vector<WeightRecord>& records);

  // First tensor of each name in inputTensors and blobTensors; first parameter of each name.
  std::unordered_map<std::string, Tensor*> inputByName_;
  std::unordered_map<std::string, Tensor*> blobByName_;
  std::unordered_map<std::string, int32_t> paramByName_;
  uint64_t heldBytes_ = 0;
};

}  // namespace hpc::nrxwrapper

#endif
