// The compiled form of one network: layer parameters, shape-only tensors, weights and the
// operator-library handle. Built once, then shared by any number of nets.
#ifndef NRXWRAPPER_NETMODEL_H
#define NRXWRAPPER_NETMODEL_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kl/handle.h"
#include "nrxwrapper/layer.h"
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

  uint32_t getSerializedSize() const;
  bool serializeParameters(uint8_t* buffer) const;
  bool deserializeParameters(const uint8_t* data);
  void notifyUse() const {}

  std::vector<Tensor*> inputTensors;
  std::vector<Tensor*> blobTensors;
  std::vector<LayerParameter*> params;
  std::vector<uint8_t> convAlgorithms;
  KernelHandle* kernelHandle = nullptr;
  std::string name;
  int32_t dataType = KL_DATA_FLOAT32;
  int32_t convAlgorithmPolicy = 2;

 private:
  bool setInputs(const caffe::NetParameter& description);
  bool addLayer(const caffe::LayerParameter& layer);
  void indexTensor(Tensor* t, bool input);

  // First tensor of each name in inputTensors and blobTensors; first parameter of each name.
  std::unordered_map<std::string, Tensor*> inputByName_;
  std::unordered_map<std::string, Tensor*> blobByName_;
  std::unordered_map<std::string, int32_t> paramByName_;
};

}  // namespace hpc::nrxwrapper

#endif
